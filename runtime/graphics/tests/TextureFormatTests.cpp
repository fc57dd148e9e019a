/*
 * Checks the texture format table through its free functions: display names, byte sizes per pixel
 * and per row, channel descriptors, validity, compression class, block multiples and minimum mip
 * sizes. It also checks the decode vectors built for HDR-encoded textures. Each check passes an
 * enum value, sometimes cast from a raw integer, and compares the result with a fixed expectation.
 * The tests therefore need no fixture and no call order. Values outside the table are passed on
 * purpose to pin the fallback answers: "Unsupported" names, zero sizes, invalid flags and the
 * RGBA32 descriptor.
 */
#include "runtime/graphics/TextureFormat.h"
#include "runtime/graphics/TextureDecodeValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(TextureFormat, NamesAndSizesOfTheTable)
{
    EXPECT_STREQ(GetTextureFormatString(kTextureFormatRGBA32), "RGBA 32 bit");
    EXPECT_STREQ(GetTextureFormatString(kTextureFormatETC2RGBA1), "RGB + 1-bit Alpha Compressed ETC2 4 bits");
    EXPECT_STREQ(GetTextureFormatString(kTextureFormatCrunchedETC2), "RGBA Crunched ETC2");
    // Gaps inside the enum range, a negative value and the values at 1000 and above all get the
    // same fallback name.
    for (int f : {0, 21, 22, 23, 37, 40, 62, 63, 66, 1000, 1001, -5})
        EXPECT_STREQ(GetTextureFormatString(TextureFormat(f)), "Unsupported") << f;
    EXPECT_EQ(GetBytesFromTextureFormat(kTextureFormatARGBFloat), 16);
    EXPECT_EQ(GetBytesFromTextureFormat(kTextureFormatRGBFloat), 12);
    // Block-compressed formats have no whole-byte size per pixel and report 0, the same answer the
    // unknown value 5000 gets below.
    EXPECT_EQ(GetBytesFromTextureFormat(kTextureFormatDXT5), 0);
    EXPECT_EQ(GetBytesFromTextureFormat(kTextureFormatI8), 1);
    EXPECT_EQ(GetBytesFromTextureFormat(kTextureFormatARGB1555), 2);
    EXPECT_EQ(GetBytesFromTextureFormat(TextureFormat(5000)), 0);
    // Row bytes come back as a 64-bit count: 2^30 pixels times 16 bytes for four float channels is
    // 2^34, which would overflow a 32-bit int.
    EXPECT_EQ(GetRowBytesFromWidthAndFormat(1 << 30, kTextureFormatRGBAFloat), std::int64_t(1) << 34);
    // Validity takes a plain int, so raw values can be tested without a cast; both 38 and 1002 are
    // rejected.
    EXPECT_FALSE(IsValidTextureFormat(38));
    EXPECT_FALSE(IsValidTextureFormat(1002)) << "the image layer's own formats are stored by no texture";
}

TEST(TextureFormat, PredicatesAndBlockEdges)
{
    // Alpha presence is decided per format, not per family: DXT1 reports no alpha, and so does
    // ABGR32.
    EXPECT_TRUE(HasAlphaTextureFormat(kTextureFormatASTCRGBA8x8));
    EXPECT_FALSE(HasAlphaTextureFormat(kTextureFormatDXT1));
    EXPECT_FALSE(HasAlphaTextureFormat(kTextureFormatABGR32));
    EXPECT_TRUE(IsHDRFormat(kTextureFormatRGB9E5) && IsHDRFormat(kTextureFormatBC6H));
    EXPECT_FALSE(IsHDRFormat(kTextureFormatRGBA32));
    EXPECT_TRUE(IsHalfTextureFormat(kTextureFormatRGHalf) && !IsFloatTextureFormat(kTextureFormatRGHalf));
    // The allowed multiple follows the block layout: 4 for EAC RG, while PVRTC4 accepts any size
    // in steps of 1 (its minimum size is pinned in the table test).
    EXPECT_EQ(GetTextureSizeAllowedMultiple(kTextureFormatEACRG), 4);
    EXPECT_EQ(GetTextureSizeAllowedMultiple(kTextureFormatPVRTC4RGB), 1);
}

TEST(TextureFormat, ChannelDescriptorsMatchTheLayouts)
{
    // Packed descriptors give each channel a mask, a shift and a bit count; for ARGB32, read as a
    // 32-bit word, alpha has the mask 0xFF and blue sits at shift 24.
    const TextureFormatInfo& argb = GetTextureFormatInfo(kTextureFormatARGB32);
    EXPECT_EQ(argb.kind, kTextureFormatKindPacked);
    EXPECT_EQ(argb.alpha.mask, 0xFFu);
    EXPECT_EQ(argb.blue.shift, 24u);
    // RGB16 is a 5-6-5 layout, so green takes 6 bits starting at bit 5, that is bits 5 to 10.
    const TextureFormatInfo& rgb565 = GetTextureFormatInfo(kTextureFormatRGB16);
    EXPECT_EQ(rgb565.green.bits, 6u);
    EXPECT_EQ(rgb565.green.shift, 5u);
    // Float formats fill the same fields differently: the expectations pin alpha shift 0 and red
    // mask 2 as stored, and a two-channel half format has no blue bits.
    EXPECT_EQ(GetTextureFormatInfo(kTextureFormatARGBFloat).alpha.shift, 0u);
    EXPECT_EQ(GetTextureFormatInfo(kTextureFormatARGBFloat).red.mask, 2u);
    EXPECT_EQ(GetTextureFormatInfo(kTextureFormatRGHalf).blue.bits, 0u);
    // Formats without a descriptor of their own answer as RGBA32.
    EXPECT_EQ(std::memcmp(&GetTextureFormatInfo(kTextureFormatRGB9E5), &GetTextureFormatInfo(kTextureFormatRGBA32),
                          sizeof(TextureFormatInfo)),
              0);
}

TEST(TextureDecodeValues, ModesAndColourSpaces)
{
    // Reference sRGB-to-linear curve; 0.5 maps to about 0.214, so 5 times it gives the 1.0702
    // checked below.
    auto linear = [](float x) { return std::pow((x + 0.055f) / 1.055f, 2.4f); };
    // Mode 2 in linear space scales the linearized intensity by 5 and keeps w at 1.
    Vector4f v = GetTextureDecodeValuesWithIntensity(2, kTexColorSpaceLinear, 1, 0.5f);
    EXPECT_NEAR(v.x, 5 * linear(0.5f), 1e-5f);
    EXPECT_NEAR(v.x, 1.0702f, 1e-4f);
    EXPECT_EQ(v.w, 1.0f);
    // In sRGB space the same mode uses a larger factor on the linearized intensity and puts the
    // gamma 2.2 in y.
    v = GetTextureDecodeValuesWithIntensity(2, kTexColorSpaceSRGB, 0, 0.5f);
    EXPECT_NEAR(v.x, 34.493244f * linear(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(v.y, 2.2f);
    // Mode 1 in sRGB space doubles the intensity and raises it to 2.2: 0.6 becomes 1.2, then about
    // 1.49.
    v = GetTextureDecodeValuesWithIntensity(1, kTexColorSpaceSRGB, 0, 0.6f);
    EXPECT_NEAR(v.x, std::pow(1.2f, 2.2f), 1e-5f);
    // Mode 0 passes the intensity through unchanged.
    EXPECT_EQ(GetTextureDecodeValuesWithIntensity(0, kTexColorSpaceLinear, 0, 0.3f).x, 0.3f);
    // Mode 12 ignores the intensity, here 7, and returns the fixed vector (1, 1, 0, 0).
    v = GetTextureDecodeValuesWithIntensity(12, kTexColorSpaceLinear, 1, 7.0f);
    EXPECT_TRUE(v.x == 1 && v.y == 1 && v.z == 0 && v.w == 0);
    // Mode 4 returns the constant vector (2, 1, -1, 0).
    v = GetTextureDecodeValues(4, kTexColorSpaceSRGB);
    EXPECT_TRUE(v.x == 2 && v.y == 1 && v.z == -1 && v.w == 0);
    EXPECT_FLOAT_EQ(GetTextureDecodeValues(7, kTexColorSpaceSRGB).x, 4.5947938f);
    // The constants equal the computed values at intensity 1.
    for (int mode = 0; mode < 10; ++mode)
        for (TextureColorSpace cs : {kTexColorSpaceLinear, kTexColorSpaceSRGB})
        {
            // For modes 0 to 9, the precomputed values must match the computed path at intensity 1
            // with third argument 0: x within 1e-4, y exactly.
            const Vector4f a = GetTextureDecodeValues(mode, cs);
            const Vector4f b = GetTextureDecodeValuesWithIntensity(mode, cs, 0, 1.0f);
            EXPECT_NEAR(a.x, b.x, 1e-4f) << mode;
            EXPECT_EQ(a.y, b.y) << mode;
        }
}

TEST(TextureFormat, ClassesMinimumSizesAndConversionsOfTheFormatTable)
{
    // One row per raw format value, holding every answer the table gives for it; values 37, 40, 66
    // and 1000 are invalid yet still have defined answers.
    struct Row
    {
        int format;
        bool valid, compressed;
        int bytesForOnePixel, multiple, minWidth, minHeight;
        const char* compression;
    };
    // Irregular rows: 28 is Crunch with multiple 4 but a 1x1 minimum, while 64 and 65 need 4x4; 30
    // and 32 are PVRTC with minimums 16x8 and 8x8; 60 and 61 count as uncompressed but need 8x8;
    // 1000 is invalid yet reports 4 bytes per pixel.
    const Row rows[] = {
        {4, true, false, 4, 1, 1, 1, "Uncompressed"},    {5, true, false, 4, 1, 1, 1, "Uncompressed"},
        {10, true, true, 0, 4, 4, 4, "DXT1"},             {21, true, false, 2, 1, 1, 1, "Uncompressed"},
        {28, true, true, 0, 4, 1, 1, "Crunch"},           {30, true, true, 0, 1, 16, 8, "PVRTC"},
        {32, true, true, 0, 1, 8, 8, "PVRTC"},            {37, false, false, 0, 1, 1, 1, "Uncompressed"},
        {40, false, false, 0, 1, 1, 1, "Uncompressed"},   {41, true, true, 0, 4, 4, 4, "EAC"},
        {50, true, true, 0, 1, 1, 1, "ASTC"},             {60, true, false, 0, 1, 8, 8, "ETC1 (3DS)"},
        {61, true, false, 0, 1, 8, 8, "ETC1 (3DS)"},      {63, true, false, 1, 1, 1, 1, "Uncompressed"},
        {64, true, true, 0, 4, 4, 4, "Crunch"},           {65, true, true, 0, 4, 4, 4, "Crunch"},
        {1000, false, false, 4, 1, 1, 1, "Uncompressed"}, {66, false, false, 0, 1, 1, 1, "Uncompressed"},
    };
    for (const Row& row : rows)
    {
        const TextureFormat format = static_cast<TextureFormat>(row.format);
        EXPECT_EQ(IsValidTextureFormat(row.format), row.valid) << row.format;
        EXPECT_EQ(IsCompressedTextureFormat(format), row.compressed) << row.format;
        EXPECT_EQ(GetBytesForOnePixel(format), row.bytesForOnePixel) << row.format;
        EXPECT_EQ(GetTextureSizeAllowedMultiple(format), row.multiple) << row.format;
        EXPECT_EQ(GetMinimumTextureMipWidthForFormat(format), row.minWidth) << row.format;
        EXPECT_EQ(GetMinimumTextureMipHeightForFormat(format), row.minHeight) << row.format;
        EXPECT_STREQ(GetCompressionTypeString(format), row.compression) << row.format;
    }
    EXPECT_TRUE(IsCompressedCrunchTextureFormat(kTextureFormatCrunchedDXT5) && IsCompressedTextureFormat(kTextureFormatCrunchedDXT5));
    // Adding alpha maps DXT1 to DXT5, leaves DXT5 unchanged and turns RGB16 into ARGB16.
    EXPECT_EQ(ConvertToAlphaTextureFormat(kTextureFormatDXT1), kTextureFormatDXT5);
    EXPECT_EQ(ConvertToAlphaTextureFormat(kTextureFormatDXT5), kTextureFormatDXT5);
    EXPECT_EQ(ConvertToAlphaTextureFormat(kTextureFormatRGB16), kTextureFormatARGB16);
    // De-crunching keeps the colour family: crunched ETC2 becomes plain ETC2 RGBA.
    EXPECT_EQ(ConvertToDeCrunchedTextureFormat(kTextureFormatCrunchedETC2), kTextureFormatETC2RGBA);
    EXPECT_EQ(ColorSpaceToTextureColorSpace(kGammaColorSpace), kTexColorSpaceSRGB);
    EXPECT_EQ(TextureColorSpaceToColorSpace(kTexColorSpaceLinear), kLinearColorSpace);
    // Colour-space value 2 lies outside the two known spaces and gets the fallback name.
    EXPECT_STREQ(GetTextureColorSpaceString(static_cast<TextureColorSpace>(2)), "Unsupported");
    EXPECT_TRUE(IsAlphaOnlyTextureFormat(kTextureFormatAlpha8) && !IsAlphaOnlyTextureFormat(kTextureFormatAlpha16));
    // Read-back support depends on the renderer: Alpha8 is refused for OpenGL Core but accepted
    // for Metal.
    EXPECT_TRUE(IsSupportedReadPixelsFormat(kTextureFormatRGBAHalf, kGfxRendererOpenGLCore));
    EXPECT_FALSE(IsSupportedReadPixelsFormat(kTextureFormatAlpha8, kGfxRendererOpenGLCore));
    EXPECT_TRUE(IsSupportedReadPixelsFormat(kTextureFormatAlpha8, kGfxRendererMetal));
    // Render-texture formats have their own predicates; the raw values 13 and 22 are checked as
    // half and HDR.
    EXPECT_TRUE(IsDepthRTFormat(kRTFormatShadowMap) && IsHalfRTFormat(static_cast<RenderTextureFormat>(13)));
    EXPECT_TRUE(IsHDRRTFormat(static_cast<RenderTextureFormat>(22)) && !IsHDRRTFormat(kRTFormatDepth));
}
