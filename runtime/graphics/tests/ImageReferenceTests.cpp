/*
 * Checks ImageReference, a description of pixels by width, height, row bytes and format, and
 * Image, which allocates its own buffer. An invalid description keeps its numbers but drops the
 * pixel pointer, so callers test GetImageData for null rather than checking the format themselves.
 * Further tests cover clipping, byte-wise equality that includes row padding, buffer size and
 * alignment, refusal of oversized images, buffer reuse in SetImage, reformatting, and offset blits
 * that clip against both images.
 */
#include "runtime/graphics/Image.h"

#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

// Formats without per-pixel access (DXT1, Alpha16, I8 and 0) and non-positive sizes give a null
// data pointer, while width and row bytes are kept as given.
TEST(ImageReference, OnlyValidDescriptionsCarryPixels)
{
    std::uint8_t pixels[256] = {};
    for (TextureFormat f : {kTextureFormatDXT1, kTextureFormatAlpha16, kTextureFormatI8, TextureFormat(0)})
    {
        const ImageReference view(4, 4, 16, f, pixels);
        EXPECT_EQ(view.GetImageData(), nullptr) << f;
        EXPECT_EQ(view.GetWidth(), 4);
        EXPECT_EQ(view.GetRowBytes(), 16);
    }
    EXPECT_EQ(ImageReference(0, 4, 16, kTextureFormatRGBA32, pixels).GetImageData(), nullptr);
    EXPECT_EQ(ImageReference(4, -1, 16, kTextureFormatRGBA32, pixels).GetImageData(), nullptr);
    // Each of these format values is accepted with the same 4×4 description and 64 row bytes.
    for (int f : {1, 8, 13, 23, 62, 63, 1000, 1002})
        EXPECT_TRUE(ImageReference(4, 4, 64, TextureFormat(f), pixels).IsValidImage()) << f;
    // Without explicit row bytes the rows are packed: 3 pixels × 3 bytes = 9.
    EXPECT_EQ(ImageReference(3, 2, kTextureFormatRGB24).GetRowBytes(), 9);
    // The same size with a different format still counts as needing a reformat.
    EXPECT_TRUE(ImageReference(3, 2, kTextureFormatRGB24).NeedsReformat(3, 2, kTextureFormatBGR24));
}

TEST(ImageReference, ClipClampsTheCornerWithoutShorteningTheRectangle)
{
    std::uint8_t pixels[20 * 8 * 4] = {};
    const ImageReference view(20, 8, 80, kTextureFormatRGBA32, pixels);
    // Clip at (-5, 2, 10, 100): the corner clamps to (0, 2) but the width stays 10, and the height
    // is cut to 8 − 2 = 6, with the data starting two rows of 80 bytes in.
    const ImageReference clip = view.ClipImage(-5, 2, 10, 100);
    EXPECT_EQ(clip.GetWidth(), 10);
    EXPECT_EQ(clip.GetHeight(), 6);
    EXPECT_EQ(clip.GetImageData(), pixels + 2 * 80);
    // A rectangle that starts past the right edge gives an empty view with no data.
    const ImageReference outside = view.ClipImage(25, 0, 4, 4);
    EXPECT_EQ(outside.GetWidth(), 0);
    EXPECT_EQ(outside.GetImageData(), nullptr);
    // A description without a pixel pointer clips to width 0 and row bytes 0.
    const ImageReference none = ImageReference(4, 4, kTextureFormatRGBA32).ClipImage(0, 0, 2, 2);
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetRowBytes(), 0);
}

TEST(ImageReference, EqualityComparesNumbersThenEveryRowByte)
{
    std::uint8_t a[32] = {}, b[32] = {};
    // Two null-data views with equal numbers compare equal, while a null view and a non-null view
    // differ.
    EXPECT_TRUE(ImageReference(2, 2, 16, kTextureFormatRGBA32, nullptr) ==
                ImageReference(2, 2, 16, kTextureFormatRGBA32, nullptr));
    EXPECT_FALSE(ImageReference(2, 2, 16, kTextureFormatRGBA32, a) ==
                 ImageReference(2, 2, 16, kTextureFormatRGBA32, nullptr));
    // All 32 bytes are compared, which here is two rows of 16.
    EXPECT_TRUE(ImageReference(2, 2, 16, kTextureFormatRGBA32, a) == ImageReference(2, 2, 16, kTextureFormatRGBA32, b));
    b[12] = 1; // padding between the rows takes part
    EXPECT_FALSE(ImageReference(2, 2, 16, kTextureFormatRGBA32, a) ==
                 ImageReference(2, 2, 16, kTextureFormatRGBA32, b));
    // Identical bytes in different formats compare unequal.
    EXPECT_FALSE(ImageReference(2, 2, 16, kTextureFormatRGBA32, a) ==
                 ImageReference(2, 2, 16, kTextureFormatBGRA32, a));
}

TEST(Image, BuffersArePackedAlignedAndZeroTailed)
{
    Image image(3, 3, kTextureFormatRGB24);
    ASSERT_NE(image.GetImageData(), nullptr);
    EXPECT_EQ(image.GetRowBytes(), 9);
    // The buffer is 16-byte aligned, and the 16 bytes past the 27 pixel bytes are zero.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.GetImageData()) % 16, 0u);
    for (int i = 27; i < 27 + 16; ++i)
        EXPECT_EQ(image.GetImageData()[i], 0) << i;
    // Compressed formats get no buffer at all.
    EXPECT_EQ(Image(4, 4, kTextureFormatDXT5).GetImageData(), nullptr);
}

TEST(Image, TooLargeDescriptionsAreRefused)
{
    EXPECT_LOG(kLogTypeError, "Image of 65536x65536 is too large; left without pixels");
    // 65536 × 65536 × 4 bytes is 16 GiB; the image keeps its size but has no pixels.
    Image huge(65536, 65536, kTextureFormatRGBA32);
    EXPECT_EQ(huge.GetImageData(), nullptr);
    EXPECT_EQ(huge.GetWidth(), 65536);
    // Just below the limit in 64 bits, but its 32-bit size would wrap: refused as well.
    EXPECT_LOG(kLogTypeError, "is too large");
    // 2^27 × 4 × 5 = 2,684,354,560 bytes, which is above 2^31.
    Image wide(1 << 27, 5, kTextureFormatRGBA32);
    EXPECT_EQ(wide.GetImageData(), nullptr);
}

TEST(Image, SetImageKeepsOnlyARealBufferThatFits)
{
    Image image(8, 8, kTextureFormatRGBA32);
    std::uint8_t* buffer = image.GetImageData();
    buffer[0] = 0xAB;
    // Shrinking to 4×4 keeps the existing 8×8 buffer along with its first byte.
    image.SetImage(4, 4, kTextureFormatRGBA32, false);
    EXPECT_EQ(image.GetImageData(), buffer);
    EXPECT_EQ(image.GetImageData()[0], 0xAB);
    image.SetImage(4, 4, kTextureFormatBGRA32, true); // same size: kept
    EXPECT_EQ(image.GetImageData(), buffer);
    image.SetImage(4, 2, kTextureFormatBGRA32, true); // any change of size reallocates
    EXPECT_EQ(image.GetRowBytes(), 16);
    ASSERT_NE(image.GetImageData(), nullptr);

    // An image without pixels re-described smaller still gets a buffer.
    Image empty(100, 100, kTextureFormatAlpha16);
    ASSERT_EQ(empty.GetImageData(), nullptr);
    empty.SetImage(10, 10, kTextureFormatAlpha8, false);
    EXPECT_NE(empty.GetImageData(), nullptr);
    // A description without pixels drops the buffer.
    empty.SetImage(4, 4, kTextureFormatDXT1, false);
    EXPECT_EQ(empty.GetImageData(), nullptr);
}

TEST(Image, CopiesAndReformatsFromViews)
{
    const std::uint8_t argb[8] = {255, 10, 20, 30, 128, 40, 50, 60};
    // The constructor copies the ARGB32 view's bytes verbatim.
    Image copy(2, 1, 8, kTextureFormatARGB32, argb);
    EXPECT_EQ(std::memcmp(copy.GetImageData(), argb, 8), 0);
    // Reformatting to RGBA32 moves alpha from the first byte to the last, so 255, 10, 20, 30
    // becomes 10, 20, 30, 255.
    copy.ReformatImage(2, 1, kTextureFormatRGBA32, ImageReference::kBlitCopy);
    const std::uint8_t rgba[8] = {10, 20, 30, 255, 40, 50, 60, 128};
    EXPECT_EQ(std::memcmp(copy.GetImageData(), rgba, 8), 0);
    Image other;
    other.SetImage(copy, false);
    EXPECT_TRUE(other == copy);
    // Setting an image from itself leaves it unchanged.
    other.SetImage(other, false);
    EXPECT_TRUE(other == copy);
}

TEST(ImageReference, OffsetBlitsClipToBothViews)
{
    Image src(4, 4, kTextureFormatAlpha8), dst(8, 8, kTextureFormatAlpha8);
    for (int i = 0; i < 16; ++i)
        src.GetImageData()[i] = static_cast<std::uint8_t>(i + 1);
    std::memset(dst.GetImageData(), 0, 64);
    // Blitting at (-2, -1) puts source pixel (2, 1), value 1 + 4 + 2 = 7, at destination (0, 0);
    // only a 2×3 part of the source overlaps.
    dst.BlitImage(-2, -1, src);
    EXPECT_EQ(dst.GetImageData()[0], 7); // source (2, 1)
    EXPECT_EQ(dst.GetImageData()[1], 8);
    EXPECT_EQ(dst.GetImageData()[2], 0);
    // Destination (1, 2) is source (3, 3), which holds 16.
    EXPECT_EQ(dst.GetImageData()[2 * 8 + 1], 16);
    // Destination row 3 lies below the source's last row, so it stays 0.
    EXPECT_EQ(dst.GetImageData()[3 * 8], 0);
    dst.BlitImageFlipY(6, 6, src); // rows 3, 2 of the source at rows 6, 7
    // Destination (6, 6) is source (0, 3), which holds 13, and (7, 7) is source (1, 2), which
    // holds 10.
    EXPECT_EQ(dst.GetImageData()[6 * 8 + 6], 13);
    EXPECT_EQ(dst.GetImageData()[7 * 8 + 7], 10);
}
