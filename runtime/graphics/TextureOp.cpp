/*
 * Both TextureOp instantiations turn their source into a TextureData view and share two helpers.
 * ExtractImageFromView first decrunches crunched data into a temporary block and recurses on it.
 * It then picks and clamps a mip level, decodes block-compressed levels into a padded RGBA32
 * scratch image, and blits or copies into the destination. ExtractMipLevelFromView either copies
 * compressed blocks straight across or sends the destination level's image view through
 * ExtractImageFromView.
 */
#include "runtime/graphics/TextureOp.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/graphics/Image.h"
#include "runtime/graphics/ImageCompression.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/TextureDecompressionStandIn.h"
#include "runtime/graphics/TextureUpload.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>

namespace
{
// These overloads let one template body serve both types: TextureData passes through as is, while
// SharedTextureData hands over its AsTextureData view.
TextureData ViewOf(const TextureData& data)
{
    return data;
}

TextureData ViewOf(const SharedTextureData& data)
{
    return data.AsTextureData();
}

bool ExtractImageFromView(const TextureData& source, ImageReference& dest, ImageReference::BlitMode mode,
                          bool pickMipLevel, int imageIndex)
{
    if (source.data == nullptr || source.width <= 0 || source.height <= 0)
        return false;
    if (IsCompressedCrunchTextureFormat(source.format))
    {
        TextureData decrunched = source;
        // The crunch decoder is given the total size of every image, with at least one image
        // counted. After the call, the per-image size is taken back from size, divided by the same
        // count.
        std::uint64_t size = source.imageSize * static_cast<std::uint64_t>(std::max(source.imageCount, 1));
        std::uint8_t* bytes = DecompressCrunch(source.data, size, decrunched.format, source.mipCount, source.width,
                                               source.height, source.imageCount, kMemTempAlloc);
        if (bytes == nullptr)
        {
            ErrorString("Decrunching failed.");
            return false;
        }
        decrunched.data = bytes;
        decrunched.imageSize = size / static_cast<std::uint64_t>(std::max(source.imageCount, 1));
        const bool extracted = ExtractImageFromView(decrunched, dest, mode, pickMipLevel, imageIndex);
        // The temporary block is freed after the recursive extraction, whether that extraction
        // succeeded or not.
        PLX_FREE(kMemTempAlloc, bytes);
        return extracted;
    }

    int level = pickMipLevel ? SourceMipLevelForBlit(source.width, source.height, dest.GetWidth(), dest.GetHeight()) : 0;
    // The level is clamped into 0 to mipCount - 1, and each side shrinks by the level but never
    // below 1. For example, a 100 × 60 source at level 1 is 50 × 30; at level 7 it is 1 × 1.
    level = std::max(0, std::min(level, source.mipCount - 1));
    const int w = std::max(1, source.width >> level);
    const int h = std::max(1, source.height >> level);
    std::uint8_t* levelData = source.data + static_cast<std::uint64_t>(imageIndex) * source.imageSize +
                              CalculateMipMapOffset(source.width, source.height, source.format, level);

    Image decoded;
    ImageReference sourceImage;
    if (IsCompressedTextureFormat(source.format))
    {
        // The scratch image is rounded up to a multiple of 4 on each side, so 5 × 3 becomes 8 × 4.
        // The decoder fills the padded size, and ClipImage then views only the real w × h part.
        const int paddedWidth = (w + 3) & ~3;
        const int paddedHeight = (h + 3) & ~3;
        decoded.SetImage(paddedWidth, paddedHeight, kTextureFormatRGBA32, true);
        if (!DecompressNativeTextureFormat(source.format, kTextureFormatRGBA32, w, h, levelData, paddedWidth,
                                           paddedHeight, decoded.GetImageData()))
            return false;
        sourceImage = decoded.ClipImage(0, 0, w, h);
    }
    else
        sourceImage = ImageReference(w, h, static_cast<std::int32_t>(GetRowBytesFromWidthAndFormat(w, source.format)),
                                     source.format, levelData);

    if (mode != ImageReference::kBlitCopy)
        dest.BlitImage(sourceImage, mode);
    else
    {
        dest.BlitImage(sourceImage, ImageReference::kBlitCopy);
        // After a plain copy, the area outside the copied region is padded from its edge. The
        // region is clamped to the destination size, so copying 30 × 30 into 32 × 32 pads the last
        // 2 columns and rows.
        PadImageBorder(dest, std::min(w, dest.GetWidth()), std::min(h, dest.GetHeight()));
    }
    return true;
}

void ExtractMipLevelFromView(const TextureData& source, const TextureData& dest, int imageIndex, int mipLevel,
                             bool allowCompressedCopy, bool scale)
{
    // A zero size or a missing buffer on either side makes this call do nothing.
    if (source.width == 0 || source.height == 0 || source.data == nullptr || dest.data == nullptr)
        return;
    const int dw = std::max(1, dest.width >> mipLevel);
    const int dh = std::max(1, dest.height >> mipLevel);
    // The source level nearest the destination level's size is chosen and clamped, and its blocks
    // are copied without decoding. For example, a 256 × 256 destination at mipLevel 2 asks for a
    // 64 × 64 level.
    if (allowCompressedCopy && IsCompressedTextureFormat(dest.format))
    {
        std::uint8_t* destLevel = dest.data + static_cast<std::uint64_t>(imageIndex) * dest.imageSize +
                                  CalculateMipMapOffset(dest.width, dest.height, dest.format, mipLevel);
        int level = std::min(SourceMipLevelForBlit(source.width, source.height, dw, dh), source.mipCount - 1);
        level = std::max(level, 0);
        const std::uint8_t* sourceLevel = source.data + static_cast<std::uint64_t>(imageIndex) * source.imageSize +
                                          CalculateMipMapOffset(source.width, source.height, source.format, level);
        BlitCopyCompressedImage(source.format, sourceLevel, std::max(1, source.width >> level),
                                std::max(1, source.height >> level), destLevel, dw, dh, true);
        return;
    }
    // Otherwise the destination level is viewed as an image and filled through the decoding path.
    // pickMipLevel is true, so the source level nearest in size is used.
    ImageReference destImage = dest.GetImageReference(imageIndex, mipLevel);
    ExtractImageFromView(source, destImage, scale ? ImageReference::kBlitBilinearScale : ImageReference::kBlitCopy,
                         true, imageIndex);
}
} // namespace

template <class T>
bool TextureOp<T>::ExtractImage(const T& source, ImageReference& dest, ImageReference::BlitMode mode,
                                bool pickMipLevel, int imageIndex)
{
    return ExtractImageFromView(ViewOf(source), dest, mode, pickMipLevel, imageIndex);
}

template <class T>
void TextureOp<T>::ExtractMipLevel(const T& source, T& dest, int imageIndex, int mipLevel, bool allowCompressedCopy,
                                   bool scale)
{
    ExtractMipLevelFromView(ViewOf(source), ViewOf(dest), imageIndex, mipLevel, allowCompressedCopy, scale);
}

template struct TextureOp<TextureData>;
template struct TextureOp<SharedTextureData>;
