#pragma once
// The device-facing pixel formats: one constant row per GraphicsFormat (0 to 145) with its
// block layout, channel swizzle, fallback and alpha chains, translations to the asset and
// render-texture vocabularies, component counts and property bits. Every query is one
// indexed read of the constant table and may run on any thread; a value outside the table
// reads as row 0 ("None"), so a bad value from a file or a script can never index past it.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/TextureFormat.h"
#include "runtime/containers/String.h"

#include <cstdint>

enum GraphicsFormat : std::int32_t
{
    kFormatNone = 0,
    kFormatR8_SRGB = 1,
    kFormatRG8_SRGB = 2,
    kFormatRGB8_SRGB = 3,
    kFormatRGBA8_SRGB = 4,
    kFormatR8_UNorm = 5,
    kFormatRG8_UNorm = 6,
    kFormatRGB8_UNorm = 7,
    kFormatRGBA8_UNorm = 8,
    kFormatR8_SNorm = 9,
    kFormatRG8_SNorm = 10,
    kFormatRGB8_SNorm = 11,
    kFormatRGBA8_SNorm = 12,
    kFormatR8_UInt = 13,
    kFormatRG8_UInt = 14,
    kFormatRGB8_UInt = 15,
    kFormatRGBA8_UInt = 16,
    kFormatR8_SInt = 17,
    kFormatRG8_SInt = 18,
    kFormatRGB8_SInt = 19,
    kFormatRGBA8_SInt = 20,
    kFormatR16_UNorm = 21,
    kFormatRG16_UNorm = 22,
    kFormatRGB16_UNorm = 23,
    kFormatRGBA16_UNorm = 24,
    kFormatR16_SNorm = 25,
    kFormatRG16_SNorm = 26,
    kFormatRGB16_SNorm = 27,
    kFormatRGBA16_SNorm = 28,
    kFormatR16_UInt = 29,
    kFormatRG16_UInt = 30,
    kFormatRGB16_UInt = 31,
    kFormatRGBA16_UInt = 32,
    kFormatR16_SInt = 33,
    kFormatRG16_SInt = 34,
    kFormatRGB16_SInt = 35,
    kFormatRGBA16_SInt = 36,
    kFormatR32_UInt = 37,
    kFormatRG32_UInt = 38,
    kFormatRGB32_UInt = 39,
    kFormatRGBA32_UInt = 40,
    kFormatR32_SInt = 41,
    kFormatRG32_SInt = 42,
    kFormatRGB32_SInt = 43,
    kFormatRGBA32_SInt = 44,
    kFormatR16_SFloat = 45,
    kFormatRG16_SFloat = 46,
    kFormatRGB16_SFloat = 47,
    kFormatRGBA16_SFloat = 48,
    kFormatR32_SFloat = 49,
    kFormatRG32_SFloat = 50,
    kFormatRGB32_SFloat = 51,
    kFormatRGBA32_SFloat = 52,
    kFormatR5G6B5_UNorm = 53,
    kFormatRGB5A1_UNorm = 54,
    kFormatRGBA4_UNorm = 55,
    kFormatRGB10A2_UNorm = 56,
    kFormatRGB10A2_UInt = 57,
    kFormatRGB10A2_SInt = 58,
    kFormatRGB9E5_UFloat = 59,
    kFormatRG11B10_UFloat = 60,
    kFormatAlpha8_UNorm = 61,
    kFormatAlpha16_UNorm = 62,
    kFormatBGR8_SRGB = 63,
    kFormatBGRA8_SRGB = 64,
    kFormatBGR8_UNorm = 65,
    kFormatBGRA8_UNorm = 66,
    kFormatBGR8_SNorm = 67,
    kFormatBGRA8_SNorm = 68,
    kFormatBGR8_UInt = 69,
    kFormatBGRA8_UInt = 70,
    kFormatBGR8_SInt = 71,
    kFormatBGRA8_SInt = 72,
    kFormatB5G6B5_UNorm = 73,
    kFormatBGR5A1_UNorm = 74,
    kFormatBGRA4_UNorm = 75,
    kFormatBGR10A2_UNorm = 76,
    kFormatBGR10A2_UInt = 77,
    kFormatBGR10A2XR_SRGB = 78,
    kFormatBGR10A2XR_UNorm = 79,
    kFormatBGR10XR_SRGB = 80,
    kFormatBGR10XR_UNorm = 81,
    kFormatBGRA10XR_SRGB = 82,
    kFormatBGRA10XR_UNorm = 83,
    kFormatARGB8_SRGB = 84,
    kFormatARGB8_UNorm = 85,
    kFormatARGB32_SFloat = 86,
    kFormatD16_UInt = 87,
    kFormatD24_UInt = 88,
    kFormatD24_UInt_S8_UInt = 89,
    kFormatD32_SFloat = 90,
    kFormatD32_SFloat_S8_UInt = 91,
    kFormatS8_UInt = 92,
    kFormatRGB_DXT1_SRGB = 93,
    kFormatRGB_DXT1_UNorm = 94,
    kFormatRGBA_DXT3_SRGB = 95,
    kFormatRGBA_DXT3_UNorm = 96,
    kFormatRGBA_DXT5_SRGB = 97,
    kFormatRGBA_DXT5_UNorm = 98,
    kFormatR_BC4_UNorm = 99,
    kFormatR_BC4_SNorm = 100,
    kFormatRG_BC5_UNorm = 101,
    kFormatRG_BC5_SNorm = 102,
    kFormatRGB_BC6H_UFloat = 103,
    kFormatRGB_BC6H_SFloat = 104,
    kFormatRGBA_BC7_SRGB = 105,
    kFormatRGBA_BC7_UNorm = 106,
    kFormatRGB_PVRTC_2BPP_SRGB = 107,
    kFormatRGB_PVRTC_2BPP_UNorm = 108,
    kFormatRGB_PVRTC_4BPP_SRGB = 109,
    kFormatRGB_PVRTC_4BPP_UNorm = 110,
    kFormatRGBA_PVRTC_2BPP_SRGB = 111,
    kFormatRGBA_PVRTC_2BPP_UNorm = 112,
    kFormatRGBA_PVRTC_4BPP_SRGB = 113,
    kFormatRGBA_PVRTC_4BPP_UNorm = 114,
    kFormatRGB_ATC_UNorm = 115,
    kFormatRGBA_ATC_UNorm = 116,
    kFormatRGB_ETC_UNorm = 117,
    kFormatRGB_ETC2_SRGB = 118,
    kFormatRGB_ETC2_UNorm = 119,
    kFormatRGBA_ETC2_punchthrough_SRGB = 120,
    kFormatRGBA_ETC2_punchthrough_UNorm = 121,
    kFormatRGBA_ETC2_SRGB = 122,
    kFormatRGBA_ETC2_UNorm = 123,
    kFormatR_EAC_UNorm = 124,
    kFormatR_EAC_SNorm = 125,
    kFormatRG_EAC_UNorm = 126,
    kFormatRG_EAC_SNorm = 127,
    kFormatRGBA_ASTC4X4_SRGB = 128,
    kFormatRGBA_ASTC4X4_UNorm = 129,
    kFormatRGBA_ASTC5X5_SRGB = 130,
    kFormatRGBA_ASTC5X5_UNorm = 131,
    kFormatRGBA_ASTC6X6_SRGB = 132,
    kFormatRGBA_ASTC6X6_UNorm = 133,
    kFormatRGBA_ASTC8X8_SRGB = 134,
    kFormatRGBA_ASTC8X8_UNorm = 135,
    kFormatRGBA_ASTC10X10_SRGB = 136,
    kFormatRGBA_ASTC10X10_UNorm = 137,
    kFormatRGBA_ASTC12X12_SRGB = 138,
    kFormatRGBA_ASTC12X12_UNorm = 139,
    kFormatYUV2 = 140,
    kFormatLDRAuto = 141,
    kFormatHDRAuto = 142,
    kFormatDepthAuto = 143,
    kFormatShadowAuto = 144,
    kFormatVideoAuto = 145,
    kGraphicsFormatCount = 146,
};

// The source of one output channel: a stored channel or a constant.
enum FormatSwizzle : std::int32_t
{
    kFormatSwizzleR = 0,
    kFormatSwizzleG = 1,
    kFormatSwizzleB = 2,
    kFormatSwizzleA = 3,
    kFormatSwizzle0 = 4,
    kFormatSwizzle1 = 5,
};

enum FormatPropertyFlags : std::uint32_t
{
    kFormatPropertyBlockBit = 0x1,
    kFormatPropertyPackedBit = 0x2,
    kFormatPropertySRGBBit = 0x4,
    kFormatPropertyNormBit = 0x8,
    kFormatPropertyUnsignedBit = 0x10,
    kFormatPropertySignedBit = 0x20,
    kFormatPropertyIntegerBit = 0x40,
    kFormatPropertyIEEE754Bit = 0x80,
    kFormatPropertyDepthBit = 0x100,
    kFormatPropertyStencilBit = 0x200,
    kFormatPropertyBitsPerTexelSizeBit = 0x400, // PVRTC, ETC, ETC2, EAC: sized from bits per texel
};

struct GraphicsFormatDesc
{
    std::uint8_t blockSize;
    std::uint8_t blockWidth;
    std::uint8_t blockHeight;
    std::uint8_t blockDepth;
    FormatSwizzle swizzle[4]; // sources of R, G, B, A
    GraphicsFormat fallbackFormat;
    GraphicsFormat alphaFormat;
    TextureFormat textureFormat;
    RenderTextureFormat renderTextureFormat; // kRTFormatCount: no translation
    std::uint8_t colorComponents;
    std::uint8_t alphaComponents;
    const char* familyName;
    std::uint32_t flags;
};

bool IsValidGraphicsFormat(int format);
const GraphicsFormatDesc& GetDesc(GraphicsFormat format);

std::uint32_t GetBlockSize(GraphicsFormat format);
std::uint32_t GetColorComponentCount(GraphicsFormat format);
std::uint32_t GetAlphaComponentCount(GraphicsFormat format);
std::uint32_t GetComponentCount(GraphicsFormat format);

bool IsCompressedFormat(GraphicsFormat format);
bool IsPackedFormat(GraphicsFormat format);
bool IsSRGBFormat(GraphicsFormat format);
bool IsNormFormat(GraphicsFormat format);
bool IsUnsignedFormat(GraphicsFormat format);
bool IsSignedFormat(GraphicsFormat format);
bool IsIEEE754Format(GraphicsFormat format);
bool IsDepthFormat(GraphicsFormat format);
bool IsStencilFormat(GraphicsFormat format);
bool IsUNormFormat(GraphicsFormat format);
// True when the normalized bit is clear or the integer bit is set (float, depth and
// stencil formats, "None" and YUV answer true as well).
bool IsIntegerFormat(GraphicsFormat format);
bool IsFloatFormat(GraphicsFormat format);
bool IsHalfFormat(GraphicsFormat format);
bool IsAlphaOnlyFormat(GraphicsFormat format);
bool HasAlphaChannel(GraphicsFormat format);
bool IsSwizzledFormat(GraphicsFormat format);
bool IsPVRTCFormat(GraphicsFormat format);
bool IsETCFormat(GraphicsFormat format);
bool IsEACFormat(GraphicsFormat format);

GraphicsFormat ConvertToAlphaFormat(GraphicsFormat format);
TextureFormat GetTextureFormat(GraphicsFormat format);
bool HasTextureFormatTranslation(GraphicsFormat format);
RenderTextureFormat GetRenderTextureFormat(GraphicsFormat format);
bool HasRenderTextureFormatTranslation(GraphicsFormat format);

// The rows that translate back to a texture or render-texture format. Where two rows do
// (an sRGB and a UNorm one), the colour space picks; an unknown value gives kFormatNone.
GraphicsFormat GetGraphicsFormat(TextureFormat format, TextureColorSpace colorSpace);
GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, TextureColorSpace colorSpace);
// None for kDepthFormatNone, D16 for the 16-bit request, D24 S8 for the 24-bit one.
GraphicsFormat GetDepthStencilFormat(DepthBufferFormat format);

// blockSize × width / blockWidth, truncated.
std::int64_t GetRowSize(std::int64_t width, GraphicsFormat format);
std::int32_t ComputeMinMipmapWidth(GraphicsFormat format);
std::int64_t ComputeMipmapSize(std::int32_t width, std::int32_t height, GraphicsFormat format);
std::int64_t ComputeMipmapSize(std::int32_t width, std::int32_t height, std::int32_t depth, GraphicsFormat format);
std::int64_t ComputeTextureSizeForTypicalGPU(std::int32_t width, std::int32_t height, std::int32_t depth,
                                             GraphicsFormat format, std::int32_t mipCount, std::int32_t arraySize,
                                             bool isCubemap);

// Converts (or decompresses) one mip level of depth slices. False, with an error logged,
// for a format outside the table or a size that is not positive.
[[nodiscard]] bool ConvertMipmap(GraphicsFormat srcFormat, const void* src, GraphicsFormat dstFormat, void* dst,
                                 std::int64_t dstRowBytes, std::int32_t width, std::int32_t height,
                                 std::int32_t depth);
[[nodiscard]] bool ConvertMipmap(GraphicsFormat srcFormat, const void* src, GraphicsFormat dstFormat, void* dst,
                                 std::int32_t width, std::int32_t height, std::int32_t depth);

core::string GetGraphicsFormatString(GraphicsFormat format);
void PrintWarningAboutDecompressingTexture(GraphicsFormat format);

enum MSAALevel : std::int32_t
{
    kMSAALevelNone = 0,
    kMSAALevel2 = 1,
    kMSAALevel4 = 2,
    kMSAALevel8 = 3,
    kMSAALevelCount = 4,
};

struct MSAALevelDesc
{
    std::int32_t usageBit;
    std::int32_t sampleCount;
};

// What the device can do with one format (bit 1 sampled, 2 load/store, 3 blend, 4 to 7
// render with 1, 2, 4 or 8 samples).
typedef std::uint32_t FormatUsageFlags;

const MSAALevelDesc& GetMSAALevelDesc(MSAALevel level);
MSAALevel GetMSAALevel(std::int32_t sampleCount);
// The largest sample count not above the request (lowered to a power of two) that both
// usage sets allow; sets that share no render bit allow at most 1 sample.
std::int32_t MatchUsageFlagsSampleCount(std::int32_t sampleCount, FormatUsageFlags usageA, FormatUsageFlags usageB);
