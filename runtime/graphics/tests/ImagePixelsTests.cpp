/*
 * Checks the per-pixel conversion helpers against hand-built pixel bytes. ReadPixel and WritePixel
 * translate between stored layouts and ColorRGBA32 or ColorRGBAf. GetImagePixel and
 * GetImagePixelBilinear add coordinate wrapping and filtering on top of single reads.
 * GetImagePixelBlock and SetImagePixelBlock move rectangles, and prcore::ClearImageFloat fills
 * float and half images. Each failure path is preceded by EXPECT_LOG naming the error the call
 * must emit, so that expectation has to be set before the call it covers. Compressed data is
 * produced by FastCompressImage from an uncompressed Image, so block decoding is checked against
 * known source colours rather than against stored bytes.
 */
#include "runtime/graphics/ImagePixels.h"

#include "runtime/graphics/Image.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/graphics/ImageCompression.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A layout's missing channels read as defaults: a red-only half fills green, blue and alpha with
// 1, Alpha8 fills the colour with 255, and I8 repeats its byte into r, g and b with opaque alpha.
TEST(ImagePixels, ReadersGiveEachLayoutsColour)
{
    // 0x3800 is the half-precision encoding of 0.5, which is expected in the red channel.
    const std::uint16_t half = 0x3800;
    EXPECT_EQ(ReadPixel<ColorRGBAf>(reinterpret_cast<const std::uint8_t*>(&half), kTextureFormatRHalf),
              ColorRGBAf(0.5f, 1, 1, 1));
    const std::uint8_t a = 77;
    EXPECT_EQ(ReadPixel<ColorRGBA32>(&a, kTextureFormatAlpha8), ColorRGBA32(255, 255, 255, 77));
    EXPECT_EQ(ReadPixel<ColorRGBA32>(&a, kTextureFormatI8), ColorRGBA32(77, 77, 77, 255));
    // The top bit is alpha and the next five bits are red at full scale 31, so the read gives
    // opaque pure red with green and blue at 0.
    const std::uint16_t argb1555 = 0x8000 | (31 << 10);
    EXPECT_EQ(ReadPixel<ColorRGBA32>(reinterpret_cast<const std::uint8_t*>(&argb1555), kTextureFormatARGB1555),
              ColorRGBA32(255, 0, 0, 255));
    const std::uint8_t abgr[4] = {1, 2, 3, 4};
    // ABGR32 stores the bytes in the reverse of RGBA order, so bytes 1, 2, 3, 4 come back as r=4,
    // g=3, b=2, a=1.
    EXPECT_EQ(ReadPixel<ColorRGBA32>(abgr, kTextureFormatABGR32), ColorRGBA32(4, 3, 2, 1));
    const std::uint32_t e9 = (15u << 27) | 256u; // 256 × 2^(15 − 24) = 0.5
    EXPECT_EQ(ReadPixel<ColorRGBAf>(reinterpret_cast<const std::uint8_t*>(&e9), kTextureFormatRGB9E5).r, 0.5f);
    // The expectation is registered before the unsupported Alpha16 read so that the logged error
    // is matched.
    EXPECT_LOG(kLogTypeError, kUnsupportedGetPixelOpFormatMessage);
    ColorRGBA32 untouched(1, 2, 3, 4);
    // A failed ReadPixelImpl returns false and leaves the output colour as it was.
    EXPECT_FALSE(ReadPixelImpl(abgr, kTextureFormatAlpha16, untouched));
    EXPECT_EQ(untouched, ColorRGBA32(1, 2, 3, 4));
}

// Byte inputs are truncated to the target bit depth while float inputs are rounded; ARGB1555's
// single alpha bit is set from byte 128 upward, and from 0.5 as a float.
TEST(ImagePixels, WritersRoundAndTruncateAsDocumented)
{
    std::uint16_t w = 0;
    auto* p = reinterpret_cast<std::uint8_t*>(&w);
    // Alpha 128 sets the 0x8000 bit and 127 clears it, so the threshold lies between them.
    ASSERT_TRUE(WritePixel(p, ColorRGBA32(255, 0, 0, 128), kTextureFormatARGB1555));
    EXPECT_EQ(w & 0x8000, 0x8000);
    ASSERT_TRUE(WritePixel(p, ColorRGBA32(255, 0, 0, 127), kTextureFormatARGB1555));
    EXPECT_EQ(w & 0x8000, 0);
    ASSERT_TRUE(WritePixel(p, ColorRGBAf(1, 0, 0, 0.5f), kTextureFormatARGB1555));
    EXPECT_EQ(w & 0x8000, 0x8000);
    // RGB16 keeps red in the top five bits, and 255 becomes 31.
    ASSERT_TRUE(WritePixel(p, ColorRGBA32(255, 0, 0, 0), kTextureFormatRGB16));
    EXPECT_EQ(w >> 11, 31);
    ASSERT_TRUE(WritePixel(p, ColorRGBA32(12, 0, 0, 0), kTextureFormatRGB16)); // bytes truncate: 12 >> 3
    EXPECT_EQ(w >> 11, 1);
    // 12/255 scaled to 31 is about 1.46, which rounds to 1 and so agrees with the byte path here.
    ASSERT_TRUE(WritePixel(p, ColorRGBAf(12 / 255.0f, 0, 0, 0), kTextureFormatRGB16)); // floats round
    EXPECT_EQ(w >> 11, 1);
    // 0.05 × 31 = 1.55 rounds to 2, where truncation would give 1.
    ASSERT_TRUE(WritePixel(p, ColorRGBAf(0.05f, 0, 0, 0), kTextureFormatRGB16));
    EXPECT_EQ(w >> 11, 2);
    std::uint8_t i8 = 0;
    // Writing white with alpha 0 into I8 stores 255, so the intensity comes from the colour and
    // not from alpha.
    ASSERT_TRUE(WritePixel(&i8, ColorRGBA32(255, 255, 255, 0), kTextureFormatI8));
    EXPECT_EQ(i8, 255);
    float argb[4] = {};
    // ARGBFloat puts alpha first: the input (2, 3, 4, -1) is stored as -1, 2, 3, 4, and
    // out-of-range values pass through unclamped.
    ASSERT_TRUE(WritePixel(reinterpret_cast<std::uint8_t*>(argb), ColorRGBAf(2, 3, 4, -1), kTextureFormatARGBFloat));
    EXPECT_TRUE(argb[0] == -1 && argb[1] == 2 && argb[3] == 4);
    std::uint32_t e9 = 0;
    // 0.5, 0.25 and 1 are exact powers of two, so the shared-exponent round trip must reproduce
    // them exactly.
    ASSERT_TRUE(WritePixel(reinterpret_cast<std::uint8_t*>(&e9), ColorRGBAf(0.5f, 0.25f, 1, 1), kTextureFormatRGB9E5));
    const ColorRGBAf back = ReadPixel<ColorRGBAf>(reinterpret_cast<std::uint8_t*>(&e9), kTextureFormatRGB9E5);
    EXPECT_TRUE(back.r == 0.5f && back.g == 0.25f && back.b == 1.0f);
    // A 32-bit colour written to a float layout is refused with the set-pixel error, while the
    // float overload above accepts the same format.
    EXPECT_LOG(kLogTypeError, kUnsupportedSetPixelOpFormatMessage);
    EXPECT_FALSE(WritePixel(reinterpret_cast<std::uint8_t*>(argb), ColorRGBA32(), kTextureFormatARGBFloat));
}

TEST(ImagePixels, WrapModesAndBilinearSampling)
{
    const std::uint8_t row[4] = {0, 100, 200, 250};
    // With repeat, x = -1 wraps to the last column, which holds 250.
    EXPECT_EQ(GetImagePixel<ColorRGBA32>(row, 4, 1, kTextureFormatAlpha8, kTexWrapRepeat, kTexWrapRepeat, -1, 0).a, 250);
    // With clamp, x = 9 clamps to column 3, again 250.
    EXPECT_EQ(GetImagePixel<ColorRGBA32>(row, 4, 1, kTextureFormatAlpha8, kTexWrapClamp, kTexWrapClamp, 9, 0).a, 250);
    // -9 wraps into [0, 4) as 3, the positive remainder rather than the negative one that C++'s %
    // would give.
    EXPECT_EQ(WrapPixelCoordinate(-9, 4, kTexWrapRepeat), 3);
    // A size of 0 yields coordinate 0 rather than a division by zero.
    EXPECT_EQ(WrapPixelCoordinate(5, 0, kTexWrapRepeat), 0);
    // u × width = 0.5 falls halfway between columns 0 and 1, so alpha is (0 + 100) / 2 = 50 out of
    // 255; pixel i is sampled at u = i / width here.
    const ColorRGBAf mid = GetImagePixelBilinear(row, 4, 1, kTextureFormatAlpha8, kTexWrapClamp, kTexWrapClamp,
                                                 0.5f / 4, 0);
    EXPECT_NEAR(mid.a, 50 / 255.0f, 1e-6f);
    // With repeat, u = 1 wraps back to column 0, which holds alpha 0.
    EXPECT_NEAR(GetImagePixelBilinear(row, 4, 1, kTextureFormatAlpha8, kTexWrapRepeat, kTexWrapRepeat, 1, 0).a, 0,
                1e-6f);
    // With clamp, u = 1 stays on the last column, which holds 250.
    EXPECT_NEAR(GetImagePixelBilinear(row, 4, 1, kTextureFormatAlpha8, kTexWrapClamp, kTexWrapClamp, 1, 0).a,
                250 / 255.0f, 1e-6f);
}

// Only the 4×4 blocks that a rectangle overlaps are decoded, and each read must still match the
// flat colour of its source quadrant.
TEST(ImagePixels, BlocksDecodeOnlyWhereTouched)
{
    // An 8 × 8 DXT5 image of four blocks, each a flat colour of its own.
    Image rgba(8, 8, kTextureFormatRGBA32);
    // Red is full in the left four columns and green in the top four rows, so each DXT block holds
    // one flat colour and the test can expect exact values after compression.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            std::uint8_t* p = rgba.GetRowPtr(y) + x * 4;
            p[0] = x < 4 ? 255 : 0;
            p[1] = y < 4 ? 255 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    // 64 bytes hold four 16-byte DXT5 blocks, one for each quadrant.
    std::vector<std::uint8_t> dxt5(64);
    FastCompressImage(8, 8, rgba.GetImageData(), dxt5.data(), true, false);
    ColorRGBA32 block[9];
    // The 3×3 rectangle at (2, 2) straddles all four blocks, so every quadrant's colour must
    // appear in the output.
    ASSERT_TRUE(GetImagePixelBlock(dxt5.data(), 8, 8, kTextureFormatDXT5, 2, 2, 3, 3, block));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
        {
            const ColorRGBA32 c = block[j * 3 + i];
            // For example, i = 2 is column 4, the first column of the right half, so red is 0
            // there.
            EXPECT_EQ(c.r, 2 + i < 4 ? 255 : 0);
            EXPECT_EQ(c.g, 2 + j < 4 ? 255 : 0);
        }
    // Pixel (7, 7) lies in the bottom-right block, which has no red and no green.
    EXPECT_EQ(GetImagePixel<ColorRGBA32>(dxt5.data(), 8, 8, kTextureFormatDXT5, kTexWrapClamp, kTexWrapClamp, 7, 7),
              ColorRGBA32(0, 0, 0, 255));
    EXPECT_LOG(kLogTypeError, "Texture rectangle is out of bounds (-2 < 0)");
    // x = -1 and y = -2 are both out of range, and the logged message names only -2.
    EXPECT_FALSE(GetImagePixelBlock(dxt5.data(), 8, 8, kTextureFormatDXT5, -1, -2, 2, 2, block));
    // Bounds are checked in 64 bits: x + width past 2^31 is refused, not wrapped.
    EXPECT_LOG(kLogTypeError, "Texture rectangle is out of bounds (2147483000 + 2000 > 8)");
    // 2147483000 + 2000 = 2147485000 exceeds INT_MAX, so a 32-bit sum would wrap negative and slip
    // past the check.
    EXPECT_FALSE(GetImagePixelBlock(dxt5.data(), 8, 8, kTextureFormatDXT5, 2147483000, 0, 2000, 1, block));
    EXPECT_LOG(kLogTypeError, "Cannot access pixel data of compressed texture formats which cannot be partially");
    // Crunched data cannot be decoded a block at a time, so block access is refused outright.
    EXPECT_FALSE(GetImagePixelBlock(dxt5.data(), 8, 8, kTextureFormatCrunchedDXT5, 0, 0, 1, 1, block));
    EXPECT_LOG(kLogTypeError, kUnsupportedGetPixelOpFormatMessage);
    // A single-pixel read of the same format logs the unsupported-format error and returns opaque
    // white instead of failing.
    EXPECT_EQ(GetImagePixel<ColorRGBA32>(dxt5.data(), 8, 8, kTextureFormatCrunchedDXT5, kTexWrapClamp, kTexWrapClamp,
                                         0, 0),
              ColorRGBA32(255, 255, 255, 255));
}

// SetImagePixelBlock validates the format, size, array length and bounds before touching memory,
// so every refused call leaves the buffer byte-for-byte as it was.
TEST(ImagePixels, SetImagePixelBlockChecksEverythingBeforeWriting)
{
    // The fill value 9 makes untouched bytes distinguishable from written ones.
    std::vector<std::uint8_t> data(4 * 4 * 4, 9);
    const ColorRGBAf colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // Writes a 2×2 block at (2, 2) of a 4×4 RGBA32 image, so the first colour lands at byte offset
    // (2 × 4 + 2) × 4 = 40 with red 255.
    ASSERT_TRUE(SetImagePixelBlock(data.data(), 4, 4, kTextureFormatRGBA32, 2, 2, 2, 2, 4, colors));
    EXPECT_EQ(data[(2 * 4 + 2) * 4], 255);
    // The fourth colour, white, lands at (3, 3); offset +2 is its blue byte.
    EXPECT_EQ(data[(3 * 4 + 3) * 4 + 2], 255);
    // This snapshot is compared at the end to show that none of the failing calls wrote anything.
    const std::vector<std::uint8_t> before = data;
    struct Bad
    {
        TextureFormat format;
        int x, y, w, h;
        std::int64_t count;
        const char* message;
    } cases[] = {
        {kTextureFormatDXT1, 0, 0, 1, 1, 1, kUnsupportedSetPixelOpFormatMessage},
        {kTextureFormatRGBA32, 0, 0, 0, 1, 1, "Width and height must be positive"},
        {kTextureFormatRGBA32, 0, 0, 2, 2, 3, "Array size must be at least width*height"},
        {kTextureFormatRGBA32, 3, 0, 2, 1, 4, "Texture rectangle is out of bounds"},
        {kTextureFormatRGBA32, 2147483647, 0, 2, 1, 4, "Texture rectangle is out of bounds"},
        {kTextureFormatBGRA32, 0, 0, 1, 1, 4, kUnsupportedSetPixelOpFormatMessage},
    };
    // Each case must fail with its own logged message; BGRA32 is refused for writing just as DXT1
    // is.
    for (const Bad& c : cases)
    {
        EXPECT_LOG(kLogTypeError, c.message);
        EXPECT_FALSE(SetImagePixelBlock(data.data(), 4, 4, c.format, c.x, c.y, c.w, c.h, c.count, colors));
    }
    // The width × height product of huge blocks is taken in 64 bits.
    EXPECT_LOG(kLogTypeError, "Array size must be at least width*height");
    // 65536 × 65536 = 2^32 would be 0 in 32 bits and pass the count check of 4; in 64 bits it
    // exceeds 4 and is refused.
    EXPECT_FALSE(SetImagePixelBlock(data.data(), 4, 4, kTextureFormatRGBA32, 0, 0, 65536, 65536, 4, colors));
    EXPECT_EQ(data, before);
}

// The flags select which components are overwritten: kClearAlpha touches only alpha and
// kClearColor only r, g and b, and components the format lacks are skipped.
TEST(ImagePixels, ClearImageFloatCopiesTheSelectedComponents)
{
    float argb[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // A 2×1 ARGBFloat image with 32 row bytes: alpha at indices 0 and 4 becomes 128/255, and the
    // colour floats stay as they were.
    prcore::ClearImageFloat(ImageReference(2, 1, 32, kTextureFormatARGBFloat, argb), ColorRGBA32(255, 0, 0, 128),
                            ImageReference::kClearAlpha);
    EXPECT_EQ(argb[0], 128 / 255.0f);
    EXPECT_EQ(argb[4], 128 / 255.0f);
    EXPECT_EQ(argb[1], 1);
    std::uint16_t halves[4] = {1, 2, 3, 4};
    // For RGBAHalf with kClearColor, white writes 0x3C00 (half 1.0) into r, g and b, and alpha
    // keeps its 4.
    prcore::ClearImageFloat(ImageReference(1, 1, 8, kTextureFormatRGBAHalf, halves), ColorRGBA32(255, 255, 255, 0),
                            ImageReference::kClearColor);
    EXPECT_TRUE(halves[0] == 0x3C00 && halves[2] == 0x3C00 && halves[3] == 4);
    float rows[8] = {9, 9, 9, 9, 9, 9, 9, 9}; // 3 × 2 RFloat... of rowBytes 16
    // 16 row bytes for a 3-wide float row leave one float of padding per row, and that padding
    // must still read 9.
    float grid[2][4] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    prcore::ClearImageFloat(ImageReference(3, 2, 16, kTextureFormatRFloat, grid), ColorRGBA32(0, 0, 0, 0),
                            ImageReference::kClearColor);
    EXPECT_TRUE(grid[0][2] == 0 && grid[0][3] == 9 && grid[1][2] == 0 && grid[1][3] == 9);
    // RGHalf has no alpha channel, so kClearAlpha writes nothing.
    prcore::ClearImageFloat(ImageReference(2, 1, 8, kTextureFormatRGHalf, rows), ColorRGBA32(), ImageReference::kClearAlpha);
    EXPECT_EQ(rows[0], 9);
}
