#pragma once
// Stand-in for the textures' vocabulary that the graphics device interface is written in:
// reference-counted pixel data shared with the device, which the device releases, and the
// sampling state a texture hands its device. The
// textures above the device are their own (runtime/graphics/TexturesStandIn.h) and the
// device reaches them through its texture hooks (GfxTextureHooks.h). Replaced when textures
// land; the callers keep these names.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <atomic>
#include <cstdint>

// Reference-counted pixel data shared with the device; the last release frees the pixels
// and the record under their labels.
struct SharedTextureData
{
    std::atomic<std::int32_t> refCount{1};
    MemLabelId label = kMemTexture;
    void* pixels = nullptr;
    MemLabelId pixelLabel = kMemTexture;

    virtual ~SharedTextureData() = default;
};

// How a texture is sampled: ten 32-bit fields, copied whole wherever it travels.
struct GfxTextureSamplingParams
{
    TextureDimension dimension = kTexDim2D;
    std::int32_t filterMode = 1;
    std::int32_t wrapU = 0;
    std::int32_t wrapV = 0;
    std::int32_t wrapW = 0;
    std::int32_t anisoLevel = 1;
    float mipBias = 0.0f;
    bool hasMipMap = false;
    std::uint8_t unused[3] = {};
    std::int32_t colorSpace = 0;
    std::int32_t shadowSamplingMode = 2;
};
static_assert(sizeof(GfxTextureSamplingParams) == 40);
