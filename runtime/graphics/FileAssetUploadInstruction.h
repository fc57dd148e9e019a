#pragma once
// The record of one upload of texture pixels that stay in a resource file: the texture
// fills it when it is read on the loading thread (Texture::CreateFileTextureUploadInstruction
// and the class's UpdateFileTextureUploadInstruction), the asynchronous upload manager reads
// the bytes it names, changes the sizes and formats as it decompresses or scales them,
// uploads them on the thread that owns the device and recycles the record. Its generation
// rises by one each time an upload through it ends, success or failure, and is never 0, so
// an AsyncFence taken when the record was handed over (IAsyncUploadManager.h) completes
// exactly then and stays complete while the record serves later uploads.

#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureFormat.h"
#include "runtime/graphics/TextureTypes.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/threads/AtomicNode.h"

#include <atomic>
#include <cstdint>

class Texture;

struct FileAssetUploadInstruction
{
    // The record is its own node in the manager's free list.
    AtomicNode node;
    TextureID textureID;
    // Receives a second copy when the second-copy flag is set (Texture2D's unscaled copy).
    TextureID secondTextureID;
    // Bytes of one image as stored in the file (decompressed size after decrunching).
    std::uint64_t dataSize = 0;
    std::uint64_t faceSize = 0;
    std::uint64_t elementSize = 0;
    std::int32_t imageCount = 1;
    std::int32_t cubemapCount = 0;
    // The top uploaded level, after skipped levels.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    // The stored size of the texture (the class may replace it by the size after skips).
    std::int32_t dataWidth = 0;
    std::int32_t dataHeight = 0;
    TextureUploadFlags uploadFlags = kUploadTextureDefault;
    float mipBias = 0.0f;
    TextureFormat format = kTextureFormatNone;
    TextureFormat forcedFallbackFormat = kTextureFormatRGBA32;
    // Bits 0-7 mip count, 8-13 anisotropic level, 14-17 dimension, 18-21 usage mode, 22-24
    // filter mode, 25-26 wrap U, 27-28 wrap V, 29-30 wrap W.
    std::uint32_t packedSettings = 0;
    // Bits 0-1 colour space, 2 scale-and-pad, 3 second copy, 4 has mip maps, 5 downscale
    // fall-back.
    std::uint8_t flags = 0;
    std::uint8_t* readData = nullptr;
    std::uint8_t* decrunchedData = nullptr;
    TextureData paddedData;
    TextureData scaledData;
    Texture* texture = nullptr;
    std::uint64_t fileOffset = 0;
    std::atomic<std::uint32_t> generation{1};
    std::uint32_t ringAllocation = 0;
    std::uint32_t mipSkip = 0;
    JobFence fence;
    core::string filePath;
    core::string name;
    // 0 no job yet, 1 scale and pad, 2 decrunch.
    std::uint8_t jobState = 0;

    enum Flag : std::uint8_t
    {
        kFlagColorSpaceMask = 0x3,
        kFlagScaleAndPad = 0x4,
        kFlagSecondCopy = 0x8,
        kFlagHasMipMaps = 0x10,
        kFlagDownscaleFallback = 0x20,
    };

    // The packed settings, field by field.
    static std::uint32_t PackSettings(int mipCount, int anisoLevel, int dimension, int usageMode, int filterMode,
                                      int wrapU, int wrapV, int wrapW)
    {
        auto field = [](int value, std::uint32_t bits, std::uint32_t shift) {
            return (static_cast<std::uint32_t>(value) & ((1u << bits) - 1)) << shift;
        };
        return field(mipCount, 8, 0) | field(anisoLevel, 6, 8) | field(dimension, 4, 14) | field(usageMode, 4, 18) |
               field(filterMode, 3, 22) | field(wrapU, 2, 25) | field(wrapV, 2, 27) | field(wrapW, 2, 29);
    }
    int GetMipCount() const { return static_cast<int>(packedSettings & 0xFF); }
    void SetMipCount(int mipCount) { packedSettings = (packedSettings & ~0xFFu) | (static_cast<std::uint32_t>(mipCount) & 0xFF); }
    int GetAnisoLevel() const { return static_cast<int>((packedSettings >> 8) & 0x3F); }
    TextureDimension GetDimension() const { return static_cast<TextureDimension>((packedSettings >> 14) & 0xF); }
    TextureUsageMode GetUsageMode() const { return static_cast<TextureUsageMode>((packedSettings >> 18) & 0xF); }
    int GetFilterMode() const { return static_cast<int>((packedSettings >> 22) & 0x7); }
    int GetWrapU() const { return static_cast<int>((packedSettings >> 25) & 0x3); }
    int GetWrapV() const { return static_cast<int>((packedSettings >> 27) & 0x3); }
    int GetWrapW() const { return static_cast<int>((packedSettings >> 29) & 0x3); }
    TextureColorSpace GetColorSpace() const { return static_cast<TextureColorSpace>(flags & kFlagColorSpaceMask); }
    bool HasFlag(Flag flag) const { return (flags & flag) != 0; }
    void SetFlag(Flag flag, bool on) { flags = on ? static_cast<std::uint8_t>(flags | flag) : static_cast<std::uint8_t>(flags & ~flag); }
};
