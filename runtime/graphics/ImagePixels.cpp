/*
 * Reads and writes single pixels and rectangles of pixels in raw image memory, converting between
 * each supported TextureFormat and ColorRGBA32 or ColorRGBAf. Reads go through ReadPixelImpl,
 * which tries the byte formats and the float formats in an order suited to the output type; writes
 * go through WritePixel. Single-pixel access passes coordinates through WrapPixelCoordinate, while
 * rectangle access is bounds-checked by CheckRectangle. DXT and BC4 to BC7 data is read by
 * decoding only the 4 × 4 blocks under the requested pixels into a temporary RGBA32 or RGBAFloat
 * buffer; other compressed formats are rejected with a logged error. ClearImageFloat fills chosen
 * channels of half and float images by encoding the colour once and copying its components.
 */
#include "runtime/graphics/ImagePixels.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/graphics/Image.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/TextureDecompressionStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/FloatToHalfConverter.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The get and set messages list different format sets, matching the formats that the read and
// write paths accept.
const char* const kUnsupportedGetPixelOpFormatMessage =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of "
    "supported compressed formats.";
const char* const kUnsupportedSetPixelOpFormatMessage =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";

namespace
{
// Logs at error level with no file or line attached.
void LogError(const char* message)
{
    DebugStringToFile(message, 0, "", 0, kLogFlagError);
}

// Rounds to nearest: 0.5 gives 128.0, so 128, and 1.0 gives 255.5, so 255. Inputs where v stays
// below 1, under about 0.002, give 0.
std::uint8_t FloatToByte(float x)
{
    x = std::clamp(x, 0.0f, 1.0f); // NaN stays NaN and falls through as 0 below
    const float v = x * 255.0f + 0.5f;
    return v >= 1.0f ? static_cast<std::uint8_t>(v) : 0;
}

// Quantizes to 0 … maximum with rounding, e.g. 0.5 in a 15-step field is 8.0, so 8. The negated
// test sends negatives and NaN to 0, and values above 1 are capped at maximum.
std::uint32_t FloatToField(float x, std::uint32_t maximum)
{
    if (!(x >= 0.0f))
        return 0;
    return static_cast<std::uint32_t>(std::min(x, 1.0f) * static_cast<float>(maximum) + 0.5f);
}

// Loads and stores go through memcpy, so pixel pointers need no alignment; values are in host byte
// order.
std::uint16_t Load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float LoadFloat(const std::uint8_t* p, int index)
{
    float v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

float LoadHalf(const std::uint8_t* p, int index)
{
    return HalfToFloat(Load16(p + 2 * index));
}

void Store16(std::uint8_t* p, std::uint32_t v)
{
    const std::uint16_t w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
}

void StoreFloat(std::uint8_t* p, int index, float v)
{
    std::memcpy(p + 4 * index, &v, 4);
}

void StoreHalf(std::uint8_t* p, int index, float v)
{
    Store16(p + 2 * index, FloatToHalf(v));
}

// These expand a 4-, 5- or 6-bit field to 8 bits so that 0 stays 0 and the maximum reaches 255: 15
// × 17 = 255, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
constexpr std::uint8_t Widen4(std::uint32_t v) { return static_cast<std::uint8_t>(v * 17); }
constexpr std::uint8_t Widen5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
constexpr std::uint8_t Widen6(std::uint32_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// The formats whose pixels are read to floats first.
bool ReadFloatPixel(const std::uint8_t* src, TextureFormat format, ColorRGBAf& out)
{
    switch (format)
    {
    // ARGBFloat stores alpha first, so components 1 to 3 are red, green and blue.
    case kTextureFormatARGBFloat:
        out = ColorRGBAf(LoadFloat(src, 1), LoadFloat(src, 2), LoadFloat(src, 3), LoadFloat(src, 0));
        return true;
    // Channels the format lacks are filled with 1.
    case kTextureFormatRHalf: out = ColorRGBAf(LoadHalf(src, 0), 1, 1, 1); return true;
    case kTextureFormatRGHalf: out = ColorRGBAf(LoadHalf(src, 0), LoadHalf(src, 1), 1, 1); return true;
    case kTextureFormatRGBAHalf:
        out = ColorRGBAf(LoadHalf(src, 0), LoadHalf(src, 1), LoadHalf(src, 2), LoadHalf(src, 3));
        return true;
    case kTextureFormatRFloat: out = ColorRGBAf(LoadFloat(src, 0), 1, 1, 1); return true;
    case kTextureFormatRGFloat: out = ColorRGBAf(LoadFloat(src, 0), LoadFloat(src, 1), 1, 1); return true;
    case kTextureFormatRGBAFloat:
        out = ColorRGBAf(LoadFloat(src, 0), LoadFloat(src, 1), LoadFloat(src, 2), LoadFloat(src, 3));
        return true;
    case kTextureFormatRGBFloat: out = ColorRGBAf(LoadFloat(src, 0), LoadFloat(src, 1), LoadFloat(src, 2), 1); return true;
    case kTextureFormatRGB9E5:
    {
        // Bits 0–8, 9–17 and 18–26 are the three mantissas and bits 27–31 the shared exponent. For
        // example, e = 15 gives a scale of 2^−9, so a mantissa of 256 reads as 0.5.
        const std::uint32_t w = Load32(src);
        const std::uint32_t e = w >> 27;
        // 2^(e − 24) as the float with exponent field e + 103.
        const std::uint32_t scaleBits = (e + 103) << 23;
        float scale;
        std::memcpy(&scale, &scaleBits, 4);
        out = ColorRGBAf(float(w & 511) * scale, float((w >> 9) & 511) * scale, float((w >> 18) & 511) * scale, 1);
        return true;
    }
    default: return false;
    }
}

// The formats whose pixels are bytes or narrower fields.
bool ReadBytePixel(const std::uint8_t* src, TextureFormat format, ColorRGBA32& out)
{
    switch (format)
    {
    // Alpha8 reads as white with the stored alpha.
    case kTextureFormatAlpha8: out = ColorRGBA32(255, 255, 255, src[0]); return true;
    // ARGB16 keeps alpha in the top nibble, followed by red, green and blue.
    case kTextureFormatARGB16:
    {
        const std::uint32_t v = Load16(src);
        out = ColorRGBA32(Widen4((v >> 8) & 15), Widen4((v >> 4) & 15), Widen4(v & 15), Widen4(v >> 12));
        return true;
    }
    case kTextureFormatRGB24: out = ColorRGBA32(src[0], src[1], src[2], 255); return true;
    case kTextureFormatRGBA32: out = ColorRGBA32(src[0], src[1], src[2], src[3]); return true;
    case kTextureFormatARGB32: out = ColorRGBA32(src[1], src[2], src[3], src[0]); return true;
    // RGB16 is 5:6:5 with red in the top bits, and reads as opaque.
    case kTextureFormatRGB16:
    {
        const std::uint32_t v = Load16(src);
        out = ColorRGBA32(Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31), 255);
        return true;
    }
    case kTextureFormatBGR24: out = ColorRGBA32(src[2], src[1], src[0], 255); return true;
    case kTextureFormatRGBA16:
    {
        const std::uint32_t v = Load16(src);
        out = ColorRGBA32(Widen4(v >> 12), Widen4((v >> 8) & 15), Widen4((v >> 4) & 15), Widen4(v & 15));
        return true;
    }
    case kTextureFormatBGRA32: out = ColorRGBA32(src[2], src[1], src[0], src[3]); return true;
    case kTextureFormatABGR32: out = ColorRGBA32(src[3], src[2], src[1], src[0]); return true;
    // I8 is a grey level copied into all three colour channels.
    case kTextureFormatI8: out = ColorRGBA32(src[0], src[0], src[0], 255); return true;
    // The top bit of ARGB1555 is a 1-bit alpha that reads as 0 or 255.
    case kTextureFormatARGB1555:
    {
        const std::uint32_t v = Load16(src);
        out = ColorRGBA32(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), (v & 0x8000) ? 255 : 0);
        return true;
    }
    default: return false;
    }
}

// Block formats that DecodeBlocks can decode piece by piece; the callers reject other compressed
// formats.
bool IsDecodableBlockFormat(TextureFormat format)
{
    switch (format)
    {
    case kTextureFormatDXT1:
    case kTextureFormatDXT3:
    case kTextureFormatDXT5:
    case kTextureFormatBC6H:
    case kTextureFormatBC7:
    case kTextureFormatBC4:
    case kTextureFormatBC5: return true;
    default: return false;
    }
}

// Edge of the blocks of every format that IsDecodableBlockFormat accepts.
constexpr int kBlockEdge = 4;

// Decodes the blocks under the rectangle (x, y, w, h) into RGBA32 (or RGBAFloat for BC6H)
// scratch pixels; calls take(i, j, pixel pointer) for each pixel of the rectangle.
template <class Take>
bool DecodeBlocks(const std::uint8_t* data, std::int32_t width, TextureFormat format, std::int32_t x, std::int32_t y,
                  std::int32_t w, std::int32_t h, Take take)
{
    const TextureFormat scratchFormat = format == kTextureFormatBC6H ? kTextureFormatRGBAFloat : kTextureFormatRGBA32;
    // The decoded area starts at the block-aligned corner and is widened to whole blocks. For x =
    // 5 and w = 2 it starts at x0 = 4 with areaW = (2 + 1 + 3) / 4 × 4 = 4; for x = 3 and w = 2
    // the span crosses a block edge, so areaW is 8 from x0 = 0.
    const std::int32_t x0 = x - x % kBlockEdge, y0 = y - y % kBlockEdge;
    const std::int64_t areaW = (std::int64_t(w) + x % kBlockEdge + kBlockEdge - 1) / kBlockEdge * kBlockEdge;
    const std::int64_t areaH = (std::int64_t(h) + y % kBlockEdge + kBlockEdge - 1) / kBlockEdge * kBlockEdge;
    const std::int64_t pixelBytes = GetBytesFromTextureFormat(scratchFormat);
    const std::size_t scratchBytes = static_cast<std::size_t>(areaW * areaH * pixelBytes);
    std::uint8_t* scratch = static_cast<std::uint8_t*>(
        malloc_internal(scratchBytes, 16, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__));
    // Bytes of the x0 / 4 blocks to the left of the area within one block row. This is 0 when x0
    // is 0, because CalculateImageSize returns 0 for a non-positive width.
    const std::uint64_t columnOffset = CalculateImageSize(x0, kBlockEdge, format);
    bool decoded = true;
    // One strip of areaW × 4 pixels is decoded per block row, into scratch row k × 4. The loop
    // stops at the first failed decode.
    for (std::int64_t k = 0; k * kBlockEdge < areaH && decoded; ++k)
    {
        const std::int64_t r = y0 + k * kBlockEdge;
        // The offset of the block row starting at pixel row r is the size of the r pixel rows
        // above it. The width is taken as at least 4, so an image narrower than a block still
        // counts one block per row.
        const std::uint64_t rowOffset = r == 0 ? 0
                                               : CalculateImageSize(std::max(width, kBlockEdge),
                                                                    static_cast<std::int32_t>(r), format);
        decoded = DecompressNativeTextureFormat(format, scratchFormat, static_cast<std::int32_t>(areaW), kBlockEdge,
                                                data + rowOffset + columnOffset, static_cast<std::int32_t>(areaW),
                                                kBlockEdge, scratch + k * kBlockEdge * areaW * pixelBytes);
    }
    // Pixel (i, j) of the rectangle sits in scratch at the rectangle's offset within its first
    // block, that is at (x % 4 + i, y % 4 + j).
    if (decoded)
        for (std::int32_t j = 0; j < h; ++j)
            for (std::int32_t i = 0; i < w; ++i)
                take(i, j,
                     scratch + ((std::int64_t(y % kBlockEdge) + j) * areaW + (x % kBlockEdge) + i) * pixelBytes,
                     scratchFormat);
    // The buffer is freed whether or not decoding succeeded, and take is not called at all after a
    // failure.
    free_alloc_internal(scratch, kMemTempAlloc);
    return decoded;
}

// Reads a decoded pixel into T. Both scratch formats, RGBA32 and RGBAFloat, are handled by
// ReadPixelImpl for either colour type, so the result is not checked.
template <class T>
void ConvertScratchPixel(const std::uint8_t* p, TextureFormat scratchFormat, T& out)
{
    (void)ReadPixelImpl(p, scratchFormat, out);
}

// The value that pixel reads return when there is no data or reading fails.
template <class T>
T OpaqueWhite();
template <>
ColorRGBA32 OpaqueWhite<ColorRGBA32>()
{
    return ColorRGBA32(255, 255, 255, 255);
}
template <>
ColorRGBAf OpaqueWhite<ColorRGBAf>()
{
    return ColorRGBAf(1, 1, 1, 1);
}

// Checks that the rectangle lies inside width × height, adding in 64 bits so x + blockWidth cannot
// overflow. Every check runs, and when detailed is set, the message of the last failing check is
// the one logged.
bool CheckRectangle(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, std::int32_t blockWidth,
                    std::int32_t blockHeight, bool detailed)
{
    char message[256] = {};
    bool failed = false;
    if (x < 0)
    {
        std::snprintf(message, 255, "Texture rectangle is out of bounds (%d < 0)", x);
        failed = true;
    }
    if (y < 0)
    {
        std::snprintf(message, 255, "Texture rectangle is out of bounds (%d < 0)", y);
        failed = true;
    }
    if (std::int64_t(x) + blockWidth > width)
    {
        std::snprintf(message, 255, "Texture rectangle is out of bounds (%d + %d > %d)", x, blockWidth, width);
        failed = true;
    }
    if (std::int64_t(y) + blockHeight > height)
    {
        std::snprintf(message, 255, "Texture rectangle is out of bounds (%d + %d > %d)", y, blockHeight, height);
        failed = true;
    }
    if (failed)
        LogError(detailed ? message : "Texture rectangle is out of bounds");
    return !failed;
}
} // namespace

// Byte formats convert directly. Float formats go through FloatToByte, so values are clamped to 0
// … 1 and rounded, e.g. 2.0 gives 255 and 0.25 gives 64. For an unsupported format, out is left
// unchanged and false is returned.
bool ReadPixelImpl(const std::uint8_t* src, TextureFormat format, ColorRGBA32& out)
{
    if (ReadBytePixel(src, format, out))
        return true;
    ColorRGBAf f;
    if (ReadFloatPixel(src, format, f))
    {
        out = ColorRGBA32(FloatToByte(f.r), FloatToByte(f.g), FloatToByte(f.b), FloatToByte(f.a));
        return true;
    }
    LogError(kUnsupportedGetPixelOpFormatMessage);
    return false;
}

// The packed 16-bit formats are scaled straight from their fields (k ≈ 1/15, 0.032258064 ≈ 1/31,
// 0.015873017 ≈ 1/63) instead of going through the widened byte. A 5-bit 16 therefore reads as
// 16/31 ≈ 0.516 rather than 132/255 ≈ 0.518.
bool ReadPixelImpl(const std::uint8_t* src, TextureFormat format, ColorRGBAf& out)
{
    switch (format)
    {
    case kTextureFormatARGB16:
    {
        const std::uint32_t v = Load16(src);
        constexpr float k = 0.06666667f;
        out = ColorRGBAf(((v >> 8) & 15) * k, ((v >> 4) & 15) * k, (v & 15) * k, (v >> 12) * k);
        return true;
    }
    case kTextureFormatRGBA16:
    {
        const std::uint32_t v = Load16(src);
        constexpr float k = 0.06666667f;
        out = ColorRGBAf((v >> 12) * k, ((v >> 8) & 15) * k, ((v >> 4) & 15) * k, (v & 15) * k);
        return true;
    }
    case kTextureFormatRGB16:
    {
        const std::uint32_t v = Load16(src);
        out = ColorRGBAf((v >> 11) * 0.032258064f, ((v >> 5) & 63) * 0.015873017f, (v & 31) * 0.032258064f, 1);
        return true;
    }
    case kTextureFormatARGB1555:
    {
        const std::uint32_t v = Load16(src);
        out = ColorRGBAf(((v >> 10) & 31) * 0.032258064f, ((v >> 5) & 31) * 0.032258064f, (v & 31) * 0.032258064f,
                         (v & 0x8000) ? 1.0f : 0.0f);
        return true;
    }
    default: break;
    }
    // Next come the float formats as stored, and last the byte formats divided by 255.
    if (ReadFloatPixel(src, format, out))
        return true;
    ColorRGBA32 c;
    if (ReadBytePixel(src, format, c))
    {
        out = ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        return true;
    }
    LogError(kUnsupportedGetPixelOpFormatMessage);
    return false;
}

// Narrows by dropping low bits; a 5-bit field takes r >> 3, so 255 becomes 31 and 7 becomes 0.
// Half and float formats receive the byte times k ≈ 1/255.
bool WritePixel(std::uint8_t* dst, const ColorRGBA32& c, TextureFormat format)
{
    constexpr float k = 0.003921569f;
    switch (format)
    {
    case kTextureFormatAlpha8: dst[0] = c.a; return true;
    case kTextureFormatARGB16: Store16(dst, ((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4)); return true;
    case kTextureFormatRGB24: dst[0] = c.r; dst[1] = c.g; dst[2] = c.b; return true;
    case kTextureFormatRGBA32: dst[0] = c.r; dst[1] = c.g; dst[2] = c.b; dst[3] = c.a; return true;
    case kTextureFormatARGB32: dst[0] = c.a; dst[1] = c.r; dst[2] = c.g; dst[3] = c.b; return true;
    case kTextureFormatRGB16: Store16(dst, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); return true;
    case kTextureFormatBGR24: dst[0] = c.b; dst[1] = c.g; dst[2] = c.r; return true;
    case kTextureFormatRGBA16: Store16(dst, ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | (c.a >> 4)); return true;
    case kTextureFormatBGRA32: dst[0] = c.b; dst[1] = c.g; dst[2] = c.r; dst[3] = c.a; return true;
    case kTextureFormatABGR32: dst[0] = c.a; dst[1] = c.b; dst[2] = c.g; dst[3] = c.r; return true;
    // An alpha of 128 or more sets the 1-bit alpha.
    case kTextureFormatARGB1555:
        Store16(dst, ((c.a >= 128) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        return true;
    // Luminance with weights 0.299, 0.587 and 0.114, which sum to 1, so the truncated result stays
    // within 0 … 255.
    case kTextureFormatI8:
        dst[0] = static_cast<std::uint8_t>(0.114f * c.b + (0.587f * c.g + 0.299f * c.r));
        return true;
    case kTextureFormatRHalf: StoreHalf(dst, 0, c.r * k); return true;
    case kTextureFormatRGHalf: StoreHalf(dst, 0, c.r * k); StoreHalf(dst, 1, c.g * k); return true;
    case kTextureFormatRGBAHalf:
        StoreHalf(dst, 0, c.r * k); StoreHalf(dst, 1, c.g * k); StoreHalf(dst, 2, c.b * k); StoreHalf(dst, 3, c.a * k);
        return true;
    case kTextureFormatRFloat: StoreFloat(dst, 0, c.r * k); return true;
    case kTextureFormatRGFloat: StoreFloat(dst, 0, c.r * k); StoreFloat(dst, 1, c.g * k); return true;
    case kTextureFormatRGBFloat:
        StoreFloat(dst, 0, c.r * k); StoreFloat(dst, 1, c.g * k); StoreFloat(dst, 2, c.b * k);
        return true;
    case kTextureFormatRGBAFloat:
        StoreFloat(dst, 0, c.r * k); StoreFloat(dst, 1, c.g * k); StoreFloat(dst, 2, c.b * k); StoreFloat(dst, 3, c.a * k);
        return true;
    // Formats outside this list, such as RGB9E5 and ARGBFloat, are not written from bytes and log
    // the error.
    default: LogError(kUnsupportedSetPixelOpFormatMessage); return false;
    }
}

// Byte formats go through FloatToByte and packed 16-bit formats through FloatToField; half and
// float formats store the values unclamped.
bool WritePixel(std::uint8_t* dst, const ColorRGBAf& c, TextureFormat format)
{
    switch (format)
    {
    case kTextureFormatRGB24:
    case kTextureFormatRGBA32:
    case kTextureFormatARGB32:
    case kTextureFormatBGR24:
    case kTextureFormatBGRA32:
    case kTextureFormatABGR32:
        return WritePixel(dst, ColorRGBA32(FloatToByte(c.r), FloatToByte(c.g), FloatToByte(c.b), FloatToByte(c.a)),
                          format);
    case kTextureFormatAlpha8: dst[0] = FloatToByte(c.a); return true;
    // I8 stores the weighted luminance, clamped and rounded.
    case kTextureFormatI8: dst[0] = FloatToByte(0.299f * c.r + 0.587f * c.g + 0.114f * c.b); return true;
    case kTextureFormatARGB16:
        Store16(dst, (FloatToField(c.a, 15) << 12) | (FloatToField(c.r, 15) << 8) | (FloatToField(c.g, 15) << 4) |
                         FloatToField(c.b, 15));
        return true;
    case kTextureFormatRGBA16:
        Store16(dst, (FloatToField(c.r, 15) << 12) | (FloatToField(c.g, 15) << 8) | (FloatToField(c.b, 15) << 4) |
                         FloatToField(c.a, 15));
        return true;
    case kTextureFormatRGB16:
        // RGB16 rounds each channel into its own field width, e.g. red 0.5 becomes 31 × 0.5 + 0.5
        // = 16.
        Store16(dst, (FloatToField(c.r, 31) << 11) | (FloatToField(c.g, 63) << 5) | FloatToField(c.b, 31));
        return true;
    case kTextureFormatARGB1555:
        Store16(dst, (FloatToField(c.a, 1) << 15) | (FloatToField(c.r, 31) << 10) | (FloatToField(c.g, 31) << 5) |
                         FloatToField(c.b, 31));
        return true;
    case kTextureFormatRHalf: StoreHalf(dst, 0, c.r); return true;
    case kTextureFormatRGHalf: StoreHalf(dst, 0, c.r); StoreHalf(dst, 1, c.g); return true;
    case kTextureFormatRGBAHalf:
        StoreHalf(dst, 0, c.r); StoreHalf(dst, 1, c.g); StoreHalf(dst, 2, c.b); StoreHalf(dst, 3, c.a);
        return true;
    case kTextureFormatRFloat: StoreFloat(dst, 0, c.r); return true;
    case kTextureFormatRGFloat: StoreFloat(dst, 0, c.r); StoreFloat(dst, 1, c.g); return true;
    case kTextureFormatRGBFloat: StoreFloat(dst, 0, c.r); StoreFloat(dst, 1, c.g); StoreFloat(dst, 2, c.b); return true;
    case kTextureFormatRGBAFloat:
        StoreFloat(dst, 0, c.r); StoreFloat(dst, 1, c.g); StoreFloat(dst, 2, c.b); StoreFloat(dst, 3, c.a);
        return true;
    case kTextureFormatARGBFloat:
        StoreFloat(dst, 0, c.a); StoreFloat(dst, 1, c.r); StoreFloat(dst, 2, c.g); StoreFloat(dst, 3, c.b);
        return true;
    // RGB9E5 encodes red, green and blue through float3_to_rgb9e5; alpha is not stored.
    case kTextureFormatRGB9E5:
    {
        const float rgb[3] = {c.r, c.g, c.b};
        const std::uint32_t w = float3_to_rgb9e5(rgb);
        std::memcpy(dst, &w, 4);
        return true;
    }
    default: LogError(kUnsupportedSetPixelOpFormatMessage); return false;
    }
}

// Clamping, used by any mode other than kTexWrapRepeat, sends negatives to 0 and values past the
// end to n − 1. Repeat takes c modulo n with a non-negative result: for c = −5 and n = 4, v / n is
// −1, v becomes −5 + 2 × 4 = 3, and 3 % 4 = 3. The arithmetic is 64-bit so the shift into range
// cannot overflow, and n ≤ 0 gives 0 in both modes.
std::int32_t WrapPixelCoordinate(std::int32_t c, std::int32_t n, TextureWrapMode mode)
{
    if (c >= 0 && c < n)
        return c;
    if (mode != kTexWrapRepeat)
        return (n <= 0 || c < 0) ? 0 : n - 1;
    if (n <= 0)
        return 0;
    std::int64_t v = c;
    if (v < 0)
        v += (1 - v / n) * std::int64_t(n);
    return static_cast<std::int32_t>(v % n);
}

void SetImagePixel(const ImageReference& image, std::int32_t x, std::int32_t y, TextureWrapMode wrapU,
                   TextureWrapMode wrapV, const ColorRGBAf& color)
{
    // With wrapping, an out-of-range coordinate writes an edge or repeated pixel rather than being
    // dropped. The WritePixel result is ignored; an unsupported format only logs its error.
    if (image.GetImageData() == nullptr)
        return;
    x = WrapPixelCoordinate(x, image.GetWidth(), wrapU);
    y = WrapPixelCoordinate(y, image.GetHeight(), wrapV);
    (void)WritePixel(image.GetRowPtr(y) + std::int64_t(x) * GetBytesFromTextureFormat(image.GetFormat()), color,
                     image.GetFormat());
}

template <class T>
T GetImagePixel(const std::uint8_t* data, std::int32_t width, std::int32_t height, TextureFormat format,
                TextureWrapMode wrapU, TextureWrapMode wrapV, std::int32_t x, std::int32_t y)
{
    // Missing data or an empty image reads as opaque white without an error.
    if (data == nullptr || width <= 0 || height <= 0)
        return OpaqueWhite<T>();
    x = WrapPixelCoordinate(x, width, wrapU);
    y = WrapPixelCoordinate(y, height, wrapV);
    T result = OpaqueWhite<T>();
    // Block formats decode only the single 4 × 4 block under (x, y); on failure the result stays
    // opaque white.
    if (IsDecodableBlockFormat(format))
    {
        if (!DecodeBlocks(data, width, format, x, y, 1, 1,
                          [&](int, int, const std::uint8_t* p, TextureFormat f) { ConvertScratchPixel(p, f, result); }))
            LogError(kUnsupportedGetPixelOpFormatMessage);
        return result;
    }
    // Other compressed formats cannot be read pixel by pixel.
    if (IsCompressedTextureFormat(format))
    {
        LogError(kUnsupportedGetPixelOpFormatMessage);
        return result;
    }
    // For uncompressed formats the pixel lies y rows of GetRowBytesFromWidthAndFormat plus x
    // pixels in, with y × rowBytes computed in 64 bits.
    const std::int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    (void)ReadPixelImpl(data + y * rowBytes + std::int64_t(x) * GetBytesFromTextureFormat(format), format, result);
    return result;
}

template ColorRGBA32 GetImagePixel<ColorRGBA32>(const std::uint8_t*, std::int32_t, std::int32_t, TextureFormat,
                                                TextureWrapMode, TextureWrapMode, std::int32_t, std::int32_t);
template ColorRGBAf GetImagePixel<ColorRGBAf>(const std::uint8_t*, std::int32_t, std::int32_t, TextureFormat,
                                              TextureWrapMode, TextureWrapMode, std::int32_t, std::int32_t);

ColorRGBAf GetImagePixelBilinear(const std::uint8_t* data, std::int32_t width, std::int32_t height,
                                 TextureFormat format, TextureWrapMode wrapU, TextureWrapMode wrapV, float u, float v)
{
    // Samples at u × width and v × height, with pixels at whole coordinates: u = 0.35 on a 10-wide
    // image gives fx = 3.5, so pixels 3 and 4 are blended half and half.
    const float fx = u * static_cast<float>(width);
    const float fy = v * static_cast<float>(height);
    // Floors by subtracting just under 1 from negatives before truncating, so −0.5 gives −1 and
    // −1.0 gives −1. Values outside the int32 range map to 0.
    auto floorToInt = [](float f) {
        const float t = f >= 0.0f ? f : f - 0.99999994f;
        return t >= -2147483648.0f && t < 2147483648.0f ? static_cast<std::int32_t>(t) : 0;
    };
    const std::int32_t ix = floorToInt(fx), iy = floorToInt(fy);
    ColorRGBAf s00, s10, s01, s11;
    // When the 2 × 2 footprint lies inside a decodable block image, one GetImagePixelBlock call
    // decodes it, even if it spans up to four blocks. Wrapping is not needed there, because all
    // four pixels are in range.
    if (IsDecodableBlockFormat(format) && ix >= 0 && iy >= 0 && std::int64_t(ix) + 1 < width &&
        std::int64_t(iy) + 1 < height)
    {
        ColorRGBAf block[4];
        if (!GetImagePixelBlock<ColorRGBAf>(data, width, height, format, ix, iy, 2, 2, block))
            return ColorRGBAf(1, 1, 1, 1);
        s00 = block[0];
        s10 = block[1];
        s01 = block[2];
        s11 = block[3];
    }
    else if (IsCompressedTextureFormat(format) && !IsDecodableBlockFormat(format))
    {
        LogError(kUnsupportedGetPixelOpFormatMessage);
        return ColorRGBAf(1, 1, 1, 1);
    }
    else
    {
        // Otherwise each corner is fetched on its own with wrapping, and block images near an edge
        // decode one block per call. The INT32_MAX check keeps ix + 1 from overflowing by
        // repeating the pixel instead.
        const std::int32_t x1 = ix == INT32_MAX ? ix : ix + 1, y1 = iy == INT32_MAX ? iy : iy + 1;
        s00 = GetImagePixel<ColorRGBAf>(data, width, height, format, wrapU, wrapV, ix, iy);
        s10 = GetImagePixel<ColorRGBAf>(data, width, height, format, wrapU, wrapV, x1, iy);
        s01 = GetImagePixel<ColorRGBAf>(data, width, height, format, wrapU, wrapV, ix, y1);
        s11 = GetImagePixel<ColorRGBAf>(data, width, height, format, wrapU, wrapV, x1, y1);
    }
    // The fractional distances past the top-left pixel weight the four samples.
    const float a = fx - static_cast<float>(ix);
    const float b = fy - static_cast<float>(iy);
    return (s00 * (1 - a) + s10 * a) * (1 - b) + (s01 * (1 - a) + s11 * a) * b;
}

template <class T>
bool GetImagePixelBlock(const std::uint8_t* data, std::int32_t width, std::int32_t height, TextureFormat format,
                        std::int32_t x, std::int32_t y, std::int32_t blockWidth, std::int32_t blockHeight, T* out)
{
    // out receives blockWidth × blockHeight colours, row by row, and must have room for them all.
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        LogError("Width and height must be positive");
        return false;
    }
    // The rectangle is checked against the image with detailed messages before anything is read.
    if (!CheckRectangle(width, height, x, y, blockWidth, blockHeight, true))
        return false;
    if (IsDecodableBlockFormat(format))
    {
        const bool decoded = DecodeBlocks(data, width, format, x, y, blockWidth, blockHeight,
                                          [&](int i, int j, const std::uint8_t* p, TextureFormat f) {
                                              ConvertScratchPixel(p, f, out[std::int64_t(j) * blockWidth + i]);
                                          });
        if (!decoded)
            LogError(kUnsupportedGetPixelOpFormatMessage);
        return decoded;
    }
    if (IsCompressedTextureFormat(format))
    {
        LogError("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such "
                 "as Crunch).");
        return false;
    }
    // Uncompressed reads are limited to this list, which is shorter than the set ReadPixelImpl
    // converts.
    switch (format)
    {
    case kTextureFormatAlpha8:
    case kTextureFormatRGB24:
    case kTextureFormatRGBA32:
    case kTextureFormatARGB32:
    case kTextureFormatRGB16:
    case kTextureFormatBGRA32:
    case kTextureFormatRGBAHalf:
    case kTextureFormatRGBAFloat:
    case kTextureFormatRGB9E5: break;
    default: LogError(kUnsupportedGetPixelOpFormatMessage); return false;
    }
    const std::int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    const std::int64_t bpp = GetBytesFromTextureFormat(format);
    for (std::int32_t j = 0; j < blockHeight; ++j)
    {
        // Row y + j starts rowBytes × (y + j) bytes in, followed by x pixels across.
        const std::uint8_t* row = data + rowBytes * (std::int64_t(y) + j) + bpp * x;
        T* o = out + std::int64_t(j) * blockWidth;
        for (std::int32_t i = 0; i < blockWidth; ++i)
            (void)ReadPixelImpl(row + bpp * i, format, o[i]);
    }
    return true;
}

template bool GetImagePixelBlock<ColorRGBA32>(const std::uint8_t*, std::int32_t, std::int32_t, TextureFormat,
                                              std::int32_t, std::int32_t, std::int32_t, std::int32_t, ColorRGBA32*);
template bool GetImagePixelBlock<ColorRGBAf>(const std::uint8_t*, std::int32_t, std::int32_t, TextureFormat,
                                             std::int32_t, std::int32_t, std::int32_t, std::int32_t, ColorRGBAf*);

bool SetImagePixelBlock(std::uint8_t* data, std::int32_t width, std::int32_t height, TextureFormat format,
                        std::int32_t x, std::int32_t y, std::int32_t blockWidth, std::int32_t blockHeight,
                        std::int64_t colorCount, const ColorRGBAf* colors)
{
    // The checks run in order: compressed format, positive size, array length, bounds, and then
    // the list of writable formats.
    if (IsCompressedTextureFormat(format))
    {
        LogError(kUnsupportedSetPixelOpFormatMessage);
        return false;
    }
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        LogError("Width and height must be positive");
        return false;
    }
    // colors is read row by row as blockWidth × blockHeight values, so a 3 × 2 block needs
    // colorCount ≥ 6; the product is formed in 64 bits, and any entries beyond it are ignored.
    if (colorCount < std::int64_t(blockWidth) * blockHeight)
    {
        LogError("Array size must be at least width*height");
        return false;
    }
    if (!CheckRectangle(width, height, x, y, blockWidth, blockHeight, false))
        return false;
    // Only these formats are written, although WritePixel encodes more.
    switch (format)
    {
    case kTextureFormatAlpha8:
    case kTextureFormatRGB24:
    case kTextureFormatRGBA32:
    case kTextureFormatARGB32:
    case kTextureFormatRGB16:
    case kTextureFormatRHalf:
    case kTextureFormatRGHalf:
    case kTextureFormatRGBAHalf:
    case kTextureFormatRFloat:
    case kTextureFormatRGFloat:
    case kTextureFormatRGBAFloat:
    case kTextureFormatRGB9E5: break;
    default: LogError(kUnsupportedSetPixelOpFormatMessage); return false;
    }
    const std::int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    const std::int64_t bpp = GetBytesFromTextureFormat(format);
    for (std::int32_t j = 0; j < blockHeight; ++j)
    {
        std::uint8_t* row = data + rowBytes * (std::int64_t(y) + j) + bpp * x;
        const ColorRGBAf* c = colors + std::int64_t(j) * blockWidth;
        for (std::int32_t i = 0; i < blockWidth; ++i)
            (void)WritePixel(row + bpp * i, c[i], format);
    }
    return true;
}

namespace prcore
{
void ClearImageFloat(const ImageReference& image, const ColorRGBA32& color, int mode)
{
    // Encodes color once into a 1 × 1 image of the same format, then copies the selected
    // components of that pixel into every pixel, leaving the other components as they were.
    if (image.GetImageData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return;
    const TextureFormat format = image.GetFormat();
    Image value(1, 1, format);
    if (value.GetImageData() == nullptr)
        return;
    SetImagePixel(value, 0, 0, kTexWrapClamp, kTexWrapClamp,
                  ColorRGBAf(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f));
    // Only half and float formats are cleared; any other format returns here with the image
    // unchanged.
    int componentBytes;
    if (IsHalfTextureFormat(format))
        componentBytes = 2;
    else if (IsFloatTextureFormat(format))
        componentBytes = 4;
    else
        return;
    const TextureFormatInfo& d = GetTextureFormatInfo(format);
    // Each channel's shift is used as its component index. kClearColor selects the colour channels
    // the format has, kClearAlpha selects alpha, and kClearAll selects both.
    bool selected[4] = {};
    if (mode == ImageReference::kClearColor || mode == ImageReference::kClearAll)
        for (const TextureFormatChannel* c : {&d.red, &d.green, &d.blue})
            if (c->bits != 0)
                selected[c->shift] = true;
    if ((mode == ImageReference::kClearAlpha || mode == ImageReference::kClearAll) && d.alpha.bits != 0)
        selected[d.alpha.shift] = true;
    // e.g. RGBAHalf: 8 bytes per pixel over 2-byte components gives 4 components.
    const int components = static_cast<int>(d.bytesPerPixel) / componentBytes;
    // Rows are stepped by the row size rounded down to a whole number of components.
    const std::int64_t stride = image.GetRowBytes() / componentBytes * componentBytes;
    const std::uint8_t* clear = value.GetImageData();
    for (std::int64_t r = 0; r < image.GetHeight(); ++r)
    {
        std::uint8_t* row = image.GetImageData() + r * stride;
        for (std::int64_t p = 0; p < image.GetWidth(); ++p, row += d.bytesPerPixel)
            for (int c = 0; c < components; ++c)
                if (selected[c])
                    std::memcpy(row + c * componentBytes, clear + c * componentBytes, componentBytes);
    }
}
} // namespace prcore
