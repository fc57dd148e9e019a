#include "runtime/gfxdevice/GfxBackEndFactories.h"

namespace
{
GfxBackEndFactory s_Factories[kGfxRendererCount] = {};

bool InTable(GfxDeviceRenderer renderer)
{
    return renderer >= 0 && renderer < kGfxRendererCount;
}
} // namespace

void RegisterGfxBackEndFactory(GfxDeviceRenderer renderer, GfxBackEndFactory factory)
{
    if (InTable(renderer))
        s_Factories[renderer] = factory;
}

GfxBackEndFactory GetGfxBackEndFactory(GfxDeviceRenderer renderer)
{
    return InTable(renderer) ? s_Factories[renderer] : nullptr;
}
