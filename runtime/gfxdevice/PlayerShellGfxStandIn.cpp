/*
 * Holds two file-local values: the renderer set through SetSelectedRenderingAPIStandIn, which the
 * C entry point returns as an int, and how many graphics-up notices arrived.
 */
#include "runtime/gfxdevice/PlayerShellGfxStandIn.h"

namespace
{
GfxDeviceRenderer s_SelectedRenderer = kGfxRendererNull;
int s_GfxInitedCount = 0;
} // namespace

extern "C" int PlenxGetSelectedRenderingAPI()
{
    return s_SelectedRenderer;
}

void SetSelectedRenderingAPIStandIn(GfxDeviceRenderer renderer)
{
    s_SelectedRenderer = renderer;
}

void PlenxGfxInitedCallback()
{
    ++s_GfxInitedCount;
}

int GetGfxInitedCallbackCountStandIn()
{
    return s_GfxInitedCount;
}
