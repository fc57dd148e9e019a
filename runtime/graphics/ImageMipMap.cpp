/*
 * Computes byte sizes and offsets of images and mip chains for each TextureFormat, and builds the
 * mip levels of uncompressed images in place. The size functions nest. CalculateImageSize gives
 * one level, CalculateImageMipLevelSize shrinks the edges for a level, and summing over levels
 * gives both chain sizes and level offsets, because level n begins right after levels 0 … n − 1.
 * CreateMipMap walks that same layout: each pass reads the level just written and writes the next
 * level behind it, and for volumes it averages slice pairs through a temporary buffer.
 * PadImageBorder fills the area outside a smaller content rectangle by repeating its edge pixels.
 */
#include "runtime/graphics/ImageMipMap.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/FloatToHalfConverter.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
// Enables the path of AverageBytes that handles 16 bytes at a time on x86 builds; other targets
// use only the scalar loop.
#define PLX_MIPMAP_SSE2 1
#endif

namespace
{
// Index of the highest set bit for each 4-bit value, with −1 for 0. HighestBit narrows a word down
// to its top nonzero nibble and finishes with this table.
constexpr std::int8_t gHighestBitLut[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};

// Rounds up, e.g. CeilDiv(5, 4) = 2 blocks for a 5-pixel edge; v + d − 1 must not overflow 64
// bits.
std::uint64_t CeilDiv(std::uint64_t v, std::uint64_t d)
{
    return (v + d - 1) / d;
}

// Edge of a mip level, never below 1. An edge of 100 is 12 at level 3, and at level 7 it shifts to
// 0 and becomes 1. Masking the level with 31 keeps the shift count inside the defined range for a
// 32-bit int.
std::int32_t MipExtent(std::int32_t size, std::int32_t level)
{
    return std::max(size >> (level & 31), 1);
}

// Truncating average of two byte arrays. dst may be the same array as a, because each range is
// fully loaded before its result is stored.
void AverageBytes(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    std::size_t i = 0;
#if PLX_MIPMAP_SSE2
    // (a + b) >> 1 per byte: the rounding average minus the carry of the odd sums.
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= count; i += 16)
    {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Example: for a = 3 and b = 4, _mm_avg_epu8 gives 4 and odd is 1, so the result is 3 = (3
        // + 4) >> 1. For even sums odd is 0 and the two averages agree.
        const __m128i odd = _mm_and_si128(_mm_xor_si128(va, vb), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_sub_epi8(_mm_avg_epu8(va, vb), odd));
    }
#endif
    // Handles the bytes left after the last full group of 16, and every byte when SSE2 is absent.
    for (; i < count; ++i)
        dst[i] = static_cast<std::uint8_t>((a[i] + b[i]) >> 1);
}

void AverageFloats(float* dst, const float* a, const float* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = (a[i] + b[i]) * 0.5f;
}

// Half floats are averaged in float precision and rounded back to half, element by element.
void AverageHalves(std::uint16_t* dst, const std::uint16_t* a, const std::uint16_t* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = FloatToHalf((HalfToFloat(a[i]) + HalfToFloat(b[i])) * 0.5f);
}
} // namespace

// Example 1000 (0x3E8): the upper 16 bits are zero; 0x300 survives the 0xFF00 test, so base is 8
// and v is 3; the 0xF0 test fails and the table gives 1, for 9 (512 ≤ 1000 < 1024). A negative
// input is read as unsigned and gives 31.
std::int32_t HighestBit(std::int32_t value)
{
    std::uint32_t v = static_cast<std::uint32_t>(value);
    int base = 0;
    if (v & 0xFFFF0000u) { base += 16; v >>= 16; }
    if (v & 0xFF00u) { base += 8; v >>= 8; }
    if (v & 0xF0u) { base += 4; v >>= 4; }
    return base + gHighestBitLut[v];
}

bool IsPowerOfTwoSize(std::int32_t size)
{
    return size > 0 && (size & (size - 1)) == 0;
}

// Doubles from 1 until it reaches size, e.g. 100 gives 128 and 64 gives 64. The 2^30 cap keeps the
// shift from overflowing, and a size above the cap is returned unchanged.
std::int32_t NextPowerOfTwoSize(std::int32_t size)
{
    std::int32_t power = 1;
    while (power < size && power < (1 << 30))
        power <<= 1;
    return power < size ? size : power;
}

std::uint64_t CalculateImageSize(std::int32_t width, std::int32_t height, TextureFormat format)
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    const std::uint64_t bw = CeilDiv(w, 4), bh = CeilDiv(h, 4);
    // Block formats count whole blocks per edge, so a 5 × 5 DXT1 image is 2 × 2 blocks of 8 bytes,
    // 32 bytes in all.
    switch (format)
    {
    case kTextureFormatATCRGB:
    case kTextureFormatDXT1:
    case kTextureFormatBC4: return bw * bh * 8;
    case kTextureFormatBC6H:
    case kTextureFormatBC7:
    case kTextureFormatBC5:
    case kTextureFormatATCRGBA:
    case kTextureFormatDXT3:
    case kTextureFormatDXT5: return bw * bh * 16;
    case kTextureFormatPVRTC2RGB:
    // PVRTC is sized by bits per pixel over minimum edges, 16 × 8 at 2 bits and 8 × 8 at 4 bits,
    // rounded up to whole bytes. An 8 × 8 PVRTC2 image counts as 16 × 8 × 2 / 8 = 32 bytes.
    case kTextureFormatPVRTC2RGBA: return (std::max<std::uint64_t>(w, 16) * std::max<std::uint64_t>(h, 8) * 2 + 7) / 8;
    case kTextureFormatPVRTC4RGB:
    case kTextureFormatPVRTC4RGBA: return (std::max<std::uint64_t>(w, 8) * std::max<std::uint64_t>(h, 8) * 4 + 7) / 8;
    case kTextureFormatEACR:
    case kTextureFormatEACRSigned:
    case kTextureFormatETC2RGB:
    case kTextureFormatETC2RGBA1:
    case kTextureFormatETCRGB3DS:
    // ETC and single-channel EAC take 4 bits per pixel over at least 4 × 4 pixels, so 8 bytes at
    // minimum. The two-channel and alpha variants below take 8 bits, so 16 bytes at minimum.
    case kTextureFormatETCRGB: return (std::max<std::uint64_t>(w, 4) * std::max<std::uint64_t>(h, 4) * 4 + 7) / 8;
    case kTextureFormatEACRG:
    case kTextureFormatETC2RGBA:
    case kTextureFormatEACRGSigned:
    case kTextureFormatETCRGBA3DS: return std::max<std::uint64_t>(w, 4) * std::max<std::uint64_t>(h, 4);
    case kTextureFormatYUV: return w * h * 2;
    case kTextureFormatASTCRGB4x4:
    case kTextureFormatASTCRGBA4x4: return bw * bh * 16;
    case kTextureFormatASTCRGB5x5:
    case kTextureFormatASTCRGBA5x5: return CeilDiv(w, 5) * CeilDiv(h, 5) * 16;
    case kTextureFormatASTCRGB6x6:
    case kTextureFormatASTCRGBA6x6: return CeilDiv(w, 6) * CeilDiv(h, 6) * 16;
    case kTextureFormatASTCRGB8x8:
    case kTextureFormatASTCRGBA8x8: return CeilDiv(w, 8) * CeilDiv(h, 8) * 16;
    case kTextureFormatASTCRGB10x10:
    case kTextureFormatASTCRGBA10x10: return CeilDiv(w, 10) * CeilDiv(h, 10) * 16;
    case kTextureFormatASTCRGB12x12:
    case kTextureFormatASTCRGBA12x12: return CeilDiv(w, 12) * CeilDiv(h, 12) * 16;
    // Uncompressed formats: the row size reported by GetRowBytesFromWidthAndFormat times the
    // height.
    default: return static_cast<std::uint64_t>(GetRowBytesFromWidthAndFormat(width, format)) * h;
    }
}

std::uint64_t CalculateImageMipLevelSize(std::int32_t width, std::int32_t height, TextureFormat format,
                                         std::int32_t level)
{
    return CalculateImageSize(MipExtent(width, level), MipExtent(height, level), format);
}

// Sums levels 0 … count − 1, each from CalculateImageMipLevelSize; a count of 0 or below gives 0.
std::uint64_t CalculateImageSizeWithMipCount(std::int32_t width, std::int32_t height, TextureFormat format,
                                             std::int32_t count)
{
    if (width == 0 || height == 0)
        return 0;
    std::uint64_t total = 0;
    for (std::int32_t level = 0; level < count; ++level)
        total += CalculateImageMipLevelSize(width, height, format, level);
    return total;
}

// Level n starts after the n levels before it, e.g. level 2 of a 4 × 4 RGBA32 image starts at 64 +
// 16 = 80 bytes.
std::uint64_t CalculateMipMapOffset(std::int32_t width, std::int32_t height, TextureFormat format,
                                    std::int32_t level)
{
    return CalculateImageSizeWithMipCount(width, height, format, level);
}

// The level count is the highest bit of the larger edge plus one: 256 × 64 has 9 levels, down to 1
// × 1.
std::uint64_t CalculateImageMipMapSize(std::int32_t width, std::int32_t height, TextureFormat format)
{
    if (width == 0 || height == 0)
        return 0;
    return CalculateImageSizeWithMipCount(width, height, format, std::max(HighestBit(width), HighestBit(height)) + 1);
}

// Same count rule over three edges: 16 × 16 × 64 gives 7 levels.
std::int32_t CalculateMipMapCount3D(std::int32_t width, std::int32_t height, std::int32_t depth)
{
    return std::max({HighestBit(width), HighestBit(height), HighestBit(depth)}) + 1;
}

void CreateMipMap(std::uint8_t* data, std::int32_t width, std::int32_t height, std::int32_t depth,
                  TextureFormat format)
{
    // Zero edges log a warning, whereas a null pointer or a negative edge returns without one.
    if (width == 0 || height == 0)
    {
        DebugStringToFile(Format("Invalid width (%d) or height (%d) used for creating mipmaps.", width, height), 0,
                          "", 0, kLogFlagScriptingWarning);
        return;
    }
    if (data == nullptr || width < 0 || height < 0)
        return;
    // A depth of 0 would put level 1 at data itself and blit a level into itself.
    depth = std::max(depth, 1);
    // Number of levels to generate after level 0, e.g. 8 for 256 × 64 × 1; this is
    // CalculateMipMapCount3D minus one.
    const std::int32_t levels = std::max({HighestBit(width), HighestBit(height), HighestBit(depth)});
    const std::int64_t bpp = GetBytesFromTextureFormat(format);
    std::uint8_t* src = data;
    std::int32_t w = width, h = height, d = depth;
    std::uint8_t* scratch = nullptr;
    for (std::int32_t level = 0; level < levels; ++level)
    {
        // Each edge halves but stays at least 1, so a 1-wide image keeps width 1 while its height
        // still halves.
        const std::int32_t w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1), d2 = std::max(d / 2, 1);
        const std::int64_t sliceBytes = std::int64_t(w) * h * bpp;
        const std::int64_t sliceBytes2 = std::int64_t(w2) * h2 * bpp;
        // The next level lies directly behind all d slices of the current one, which is the layout
        // CalculateMipMapOffset assumes.
        std::uint8_t* dst = src + sliceBytes * d;
        // ImageReference takes a 32-bit row size, so generation stops at a level whose slice or
        // row would not fit, and no further level is written.
        if (sliceBytes > INT32_MAX || std::int64_t(w) * bpp > INT32_MAX)
            break;
        if (d < 2)
        {
            prcore::BlitImage(ImageReference(w, h, static_cast<std::int32_t>(w * bpp), format, src),
                              ImageReference(w2, h2, static_cast<std::int32_t>(w2 * bpp), format, dst),
                              ImageReference::kBlitBilinearScale);
        }
        else
        {
            // The buffer is sized at the first volume level, whose halved slice is the largest any
            // later level needs. It is allocated with one extra pixel and reused for all slices
            // and levels.
            if (scratch == nullptr)
                scratch = static_cast<std::uint8_t*>(malloc_internal(static_cast<std::size_t>(sliceBytes2 + bpp), 16,
                                                                     kMemTempAlloc, kAllocateOptionNone, __FILE__,
                                                                     __LINE__));
            // Output slice r averages the halved source slices 2r and 2r + 1. With an odd depth
            // such as 3, d2 is 1 and slice 2 is not read.
            for (std::int32_t r = 0; r < d2; ++r)
            {
                std::uint8_t* out = dst + sliceBytes2 * r;
                prcore::BlitImage(
                    ImageReference(w, h, static_cast<std::int32_t>(w * bpp), format, src + sliceBytes * (2 * r)),
                    ImageReference(w2, h2, static_cast<std::int32_t>(w2 * bpp), format, out),
                    ImageReference::kBlitBilinearScale);
                prcore::BlitImage(
                    ImageReference(w, h, static_cast<std::int32_t>(w * bpp), format, src + sliceBytes * (2 * r + 1)),
                    ImageReference(w2, h2, static_cast<std::int32_t>(w2 * bpp), format, scratch),
                    ImageReference::kBlitBilinearScale);
                // For formats that IsImageFormatAccepted rejects, out keeps only the halved slice
                // 2r.
                if (!IsImageFormatAccepted(format))
                    continue;
                // Half and float formats are averaged per component, as 2- or 4-byte elements;
                // every other format is averaged byte by byte.
                const std::size_t bytes = static_cast<std::size_t>(sliceBytes2);
                if (IsHalfTextureFormat(format))
                    AverageHalves(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<std::uint16_t*>(out),
                                  reinterpret_cast<std::uint16_t*>(scratch), bytes / 2);
                else if (IsFloatTextureFormat(format))
                    AverageFloats(reinterpret_cast<float*>(out), reinterpret_cast<float*>(out),
                                  reinterpret_cast<float*>(scratch), bytes / 4);
                else
                    AverageBytes(out, out, scratch, bytes);
            }
        }
        // The level just written becomes the source of the next pass.
        src = dst;
        w = w2;
        h = h2;
        d = d2;
    }
    if (scratch != nullptr)
        free_alloc_internal(scratch, kMemTempAlloc);
}

void PadImageBorder(const ImageReference& image, std::int32_t sourceWidth, std::int32_t sourceHeight)
{
    std::uint8_t* data = image.GetImageData();
    const std::int32_t width = image.GetWidth(), height = image.GetHeight();
    const int bpp = GetBytesFromTextureFormat(image.GetFormat());
    // Does nothing for a null image, a zero-byte format, or content that is empty or larger than
    // the image.
    if (data == nullptr || bpp == 0 || sourceWidth < 1 || sourceHeight < 1 || sourceWidth > width ||
        sourceHeight > height)
        return;
    // First, each content row gets its last pixel repeated out to the right edge.
    if (sourceWidth < width)
        for (std::int32_t y = 0; y < sourceHeight; ++y)
        {
            std::uint8_t* row = image.GetRowPtr(y);
            const std::uint8_t* last = row + std::int64_t(sourceWidth - 1) * bpp;
            for (std::int32_t x = sourceWidth; x < width; ++x)
                std::memcpy(row + std::int64_t(x) * bpp, last, bpp);
        }
    // Then the last content row, already widened above, is copied into every row below it, so the
    // bottom-right area takes the content's corner pixel. Copying the rows first would leave the
    // right part of the new rows unpadded.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    for (std::int32_t y = sourceHeight; y < height; ++y)
        std::memcpy(image.GetRowPtr(y), image.GetRowPtr(sourceHeight - 1), rowBytes);
}
