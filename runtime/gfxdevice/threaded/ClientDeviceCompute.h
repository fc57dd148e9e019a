#pragma once
// The compute handles a render-thread client hands out: a program handle and each constant
// buffer handle point at one of these records, whose inner the render thread fills when it
// runs the creating command (in stream order, so every later command finds it). inner stays
// null for a program the back end could not make. The thread that destroys a record frees
// it (label GfxThread).

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ObjectHandle.h"

#include <cstdint>

struct ClientDeviceComputeProgram
{
    ComputeProgramHandle inner;

    static ComputeProgramHandle GetInner(ComputeProgramHandle handle)
    {
        return handle.IsValid() ? static_cast<ClientDeviceComputeProgram*>(handle.object)->inner : ComputeProgramHandle();
    }
};

struct ClientDeviceConstantBuffer
{
    ConstantBufferHandle inner;
    // Bytes asked for at creation; the render thread makes the real buffer of this size.
    std::uint32_t size = 0;

    static ConstantBufferHandle GetInner(ConstantBufferHandle handle)
    {
        return handle.IsValid() ? static_cast<ClientDeviceConstantBuffer*>(handle.object)->inner : ConstantBufferHandle();
    }
};

// More constant buffers or resource-list entries than this in one call are refused: the
// render thread and the direct path keep them in fixed arrays.
inline constexpr std::uint32_t kMaxComputeCallEntries = 16;

// The four resource lists of UpdateComputeResources as they travel: per list a 32-bit count,
// then its entries, everything at alignment 4. The client gathers the caller's parallel
// arrays into entries; the render thread spreads them back into arrays for the real device.
struct ComputeTextureEntry
{
    TextureID texture;
    std::int32_t dimension;
    std::int32_t bindPoint;
};
struct ComputeInputBufferEntry
{
    ComputeBufferID buffer;
    std::int32_t bindPoint;
    ComputeBufferCounter counter;
};
struct ComputeOutputEntry
{
    ComputeBufferID buffer;
    TextureID texture;
    std::int32_t dimension;
    std::uint32_t bindPoint;
    ComputeBufferCounter counter;
};
static_assert(sizeof(ComputeTextureEntry) == 12 && sizeof(ComputeInputBufferEntry) == 16 &&
              sizeof(ComputeOutputEntry) == 24 && alignof(ComputeOutputEntry) == 4);

struct ComputeResourceLists
{
    ComputeTextureEntry textures[kMaxComputeCallEntries];
    ComputeInputBufferEntry inBuffers[kMaxComputeCallEntries];
    ComputeOutputEntry outputs[kMaxComputeCallEntries];

    // Counts at most kMaxComputeCallEntries; a null array gives its fields' defaults.
    void Gather(std::uint32_t textureCount, const TextureID* textureIDs, const TextureDimension* textureDims,
                const int* textureBindPoints, std::uint32_t inBufferCount, const ComputeBufferID* inBufferIDs, const int* inBufferBindPoints,
                const ComputeBufferCounter* inBufferCounters, std::uint32_t outCount, const ComputeBufferID* outBufferIDs,
                const TextureID* outTextures, const TextureDimension* outTextureDims, const std::uint32_t* outBindPoints,
                const ComputeBufferCounter* outCounters)
    {
        for (std::uint32_t i = 0; i < textureCount; ++i)
            textures[i] = {textureIDs != nullptr ? textureIDs[i] : TextureID(),
                           textureDims != nullptr ? static_cast<std::int32_t>(textureDims[i]) : 0,
                           textureBindPoints != nullptr ? textureBindPoints[i] : -1};
        for (std::uint32_t i = 0; i < inBufferCount; ++i)
            inBuffers[i] = {inBufferIDs != nullptr ? inBufferIDs[i] : ComputeBufferID(),
                            inBufferBindPoints != nullptr ? inBufferBindPoints[i] : -1,
                            inBufferCounters != nullptr ? inBufferCounters[i] : ComputeBufferCounter()};
        for (std::uint32_t i = 0; i < outCount; ++i)
            outputs[i] = {outBufferIDs != nullptr ? outBufferIDs[i] : ComputeBufferID(),
                          outTextures != nullptr ? outTextures[i] : TextureID(),
                          outTextureDims != nullptr ? static_cast<std::int32_t>(outTextureDims[i]) : 0,
                          outBindPoints != nullptr ? outBindPoints[i] : 0u,
                          outCounters != nullptr ? outCounters[i] : ComputeBufferCounter()};
    }
};
