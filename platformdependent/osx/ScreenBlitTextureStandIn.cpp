/*
 * Returns the one process-wide blit texture record and makes its texture ID on the first call that
 * finds a device. Calls made without a device return null and try again next time.
 */
#include "platformdependent/osx/ScreenBlitTextureStandIn.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"

ScreenBlitTextureStandIn* GetScreenBlitTextureStandIn()
{
    static ScreenBlitTextureStandIn s_Texture;
    if (!s_Texture.textureID.IsValid())
    {
        GfxDevice* device = GetUncheckedGfxDevice();
        if (device == nullptr)
            return nullptr;
        s_Texture.textureID = device->CreateTextureID();
    }
    return &s_Texture;
}
