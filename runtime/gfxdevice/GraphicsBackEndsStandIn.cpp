#include "runtime/gfxdevice/GraphicsBackEndsStandIn.h"

GfxDevice* CreateGLESGfxDevice(GfxDeviceRenderer)
{
    return nullptr;
}

GfxDevice* CreateMetalGfxDevice()
{
    return nullptr;
}
