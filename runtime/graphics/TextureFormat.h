#pragma once
// The asset-facing pixel formats: texture assets store a TextureFormat and every CPU image
// operation names its pixels by one. Values 1 to 65 are stored formats (37 to 40 are
// reserved and have no identifier); 1000 to 1002 exist only inside the CPU image layer.
// Every query here is a table read, safe on any thread; values outside the tables answer
// as "no format" (0 bytes, "Unsupported", no alpha), never by reading past a table. The
// same holds for the classes of render-texture formats at the end.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/ColorSpaceConversion.h"

#include <cstdint>

enum TextureFormat : std::int32_t
{
    kTextureFormatNone = 0,
    kTextureFormatAlpha8 = 1,
    kTextureFormatARGB16 = 2,
    kTextureFormatRGB24 = 3,
    kTextureFormatRGBA32 = 4,
    kTextureFormatARGB32 = 5,
    kTextureFormatARGBFloat = 6,
    kTextureFormatRGB16 = 7,
    kTextureFormatBGR24 = 8,
    kTextureFormatAlpha16 = 9,
    kTextureFormatDXT1 = 10,
    kTextureFormatDXT3 = 11,
    kTextureFormatDXT5 = 12,
    kTextureFormatRGBA16 = 13,
    kTextureFormatBGRA32 = 14,
    kTextureFormatRHalf = 15,
    kTextureFormatRGHalf = 16,
    kTextureFormatRGBAHalf = 17,
    kTextureFormatRFloat = 18,
    kTextureFormatRGFloat = 19,
    kTextureFormatRGBAFloat = 20,
    kTextureFormatYUV = 21,
    kTextureFormatRGB9E5 = 22,
    kTextureFormatRGBFloat = 23,
    kTextureFormatBC6H = 24,
    kTextureFormatBC7 = 25,
    kTextureFormatBC4 = 26,
    kTextureFormatBC5 = 27,
    kTextureFormatCrunchedDXT1 = 28,
    kTextureFormatCrunchedDXT5 = 29,
    kTextureFormatPVRTC2RGB = 30,
    kTextureFormatPVRTC2RGBA = 31,
    kTextureFormatPVRTC4RGB = 32,
    kTextureFormatPVRTC4RGBA = 33,
    kTextureFormatETCRGB = 34,
    kTextureFormatATCRGB = 35,
    kTextureFormatATCRGBA = 36,
    kTextureFormatEACR = 41,
    kTextureFormatEACRSigned = 42,
    kTextureFormatEACRG = 43,
    kTextureFormatEACRGSigned = 44,
    kTextureFormatETC2RGB = 45,
    kTextureFormatETC2RGBA1 = 46,
    kTextureFormatETC2RGBA = 47,
    kTextureFormatASTCRGB4x4 = 48,
    kTextureFormatASTCRGB5x5 = 49,
    kTextureFormatASTCRGB6x6 = 50,
    kTextureFormatASTCRGB8x8 = 51,
    kTextureFormatASTCRGB10x10 = 52,
    kTextureFormatASTCRGB12x12 = 53,
    kTextureFormatASTCRGBA4x4 = 54,
    kTextureFormatASTCRGBA5x5 = 55,
    kTextureFormatASTCRGBA6x6 = 56,
    kTextureFormatASTCRGBA8x8 = 57,
    kTextureFormatASTCRGBA10x10 = 58,
    kTextureFormatASTCRGBA12x12 = 59,
    kTextureFormatETCRGB3DS = 60,
    kTextureFormatETCRGBA3DS = 61,
    kTextureFormatRG16 = 62,
    kTextureFormatR8 = 63,
    kTextureFormatCrunchedETC = 64,
    kTextureFormatCrunchedETC2 = 65,
    kTextureFormatTotalCount = 66, // one past the last stored value

    kTextureFormatABGR32 = 1000,
    kTextureFormatI8 = 1001,
    kTextureFormatARGB1555 = 1002,
};

// True for the stored formats 1 to 65 but the reserved 37 to 40; the image layer's own
// formats 1000 to 1002 are not formats a texture may store.
bool IsValidTextureFormat(int format);

// Bytes per pixel: 0 for block-compressed, crunched, reserved and unknown values.
int GetBytesFromTextureFormat(TextureFormat format);
// The extra pixel behind a CPU block of uncompressed pixels: the bytes of one pixel, 0 for
// the compressed class (formats 60 and 61 answer 0 through their byte size).
int GetBytesForOnePixel(TextureFormat format);
// The largest pixel of any format, in bytes: the zeroed tail of every image buffer.
int GetMaxBytesPerPixel(TextureFormat format);
// width × bytes per pixel (64-bit so that callers can check huge widths).
std::int64_t GetRowBytesFromWidthAndFormat(std::int64_t width, TextureFormat format);

// The display text of a stored format; "Unsupported" for every value below 1 or above 65
// and for the stored values that have no display text of their own.
const char* GetTextureFormatString(TextureFormat format);

// The block edge in pixels: 4 for DXT, BC, crunched DXT, ETC, ETC2, EAC and ATC; 1 otherwise.
int GetTextureSizeAllowedMultiple(TextureFormat format);

// The smallest mip level a compressed format keeps (PVRTC 16 × 8 or 8 × 8, ETC (3DS) 8 × 8,
// most block formats 4 × 4); 1 × 1 for the rest. The size is the larger side.
int GetMinimumTextureMipWidthForFormat(TextureFormat format);
int GetMinimumTextureMipHeightForFormat(TextureFormat format);
int GetMinimumTextureMipSizeForFormat(TextureFormat format);

bool HasAlphaTextureFormat(TextureFormat format);
bool IsAlphaOnlyTextureFormat(TextureFormat format);
bool IsFloatTextureFormat(TextureFormat format);
bool IsHalfTextureFormat(TextureFormat format);
bool IsHDRFormat(TextureFormat format);
// The block formats: 10 to 12, 24 to 36, 41 to 59, 64 and 65 (crunched ones included).
// The ETC (3DS) formats 60 and 61 are compressed in name only and stay outside.
bool IsCompressedTextureFormat(TextureFormat format);
bool IsCompressedCrunchTextureFormat(TextureFormat format);

// The format with alpha that holds the same colours (3 and 8 become 5, 10 becomes 12, ...);
// other formats map to themselves.
TextureFormat ConvertToAlphaTextureFormat(TextureFormat format);
// The block format crunched data decompresses to (28 to 10, 29 to 12, 64 to 34, 65 to 47).
TextureFormat ConvertToDeCrunchedTextureFormat(TextureFormat format);

// "DXT1", "PVRTC", "ASTC", ... for compressed formats; "Uncompressed" for the rest.
const char* GetCompressionTypeString(TextureFormat format);
// Whether the read-back of a render target into a texture writes this format: 3, 4, 5, 6,
// 17 and 20 everywhere, Alpha 8 on the OpenGL ES and Metal renderers too.
bool IsSupportedReadPixelsFormat(TextureFormat format, GfxDeviceRenderer renderer);

// The channel descriptor of an uncompressed format. For packed integer formats each slot
// gives the field of its channel in the little-endian pixel word; for float and half
// formats the bit count is 1, the shift the component index and the mask 1 << index.
// Formats without a descriptor of their own get the RGBA32 one.
struct TextureFormatChannel
{
    std::uint32_t bits;
    std::uint32_t shift;
    std::uint32_t mask;
};

enum TextureFormatKind : std::uint32_t
{
    kTextureFormatKindPacked = 1,
    kTextureFormatKindFloat = 0x100,
    kTextureFormatKindHalf = 0x10000,
};

struct TextureFormatInfo
{
    std::uint32_t kind;
    std::uint32_t bytesPerPixel;
    TextureFormatChannel intensity;
    TextureFormatChannel alpha;
    TextureFormatChannel red;
    TextureFormatChannel green;
    TextureFormatChannel blue;
};
static_assert(sizeof(TextureFormatInfo) == 17 * 4, "the descriptor is 17 words");

const TextureFormatInfo& GetTextureFormatInfo(TextureFormat format);

// How a texture's stored colour values are encoded: 0 linear, any other value sRGB.
enum TextureColorSpace : std::int32_t
{
    kTexColorSpaceLinear = 0,
    kTexColorSpaceSRGB = 1,
};

// The player's colour space (0 gamma, 1 linear) and the texture's (0 linear, 1 sRGB) are
// each other's opposite: a gamma project stores sRGB colours.
TextureColorSpace ColorSpaceToTextureColorSpace(ColorSpace space);
ColorSpace TextureColorSpaceToColorSpace(TextureColorSpace space);
// "Linear", "sRGB", or "Unsupported".
const char* GetTextureColorSpaceString(TextureColorSpace space);

// Classes of render-texture formats: depth (1, 3), four, two and one 16-bit float channels
// (2, 13, 15), 32-bit float channels (11, 12, 14), and HDR (those and the packed 11/11/10
// float format 22).
bool IsDepthRTFormat(RenderTextureFormat format);
bool IsHalfRTFormat(RenderTextureFormat format);
bool IsFloatRTFormat(RenderTextureFormat format);
bool IsHDRRTFormat(RenderTextureFormat format);
