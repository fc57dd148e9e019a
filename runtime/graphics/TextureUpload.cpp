#include "runtime/graphics/TextureUpload.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureDecompressionStandIn.h"
#include "runtime/graphics/TextureOp.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <limits>

const std::uint8_t kDummyTextureData[4] = {255, 128, 128, 255};

namespace
{
int Log2OfPowerOfTwo(int value)
{
    return HighestBit(NextPowerOfTwoSize(std::max(value, 1)));
}
} // namespace

bool IsNPOTTextureAllowed(bool hasMipMap)
{
    const int support = GetGraphicsCaps().npotSupport;
    return hasMipMap ? support == 2 : support > 0;
}

bool IsNPOTAllowedForFormat(bool hasMipMap, TextureFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.npotSupport == 0)
        return false;
    if (caps.npotSupport == 1 && caps.npotRestrictedForCompressed && IsCompressedTextureFormat(format))
        return false;
    return IsNPOTTextureAllowed(hasMipMap);
}

int GetNextAllowedTextureSize(int size, bool hasMipMap, TextureFormat format)
{
    const int multiple = GetTextureSizeAllowedMultiple(format);
    int allowed = (size + multiple - 1) / multiple * multiple;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (IsCompressedTextureFormat(format) && caps.npotSupport <= 1 && caps.npotRestrictedForCompressed)
        allowed = NextPowerOfTwoSize(allowed);
    return IsNPOTTextureAllowed(hasMipMap) ? allowed : NextPowerOfTwoSize(allowed);
}

int SourceMipLevelForBlit(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    const int levelX = Log2OfPowerOfTwo(srcWidth) - Log2OfPowerOfTwo(dstWidth);
    const int levelY = Log2OfPowerOfTwo(srcHeight) - Log2OfPowerOfTwo(dstHeight);
    return std::max(0, std::max(levelX, levelY));
}

bool SkipMipLevelsForTextureUpload(int skip, TextureFormat format, int mipCount, const std::uint8_t** data,
                                   int* width, int* height, int* skipped, bool padded)
{
    if (skip > 0)
    {
        int level = skip;
        while (level >= 1 && ((*width >> level) < 8 || (*height >> level) < 8))
            --level;
        skip = level >= 1 ? level - (padded ? 1 : 0) : 0;
    }
    *skipped = std::max(0, std::min(skip, mipCount - 1));
    auto skipOneLevel = [&]() {
        *data += CalculateImageSize(*width, *height, format);
        *width = std::max(1, *width / 2);
        *height = std::max(1, *height / 2);
    };
    for (int i = 0; i < *skipped; ++i)
        skipOneLevel();
    const int maxSize = GetGraphicsCaps().maxTextureSize;
    while (*skipped < mipCount - 1 && (*width > maxSize || *height > maxSize))
    {
        skipOneLevel();
        ++*skipped;
    }
    return *width <= maxSize && *height <= maxSize;
}

bool UploadTexture2DData(const UploadTextureDataParams& params)
{
    const std::uint8_t* data = params.data;
    std::uint64_t dataSize = params.dataSize;
    TextureFormat format = params.format;
    TextureUploadFlags flags = params.uploadFlags;
    std::uint8_t* decompressed = nullptr;
    if (IsCompressedCrunchTextureFormat(format))
    {
        if (data == nullptr)
            return false;
        decompressed = DecompressCrunch(data, dataSize, format, params.mipCount, params.width, params.height, 1,
                                        kMemTempAlloc);
        if (decompressed == nullptr)
        {
            ErrorString(Format("Failed to decompress Crunch texture data (size %dx%d format %d mips %d)", params.width,
                               params.height, static_cast<int>(params.format), params.mipCount));
            return false;
        }
        data = decompressed;
        flags = static_cast<TextureUploadFlags>(flags & ~kUploadTextureDataAsStored);
    }
    GfxDevice* device = params.device != nullptr ? params.device : GetUncheckedGfxDevice();
    if (device == nullptr || data == nullptr || params.width <= 0 || params.height <= 0 || params.mipCount <= 0)
    {
        PLX_FREE(kMemTempAlloc, decompressed);
        return false;
    }

    int width = params.width;
    int height = params.height;
    int skipped = 0;
    const int skip = std::min(params.masterTextureLimit, params.mipCount - 1);
    const std::uint8_t* levels = data;
    int mipCount = params.mipCount;
    GraphicsFormat graphicsFormat;
    std::uint64_t remaining = 0;
    if (SkipMipLevelsForTextureUpload(skip, format, params.mipCount, &levels, &width, &height, &skipped,
                                      params.padded))
    {
        mipCount -= skipped;
        const std::uint64_t skippedBytes = static_cast<std::uint64_t>(levels - data);
        // The device reads exactly the levels it is told of: data shorter than they need is
        // refused here, before any device call.
        const std::uint64_t needed = CalculateImageSizeWithMipCount(width, height, format, mipCount);
        remaining = dataSize > skippedBytes ? dataSize - skippedBytes : 0;
        if (remaining < needed || remaining > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        {
            ErrorString(Format("Texture data of %llu bytes does not hold the %d mip levels of a %dx%d %s image "
                               "(%llu bytes); nothing is uploaded",
                               static_cast<unsigned long long>(dataSize), params.mipCount, params.width, params.height,
                               GetTextureFormatString(format), static_cast<unsigned long long>(needed + skippedBytes)));
            PLX_FREE(kMemTempAlloc, decompressed);
            return false;
        }
        graphicsFormat = GetGraphicsFormat(format, params.colorSpace);
    }
    else
    {
        levels = kDummyTextureData;
        remaining = sizeof(kDummyTextureData);
        width = height = 1;
        mipCount = 1;
        graphicsFormat = GetGraphicsFormat(kTextureFormatARGB32, params.colorSpace);
    }
    device->UploadTexture2D(params.textureID, kTexDim2D, levels, static_cast<int>(remaining), width, height,
                            graphicsFormat, mipCount, flags, params.usageMode);
    PLX_FREE(kMemTempAlloc, decompressed);
    return true;
}

SharedTextureData* AllocateScaledOrPaddedTextureData(int width, int height, int imageCount, bool hasMipMap,
                                                     TextureFormat format)
{
    const int w = GetNextAllowedTextureSize(width, hasMipMap, format);
    const int h = GetNextAllowedTextureSize(height, hasMipMap, format);
    const int mipCount = hasMipMap ? CalculateMipMapCount3D(w, h, 1) : 1;
    const std::uint64_t imageSize =
        hasMipMap ? CalculateImageMipMapSize(w, h, format) : CalculateImageSize(w, h, format);
    return SharedTextureData::Create(kMemTexture, w, h, format, static_cast<std::size_t>(imageSize), imageCount,
                                     mipCount, true, true);
}

void CreateScaledAndPaddedTextureData(SharedTextureData& block, bool hasMipMap, bool isPowerOfTwo, bool npotAllowed,
                                      TextureUsageMode usageMode, SharedTextureData** scaled, SharedTextureData** padded)
{
    const TextureFormat format = block.GetFormat();
    const int multiple = GetTextureSizeAllowedMultiple(format);
    const int width = block.GetWidth();
    const int height = block.GetHeight();
    if (width % multiple == 0 && height % multiple == 0 && (isPowerOfTwo || npotAllowed))
    {
        *scaled = block.Acquire();
        *padded = block.Acquire();
        return;
    }
    const int imageCount = block.GetImageCount();
    SharedTextureData* scaledCopy = nullptr;
    if (usageMode != kTexUsageAlwaysPadded)
        scaledCopy = AllocateScaledOrPaddedTextureData(width, height, imageCount, hasMipMap,
                                                       IsCompressedTextureFormat(format) ? kTextureFormatRGBA32 : format);
    SharedTextureData* paddedCopy = AllocateScaledOrPaddedTextureData(width, height, imageCount, hasMipMap, format);
    // Every level of the copies is written, beyond the stored chain too: the device may be
    // given the copies' full chains.
    for (int image = 0; image < imageCount; ++image)
    {
        if (scaledCopy != nullptr && width != 0 && height != 0)
            for (int level = 0; level < scaledCopy->GetMipCount(); ++level)
            {
                ImageReference reference;
                if (scaledCopy->GetImageReference(&reference, image, level))
                    TextureOp<SharedTextureData>::ExtractImage(block, reference, ImageReference::kBlitBilinearScale,
                                                               true, image);
            }
        for (int level = 0; level < paddedCopy->GetMipCount(); ++level)
            TextureOp<SharedTextureData>::ExtractMipLevel(block, *paddedCopy, image, level, true, false);
    }
    if (usageMode == kTexUsageAlwaysPadded)
    {
        *scaled = paddedCopy;
        *padded = block.Acquire();
    }
    else
    {
        *scaled = scaledCopy;
        *padded = paddedCopy;
    }
}
