#include "runtime/gfxdevice/PlayerShellGfxStandIn.h"

#include <chrono>

namespace
{
GfxDeviceRenderer s_SelectedRenderer = kGfxRendererNull;
int s_GfxInitedCount = 0;
const std::chrono::steady_clock::time_point s_StartTime = std::chrono::steady_clock::now();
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

double GetTimeSinceStartup()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - s_StartTime).count();
}
