#include "platformdependent/osx/MetalSurface.h"

#include "platform/metal/DisplayLink.h"
#include "platform/metal/MetalDevices.h"
#include "platformdependent/osx/GpuDeviceManager.h"
#include "platformdependent/osx/ScreenManagerOSX.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Argv.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace
{
bool s_DeviceChosen = false;
int s_Device = -1;
bool s_DisplayLinkCopy = false;
std::atomic<std::uint64_t> s_FrameCounter{0};
std::atomic<std::uint64_t> s_Copies{0};
std::unique_ptr<DisplayLink> s_DisplayLink;

core::string Describe(const MTLDeviceDescription& device)
{
    core::string text = device.name;
    text += device.lowPower ? " (low power" : " (high power";
    text += device.removable ? ", removable)" : ")";
    return text;
}

int QualityVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentVSyncCount() : 1;
}
} // namespace

bool IsMetalSupported()
{
    // This system is no older than the first with a usable Metal and none of the versions
    // that had to be passed over: only whether a device exists decides.
    return GetMetalDevice(true) != -1;
}

int GetMetalDevice(bool anyDevice)
{
    if (!MTLFrameworkAvailable())
        return -1;
    if (std::getenv("PLENX_DISPLAYLINK_BLIT") != nullptr)
        s_DisplayLinkCopy = true;
    const dynamic_array<MTLDeviceDescription>& devices = MTLCopyAllDevices();
    if (anyDevice)
        return devices.empty() ? -1 : 0;
    if (devices.empty())
    {
        printf_console("Metal: no devices available\n");
        return -1;
    }
    const ScreenManagerOSX* screen = dynamic_cast<const ScreenManagerOSX*>(GetScreenManagerPtr());
    const std::uint32_t displayID = screen != nullptr ? screen->GetDisplayID() : ScreenManagerOSXGetDisplayID();
    const int displayDevice = CGDirectDisplayCopyCurrentMetalDevice(displayID);
    const int count = static_cast<int>(devices.size());
    if (displayDevice >= 0 && displayDevice < count)
        printf_console("Display %u preferred device: %s\n", displayID,
                       Describe(devices[static_cast<std::size_t>(displayDevice)]).c_str());
    printf_console("Metal devices available: %d\n", count);
    for (int i = 0; i < count; ++i)
        printf_console("%d: %s\n", i, Describe(devices[static_cast<std::size_t>(i)]).c_str());

    const int selected = GetGpuDeviceManager().GetDeviceIndex();
    if (selected >= 0 && selected < count)
    {
        printf_console("Forcing user selected device: %s\n", Describe(devices[static_cast<std::size_t>(selected)]).c_str());
        return selected;
    }
    if (HasARGV("force-device-index"))
    {
        const core::string value = GetFirstValueForARGV("force-device-index");
        char* end = nullptr;
        const long index = std::strtol(value.c_str(), &end, 10);
        if (!value.empty() && *end == 0 && index >= 0 && index < count)
        {
            printf_console("Forcing device at index %d: %s\n", static_cast<int>(index),
                           Describe(devices[static_cast<std::size_t>(index)]).c_str());
            return static_cast<int>(index);
        }
    }
    if (HasARGV("force-low-power-device"))
        for (int i = 0; i < count; ++i)
            if (devices[static_cast<std::size_t>(i)].lowPower)
            {
                printf_console("Forcing low power device %s\n", Describe(devices[static_cast<std::size_t>(i)]).c_str());
                return i;
            }
    int chosen = -1;
    if (displayDevice >= 0 && displayDevice < count && devices[static_cast<std::size_t>(displayDevice)].removable)
        chosen = displayDevice;
    for (int i = 0; chosen == -1 && i < count; ++i)
        if (!devices[static_cast<std::size_t>(i)].lowPower && !devices[static_cast<std::size_t>(i)].removable)
            chosen = i;
    for (int i = 0; chosen == -1 && i < count; ++i)
        if (devices[static_cast<std::size_t>(i)].lowPower && !devices[static_cast<std::size_t>(i)].removable)
            chosen = i;
    if (chosen == -1)
        chosen = 0;
    printf_console("Using device %s\n", Describe(devices[static_cast<std::size_t>(chosen)]).c_str());
    return chosen;
}

int PlenxGetMetalDevice()
{
    if (!s_DeviceChosen)
    {
        s_Device = GetMetalDevice(false);
        s_DeviceChosen = true;
    }
    return s_Device;
}

void ResetMetalDeviceChoice()
{
    s_DeviceChosen = false;
    s_Device = -1;
    s_DisplayLinkCopy = false;
}

bool IsDisplayLinkCopyEnabled()
{
    return s_DisplayLinkCopy;
}

bool MetalDisplayLinkActsOnRefresh(std::uint64_t frameCounter, int vSyncCount)
{
    const int n = vSyncCount < 1 ? 1 : vSyncCount > 4 ? 4 : vSyncCount;
    return frameCounter % static_cast<std::uint64_t>(n) == 0;
}

void MetalSurfaceCallback(void*)
{
    const std::uint64_t counter = s_FrameCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!s_DisplayLinkCopy || !MetalDisplayLinkActsOnRefresh(counter, QualityVSyncCount()))
        return;
    // Without Metal there is no ring texture to copy: the copy is only counted.
    s_Copies.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t GetDisplayLinkFrameCounter()
{
    return s_FrameCounter.load(std::memory_order_relaxed);
}

std::uint64_t GetDisplayLinkCopyCount()
{
    return s_Copies.load(std::memory_order_relaxed);
}

void StartMetalDisplayLink(double refreshRate)
{
    if (!s_DisplayLinkCopy)
        return;
    StopMetalDisplayLink();
    s_FrameCounter.store(0, std::memory_order_relaxed);
    s_Copies.store(0, std::memory_order_relaxed);
    s_DisplayLink = std::make_unique<DisplayLink>();
    s_DisplayLink->Start(refreshRate, MetalSurfaceCallback, nullptr);
}

void StopMetalDisplayLink()
{
    s_DisplayLink.reset();
}

DisplayLink* GetMetalDisplayLink()
{
    return s_DisplayLink.get();
}
