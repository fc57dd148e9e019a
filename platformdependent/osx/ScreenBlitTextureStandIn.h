#pragma once
// Stand-in for the screen manager's blit texture (a texture without pixels of its own whose
// ID names whatever the device binds as the blit source) until textures land: its data size,
// texel size and texture ID, the ID made on first use. Replaced by the screen manager's
// own; the callers then take it from there. Device thread.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

struct ScreenBlitTextureStandIn
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    TextureID textureID;
};

// Null without a graphics device.
ScreenBlitTextureStandIn* GetScreenBlitTextureStandIn();
