#pragma once
// How 2D texture pixels reach the graphics device, shared by Texture2D's own upload and the
// asynchronous upload from resource files: the size the device gets when it cannot take the
// stored one (non-power-of-two restrictions and block multiples), the scaled copy for the
// main device texture and the padded copy for the second, "unscaled" one, the mip levels
// skipped for the master texture limit and the device's largest size, and the one device
// call. These read only their arguments, the device they are given and the capability
// record, so they run on whichever thread owns the device.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/TextureFormat.h"
#include "runtime/graphics/TextureTypes.h"

#include <cstdint>

class GfxDevice;
class SharedTextureData;

struct UploadTextureDataParams
{
    TextureID textureID;
    const std::uint8_t* data = nullptr; // level 0, the other levels behind it
    std::uint64_t dataSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t mipCount = 1;
    TextureFormat format = kTextureFormatNone;
    TextureFormat fallbackFormat = kTextureFormatRGBA32;
    TextureUploadFlags uploadFlags = kUploadTextureDefault;
    TextureUsageMode usageMode = kTexUsageNone;
    TextureColorSpace colorSpace = kTexColorSpaceLinear;
    std::int32_t masterTextureLimit = 0;
    GfxDevice* device = nullptr;
    // A padded copy larger than the stored data: one mip level fewer is skipped.
    bool padded = false;
    bool downscaleFallback = false;
};

// One opaque ARGB32 pixel (255, 128, 128, 255), uploaded when no level fits the device.
extern const std::uint8_t kDummyTextureData[4];

// The device's non-power-of-two support (0 none, 1 restricted, 2 full) allows the size:
// full support for textures with mips, any support without.
bool IsNPOTTextureAllowed(bool hasMipMap);
// The same for one texture's format (restricted support may exclude compressed formats).
bool IsNPOTAllowedForFormat(bool hasMipMap, TextureFormat format);
// The size the device gets for a stored size: rounded up to the format's block multiple,
// and to a power of two where the device asks for one.
int GetNextAllowedTextureSize(int size, bool hasMipMap, TextureFormat format);
// The source level whose size best matches a destination size (0 or more).
int SourceMipLevelForBlit(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// Skips up to skip top levels while the new top stays at least 8 × 8 (one fewer for padded
// data), then more while the top exceeds the device's largest texture; data, width and
// height move past the skipped levels. False when even the last level reached is too large.
bool SkipMipLevelsForTextureUpload(int skip, TextureFormat format, int mipCount, const std::uint8_t** data,
                                   int* width, int* height, int* skipped, bool padded);

// The one device upload (crunched data decompressed first): false when nothing could be
// uploaded (crunched data without a decoder, a data size below what the levels need).
[[nodiscard]] bool UploadTexture2DData(const UploadTextureDataParams& params);

// A new block (label Texture) of the device size of a width × height texture in the format,
// with the full chain when hasMipMap, filled with 0xCD.
SharedTextureData* AllocateScaledOrPaddedTextureData(int width, int height, int imageCount, bool hasMipMap,
                                                     TextureFormat format);

// The copies a 2D texture's pixels need before they go to the device. When the stored size
// is fine for the device (a block multiple, and a power of two or allowed otherwise) both
// outputs are the block itself (each a reference of its own). Otherwise scaled is the whole
// image scaled to the device size (in RGBA32 for compressed data) and padded the stored
// pixels placed unscaled into a block of the device size; with usage mode 6 the padded
// copy is the main one and the block itself the second. The caller releases both.
void CreateScaledAndPaddedTextureData(SharedTextureData& block, bool hasMipMap, bool isPowerOfTwo, bool npotAllowed,
                                      TextureUsageMode usageMode, SharedTextureData** scaled, SharedTextureData** padded);
