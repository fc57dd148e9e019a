#pragma once
// One colour or depth surface. The device allocates it with RenderSurfaceStructMemorySize
// bytes, so a back end may keep its own tail after these fields; the device zeroes the
// whole block before use.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class RenderSurfaceBase
{
public:
    TextureID textureID;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;   // depth or slice count
    std::int32_t samples = 1;
    SurfaceCreateFlags flags = 0;
    TextureDimension dim = kTexDimNone;
    std::uint8_t loadAction = kGfxRTLoadActionLoad;
    std::uint8_t storeAction = kGfxRTStoreActionStore;
    bool colorSurface = false; // false: a depth surface
    bool backBuffer = false;
};

// The size and kind a render surface over objects made outside the device is made with.
struct RenderSurfaceDesc
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;
    std::uint32_t samples = 1;
    std::uint32_t backBuffer = 0;
};
