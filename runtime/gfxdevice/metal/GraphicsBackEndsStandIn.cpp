/*
 * Registers, under kGfxRendererMetal, a factory whose device creation returns null; the factory
 * ignores the renderer it is passed.
 */
#include "runtime/gfxdevice/metal/GraphicsBackEndsStandIn.h"

#include "runtime/gfxdevice/GfxBackEndFactories.h"

GfxDevice* CreateMetalGfxDevice()
{
    return nullptr;
}

namespace
{
GfxDevice* CreateMetalBackEnd(GfxDeviceRenderer)
{
    return CreateMetalGfxDevice();
}
} // namespace

void RegisterGraphicsBackEndsStandIn()
{
    RegisterGfxBackEndFactory(kGfxRendererMetal, CreateMetalBackEnd);
}
