#pragma once
// Stand-in for the textures' vocabulary that the graphics device interface is written in:
// reference-counted pixel data shared with the device, which the device releases. The
// textures above the device are their own (runtime/graphics/TexturesStandIn.h) and the
// device reaches them through its texture hooks (GfxTextureHooks.h). Replaced when textures
// land; the callers keep these names.

#include "runtime/allocator/MemLabelId.h"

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
