/*
 * Keeps a static table of up to kMaxDisplayDevices displays and answers the renderers' and
 * scripts' C calls from it. PlenxDisplayManager_Initialize fills the table from the toolkit's
 * screens, or tests replace it, and indices outside the filled count get each call's fallback.
 * Display 0 is always active. Activating another display first switches the screen manager into
 * multi-display mode, then asks the graphics device, under its thread ownership, to drive that
 * display. ShellDisplays and the camera hooks set by InstallShellDisplays read the same table.
 */
#include "platformdependent/osx/DisplayManager.h"

#include "artifacts/generated/ScriptingDisplayStandIn.h"
#include "platform/appkit/ToolkitScreen.h"
#include "platformdependent/osx/DeviceThreadOwnership.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/application/IDisplays.h"
#include "runtime/camera/CameraShellHooks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"

namespace
{
DisplayDevice displayDevices[kMaxDisplayDevices];
int displayDeviceCount = 0;

bool InTable(int index)
{
    return index >= 0 && index < displayDeviceCount;
}
} // namespace

extern "C"
{
bool PlenxDisplayManager_Initialize()
{
    const dynamic_array<ToolkitScreen> screens = ToolkitGetScreens();
    // Screens beyond the table's size are dropped, and entries past the count are reset to
    // defaults.
    displayDeviceCount = static_cast<int>(screens.size() < kMaxDisplayDevices ? screens.size() : kMaxDisplayDevices);
    for (int i = 0; i < kMaxDisplayDevices; ++i)
        displayDevices[i] = DisplayDevice();
    for (int i = 0; i < displayDeviceCount; ++i)
    {
        const ToolkitScreen& screen = screens[static_cast<std::size_t>(i)];
        DisplayDevice& display = displayDevices[i];
        display.displayID = screen.number;
        display.isMain = screen.isMain;
        // The rendering size starts as the system size of the screen's frame.
        display.systemWidth = display.renderingWidth = screen.frame.width;
        display.systemHeight = display.renderingHeight = screen.frame.height;
        display.x = screen.frame.x;
        display.y = screen.frame.y;
        display.available = true;
        display.index = i;
    }
    // This is set even when no screen was found, though the count is then 0 and InTable rejects
    // index 0.
    displayDevices[0].active = true;
    return true;
}

int PlenxDisplayManager_DisplayCount()
{
    return displayDeviceCount;
}

DisplayDevice* PlenxDisplayManager_GetDisplayDeviceAt(int index)
{
    return InTable(index) ? &displayDevices[index] : nullptr;
}

bool PlenxDisplayManager_DisplayAvailable(int index)
{
    return InTable(index) && displayDevices[index].available;
}

bool PlenxDisplayManager_DisplayActive(int index)
{
    // Display 0 counts as active without a table check, even when the table is empty.
    if (index == 0)
        return true;
    return InTable(index) && displayDevices[index].active;
}

bool PlenxDisplayManager_DisplayActiveAt(int index)
{
    return PlenxDisplayManager_DisplayActive(index);
}

void PlenxDisplayManager_DisplaySystemResolution(int index, int* width, int* height)
{
    if (!InTable(index))
        return;
    if (width != nullptr)
        *width = displayDevices[index].systemWidth;
    if (height != nullptr)
        *height = displayDevices[index].systemHeight;
}

void PlenxDisplayManager_DisplayRenderingResolution(int index, int* width, int* height, int*)
{
    if (!InTable(index))
        return;
    int w = displayDevices[index].renderingWidth;
    int h = displayDevices[index].renderingHeight;
    // For display 0, the screen manager's current size replaces the table's rendering size, when a
    // screen manager exists.
    if (index == 0)
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            w = screen->GetWidth();
            h = screen->GetHeight();
        }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

int PlenxDisplayManager_PrimaryDisplayIndex()
{
    return 0;
}

// This and the next call accept their arguments and change nothing; SetDisplayParam below always
// reports 0.
void PlenxDisplayManager_DisplayRenderingBuffers(int, void**, void**) {}

void PlenxDisplayManager_SetRenderingResolution(int, int, int) {}

int PlenxDisplayManager_SetDisplayParam(int, int, int, int, int)
{
    return 0;
}

int PlenxDisplayManager_RelativeMouseAt(int, int, int* relativeX, int* relativeY)
{
    // Relative mouse positions are always 0,0, and the call returns 0.
    if (relativeX != nullptr)
        *relativeX = 0;
    if (relativeY != nullptr)
        *relativeY = 0;
    return 0;
}

bool PlenxDisplayManager_ActivateDisplay(int index, int, int, int)
{
    if (!PlenxDisplayManager_DisplayAvailable(index))
        return false;
    ScreenManagerOSXStandalone* screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
    // Any activation needs the screen manager switched to multi-display; without a standalone
    // screen manager the call returns false.
    const bool switched = screen != nullptr && screen->ActivateMultiDisplay();
    // Display 0 needs no device step, so its result is that of the switch.
    if (index == 0 || !switched)
        return switched;
    // Takes the device's thread ownership when called off the device thread, so that the render
    // thread does not use the context meanwhile.
    DeviceThreadOwnership ownership;
    if (GfxDevice* device = ownership.Device())
        displayDevices[index].active = device->ActivateDisplay(static_cast<std::uint32_t>(index));
    return true;
}

void PlenxDisplayManager_InitScripting()
{
    // Scripting gets one handle per display, equal to its index.
    dynamic_array<std::intptr_t> handles;
    for (int i = 0; i < displayDeviceCount; ++i)
        handles.push_back(i);
    RecreateDisplayListStandIn(handles);
}
}

void SetDisplayDevicesForTests(const DisplayDevice* devices, int count)
{
    // The count is clamped to 0 to kMaxDisplayDevices, and devices must hold at least that many
    // entries.
    displayDeviceCount = count < 0 ? 0 : (count < kMaxDisplayDevices ? count : kMaxDisplayDevices);
    for (int i = 0; i < kMaxDisplayDevices; ++i)
        displayDevices[i] = i < displayDeviceCount ? devices[i] : DisplayDevice();
    displayDevices[0].active = true;
}

namespace
{
// The engine's view of the table.
class ShellDisplays : public IDisplays
{
public:
    bool Initialize() override { return PlenxDisplayManager_Initialize(); }
    int GetDisplayCount() override { return PlenxDisplayManager_DisplayCount(); }
    bool IsDisplayActive(int index) override { return PlenxDisplayManager_DisplayActive(index); }
};

ShellDisplays s_ShellDisplays;

// The cameras size their rectangles on secondary displays by the displays' rendering sizes.
bool CameraDisplayRenderingSize(int index, int& width, int& height)
{
    const DisplayDevice* display = PlenxDisplayManager_GetDisplayDeviceAt(index);
    if (display == nullptr)
        return false;
    // Reads the table's rendering size, so for display 0 this does not take the screen manager's
    // size as DisplayRenderingResolution does.
    width = display->renderingWidth;
    height = display->renderingHeight;
    return true;
}
} // namespace

void InstallShellDisplays()
{
    SetIDisplays(&s_ShellDisplays);
    CameraShellHooks& cameras = GetCameraShellHooks();
    cameras.getDisplayRenderingSize = CameraDisplayRenderingSize;
    // The cameras' active check is the engine's own, so display 0 is always active for them too.
    cameras.isDisplayActive = PlenxDisplayManager_DisplayActiveAt;
}
