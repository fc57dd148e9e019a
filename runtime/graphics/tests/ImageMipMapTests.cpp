/*
 * Covers the mip-map helpers: byte sizes of single levels and whole chains per format, level
 * offsets and counts, building levels in place after level 0 for 2D, volume and float images, and
 * replicating an image's edge into its unused border. The expected sizes and averages are worked
 * by hand beside the assertions.
 */
#include "runtime/graphics/ImageMipMap.h"

#include "runtime/graphics/Image.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ImageMipMap, LevelSizesPerFormat)
{
    // Compressed sizes round up to whole blocks: DXT5 at 5×5 is 2×2 blocks of 16 bytes, 64 in all,
    // and ASTC 12×12 at 13×7 is 2×1 blocks, 32 bytes.
    EXPECT_EQ(CalculateImageSize(1, 1, kTextureFormatDXT1), 8u);
    EXPECT_EQ(CalculateImageSize(5, 5, kTextureFormatDXT5), 64u);
    // A 1×1 PVRTC level still takes 32 bytes.
    EXPECT_EQ(CalculateImageSize(1, 1, kTextureFormatPVRTC2RGB), 32u);
    EXPECT_EQ(CalculateImageSize(1, 1, kTextureFormatPVRTC4RGBA), 32u);
    EXPECT_EQ(CalculateImageSize(2, 2, kTextureFormatETC2RGBA), 16u);
    EXPECT_EQ(CalculateImageSize(6, 6, kTextureFormatETCRGB), 18u);
    EXPECT_EQ(CalculateImageSize(13, 7, kTextureFormatASTCRGB12x12), 32u);
    EXPECT_EQ(CalculateImageSize(3, 5, kTextureFormatRGB24), 45u);
    // Crunched formats and negative sizes report 0.
    EXPECT_EQ(CalculateImageSize(4, 4, kTextureFormatCrunchedDXT1), 0u);
    EXPECT_EQ(CalculateImageSize(-4, 4, kTextureFormatRGBA32), 0u);
    // 65536 × 65536 pixels of 16 bytes each is 2^36 bytes, more than 32 bits can hold.
    EXPECT_EQ(CalculateImageSize(65536, 65536, kTextureFormatRGBAFloat), std::uint64_t(1) << 36);
    // Levels 4×1, 2×1 and 1×1 take 16 + 8 + 4 = 28 bytes.
    EXPECT_EQ(CalculateImageMipMapSize(4, 1, kTextureFormatRGBA32), 28u);
    EXPECT_EQ(CalculateMipMapOffset(8, 8, kTextureFormatRGBA32, 0), 0u);
    EXPECT_EQ(CalculateMipMapOffset(0, 8, kTextureFormatRGBA32, 3), 0u);
    // Level 2 of an 8×8 image follows level 0 (256 bytes) and level 1 (64 bytes).
    EXPECT_EQ(CalculateMipMapOffset(8, 8, kTextureFormatRGBA32, 2), 256u + 64u);
    EXPECT_EQ(CalculateMipMapCount3D(256, 128, 1), 9);
    // The count is the highest set bit of the largest side plus one: 300 has bit 8 highest, so 9
    // levels.
    EXPECT_EQ(CalculateMipMapCount3D(300, 1, 1), 9);
    EXPECT_EQ(CalculateMipMapCount3D(1, 1, 1), 1);
    EXPECT_EQ(CalculateMipMapCount3D(0, 0, 0), 0);
    // All bits set counts as bit 31.
    EXPECT_EQ(HighestBit(-1), 31);
}

TEST(ImageMipMap, ChainsOf2DAndVolumeImages)
{
    // The levels of 4×1 Alpha8 sit at offsets 0, 4 and 6.
    std::vector<std::uint8_t> chain(CalculateImageMipMapSize(4, 1, kTextureFormatAlpha8) + 16, 0);
    std::memcpy(chain.data(), "\x00\x64\xc8\xff", 4);
    CreateMipMap(chain.data(), 4, 1, 1, kTextureFormatAlpha8);
    EXPECT_EQ(chain[4], 50);  // (0 + 100) / 2
    EXPECT_EQ(chain[5], 227); // (200 + 255) / 2
    // (50 + 227) / 2 = 138.5, truncated to 138.
    EXPECT_EQ(chain[6], 138);
    // 4 × 4 × 3: level 1 is 2 × 2 × 1 from the average of slices 0 and 1; slice 2 takes no part.
    std::vector<std::uint8_t> volume(4 * 4 * 3 + 4 + 1 + 16, 0);
    std::memset(volume.data(), 100, 16);
    std::memset(volume.data() + 16, 201, 16);
    std::memset(volume.data() + 32, 7, 16);
    CreateMipMap(volume.data(), 4, 4, 3, kTextureFormatAlpha8);
    for (int i = 48; i < 52; ++i)
        EXPECT_EQ(volume[i], 150) << i;
    // Level 2 averages the four 150s of level 1.
    EXPECT_EQ(volume[52], 150);
    // Float volumes average in float.
    std::vector<float> fv(2 * 2 * 2 + 1 + 4, 0.0f);
    fv[0] = fv[1] = fv[2] = fv[3] = 1.0f;
    CreateMipMap(reinterpret_cast<std::uint8_t*>(fv.data()), 2, 2, 2, kTextureFormatRFloat);
    // Slice 0 holds 1 and slice 1 holds 0, so the 1×1×1 level at index 8 is 0.5.
    EXPECT_FLOAT_EQ(fv[8], 0.5f);
    // Depth 0 is taken as 1: level 1 lands behind level 0, not on it.
    std::vector<std::uint8_t> flat(4 + 1 + 16, 0);
    std::memcpy(flat.data(), "\x10\x20\x30\x40", 4);
    CreateMipMap(flat.data(), 2, 2, 0, kTextureFormatAlpha8);
    EXPECT_EQ(flat[0], 0x10);
    // (0x10 + 0x20 + 0x30 + 0x40) / 4 = 0x28.
    EXPECT_EQ(flat[4], 0x28);
    EXPECT_LOG(kLogTypeWarning, "Invalid width (0) or height (4) used for creating mipmaps.");
    CreateMipMap(flat.data(), 0, 4, 1, kTextureFormatAlpha8);
}

TEST(ImageMipMap, PadImageBorderReplicatesTheEdge)
{
    Image image(4, 3, kTextureFormatRGB24);
    std::memset(image.GetImageData(), 0, 36);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.GetRowPtr(y)[x * 3] = static_cast<std::uint8_t>(10 * y + x + 1);
    // The filled 2×2 corner is extended outward: each pixel copies column min(x, 1) and row min(y,
    // 1).
    PadImageBorder(image, 2, 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.GetRowPtr(y)[x * 3], 10 * std::min(y, 1) + std::min(x, 1) + 1) << x << "," << y;
    Image copy(4, 3, kTextureFormatRGB24);
    std::memcpy(copy.GetImageData(), image.GetImageData(), 36);
    // Padding with the full size leaves the image unchanged.
    PadImageBorder(image, 4, 3);
    EXPECT_TRUE(image == copy);
}
