/*
 * Checks the DXT compressor against the stb block encoder, the block-level compressed copies, and
 * DXT5nm normal unpacking. The first test pads each partial edge block by a repetition rule and
 * requires FastCompressImage to produce exactly the bytes stb_compress_dxt_block gives for that
 * padded block. The copy test places sentinel bytes around its destinations to show where writes
 * stop.
 */
#include "runtime/graphics/ImageCompression.h"

#include <stb/stb_dxt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// Each block equals the encoder's output for the block padded by the repetition rule.
TEST(ImageCompression, BlocksEqualTheEncoderOnPaddedBlocks)
{
    std::mt19937 rng(7);
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{5, 5}, std::pair{7, 3}, std::pair{16, 10}})
        for (bool dxt5 : {false, true})
        {
            std::vector<std::uint8_t> src(std::size_t(width) * height * 4);
            for (std::uint8_t& b : src)
                b = static_cast<std::uint8_t>(rng());
            // DXT1 blocks take 8 bytes and DXT5 blocks 16; block counts round up, so 7 columns
            // need 2 blocks.
            const int bytes = dxt5 ? 16 : 8, bx = (width + 3) / 4, by = (height + 3) / 4;
            std::vector<std::uint8_t> ours(std::size_t(bx) * by * bytes, 0xCD);
            FastCompressImage(width, height, src.data(), ours.data(), dxt5, true);
            // Entry n lists which of the n real columns or rows fill the block's four slots: with
            // 3 real columns the slots copy 0, 1, 2, 1, while 3 real rows copy 0, 1, 2, 0. Entry 0
            // is never reached, since cols and rows are at least 1.
            const int columnFill[5][4] = {{0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
            const int rowFill[5][4] = {{0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 0}, {0, 1, 2, 3}};
            for (int y = 0; y < by; ++y)
                for (int x = 0; x < bx; ++x)
                {
                    const int cols = std::min(4, width - 4 * x), rows = std::min(4, height - 4 * y);
                    std::uint8_t block[64];
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i)
                            std::memcpy(block + (j * 4 + i) * 4,
                                        &src[((4 * y + rowFill[rows][j]) * width + 4 * x + columnFill[cols][i]) * 4],
                                        4);
                    std::uint8_t expected[16];
                    stb_compress_dxt_block(expected, block, dxt5, STB_DXT_NORMAL);
                    EXPECT_EQ(std::memcmp(expected, &ours[(y * bx + x) * bytes], bytes), 0)
                        << width << "x" << height << " block " << x << "," << y;
                }
        }
}

TEST(ImageCompression, CompressedCopiesClipAndClear)
{
    std::vector<std::uint8_t> src(16, 0xAA), dst(4 * 16, 0xEE);
    // One 16-byte DXT5 block lands in the first of four destination blocks; the final true clears
    // the other 48 bytes to 0.
    BlitCopyCompressedImage(kTextureFormatDXT5, src.data(), 4, 4, dst.data(), 8, 8, true);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(dst[i], i < 16 ? 0xAA : 0) << i;
    // A source larger than the destination is cut to it: nothing past dst is written.
    std::vector<std::uint8_t> big(9 * 16, 0x11), small(16 + 8, 0x77);
    // A 13×13 ASTC 6×6 image is 3×3 blocks of 16 bytes and the 6×6 destination is one block, so
    // only bytes 0 to 15 change.
    BlitCopyCompressedImage(kTextureFormatASTCRGB6x6, big.data(), 13, 13, small.data(), 6, 6, true);
    EXPECT_EQ(small[15], 0x11);
    EXPECT_EQ(small[16], 0x77);
    std::vector<std::uint8_t> dxt1(8, 0x42), dxt5(32 + 8, 0x99);
    // The DXT1 block becomes the colour half of a DXT5 block whose alpha half starts with 0xFF;
    // the second destination block, at byte 16, keeps 0x99.
    BlitCopyCompressedDXT1ToDXT5(dxt1.data(), 4, 4, dxt5.data(), 8, 4);
    EXPECT_EQ(dxt5[0], 0xFF);
    EXPECT_EQ(dxt5[8], 0x42);
    EXPECT_EQ(dxt5[16], 0x99);
}

TEST(ImageCompression, DXT5nmNormalsBecomePlain)
{
    // A centred input gives z near full scale and opaque alpha, while a full-scale input leaves z
    // at 0.
    std::uint8_t pixels[8] = {0, 128, 0, 128, 0, 255, 0, 255};
    ConvertDXT5nmNormalMapToPlain(pixels, 2);
    EXPECT_EQ(pixels[0], 128);
    EXPECT_EQ(pixels[1], 128);
    EXPECT_GE(pixels[2], 254);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[4], 255);
    EXPECT_EQ(pixels[6], 0);
}
