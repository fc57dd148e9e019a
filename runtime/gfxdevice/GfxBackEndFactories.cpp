/*
 * Holds, per renderer, the back-end factory and whether that back end can be driven from another
 * thread.
 */
#include "runtime/gfxdevice/GfxBackEndFactories.h"

namespace
{
GfxBackEndFactory s_Factories[kGfxRendererCount] = {};
// Stored inverted, so a zero-filled entry reads as threadable.
bool s_NotThreadable[kGfxRendererCount] = {};

bool InTable(GfxDeviceRenderer renderer)
{
    return renderer >= 0 && renderer < kGfxRendererCount;
}
} // namespace

void RegisterGfxBackEndFactory(GfxDeviceRenderer renderer, GfxBackEndFactory factory, bool threadable)
{
    if (!InTable(renderer))
        return;
    s_Factories[renderer] = factory;
    // Removing a factory makes the renderer read as threadable again.
    s_NotThreadable[renderer] = factory != nullptr && !threadable;
}

GfxBackEndFactory GetGfxBackEndFactory(GfxDeviceRenderer renderer)
{
    return InTable(renderer) ? s_Factories[renderer] : nullptr;
}

bool IsGfxBackEndThreadable(GfxDeviceRenderer renderer)
{
    return !InTable(renderer) || !s_NotThreadable[renderer];
}
