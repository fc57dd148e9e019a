/*
 * Answers questions about a texture format from its number. Bytes per pixel come from a table,
 * with three internal formats outside the counted range handled by a second table. It also gives
 * display names, block multiples and minimum mip sizes for compressed layouts. Formats are classed
 * as alpha, float, half, HDR or compressed, and packed, half and float formats get a channel
 * layout built at compile time and returned by reference. Helpers convert between the two
 * colour-space enums, and the last four functions class render texture formats by number.
 */
#include "runtime/graphics/TextureFormat.h"

#include <array>
#include <bit>

namespace
{
// Indexed by format number, so its order must follow the enum; values outside 0 … count − 1 use
// the internal table below.
constexpr std::uint8_t kTextureByteTable[kTextureFormatTotalCount] = {
    0, 1, 2, 3, 4, 4, 16, 2, 3, 2,  // 0-9
    0, 0, 0, 2, 4, 2, 4, 8, 4, 8,   // 10-19
    16, 2, 4, 12, 0, 0, 0, 0, 0, 0, // 20-29
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 30-39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 40-49
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 50-59
    0, 0, 2, 1, 0, 0,               // 60-65
};
// Covers the three internal formats from ABGR32 to ARGB1555, indexed by their distance from
// ABGR32.
constexpr std::uint8_t kInternalTextureByteTable[3] = {4, 1, 2};

// Indexed by format number, one name per value; a format added to the enum needs its name at the
// same index here.
constexpr const char* kTextureFormatStrings[kTextureFormatTotalCount] = {
    "Unsupported",
    "Alpha 8",
    "ARGB 16 bit",
    "RGB 24 bit",
    "RGBA 32 bit",
    "ARGB 32 bit",
    "ARGB float",
    "RGB 16 bit",
    "BGR 24 bit",
    "Alpha 16 bit",
    "RGB Compressed DXT1",
    "RGBA Compressed DXT3",
    "RGBA Compressed DXT5",
    "RGBA 16 bit",
    "BGRA 32 bit",
    "R Half",
    "RG Half",
    "RGBA Half",
    "R Float",
    "RG Float",
    "RGBA Float",
    "Unsupported",
    "Unsupported",
    "Unsupported",
    "RGB HDR Compressed BC6H",
    "RGB(A) Compressed BC7",
    "R Compressed BC4",
    "RG Compressed BC5",
    "RGB Crunched DXT1",
    "RGBA Crunched DXT5",
    "RGB Compressed PVRTC 2 bits",
    "RGBA Compressed PVRTC 2 bits",
    "RGB Compressed PVRTC 4 bits",
    "RGBA Compressed PVRTC 4 bits",
    "RGB Compressed ETC 4 bits",
    "RGB Compressed ATC 4 bits",
    "RGBA Compressed ATC 8 bits",
    "Unsupported",
    "Unsupported",
    "Unsupported",
    "Unsupported",
    "11-bit R Compressed EAC 4 bit",
    "11-bit signed R Compressed EAC 4 bit",
    "11-bit RG Compressed EAC 8 bit",
    "11-bit signed RG Compressed EAC 8 bit",
    "RGB Compressed ETC2 4 bits",
    "RGB + 1-bit Alpha Compressed ETC2 4 bits",
    "RGBA Compressed ETC2 8 bits",
    "RGB Compressed ASTC 4x4 block",
    "RGB Compressed ASTC 5x5 block",
    "RGB Compressed ASTC 6x6 block",
    "RGB Compressed ASTC 8x8 block",
    "RGB Compressed ASTC 10x10 block",
    "RGB Compressed ASTC 12x12 block",
    "RGBA Compressed ASTC 4x4 block",
    "RGBA Compressed ASTC 5x5 block",
    "RGBA Compressed ASTC 6x6 block",
    "RGBA Compressed ASTC 8x8 block",
    "RGBA Compressed ASTC 10x10 block",
    "RGBA Compressed ASTC 12x12 block",
    "RGB Compressed ETC 4 bits (3DS)",
    "RGBA Compressed ETC 8 bits (3DS)",
    "Unsupported",
    "Unsupported",
    "RGB Crunched ETC",
    "RGBA Crunched ETC2",
};

// Turns a mask into a channel of its set-bit count, its lowest set bit and the mask itself: 0xF800
// gives 5 bits at shift 11. Mask 0 is handled separately because countr_zero(0) would give 32.
constexpr TextureFormatChannel Channel(std::uint32_t mask)
{
    return mask == 0 ? TextureFormatChannel{0, 0, 0}
                     : TextureFormatChannel{static_cast<std::uint32_t>(std::popcount(mask)),
                                            static_cast<std::uint32_t>(std::countr_zero(mask)), mask};
}

// Each mask gives a channel's bit positions within the pixel value; in RGBA32, red is the lowest
// byte and alpha the highest.
constexpr TextureFormatInfo Packed(std::uint32_t bytes, std::uint32_t a, std::uint32_t r, std::uint32_t g,
                                   std::uint32_t b)
{
    return {kTextureFormatKindPacked, bytes, Channel(0), Channel(a), Channel(r), Channel(g), Channel(b)};
}

// Component indices of a float or half layout; -1 for a component the layout lacks.
constexpr TextureFormatInfo Components(std::uint32_t kind, std::uint32_t bytes, int a, int r, int g, int b)
{
    // A present component gets mask 1 << index, so its shift is its index: ARGB float puts alpha
    // at 0 and red at 1, while RGBA float puts red at 0 and alpha at 3.
    auto index = [](int i) { return i < 0 ? 0u : 1u << i; };
    return {kind, bytes, Channel(0), Channel(index(a)), Channel(index(r)), Channel(index(g)), Channel(index(b))};
}

constexpr TextureFormatInfo kRGBA32Info = Packed(4, 0xFF000000, 0xFF, 0xFF00, 0xFF0000);
constexpr TextureFormatInfo kAlpha8Info = Packed(1, 0xFF, 0, 0, 0);
constexpr TextureFormatInfo kR8Info = Packed(1, 0, 0xFF, 0, 0);
constexpr TextureFormatInfo kRG16Info = Packed(2, 0, 0xFF00, 0xFF, 0);
constexpr TextureFormatInfo kRGB16Info = Packed(2, 0, 0xF800, 0x07E0, 0x001F);
constexpr TextureFormatInfo kARGB1555Info = Packed(2, 0x8000, 0x7C00, 0x03E0, 0x001F);
constexpr TextureFormatInfo kRGBA16Info = Packed(2, 0x000F, 0xF000, 0x0F00, 0x00F0);
constexpr TextureFormatInfo kARGB16Info = Packed(2, 0xF000, 0x0F00, 0x00F0, 0x000F);
constexpr TextureFormatInfo kRGB24Info = Packed(3, 0, 0xFF, 0xFF00, 0xFF0000);
constexpr TextureFormatInfo kBGR24Info = Packed(3, 0, 0xFF0000, 0xFF00, 0xFF);
constexpr TextureFormatInfo kABGR32Info = Packed(4, 0xFF, 0xFF000000, 0xFF0000, 0xFF00);
constexpr TextureFormatInfo kARGB32Info = Packed(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
constexpr TextureFormatInfo kBGRA32Info = Packed(4, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
constexpr TextureFormatInfo kRHalfInfo = Components(kTextureFormatKindHalf, 2, -1, 0, -1, -1);
constexpr TextureFormatInfo kRGHalfInfo = Components(kTextureFormatKindHalf, 4, -1, 0, 1, -1);
constexpr TextureFormatInfo kRGBAHalfInfo = Components(kTextureFormatKindHalf, 8, 3, 0, 1, 2);
constexpr TextureFormatInfo kRFloatInfo = Components(kTextureFormatKindFloat, 4, -1, 0, -1, -1);
constexpr TextureFormatInfo kRGFloatInfo = Components(kTextureFormatKindFloat, 8, -1, 0, 1, -1);
constexpr TextureFormatInfo kRGBFloatInfo = Components(kTextureFormatKindFloat, 12, -1, 0, 1, 2);
constexpr TextureFormatInfo kRGBAFloatInfo = Components(kTextureFormatKindFloat, 16, 3, 0, 1, 2);
constexpr TextureFormatInfo kARGBFloatInfo = Components(kTextureFormatKindFloat, 16, 0, 1, 2, 3);
} // namespace

bool IsValidTextureFormat(int format)
{
    // Unlike the byte lookup, this rejects the internal formats outside the counted range, as well
    // as 0 and 37 to 40.
    return format >= 1 && format < kTextureFormatTotalCount && (format < 37 || format > 40);
}

int GetBytesFromTextureFormat(TextureFormat format)
{
    // Counted formats read the first table and the three internal formats read the second; any
    // other value gives 0.
    if (format >= 0 && format < kTextureFormatTotalCount)
        return kTextureByteTable[format];
    if (format >= kTextureFormatABGR32 && format <= kTextureFormatARGB1555)
        return kInternalTextureByteTable[format - kTextureFormatABGR32];
    return 0;
}

int GetBytesForOnePixel(TextureFormat format)
{
    // Compressed formats give 0 here whatever their table entry.
    return IsCompressedTextureFormat(format) ? 0 : GetBytesFromTextureFormat(format);
}

int GetMaxBytesPerPixel(TextureFormat)
{
    // Returns the same 16 for every format, the byte size of the four-component float layouts.
    return 16;
}

std::int64_t GetRowBytesFromWidthAndFormat(std::int64_t width, TextureFormat format)
{
    // There is no block rounding: the width is multiplied by the per-format bytes as they stand,
    // and an unknown format gives 0.
    return width * GetBytesFromTextureFormat(format);
}

const char* GetTextureFormatString(TextureFormat format)
{
    // Values outside 1 … count − 1, the internal formats included, get the name Unsupported.
    if (format < 1 || format >= kTextureFormatTotalCount)
        return "Unsupported";
    return kTextureFormatStrings[format];
}

int GetTextureSizeAllowedMultiple(TextureFormat format)
{
    // Returns 4 for the formats stored in 4 × 4 blocks, crunched ones included; PVRTC, ASTC, the
    // 3DS ETC pair and uncompressed formats give 1.
    switch (format)
    {
    case kTextureFormatDXT1:
    case kTextureFormatDXT3:
    case kTextureFormatDXT5:
    case kTextureFormatBC4:
    case kTextureFormatBC5:
    case kTextureFormatBC6H:
    case kTextureFormatBC7:
    case kTextureFormatCrunchedDXT1:
    case kTextureFormatCrunchedDXT5:
    case kTextureFormatCrunchedETC:
    case kTextureFormatCrunchedETC2:
    case kTextureFormatETCRGB:
    case kTextureFormatETC2RGB:
    case kTextureFormatETC2RGBA1:
    case kTextureFormatETC2RGBA:
    case kTextureFormatEACR:
    case kTextureFormatEACRSigned:
    case kTextureFormatEACRG:
    case kTextureFormatEACRGSigned:
    case kTextureFormatATCRGB:
    case kTextureFormatATCRGBA:
        return 4;
    default:
        return 1;
    }
}

int GetMinimumTextureMipWidthForFormat(TextureFormat format)
{
    // PVRTC 2-bit needs a width of 16, and PVRTC 4-bit and the 3DS ETC pair need 8. Crunched DXT
    // gives 1 although its size multiple is 4, and ASTC reaches the default and gives 1.
    switch (format)
    {
    case kTextureFormatPVRTC2RGB:
    case kTextureFormatPVRTC2RGBA:
        return 16;
    case kTextureFormatPVRTC4RGB:
    case kTextureFormatPVRTC4RGBA:
    case kTextureFormatETCRGB3DS:
    case kTextureFormatETCRGBA3DS:
        return 8;
    case kTextureFormatCrunchedDXT1:
    case kTextureFormatCrunchedDXT5:
        return 1;
    default:
        // The 4 × 4 block formats are exactly those with a block multiple of 4 (crunched
        // DXT aside, whose decoder takes any size).
        return GetTextureSizeAllowedMultiple(format) == 4 ? 4 : 1;
    }
}

int GetMinimumTextureMipHeightForFormat(TextureFormat format)
{
    // Only PVRTC 2-bit departs from the width rule, needing 16 × 8; every other format has a
    // square minimum.
    switch (format)
    {
    case kTextureFormatPVRTC2RGB:
    case kTextureFormatPVRTC2RGBA:
        return 8;
    default:
        return GetMinimumTextureMipWidthForFormat(format);
    }
}

int GetMinimumTextureMipSizeForFormat(TextureFormat format)
{
    // Uses the width minimum, so PVRTC 2-bit reports 16 although its height minimum is 8.
    return GetMinimumTextureMipWidthForFormat(format);
}

bool IsAlphaOnlyTextureFormat(TextureFormat format)
{
    return format == kTextureFormatAlpha8;
}

bool HasAlphaTextureFormat(TextureFormat format)
{
    // Alpha 8, BC7 and the RGBA crunched formats count as having alpha; BC4, BC5, BC6H and ETC2
    // RGB do not.
    switch (format)
    {
    case kTextureFormatAlpha8:
    case kTextureFormatARGB16:
    case kTextureFormatRGBA32:
    case kTextureFormatARGB32:
    case kTextureFormatARGBFloat:
    case kTextureFormatAlpha16:
    case kTextureFormatDXT3:
    case kTextureFormatDXT5:
    case kTextureFormatRGBA16:
    case kTextureFormatBGRA32:
    case kTextureFormatRGBAHalf:
    case kTextureFormatRGBAFloat:
    case kTextureFormatBC7:
    case kTextureFormatCrunchedDXT5:
    case kTextureFormatPVRTC2RGBA:
    case kTextureFormatPVRTC4RGBA:
    case kTextureFormatATCRGBA:
    case kTextureFormatETC2RGBA1:
    case kTextureFormatETC2RGBA:
    case kTextureFormatASTCRGBA4x4:
    case kTextureFormatASTCRGBA5x5:
    case kTextureFormatASTCRGBA6x6:
    case kTextureFormatASTCRGBA8x8:
    case kTextureFormatASTCRGBA10x10:
    case kTextureFormatASTCRGBA12x12:
    case kTextureFormatETCRGBA3DS:
    case kTextureFormatCrunchedETC2:
        return true;
    default:
        return false;
    }
}

bool IsFloatTextureFormat(TextureFormat format)
{
    return format == kTextureFormatARGBFloat || format == kTextureFormatRFloat || format == kTextureFormatRGFloat ||
           format == kTextureFormatRGBAFloat || format == kTextureFormatRGBFloat;
}

bool IsHalfTextureFormat(TextureFormat format)
{
    return format == kTextureFormatRHalf || format == kTextureFormatRGHalf || format == kTextureFormatRGBAHalf;
}

bool IsHDRFormat(TextureFormat format)
{
    // RGB9E5 and BC6H join every float and half format, so R Half counts as HDR just as RGBA Float
    // does.
    return IsFloatTextureFormat(format) || IsHalfTextureFormat(format) || format == kTextureFormatRGB9E5 ||
           format == kTextureFormatBC6H;
}

bool IsCompressedTextureFormat(TextureFormat format)
{
    // Three contiguous runs of the enum plus two single formats, so a format inserted inside a run
    // counts as compressed without being listed.
    return (format >= kTextureFormatDXT1 && format <= kTextureFormatDXT5) ||
           (format >= kTextureFormatBC6H && format <= kTextureFormatATCRGBA) ||
           (format >= kTextureFormatEACR && format <= kTextureFormatASTCRGBA12x12) ||
           format == kTextureFormatCrunchedETC || format == kTextureFormatCrunchedETC2;
}

bool IsCompressedCrunchTextureFormat(TextureFormat format)
{
    return format == kTextureFormatCrunchedDXT1 || format == kTextureFormatCrunchedDXT5 ||
           format == kTextureFormatCrunchedETC || format == kTextureFormatCrunchedETC2;
}

const TextureFormatInfo& GetTextureFormatInfo(TextureFormat format)
{
    // YUV shares the RG16 layout, and any format not listed, compressed ones included, gets the
    // RGBA32 layout, so the result alone does not show whether the format was known.
    switch (format)
    {
    case kTextureFormatAlpha8: return kAlpha8Info;
    case kTextureFormatR8: return kR8Info;
    case kTextureFormatYUV:
    case kTextureFormatRG16: return kRG16Info;
    case kTextureFormatRGB16: return kRGB16Info;
    case kTextureFormatARGB1555: return kARGB1555Info;
    case kTextureFormatRGBA16: return kRGBA16Info;
    case kTextureFormatARGB16: return kARGB16Info;
    case kTextureFormatRGB24: return kRGB24Info;
    case kTextureFormatBGR24: return kBGR24Info;
    case kTextureFormatABGR32: return kABGR32Info;
    case kTextureFormatARGB32: return kARGB32Info;
    case kTextureFormatBGRA32: return kBGRA32Info;
    case kTextureFormatRHalf: return kRHalfInfo;
    case kTextureFormatRGHalf: return kRGHalfInfo;
    case kTextureFormatRGBAHalf: return kRGBAHalfInfo;
    case kTextureFormatRFloat: return kRFloatInfo;
    case kTextureFormatRGFloat: return kRGFloatInfo;
    case kTextureFormatRGBFloat: return kRGBFloatInfo;
    case kTextureFormatRGBAFloat: return kRGBAFloatInfo;
    case kTextureFormatARGBFloat: return kARGBFloatInfo;
    default: return kRGBA32Info;
    }
}

TextureFormat ConvertToAlphaTextureFormat(TextureFormat format)
{
    // Alpha-less formats map to a counterpart with alpha: the 24-bit ones to ARGB32, RGB16 and
    // ETC1 to ARGB16, and DXT1 to DXT5. Any other format comes back unchanged.
    switch (format)
    {
    case kTextureFormatRGB24:
    case kTextureFormatBGR24: return kTextureFormatARGB32;
    case kTextureFormatRGB16:
    case kTextureFormatETCRGB: return kTextureFormatARGB16;
    case kTextureFormatDXT1: return kTextureFormatDXT5;
    case kTextureFormatPVRTC2RGB: return kTextureFormatPVRTC2RGBA;
    case kTextureFormatPVRTC4RGB: return kTextureFormatPVRTC4RGBA;
    case kTextureFormatATCRGB: return kTextureFormatATCRGBA;
    case kTextureFormatETC2RGB: return kTextureFormatETC2RGBA;
    case kTextureFormatETCRGB3DS: return kTextureFormatETCRGBA3DS;
    default: return format;
    }
}

TextureFormat ConvertToDeCrunchedTextureFormat(TextureFormat format)
{
    // Each crunched format maps to a plain block format, crunched ETC2 to ETC2 RGBA; other formats
    // are returned as given.
    switch (format)
    {
    case kTextureFormatCrunchedDXT1: return kTextureFormatDXT1;
    case kTextureFormatCrunchedDXT5: return kTextureFormatDXT5;
    case kTextureFormatCrunchedETC: return kTextureFormatETCRGB;
    case kTextureFormatCrunchedETC2: return kTextureFormatETC2RGBA;
    default: return format;
    }
}

const char* GetCompressionTypeString(TextureFormat format)
{
    // The ASTC range is tested first, so the switch lists no ASTC case; any format it does not
    // name gives Uncompressed.
    if (format >= kTextureFormatASTCRGB4x4 && format <= kTextureFormatASTCRGBA12x12)
        return "ASTC";
    switch (format)
    {
    case kTextureFormatDXT1: return "DXT1";
    case kTextureFormatDXT3: return "DXT3";
    case kTextureFormatDXT5: return "DXT5";
    case kTextureFormatBC6H: return "BC6H";
    case kTextureFormatBC7: return "BC7";
    case kTextureFormatBC4: return "BC4";
    case kTextureFormatBC5: return "BC5";
    case kTextureFormatCrunchedDXT1:
    case kTextureFormatCrunchedDXT5:
    case kTextureFormatCrunchedETC:
    case kTextureFormatCrunchedETC2: return "Crunch";
    case kTextureFormatPVRTC2RGB:
    case kTextureFormatPVRTC2RGBA:
    case kTextureFormatPVRTC4RGB:
    case kTextureFormatPVRTC4RGBA: return "PVRTC";
    case kTextureFormatETCRGB: return "ETC1";
    case kTextureFormatATCRGB:
    case kTextureFormatATCRGBA: return "ATC";
    case kTextureFormatEACR:
    case kTextureFormatEACRSigned:
    case kTextureFormatEACRG:
    case kTextureFormatEACRGSigned: return "EAC";
    case kTextureFormatETC2RGB:
    case kTextureFormatETC2RGBA1:
    case kTextureFormatETC2RGBA: return "ETC2";
    case kTextureFormatETCRGB3DS:
    case kTextureFormatETCRGBA3DS: return "ETC1 (3DS)";
    default: return "Uncompressed";
    }
}

bool IsSupportedReadPixelsFormat(TextureFormat format, GfxDeviceRenderer renderer)
{
    // Six formats are accepted on every renderer; Alpha 8 only on OpenGL ES 2.0, ES 3.x and Metal.
    switch (format)
    {
    case kTextureFormatRGB24:
    case kTextureFormatRGBA32:
    case kTextureFormatARGB32:
    case kTextureFormatARGBFloat:
    case kTextureFormatRGBAHalf:
    case kTextureFormatRGBAFloat: return true;
    case kTextureFormatAlpha8:
        return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
               renderer == kGfxRendererMetal;
    default: return false;
    }
}

TextureColorSpace ColorSpaceToTextureColorSpace(ColorSpace space)
{
    // Gamma maps to sRGB and linear to linear; any other value passes through with its number
    // unchanged, which the reverse function mirrors, so a round trip keeps the value.
    if (space == kGammaColorSpace)
        return kTexColorSpaceSRGB;
    if (space == kLinearColorSpace)
        return kTexColorSpaceLinear;
    return static_cast<TextureColorSpace>(space);
}

ColorSpace TextureColorSpaceToColorSpace(TextureColorSpace space)
{
    if (space == kTexColorSpaceLinear)
        return kLinearColorSpace;
    if (space == kTexColorSpaceSRGB)
        return kGammaColorSpace;
    return static_cast<ColorSpace>(space);
}

const char* GetTextureColorSpaceString(TextureColorSpace space)
{
    switch (space)
    {
    case kTexColorSpaceLinear: return "Linear";
    case kTexColorSpaceSRGB: return "sRGB";
    default: return "Unsupported";
    }
}

bool IsDepthRTFormat(RenderTextureFormat format)
{
    return format == 1 || format == 3;
}

bool IsHalfRTFormat(RenderTextureFormat format)
{
    return format == 2 || format == 13 || format == 15;
}

bool IsFloatRTFormat(RenderTextureFormat format)
{
    return format == 11 || format == 12 || format == 14;
}

// True for formats 2, 11 to 15 and 22: the half and float sets plus 22.
bool IsHDRRTFormat(RenderTextureFormat format)
{
    return IsHalfRTFormat(format) || IsFloatRTFormat(format) || format == 22;
}
