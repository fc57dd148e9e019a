/*
 * Lists the Metal GPUs and remembers the user's pick by index and name. Every query first checks
 * that Metal is or will be the renderer. The list is rebuilt on each GetDevices call through a
 * replaceable lister, and SetDevice matches the pick against that fresh list.
 */
#include "platformdependent/osx/GpuDeviceManager.h"

#include "platform/metal/MetalDevices.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/utilities/Argv.h"

namespace
{
void ListMetalDevices(dynamic_array<GpuDevice>& out)
{
    out.clear();
    for (const core::string& name : MTLCopyAllDeviceNames())
        out.push_back(GpuDevice{name});
}

GpuDeviceManagerOSX::DeviceLister s_Lister = ListMetalDevices;
} // namespace

void GpuDeviceManagerOSX::SetDeviceListerForTests(DeviceLister lister)
{
    // A null lister restores the platform's.
    s_Lister = lister != nullptr ? lister : ListMetalDevices;
}

bool GpuDeviceManagerOSX::IsSupported() const
{
    // A running device decides; otherwise the command line (force-glcore before force-metal), then
    // the first API of the build settings.
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        return device->GetRenderer() == kGfxRendererMetal;
    if (HasARGV("force-glcore"))
        return false;
    if (HasARGV("force-metal"))
        return true;
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || build->m_GraphicsAPIs.empty())
        return false;
    return build->m_GraphicsAPIs[0] == kGfxRendererMetal;
}

const dynamic_array<GpuDevice>& GpuDeviceManagerOSX::GetDevices()
{
    // Cleared on every call, so an unsupported renderer leaves it empty.
    m_Devices.clear();
    if (IsSupported())
        s_Lister(m_Devices);
    return m_Devices;
}

void GpuDeviceManagerOSX::SetDevice(int index, const core::string& name)
{
    if (!IsSupported())
        return;
    const dynamic_array<GpuDevice>& devices = GetDevices();
    int chosen = -1;
    // The index is taken only when its name still matches; otherwise the name is searched, and
    // with duplicate names the last match wins. No match clears both index and name.
    if (index >= 0 && static_cast<std::size_t>(index) < devices.size() &&
        devices[static_cast<std::size_t>(index)].name == name)
        chosen = index;
    else
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].name == name)
                chosen = static_cast<int>(i);
    m_SelectedIndex = chosen;
    m_SelectedName = chosen >= 0 ? name : core::string();
}

GpuDeviceManagerOSX& GetGpuDeviceManager()
{
    // Allocated on first use and never freed.
    static GpuDeviceManagerOSX* s_Manager = new GpuDeviceManagerOSX();
    return *s_Manager;
}
