/*
 * Tests the graphics format table and its helpers: display names built from each row's fields,
 * block sizes, fallback chains and translations, the predicates, and the handling of values
 * outside the table. It also covers mip and texture sizes, MSAA sample matching, the reverse
 * look-ups from texture and render texture formats, and mip conversion. kDisplayNames holds one
 * expected name per format value, in value order.
 */
#include "runtime/graphics/GraphicsFormat.h"

#include "runtime/graphics/Image.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The display text of every row, as the table shows it.
const struct
{
    int format;
    const char* name;
} kDisplayNames[] = {
    {0, "None"},
    {1, "R8 sRGB"},
    {2, "RG8 sRGB"},
    {3, "RGB8 sRGB"},
    {4, "RGBA8 sRGB"},
    {5, "R8 UNorm"},
    {6, "RG8 UNorm"},
    {7, "RGB8 UNorm"},
    {8, "RGBA8 UNorm"},
    {9, "R8 SNorm"},
    {10, "RG8 SNorm"},
    {11, "RGB8 SNorm"},
    {12, "RGBA8 SNorm"},
    {13, "R8 UInt"},
    {14, "RG8 UInt"},
    {15, "RGB8 UInt"},
    {16, "RGBA8 UInt"},
    {17, "R8 SInt"},
    {18, "RG8 SInt"},
    {19, "RGB8 SInt"},
    {20, "RGBA8 SInt"},
    {21, "R16 UNorm"},
    {22, "RG16 UNorm"},
    {23, "RGB16 UNorm"},
    {24, "RGBA16 UNorm"},
    {25, "R16 SNorm"},
    {26, "RG16 SNorm"},
    {27, "RGB16 SNorm"},
    {28, "RGBA16 SNorm"},
    {29, "R16 UInt"},
    {30, "RG16 UInt"},
    {31, "RGB16 UInt"},
    {32, "RGBA16 UInt"},
    {33, "R16 SInt"},
    {34, "RG16 SInt"},
    {35, "RGB16 SInt"},
    {36, "RGBA16 SInt"},
    {37, "R32 UInt"},
    {38, "RG32 UInt"},
    {39, "RGB32 UInt"},
    {40, "RGBA32 UInt"},
    {41, "R32 SInt"},
    {42, "RG32 SInt"},
    {43, "RGB32 SInt"},
    {44, "RGBA32 SInt"},
    {45, "R16 SFloat"},
    {46, "RG16 SFloat"},
    {47, "RGB16 SFloat"},
    {48, "RGBA16 SFloat"},
    {49, "R32 SFloat"},
    {50, "RG32 SFloat"},
    {51, "RGB32 SFloat"},
    {52, "RGBA32 SFloat"},
    {53, "R5G6B5 UNorm"},
    {54, "RGB5A1 UNorm"},
    {55, "RGBA4 UNorm"},
    {56, "RGB10A2 UNorm"},
    {57, "RGB10A2 UInt"},
    {58, "RGB10A2 SInt"},
    {59, "RGB9E5 UFloat"},
    {60, "RG11B10 UFloat"},
    {61, "Alpha8 UNorm"},
    {62, "Alpha16 UNorm"},
    {63, "BGR8 sRGB"},
    {64, "BGRA8 sRGB"},
    {65, "BGR8 UNorm"},
    {66, "BGRA8 UNorm"},
    {67, "BGR8 SNorm"},
    {68, "BGRA8 SNorm"},
    {69, "BGR8 UInt"},
    {70, "BGRA8 UInt"},
    {71, "BGR8 SInt"},
    {72, "BGRA8 SInt"},
    {73, "B5G6B5 UNorm"},
    {74, "BGR5A1 UNorm"},
    {75, "BGRA4 UNorm"},
    {76, "BGR10A2 UNorm"},
    {77, "BGR10A2 UInt"},
    {78, "BGR10A2XR sRGB"},
    {79, "BGR10A2XR UNorm"},
    {80, "BGR10XR sRGB"},
    {81, "BGR10XR UNorm"},
    {82, "BGRA10XR sRGB"},
    {83, "BGRA10XR UNorm"},
    {84, "ARGB8 sRGB"},
    {85, "ARGB8 UNorm"},
    {86, "ARGB32 SFloat"},
    {87, "D16 UInt"},
    {88, "D24 UInt"},
    {89, "D24 UInt S8 UInt"},
    {90, "D32 SFloat"},
    {91, "D32 SFloat S8 UInt"},
    {92, "S8 UInt"},
    {93, "RGB Compressed DXT1 sRGB"},
    {94, "RGB Compressed DXT1 UNorm"},
    {95, "RGBA Compressed DXT3 sRGB"},
    {96, "RGBA Compressed DXT3 UNorm"},
    {97, "RGBA Compressed DXT5 sRGB"},
    {98, "RGBA Compressed DXT5 UNorm"},
    {99, "R Compressed BC4 UNorm"},
    {100, "R Compressed BC4 SNorm"},
    {101, "RG Compressed BC5 UNorm"},
    {102, "RG Compressed BC5 SNorm"},
    {103, "RGB Compressed BC6H UFloat"},
    {104, "RGB Compressed BC6H SFloat"},
    {105, "RGBA Compressed BC7 sRGB"},
    {106, "RGBA Compressed BC7 UNorm"},
    {107, "RGB Compressed PVRTC 2BPP sRGB"},
    {108, "RGB Compressed PVRTC 2BPP UNorm"},
    {109, "RGB Compressed PVRTC 4BPP sRGB"},
    {110, "RGB Compressed PVRTC 4BPP UNorm"},
    {111, "RGBA Compressed PVRTC 2BPP sRGB"},
    {112, "RGBA Compressed PVRTC 2BPP UNorm"},
    {113, "RGBA Compressed PVRTC 4BPP sRGB"},
    {114, "RGBA Compressed PVRTC 4BPP UNorm"},
    {115, "RGB Compressed ATC UNorm"},
    {116, "RGBA Compressed ATC UNorm"},
    {117, "RGB Compressed ETC UNorm"},
    {118, "RGB Compressed ETC2 sRGB"},
    {119, "RGB Compressed ETC2 UNorm"},
    {120, "RGBA Compressed ETC2 punchthrough sRGB"},
    {121, "RGBA Compressed ETC2 punchthrough UNorm"},
    {122, "RGBA Compressed ETC2 sRGB"},
    {123, "RGBA Compressed ETC2 UNorm"},
    {124, "R Compressed EAC UNorm"},
    {125, "R Compressed EAC SNorm"},
    {126, "RG Compressed EAC UNorm"},
    {127, "RG Compressed EAC SNorm"},
    {128, "RGBA Compressed ASTC4X4 sRGB"},
    {129, "RGBA Compressed ASTC4X4 UNorm"},
    {130, "RGBA Compressed ASTC5X5 sRGB"},
    {131, "RGBA Compressed ASTC5X5 UNorm"},
    {132, "RGBA Compressed ASTC6X6 sRGB"},
    {133, "RGBA Compressed ASTC6X6 UNorm"},
    {134, "RGBA Compressed ASTC8X8 sRGB"},
    {135, "RGBA Compressed ASTC8X8 UNorm"},
    {136, "RGBA Compressed ASTC10X10 sRGB"},
    {137, "RGBA Compressed ASTC10X10 UNorm"},
    {138, "RGBA Compressed ASTC12X12 sRGB"},
    {139, "RGBA Compressed ASTC12X12 UNorm"},
    {140, "YUV"},
    {141, "RGBA4 UNorm"},
    {142, "RGBA4 UNorm"},
    {143, "RGBA4"},
    {144, "RGBA4"},
    {145, "YUV"},
};
} // namespace

TEST(GraphicsFormat, EveryRowSpellsItsDisplayNameFromItsFields)
{
    // The table has one row per value from 0, so its length must equal the format count. Names
    // repeat (140 and 145, 141 and 142, 143 and 144), so the check maps value to name only.
    ASSERT_EQ(std::size(kDisplayNames), static_cast<std::size_t>(kGraphicsFormatCount));
    for (const auto& row : kDisplayNames)
        EXPECT_EQ(GetGraphicsFormatString(GraphicsFormat(row.format)), core::string(row.name)) << row.format;
}

TEST(GraphicsFormat, RowsCarryTheirBlocksChainsAndTranslations)
{
    const GraphicsFormatDesc& dxt1 = GetDesc(kFormatRGB_DXT1_UNorm);
    EXPECT_EQ(dxt1.blockSize, 8);
    EXPECT_EQ(dxt1.blockWidth, 4);
    EXPECT_EQ(dxt1.fallbackFormat, kFormatRGBA8_UNorm);
    EXPECT_EQ(dxt1.alphaFormat, kFormatRGBA_DXT5_UNorm);
    EXPECT_EQ(dxt1.textureFormat, kTextureFormatDXT1);
    EXPECT_EQ(GetDesc(GraphicsFormat(107)).blockWidth, 16);
    EXPECT_EQ(GetDesc(GraphicsFormat(89)).flags, 0x342u);
    EXPECT_EQ(GetRenderTextureFormat(GraphicsFormat(143)), RenderTextureFormat(1));
    // Every fallback chain ends: no row falls back to itself or loops.
    for (int f = 0; f < kGraphicsFormatCount; ++f)
    {
        GraphicsFormat g = GraphicsFormat(f);
        int steps = 0;
        // The walk stops at kFormatNone or after kGraphicsFormatCount steps. A chain that loops
        // runs the full count and fails, while a chain without a cycle visits each row at most
        // once and so reaches None in fewer steps.
        while (g != kFormatNone && steps < kGraphicsFormatCount)
        {
            g = GetDesc(g).fallbackFormat;
            ++steps;
        }
        EXPECT_LT(steps, kGraphicsFormatCount) << f;
    }
}

TEST(GraphicsFormat, PredicatesFollowTheFlagsAndComponents)
{
    // Values are rows of kDisplayNames: 52 RGBA32 SFloat, 8 RGBA8 UNorm, 90 D32 SFloat, 59 RGB9E5
    // UFloat and 48 RGBA16 SFloat.
    EXPECT_TRUE(IsIntegerFormat(GraphicsFormat(52)));
    EXPECT_FALSE(IsIntegerFormat(GraphicsFormat(8)));
    EXPECT_TRUE(IsFloatFormat(GraphicsFormat(90)));
    EXPECT_FALSE(IsHalfFormat(GraphicsFormat(59)));
    EXPECT_TRUE(IsHalfFormat(GraphicsFormat(48)));
    EXPECT_FALSE(IsSwizzledFormat(GraphicsFormat(8)));
    EXPECT_FALSE(IsSwizzledFormat(GraphicsFormat(5)));
    // Alpha8 (61) and BGRA8 (66) count as swizzled; RGBA8 (8) and R8 (5) do not.
    EXPECT_TRUE(IsSwizzledFormat(GraphicsFormat(61)));
    EXPECT_TRUE(IsSwizzledFormat(GraphicsFormat(66)));
    EXPECT_TRUE(IsAlphaOnlyFormat(GraphicsFormat(62)));
    // RGB8 UNorm (7) has no render texture translation, and R8 sRGB (1) has no texture
    // translation.
    EXPECT_FALSE(HasRenderTextureFormatTranslation(GraphicsFormat(7)));
    EXPECT_FALSE(HasTextureFormatTranslation(GraphicsFormat(1)));
    EXPECT_TRUE(IsPVRTCFormat(GraphicsFormat(110)) && IsETCFormat(GraphicsFormat(121)) && IsEACFormat(GraphicsFormat(127)));
    EXPECT_TRUE(IsDepthFormat(GraphicsFormat(143)));
}

TEST(GraphicsFormat, ValuesOutsideTheTableReadAsNone)
{
    // 146 is the first value past the last row, 145.
    EXPECT_FALSE(IsValidGraphicsFormat(146));
    EXPECT_FALSE(IsValidGraphicsFormat(-1));
    // Out-of-range values, large or negative, give a size of zero and no translation.
    EXPECT_EQ(GetBlockSize(GraphicsFormat(1000)), 0u);
    EXPECT_EQ(ComputeMipmapSize(4, 4, GraphicsFormat(-7)), 0);
    EXPECT_EQ(GetGraphicsFormat(TextureFormat(9999), kTexColorSpaceLinear), kFormatNone);
    EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(40), kTexColorSpaceLinear), kFormatNone);
    std::uint8_t src[16] = {}, dst[16] = {};
    EXPECT_LOG(kLogTypeError, "not a graphics format");
    EXPECT_FALSE(ConvertMipmap(GraphicsFormat(300), src, kFormatRGBA8_UNorm, dst, 1, 1, 1));
}

TEST(GraphicsFormat, MipSizesFollowBlocksAndBitsPerTexel)
{
    // A 1×1 DXT1 (94) level still takes one whole 8-byte block; the PVRTC rows 108 and 110 have
    // larger minimum sizes.
    EXPECT_EQ(ComputeMipmapSize(1, 1, GraphicsFormat(94)), 8);
    EXPECT_EQ(ComputeMipmapSize(1, 1, GraphicsFormat(108)), 64);
    EXPECT_EQ(ComputeMipmapSize(1, 1, GraphicsFormat(110)), 32);
    EXPECT_EQ(ComputeMipmapSize(1, 1, GraphicsFormat(119)), 8);
    // 6×6 ETC2 RGB (119) is 36 texels at 4 bits each (8 bytes per 16-texel block): 144 bits, or 18
    // bytes, rather than 4 whole blocks of 32 bytes.
    EXPECT_EQ(ComputeMipmapSize(6, 6, GraphicsFormat(119)), 18);
    EXPECT_EQ(ComputeMipmapSize(0, 5, GraphicsFormat(8)), 0);
    // Uncompressed RGBA8 takes 4 bytes a texel: 3 × 3 × 4 = 36.
    EXPECT_EQ(ComputeMipmapSize(3, 3, GraphicsFormat(8)), 36);
    // 131 is ASTC 5×5, so 12 texels need 3 blocks each way: 9 blocks of 16 bytes is 144.
    EXPECT_EQ(ComputeMipmapSize(12, 12, GraphicsFormat(131)), 144);
    // With depth: 4 × 4 × 2 texels of RGBA32 SFloat at 16 bytes each is 512.
    EXPECT_EQ(ComputeMipmapSize(4, 4, 2, GraphicsFormat(52)), 512);
    // RGB8 UNorm counts 4 bytes a texel here. Levels 4×4, 2×2 and 1×1 give 64 + 16 + 4 = 84, since
    // the 10 requested levels stop at 1×1. The true flag gives six times that, 504, and zero mips
    // give zero.
    EXPECT_EQ(ComputeTextureSizeForTypicalGPU(4, 4, 1, GraphicsFormat(7), 10, 1, false), 84);
    EXPECT_EQ(ComputeTextureSizeForTypicalGPU(4, 4, 1, GraphicsFormat(7), 10, 1, true), 504);
    EXPECT_EQ(ComputeTextureSizeForTypicalGPU(4, 4, 1, GraphicsFormat(7), 0, 1, false), 0);
    EXPECT_EQ(GetRowSize(6, GraphicsFormat(94)), 12);
    // 64-bit sizes: a 65536 × 65536 RGBA32 float level is 64 GiB.
    EXPECT_EQ(ComputeMipmapSize(65536, 65536, GraphicsFormat(52)), std::int64_t(1) << 36);
}

TEST(GraphicsFormat, SampleCountsMatchBothUsageSets)
{
    EXPECT_EQ(GetMSAALevel(3), kMSAALevelNone);
    EXPECT_EQ(GetMSAALevel(8), kMSAALevel8);
    EXPECT_EQ(GetMSAALevelDesc(kMSAALevel4).sampleCount, 4);
    EXPECT_EQ(GetMSAALevelDesc(kMSAALevel4).usageBit, 6);
    // The two sets share only 0x70, so 8 samples drop to 4, whose usage bit 6 (0x40) is among
    // them.
    EXPECT_EQ(MatchUsageFlagsSampleCount(8, 0x70, 0xF0), 4);
    // Counts without a level of their own round down, 3 to 2 and 6 to 4, while 0 stays 0.
    EXPECT_EQ(MatchUsageFlagsSampleCount(3, 0xF0, 0xF0), 2);
    EXPECT_EQ(MatchUsageFlagsSampleCount(6, 0xF0, 0xF0), 4);
    EXPECT_EQ(MatchUsageFlagsSampleCount(0, 0xF0, 0xF0), 0);
    // No shared render bit: one sample at most.
    EXPECT_EQ(MatchUsageFlagsSampleCount(8, 0x10, 0x20), 1);
    // 0x02 is shared, but no sample count above one uses it, so the answer is one.
    EXPECT_EQ(MatchUsageFlagsSampleCount(4, 0x02, 0x02), 1);
}

TEST(GraphicsFormat, TranslationsAreTheReverseOfTheTableColumns)
{
    // Every row's texture translation leads back to a row of the same texture format.
    for (int f = 1; f < kGraphicsFormatCount; ++f)
    {
        const TextureFormat tf = GetTextureFormat(GraphicsFormat(f));
        if (tf == kTextureFormatNone)
            continue;
        // The colour space is taken from the row itself, so the reverse look-up must find a row
        // with the same texture format and the same sRGB-ness, even if that row is not f.
        const TextureColorSpace cs = IsSRGBFormat(GraphicsFormat(f)) ? kTexColorSpaceSRGB : kTexColorSpaceLinear;
        EXPECT_EQ(GetTextureFormat(GetGraphicsFormat(tf, cs)), tf) << f;
        EXPECT_EQ(IsSRGBFormat(GetGraphicsFormat(tf, cs)), cs == kTexColorSpaceSRGB) << f;
    }
    EXPECT_EQ(GetGraphicsFormat(kTextureFormatRGBA32, kTexColorSpaceSRGB), kFormatRGBA8_SRGB);
    EXPECT_EQ(GetGraphicsFormat(kTextureFormatRGBA32, kTexColorSpaceLinear), kFormatRGBA8_UNorm);
    // Render texture format 0 maps to RGBA8 sRGB (4) or UNorm (8), and 20 maps to BGRA8 sRGB (64)
    // or UNorm (66), by colour space; 1 maps to row 143 in linear.
    EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(0), kTexColorSpaceSRGB), GraphicsFormat(4));
    EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(0), kTexColorSpaceLinear), GraphicsFormat(8));
    EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(20), kTexColorSpaceSRGB), GraphicsFormat(64));
    EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(20), kTexColorSpaceLinear), GraphicsFormat(66));
    EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(1), kTexColorSpaceLinear), GraphicsFormat(143));
    // A format with only a linear row answers it for sRGB too.
    EXPECT_EQ(GetGraphicsFormat(kTextureFormatRGBAHalf, kTexColorSpaceSRGB), GraphicsFormat(48));
    EXPECT_EQ(GetDepthStencilFormat(kDepthFormatMin24bits_Stencil), kFormatD24_UInt_S8_UInt);
    EXPECT_EQ(GetDepthStencilFormat(kDepthFormatNone), kFormatNone);
}

TEST(GraphicsFormat, ConvertMipmapBlitsEachSliceAndDecompresses)
{
    const std::uint8_t src[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}}; // two 1×1 RGBA8 slices
    std::uint8_t dst[2][4] = {};
    // Both 1×1 slices are converted, and the check looks at the second, so a conversion that
    // handled only the first slice would fail.
    ASSERT_TRUE(ConvertMipmap(kFormatRGBA8_UNorm, src, kFormatBGRA8_UNorm, dst, 1, 1, 2));
    EXPECT_EQ(std::memcmp(dst[1], "\x46\x3c\x32\x50", 4), 0);
    // One opaque DXT1 block of colour 0xF800 decodes to red.
    const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::uint8_t pixels[16 * 4] = {};
    ASSERT_TRUE(ConvertMipmap(kFormatRGB_DXT1_UNorm, block, kFormatRGBA8_UNorm, pixels, 4, 4, 1));
    // Texel 0 reads full red with no green; byte 63 (16 × 4 − 1) is the alpha of the last texel,
    // full because the block is opaque.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[63], 255);
}
