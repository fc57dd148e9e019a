/*
 * Returns null for Metal, so no Metal device is ever created.
 */
#include "runtime/gfxdevice/GraphicsBackEndsStandIn.h"

GfxDevice* CreateMetalGfxDevice()
{
    return nullptr;
}
