/*
 * Keeps the three plug-in callbacks in file-local pointers. Each setter overwrites its pointer and
 * each getter returns it, null until set. The pointers are plain and unsynchronised, so a setter
 * has to run before any thread that reads them starts.
 */
#include "runtime/gfxdevice/GfxPluginEventHook.h"

namespace
{
GfxPluginRenderMarkerFunc s_RenderMarker = nullptr;
GfxPluginRenderingExtQueryFunc s_RenderingExtQuery = nullptr;
} // namespace

void SetGfxPluginRenderMarker(GfxPluginRenderMarkerFunc function)
{
    s_RenderMarker = function;
}

GfxPluginRenderMarkerFunc GetGfxPluginRenderMarker()
{
    return s_RenderMarker;
}

void SetGfxPluginRenderingExtQuery(GfxPluginRenderingExtQueryFunc function)
{
    s_RenderingExtQuery = function;
}

GfxPluginRenderingExtQueryFunc GetGfxPluginRenderingExtQuery()
{
    return s_RenderingExtQuery;
}

namespace
{
GfxPluginDeviceEventFunc s_DeviceEvent = nullptr;
} // namespace

void SetGfxPluginDeviceEvent(GfxPluginDeviceEventFunc function)
{
    s_DeviceEvent = function;
}

GfxPluginDeviceEventFunc GetGfxPluginDeviceEvent()
{
    return s_DeviceEvent;
}
