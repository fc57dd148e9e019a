#pragma once
// The sampler state of one texture as the textures hand it to GfxDevice::SetTextureSamplingParams:
// the values are already clamped and reduced to what the device supports (the textures'
// own settings decide that), so a back end only translates them. Ten 32-bit fields, copied
// whole wherever the record travels (the render thread's stream copies its bytes).

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

struct GfxTextureSamplingParams
{
    TextureDimension dimension = kTexDim2D;
    std::int32_t filterMode = 1; // 0 point, 1 bilinear, 2 trilinear
    std::int32_t wrapU = 0;      // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
    std::int32_t wrapV = 0;
    std::int32_t wrapW = 0;
    std::int32_t anisoLevel = 1;
    float mipBias = 0.0f;
    bool hasMipMap = false;
    std::uint8_t unused[3] = {};
    std::int32_t colorSpace = 0;         // 0 linear, 1 sRGB
    std::int32_t shadowSamplingMode = 2; // 0 compare depth, 1 raw depth, 2 none
};
static_assert(sizeof(GfxTextureSamplingParams) == 40, "ten 32-bit fields");
