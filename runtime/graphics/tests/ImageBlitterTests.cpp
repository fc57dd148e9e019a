/*
 * Exercises the prcore blitters: single-pixel format remaps, the remap and bilinear tables called
 * directly through InnerInfo, point and bilinear scaling, vertical flips, clears, float and half
 * conversion, and blits run on several threads at once. Most cases go through BlitImage with
 * ImageReference wrappers over stack buffers or Image objects, so each pitch argument must match
 * the buffer's row size. Where a call should log an error, EXPECT_LOG comes just before that call.
 * Expected values are worked by hand from the channel rules, with traces beside the assertions.
 */
#include "runtime/graphics/ImageBlitter.h"

#include "runtime/graphics/Image.h"
#include "runtime/graphics/internal/ImageBlitterInternal.h"
#include "runtime/math/FloatToHalfConverter.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Blits one pixel through 1×1 references with a 4-byte pitch; out starts at 0, so bytes that a
// narrower destination format does not write read back as zero, which is why 16-bit results
// compare against values below 0x10000.
std::uint32_t RemapOne(TextureFormat from, TextureFormat to, std::uint32_t pixel)
{
    std::uint32_t out = 0;
    prcore::BlitImage(ImageReference(1, 1, 4, from, &pixel), ImageReference(1, 1, 4, to, &out),
                      ImageReference::kBlitCopy);
    return out;
}

// Packs four bytes with a in the lowest bits; d is widened first because a byte promoted to int
// and shifted by 24 would overflow int for values of 128 and up.
std::uint32_t Bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return a | (b << 8) | (c << 16) | (std::uint32_t(d) << 24);
}
} // namespace

TEST(Blitters, IntegerRemapsFollowTheChannelRule)
{
    EXPECT_EQ(RemapOne(kTextureFormatRGB16, kTextureFormatARGB32, 0xFFFF), 0xFFFFFFFFu);
    // 0x0841 holds 5-bit red 1, 6-bit green 2 and 5-bit blue 1; widening fills the low bits, so
    // 0xFFFF becomes all 255 while 1 and 2 both become 8, and alpha is set to 255 and comes first
    // in Bytes order.
    EXPECT_EQ(RemapOne(kTextureFormatRGB16, kTextureFormatARGB32, 0x0841), Bytes(255, 8, 8, 8));
    // Each 4-bit field is multiplied by 17: alpha 8 gives 136, red 15 gives 255, green 4 gives 68
    // and blue 0 stays 0.
    EXPECT_EQ(RemapOne(kTextureFormatARGB16, kTextureFormatARGB32, 0x8F40), Bytes(136, 255, 68, 0));
    EXPECT_EQ(RemapOne(kTextureFormatARGB32, kTextureFormatARGB1555, 0xFFFFFFFF), 0xFFFFu);
    // The single alpha bit follows the top bit of the 8-bit alpha: 255 sets it, 127 clears it.
    EXPECT_EQ(RemapOne(kTextureFormatARGB32, kTextureFormatARGB1555, Bytes(127, 255, 255, 255)), 0x7FFFu);
    EXPECT_EQ(RemapOne(kTextureFormatAlpha8, kTextureFormatARGB32, 77), Bytes(77, 0, 0, 0));
    // RGB24 has no alpha, so ARGB16 gets a full alpha nibble, while colours 1, 2 and 3 lose their
    // low four bits and become 0.
    EXPECT_EQ(RemapOne(kTextureFormatRGB24, kTextureFormatARGB16, Bytes(1, 2, 3, 0)), 0xF000u);
    EXPECT_EQ(RemapOne(kTextureFormatRGB24, kTextureFormatRGBA32, Bytes(1, 2, 3, 0)), Bytes(1, 2, 3, 255));
    // ARGB32 to BGRA32 reverses the byte order.
    EXPECT_EQ(RemapOne(kTextureFormatARGB32, kTextureFormatBGRA32, Bytes(1, 2, 3, 4)), Bytes(4, 3, 2, 1));
    // Intensity through the routines of the tables.
    std::uint8_t i8 = 200;
    std::uint16_t rgb565 = 0;
    // InnerInfo is filled positionally as destination, source, second source row, pixel count,
    // then the stepping fields, all zero for a plain one-pixel remap.
    prcore::InnerInfo info{reinterpret_cast<std::uint8_t*>(&rgb565), &i8, nullptr, 1, 0, 0, 0, 0.0f, 0};
    // The remap table has one slot per source and destination tag pair, indexed source × 13 +
    // destination. Intensity 200 narrows to 200 >> 3 = 25 for red and blue and 200 >> 2 = 50 for
    // green, which packs to 0xCE59.
    prcore::gIntegerRemapBlitTable[prcore::kTagI8 * 13 + prcore::kTagRGB565](&info);
    EXPECT_EQ(rgb565, 0xCE59);
    const std::uint32_t white = 0xFFFFFFFF;
    info = {&i8, reinterpret_cast<const std::uint8_t*>(&white), nullptr, 1, 0, 0, 0, 0.0f, 0};
    prcore::gIntegerRemapBlitTable[prcore::kTagARGB8888 * 13 + prcore::kTagI8](&info);
    // White converts to intensity 254, one short of full scale.
    EXPECT_EQ(i8, 254);
    // Only 41 of the 169 tag pairs have a routine; the other entries are null.
    int members = 0;
    for (prcore::InnerFunc f : prcore::gIntegerRemapBlitTable)
        members += f != nullptr;
    EXPECT_EQ(members, 41);
}

// Formats with no tag in the remap tables still copy onto themselves byte for byte, but converting
// them to another format logs an error and leaves the destination untouched.
TEST(Blitters, UntaggedFormatsCopyButNeverConvert)
{
    std::uint8_t a[16] = {1, 2, 3, 4}, b[16] = {};
    for (TextureFormat f : {kTextureFormatR8, kTextureFormatRG16, kTextureFormatYUV, kTextureFormatRGB9E5})
    {
        // Armed before the blit that is expected to log.
        EXPECT_LOG(kLogTypeError, "Remapping between formats");
        prcore::BlitImage(ImageReference(1, 1, 4, f, a), ImageReference(1, 1, 4, kTextureFormatRGBA32, b), 0);
        EXPECT_EQ(b[0], 0) << f;
        prcore::BlitImage(ImageReference(1, 1, 4, f, a), ImageReference(1, 1, 4, f, b), 0);
        EXPECT_EQ(b[0], 1) << f;
        // Cleared so the next format's failed conversion is seen to leave 0.
        std::memset(b, 0, sizeof(b));
    }
    // Bilinear scaling of an untagged format fails with the remap error even when both formats are
    // the same, while point scaling works: columns 1 and 3 of {1, 2, 3, 4} land in b.
    EXPECT_LOG(kLogTypeError, "Remapping between formats 63 -> 63 is not supported");
    prcore::BlitImage(ImageReference(4, 1, 4, kTextureFormatR8, a), ImageReference(2, 1, 2, kTextureFormatR8, b),
                      ImageReference::kBlitBilinearScale);
    prcore::BlitImage(ImageReference(4, 1, 4, kTextureFormatR8, a), ImageReference(2, 1, 2, kTextureFormatR8, b),
                      ImageReference::kBlitPointScale);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 4);
    // RGBA half to RG16 has no conversion path either and must log.
    EXPECT_LOG(kLogTypeError, "Remapping between formats 17 -> 62 is not supported");
    prcore::BlitImage(ImageReference(1, 1, 8, kTextureFormatRGBAHalf, a), ImageReference(1, 1, 2, kTextureFormatRG16, b),
                      0);
}

// The source has 4 rows of 16 bytes and the destination 8 rows of 8 bytes, so the copy covers 2
// columns by 4 rows; byte 7 is the last byte of destination column 1, which reads 0x11 in rows 0
// to 3 and is still 0x22 below them.
TEST(Blitters, CopiesWriteOnlyTheOverlap)
{
    Image src(4, 4, kTextureFormatRGBA32), dst(2, 8, kTextureFormatRGBA32);
    std::memset(src.GetImageData(), 0x11, 64);
    std::memset(dst.GetImageData(), 0x22, 64);
    prcore::BlitImage(src, dst, ImageReference::kBlitCopy);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(dst.GetRowPtr(y)[7], y < 4 ? 0x11 : 0x22) << y;
}

TEST(Blitters, PointAndBilinearStepsSampleTheDocumentedColumns)
{
    const std::uint8_t row[4] = {10, 20, 30, 40};
    std::uint8_t out[8] = {};
    // Point scaling picks source column floor((i + 0.5) × srcWidth / dstWidth): for 4 → 2 that is
    // columns 1 and 3, values 20 and 40.
    prcore::BlitImage(ImageReference(4, 1, 4, kTextureFormatAlpha8, const_cast<std::uint8_t*>(row)),
                      ImageReference(2, 1, 2, kTextureFormatAlpha8, out), ImageReference::kBlitPointScale);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 40);
    prcore::BlitImage(ImageReference(4, 1, 4, kTextureFormatAlpha8, const_cast<std::uint8_t*>(row)),
                      ImageReference(8, 1, 8, kTextureFormatAlpha8, out), ImageReference::kBlitPointScale);
    // For 4 → 8 the columns are 0, 0, 1, 1, 2, 2, 3, 3, so each value appears twice.
    EXPECT_EQ(std::memcmp(out, "\x0a\x0a\x14\x14\x1e\x1e\x28\x28", 8), 0);
    // Bilinear: 2 → 3 ends exactly on the last column; 4 → 2 blends pairs half and half.
    const std::uint8_t two[2] = {0, 200};
    prcore::BlitImage(ImageReference(2, 1, 2, kTextureFormatAlpha8, const_cast<std::uint8_t*>(two)),
                      ImageReference(3, 1, 3, kTextureFormatAlpha8, out), ImageReference::kBlitBilinearScale);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 200);
    prcore::BlitImage(ImageReference(4, 1, 4, kTextureFormatAlpha8, const_cast<std::uint8_t*>(row)),
                      ImageReference(2, 1, 2, kTextureFormatAlpha8, out), ImageReference::kBlitBilinearScale);
    // Columns 0 and 1 give (10 + 20) / 2 = 15; columns 2 and 3 give (30 + 40) / 2 = 35.
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 35);
}

// Rows are chosen as in an unflipped point scale (1 and 3), then read mirrored as 3 − r, so
// destination row 0 takes source row 2 (9, 11) and row 1 takes source row 0 (1, 3).
TEST(Blitters, FlippedPointScaleReadsRowsBottomUp)
{
    Image src(4, 4, kTextureFormatAlpha8), dst(2, 2, kTextureFormatAlpha8);
    for (int i = 0; i < 16; ++i)
        src.GetImageData()[i] = static_cast<std::uint8_t>(i);
    prcore::BlitImageFlipY(src, dst, ImageReference::kBlitPointScale);
    EXPECT_EQ(std::memcmp(dst.GetImageData(), "\x09\x0b\x01\x03", 4), 0);
}

TEST(Blitters, StretchesConvertThroughTheirWorkFormat)
{
    // ARGB1555 stretches in ARGB32 with a conversion before and after.
    Image src(4, 4, kTextureFormatARGB1555), dst(2, 2, kTextureFormatARGB1555);
    for (int i = 0; i < 16; ++i)
        reinterpret_cast<std::uint16_t*>(src.GetImageData())[i] = 0xFC00; // opaque red
    prcore::BlitImage(src, dst, ImageReference::kBlitBilinearScale);
    // Pixel 3 is the last of the 2×2 result; a uniform source must come back unchanged after the
    // round trip through ARGB32.
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(dst.GetImageData())[3], 0xFC00);
    // RGB24 8×8 to RGBA32 4×4 under point scale; half 8×8 to RGBA32 4×4 bilinearly.
    Image rgb(8, 8, kTextureFormatRGB24), rgba(4, 4, kTextureFormatRGBA32);
    for (int i = 0; i < 64 * 3; ++i)
        rgb.GetImageData()[i] = static_cast<std::uint8_t>(i);
    prcore::BlitImage(rgb, rgba, ImageReference::kBlitPointScale);
    // The first destination pixel samples source row 1, column 1, which starts 3 bytes into that
    // row; RGBA32 adds alpha 255.
    EXPECT_EQ(std::memcmp(rgba.GetImageData(), rgb.GetRowPtr(1) + 3, 3), 0);
    EXPECT_EQ(rgba.GetImageData()[3], 255);
    Image half(8, 8, kTextureFormatRGBAHalf);
    for (int i = 0; i < 64 * 4; ++i)
        reinterpret_cast<std::uint16_t*>(half.GetImageData())[i] = 0x3800; // 0.5
    prcore::BlitImage(half, rgba, ImageReference::kBlitBilinearScale);
    // 0.5 × 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(rgba.GetImageData()[0], 128);
    // Scaling RGBA half into RFloat, two different float formats, is expected to log.
    EXPECT_LOG(kLogTypeError, "Bilinear floating-point blitter is not supported for different pixel formats");
    Image rf(2, 2, kTextureFormatRFloat);
    prcore::BlitImage(half, rf, ImageReference::kBlitPointScale);
}

TEST(Blitters, WideScaledBlitsUseWidePositions)
{
    // 40000 columns: beyond 16.16 positions in 32 bits.
    const int width = 40000;
    Image src(width, 1, kTextureFormatAlpha8), dst(4, 1, kTextureFormatAlpha8);
    // Each quarter of the row holds one value, i × 4 / width × 50, giving 0, 50, 100 and 150.
    for (int i = 0; i < width; ++i)
        src.GetImageData()[i] = static_cast<std::uint8_t>(i * 4 / width * 50);
    prcore::BlitImage(src, dst, ImageReference::kBlitPointScale);
    // Point sampling lands at columns 5000, 15000, 25000 and 35000, one in each quarter.
    EXPECT_EQ(std::memcmp(dst.GetImageData(), "\x00\x32\x64\x96", 4), 0);
}

// Checks one output pixel of the ARGB8888 bilinear routine against a scalar reference, over
// several x fractions and y weights.
TEST(Blitters, LaneStretchersEqualThePerChannelRule)
{
    using prcore::InnerInfo;
    const std::uint32_t upper[2] = {0x00FF00FF, 0xFF00FF00};
    const std::uint32_t lower[2] = {0x12345678, 0x9ABCDEF0};
    for (std::uint32_t fraction : {0u, 0x8000u, 0x4000u, 0xFFFFu})
        for (std::uint32_t yWeight : {0u, 0x8000u, 0xC000u})
        {
            std::uint32_t out = 0;
            // The fields after the count are the 16.16 x position, the step, the y weight, a float
            // field and the last column index, here 1 for a two-column row.
            const InnerInfo info{reinterpret_cast<std::uint8_t*>(&out),
                                 reinterpret_cast<const std::uint8_t*>(upper),
                                 reinterpret_cast<const std::uint8_t*>(lower), 1, fraction, 0, yWeight, 0.0f, 1};
            prcore::inner_stretch_argb8888_bilinear(&info);
            for (int c = 0; c < 4; ++c)
            {
                auto ch = [c](std::uint32_t v) { return (v >> (8 * c)) & 255; };
                // Only the top 8 bits of each 16-bit weight count; the reference blends across
                // first, then down, truncating with >> 8 after each step, and the routine must
                // match bit for bit.
                const std::uint32_t wx = fraction >> 8, wy = yWeight >> 8;
                const std::uint32_t top = (ch(upper[0]) * (256 - wx) + ch(upper[1]) * wx) >> 8;
                const std::uint32_t bottom = (ch(lower[0]) * (256 - wx) + ch(lower[1]) * wx) >> 8;
                EXPECT_EQ(ch(out), (top * (256 - wy) + bottom * wy) >> 8);
            }
        }
    // The 565 stretcher weighs the 6-bit green with 5-bit weights: fraction 0x0400 is weight 0.
    const std::uint16_t greens[2] = {0x07E0, 0x0000};
    std::uint16_t out565 = 0;
    const InnerInfo info565{reinterpret_cast<std::uint8_t*>(&out565), reinterpret_cast<const std::uint8_t*>(greens),
                            reinterpret_cast<const std::uint8_t*>(greens), 1, 0x0400, 0, 0, 0.0f, 1};
    prcore::gIntegerBilitearFilterTable[prcore::kTagRGB565](&info565);
    EXPECT_EQ(out565, 0x07E0);
}

TEST(Blitters, TwoColumnStepsEqualThePerChannelRuleToTheRowsEnd)
{
    // Steps of exactly two columns (halving, mip levels) go four pixels at a time; rows
    // whose length is not a multiple of eight, and starts past column 0, leave a tail
    // that must blend the same way, the last pixel's missing neighbour counting as 0.
    using prcore::InnerInfo;
    // A fixed linear congruential sequence gives the same random rows on every run, so a failure
    // can be reproduced.
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (std::uint64_t columns : {2u, 7u, 8u, 9u, 16u, 23u, 64u, 70u})
        for (std::uint32_t fraction : {0u, 0x8000u, 0x4100u, 0xFFFFu})
            for (std::uint32_t yWeight : {0u, 0x8000u, 0x3F00u})
                for (std::uint64_t startColumn : {0u, 1u})
                {
                    if (startColumn >= columns)
                        continue;
                    std::vector<std::uint32_t> upper(columns), lower(columns);
                    for (std::uint64_t c = 0; c < columns; ++c)
                    {
                        upper[c] = next();
                        lower[c] = next();
                    }
                    // Pixels stepping two columns from startColumn: 7 columns from 1 give (7 − 1 +
                    // 1) / 2 = 3 pixels at 1, 3 and 5, while from 0 they give 4, the last at
                    // column 6 with no right neighbour.
                    const std::uint64_t count = (columns - startColumn + 1) / 2;
                    // One extra slot holds a marker that must survive, which catches writes past
                    // count.
                    std::vector<std::uint32_t> out(count + 1, 0xDEADBEEF);
                    // The start column sits in the integer part of the 16.16 position, the step
                    // 0x20000 is 2.0, and the last field, columns − 1, marks where the right
                    // neighbour runs out.
                    const InnerInfo info{reinterpret_cast<std::uint8_t*>(out.data()),
                                         reinterpret_cast<const std::uint8_t*>(upper.data()),
                                         reinterpret_cast<const std::uint8_t*>(lower.data()),
                                         count,
                                         (startColumn << 16) | fraction,
                                         0x20000,
                                         yWeight,
                                         0.0f,
                                         columns - 1};
                    prcore::inner_stretch_argb8888_bilinear(&info);
                    const std::uint32_t wx = fraction >> 8, wy = yWeight >> 8;
                    for (std::uint64_t i = 0; i < count; ++i)
                    {
                        const std::uint64_t c = startColumn + 2 * i;
                        const bool hasNext = c + 1 < columns;
                        for (int k = 0; k < 4; ++k)
                        {
                            auto ch = [k](std::uint32_t v) { return (v >> (8 * k)) & 255; };
                            const std::uint32_t top =
                                (ch(upper[c]) * (256 - wx) + (hasNext ? ch(upper[c + 1]) : 0) * wx) >> 8;
                            const std::uint32_t bottom =
                                (ch(lower[c]) * (256 - wx) + (hasNext ? ch(lower[c + 1]) : 0) * wx) >> 8;
                            // ASSERT stops the test at the first wrong channel, so one fault does
                            // not flood the output across thousands of combinations.
                            ASSERT_EQ(ch(out[i]), (top * (256 - wy) + bottom * wy) >> 8)
                                << columns << " columns from " << startColumn << ", pixel " << i << ", fraction "
                                << fraction << ", weight " << yWeight;
                        }
                    }
                    EXPECT_EQ(out[count], 0xDEADBEEF) << "written past the row";
                }
}

TEST(Blitters, FloatConversionsRoundAsDocumented)
{
    // Red from RFloat goes to byte 1 of ARGB32, scaled by 255 and rounded to nearest: 0.998 gives
    // 254.49 → 254, 0.999 gives 254.75 → 255, 0.5 gives 127.5 → 128; 1.5 and −3 clamp, and NaN and
    // −0 give 0.
    const float values[] = {-0.0f, NAN, 0.998f, 0.999f, 0.5f, 1.5f, -3.0f};
    const std::uint8_t expected[] = {0, 0, 254, 255, 128, 255, 0};
    for (std::size_t i = 0; i < std::size(values); ++i)
    {
        std::uint8_t argb[4] = {};
        prcore::BlitImage(ImageReference(1, 1, 4, kTextureFormatRFloat, const_cast<float*>(&values[i])),
                          ImageReference(1, 1, 4, kTextureFormatARGB32, argb), 0);
        EXPECT_EQ(argb[1], expected[i]) << values[i];
        // Alpha and green, which RFloat lacks, become 255.
        EXPECT_EQ(argb[0], 255);
        EXPECT_EQ(argb[2], 255);
    }
    // 65504 is the largest finite half. 65520 and 2^−25 are exact ties, one between 65504 and
    // 65536 and the other between 0 and 2^−24, and both round away from zero, to infinity and to
    // the smallest subnormal.
    EXPECT_EQ(FloatToHalf(65504.0f), 0x7BFF);
    EXPECT_EQ(FloatToHalf(65520.0f), 0x7C00);
    EXPECT_EQ(FloatToHalf(std::ldexp(1.0f, -25)), 0x0001);
    // 0x0001 is the smallest subnormal half, 2^−24.
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    // RFloat to RGBAFloat fills the missing components with 1.
    const float r = 0.25f;
    float rgba[4] = {};
    prcore::BlitImage(ImageReference(1, 1, 4, kTextureFormatRFloat, const_cast<float*>(&r)),
                      ImageReference(1, 1, 16, kTextureFormatRGBAFloat, rgba), 0);
    EXPECT_TRUE(rgba[0] == 0.25f && rgba[1] == 1 && rgba[2] == 1 && rgba[3] == 1);
}

// Every 16-bit pattern goes half → float → half and must come back bit for bit, except NaNs, which
// need only stay NaN.
TEST(Blitters, HalfRoundTripsThroughFloatBitForBit)
{
    std::vector<std::uint16_t> halves(65536), back(65536);
    std::vector<float> floats(65536);
    for (int i = 0; i < 65536; ++i)
        halves[i] = static_cast<std::uint16_t>(i);
    // The 65536 halves form one row of 16384 RGBA pixels, 8 bytes per half pixel and 16 per float
    // pixel.
    const ImageReference h(16384, 1, 16384 * 8, kTextureFormatRGBAHalf, halves.data());
    const ImageReference f(16384, 1, 16384 * 16, kTextureFormatRGBAFloat, floats.data());
    const ImageReference b(16384, 1, 16384 * 8, kTextureFormatRGBAHalf, back.data());
    prcore::BlitImage(h, f, 0);
    prcore::BlitImage(f, b, 0);
    for (int i = 0; i < 65536; ++i)
    {
        // NaN means all exponent bits set and a nonzero mantissa; an all-ones exponent with a zero
        // mantissa is infinity and must round-trip exactly.
        const bool nan = (i & 0x7C00) == 0x7C00 && (i & 0x3FF) != 0;
        if (nan)
            EXPECT_TRUE((back[i] & 0x7C00) == 0x7C00 && (back[i] & 0x3FF) != 0) << i;
        else
            ASSERT_EQ(back[i], i);
    }
#if defined(__x86_64__)
    // Half to float is exact: the processor's own conversion agrees on every value.
    if (__builtin_cpu_supports("f16c"))
        for (int i = 0; i < 65536; ++i)
        {
            const float ours = floats[i];
            // The target attribute lets this lambda use the F16C instruction without enabling it
            // for the whole file; it runs only after the runtime check above.
            const float theirs = [](std::uint16_t v) __attribute__((target("f16c"))) { return _cvtsh_ss(v); }(
                static_cast<std::uint16_t>(i));
            std::uint32_t a, c;
            std::memcpy(&a, &ours, 4);
            std::memcpy(&c, &theirs, 4);
            // The processor quietens signalling NaNs; the payload and sign are kept by both.
            if (std::isnan(ours))
                a |= 0x00400000;
            ASSERT_EQ(a, c) << i;
        }
    else
        GTEST_SKIP() << "this processor has no F16C conversion to compare against";
#endif
}

TEST(Blitters, FlipsAndClears)
{
    // Flipping reverses the three 2-byte rows; a one-row image flips onto itself.
    Image image(2, 3, kTextureFormatAlpha8);
    std::memcpy(image.GetImageData(), "\x01\x02\x03\x04\x05\x06", 6);
    prcore::FlipImageY(image);
    EXPECT_EQ(std::memcmp(image.GetImageData(), "\x05\x06\x03\x04\x01\x02", 6), 0);
    prcore::FlipImageY(ImageReference(2, 1, 2, kTextureFormatAlpha8, image.GetImageData()));
    EXPECT_EQ(image.GetImageData()[0], 5);

    std::uint16_t rgb565 = 0x1234;
    // 255, 128, 0 packs into 565 as 255 >> 3 = 31, 128 >> 2 = 32 and 0, giving 0xFC00.
    prcore::ClearImage(ImageReference(1, 1, 2, kTextureFormatRGB16, &rgb565), ColorRGBA32(255, 128, 0, 255),
                       ImageReference::kClearAll);
    EXPECT_EQ(rgb565, 0xFC00);
    std::uint16_t argb16 = 0xA123;
    // kClearColor sets the three colour nibbles and keeps alpha 0xA; with no flags, nothing
    // changes.
    prcore::ClearImage(ImageReference(1, 1, 2, kTextureFormatARGB16, &argb16), ColorRGBA32(255, 255, 255, 0),
                       ImageReference::kClearColor);
    EXPECT_EQ(argb16, 0xAFFF);
    prcore::ClearImage(ImageReference(1, 1, 2, kTextureFormatARGB16, &argb16), ColorRGBA32(0, 0, 0, 0), 0);
    EXPECT_EQ(argb16, 0xAFFF);
    std::uint8_t argb[4] = {1, 2, 3, 4};
    // kClearAlpha writes only the alpha byte, which comes first in ARGB32, with 200 (0xC8).
    prcore::ClearImage(ImageReference(1, 1, 4, kTextureFormatARGB32, argb), ColorRGBA32(9, 9, 9, 200),
                       ImageReference::kClearAlpha);
    EXPECT_EQ(std::memcmp(argb, "\xc8\x02\x03\x04", 4), 0);
    // Float formats cannot be cleared and log instead.
    EXPECT_LOG(kLogTypeError, "Clearing float images not supported in player");
    float f = 0;
    prcore::ClearImage(ImageReference(1, 1, 4, kTextureFormatRFloat, &f), ColorRGBA32(), ImageReference::kClearAll);
}

TEST(Blitters, ConcurrentBlitsOnSeveralThreadsAgree)
{
    // The luminance table is constant data: conversions through it agree on every thread.
    std::vector<std::thread> threads;
    // int rather than bool: std::vector<bool> packs flags into shared words, so threads writing
    // their own entries would race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &ok] {
            // All-ones 565 is white, so every intensity byte must read 255 on every thread.
            std::vector<std::uint8_t> src(64 * 64 * 2, 0xFF), dst(64 * 64);
            for (int i = 0; i < 50; ++i)
                prcore::BlitImage(ImageReference(64, 64, 128, kTextureFormatRGB16, src.data()),
                                  ImageReference(64, 64, 64, kTextureFormatAlpha8, dst.data()), 0);
            ok[t] = dst[100] == 255;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}
