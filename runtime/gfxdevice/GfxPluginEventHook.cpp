#include "runtime/gfxdevice/GfxPluginEventHook.h"

namespace
{
GfxPluginRenderMarkerFunc s_RenderMarker = nullptr;
} // namespace

void SetGfxPluginRenderMarker(GfxPluginRenderMarkerFunc function)
{
    s_RenderMarker = function;
}

GfxPluginRenderMarkerFunc GetGfxPluginRenderMarker()
{
    return s_RenderMarker;
}
