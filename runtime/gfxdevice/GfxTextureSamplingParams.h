#pragma once
// How a texture is sampled, as the texture assets hand it to the device: ten 32-bit fields
// copied verbatim through the render thread. The values are already clamped and reduced to
// what the device supports (the textures' settings decide that), so a back end only
// translates them.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

struct GfxTextureSamplingParams
{
    TextureDimension dimension = kTexDim2D; // the texture's; sets nothing for other values than 2 to 6
    std::int32_t filterMode = 1;            // 0 point, 1 bilinear, 2 trilinear
    std::int32_t wrapU = 0;                 // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
    std::int32_t wrapV = 0;
    std::int32_t wrapW = 0;
    std::int32_t anisoLevel = 1;
    float mipBias = 0.0f;
    std::int32_t hasMipMaps = 0;            // non-zero: the texture has a mip chain
    std::int32_t colorSpace = 0;            // TextureColorSpace (0 linear, 1 sRGB); no back end reads it
    std::int32_t shadowCompareSelector = 2; // ShadowSamplingMode: 0 compare less-or-equal, 1 no comparison (raw
                                            // depth), 2 leave as is (none)
};
static_assert(sizeof(GfxTextureSamplingParams) == 40, "ten 32-bit fields");
