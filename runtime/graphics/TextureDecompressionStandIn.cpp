/*
 * Decodes 4 × 4 blocks of DXT1, DXT3, DXT5, BC4 and BC5 data into RGBA32 pixels, and packs three
 * floats into a shared-exponent word. DecodeColorBlock expands an RGB565 colour block and
 * DecodeAlphaBlock expands an eight-level single-channel block. DecompressNativeTextureFormat
 * walks the source blocks row by row and combines the two helpers as each format needs. It then
 * copies each 16-pixel result into the destination, clipping at its edges.
 */
#include "runtime/graphics/TextureDecompressionStandIn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The block holds two little-endian RGB565 end colours, then 32 bits of 2-bit indices in row
// order, with the lowest bits for the top-left pixel.
void DecodeColorBlock(const std::uint8_t* block, bool allowThreeColor, std::uint8_t out[16][4])
{
    const std::uint32_t c0 = block[0] | (block[1] << 8);
    const std::uint32_t c1 = block[2] | (block[3] << 8);
    std::uint8_t palette[4][4];
    auto expand = [](std::uint32_t c, std::uint8_t* p) {
        const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        // Bit replication widens 5 and 6 bits to 8, so 31 gives 255 and 0 stays 0.
        p[0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
        p[1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
        p[2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
        p[3] = 255;
    };
    expand(c0, palette[0]);
    expand(c1, palette[1]);
    // Four-colour mode adds two blends at thirds (truncated); DXT3 and DXT5 pass false so they get
    // this mode even when c0 <= c1.
    if (c0 > c1 || !allowThreeColor)
    {
        for (int k = 0; k < 3; ++k)
        {
            palette[2][k] = static_cast<std::uint8_t>((2 * palette[0][k] + palette[1][k]) / 3);
            palette[3][k] = static_cast<std::uint8_t>((palette[0][k] + 2 * palette[1][k]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    }
    else
    {
        // Three-colour mode adds the midpoint, and index 3 becomes transparent black.
        for (int k = 0; k < 3; ++k)
            palette[2][k] = static_cast<std::uint8_t>((palette[0][k] + palette[1][k]) / 2);
        palette[2][3] = 255;
        std::memset(palette[3], 0, 4);
    }
    const std::uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (std::uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i)
        std::memcpy(out[i], palette[(indices >> (2 * i)) & 3], 4);
}

void DecodeAlphaBlock(const std::uint8_t* block, std::uint8_t out[16])
{
    const std::uint32_t a0 = block[0], a1 = block[1];
    std::uint8_t palette[8];
    palette[0] = static_cast<std::uint8_t>(a0);
    palette[1] = static_cast<std::uint8_t>(a1);
    // With a0 > a1 there are six interpolated levels: ends 255 and 0 give 218, 182, 145, 109, 72,
    // 36 (truncated). Otherwise there are four levels, then a fixed 0 and 255.
    if (a0 > a1)
        for (int i = 2; i < 8; ++i)
            palette[i] = static_cast<std::uint8_t>(((8 - i) * a0 + (i - 1) * a1) / 7);
    else
    {
        for (int i = 2; i < 6; ++i)
            palette[i] = static_cast<std::uint8_t>(((6 - i) * a0 + (i - 1) * a1) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
    // Sixteen 3-bit indices fill the 48 bits after the two ends, lowest first.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(bits >> (3 * i)) & 7];
}
} // namespace

bool DecompressNativeTextureFormat(TextureFormat sourceFormat, TextureFormat destFormat, std::int32_t width,
                                   std::int32_t height, const std::uint8_t* source, std::int32_t destWidth,
                                   std::int32_t destHeight, std::uint8_t* dest)
{
    int blockBytes;
    switch (sourceFormat)
    {
    case kTextureFormatDXT1:
    case kTextureFormatBC4: blockBytes = 8; break;
    case kTextureFormatDXT3:
    case kTextureFormatDXT5:
    case kTextureFormatBC5: blockBytes = 16; break;
    default: return false;
    }
    // Null buffers and non-positive sizes are refused as well, before any write.
    if (destFormat != kTextureFormatRGBA32 || source == nullptr || dest == nullptr || width <= 0 || height <= 0 ||
        destWidth <= 0 || destHeight <= 0)
        return false;
    // Block counts round up: a 10 × 6 source is 3 × 2 blocks, so the source must hold six blocks
    // back to back.
    const std::int32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    for (std::int32_t by = 0; by < blocksY; ++by)
        for (std::int32_t bx = 0; bx < blocksX; ++bx)
        {
            const std::uint8_t* block = source + (std::int64_t(by) * blocksX + bx) * blockBytes;
            std::uint8_t pixels[16][4];
            std::uint8_t alpha[16];
            switch (sourceFormat)
            {
            case kTextureFormatDXT1: DecodeColorBlock(block, true, pixels); break;
            case kTextureFormatDXT3:
                DecodeColorBlock(block + 8, false, pixels);
                // Explicit 4-bit alpha, low nibble first; multiplying by 17 maps 15 to 255.
                for (int i = 0; i < 16; ++i)
                    pixels[i][3] = static_cast<std::uint8_t>(((block[i / 2] >> (4 * (i & 1))) & 15) * 17);
                break;
            case kTextureFormatDXT5:
                DecodeColorBlock(block + 8, false, pixels);
                DecodeAlphaBlock(block, alpha);
                for (int i = 0; i < 16; ++i)
                    pixels[i][3] = alpha[i];
                break;
            case kTextureFormatBC4:
                DecodeAlphaBlock(block, alpha);
                for (int i = 0; i < 16; ++i)
                {
                    pixels[i][0] = alpha[i];
                    pixels[i][1] = pixels[i][2] = pixels[i][3] = 0;
                }
                break;
            default: // BC5
                DecodeAlphaBlock(block, alpha);
                for (int i = 0; i < 16; ++i)
                    pixels[i][0] = alpha[i];
                DecodeAlphaBlock(block + 8, alpha);
                for (int i = 0; i < 16; ++i)
                {
                    pixels[i][1] = alpha[i];
                    pixels[i][2] = pixels[i][3] = 0;
                }
                break;
            }
            // Only pixels inside destWidth × destHeight are written, in rows destWidth wide; in a
            // destination larger than the blocks cover, the remaining pixels keep their prior
            // contents.
            for (int j = 0; j < 4; ++j)
            {
                const std::int64_t y = std::int64_t(by) * 4 + j;
                if (y >= destHeight)
                    break;
                for (int i = 0; i < 4; ++i)
                {
                    const std::int64_t x = std::int64_t(bx) * 4 + i;
                    if (x >= destWidth)
                        break;
                    std::memcpy(dest + (y * destWidth + x) * 4, pixels[j * 4 + i], 4);
                }
            }
        }
    return true;
}

std::uint32_t float3_to_rgb9e5(const float color[3])
{
    constexpr int kMantissaBits = 9, kBias = 15, kMaxExponent = 31;
    constexpr float kMax = 65408.0f; // (2^9 − 1) / 2^9 × 2^(31 − 15)
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = color[i] > 0.0f ? std::min(color[i], kMax) : 0.0f; // NaN and negatives give 0
    const float maxC = std::max({c[0], c[1], c[2]});
    // The exponent is floor(log2 of the largest channel) + 16, at least 0. The 1e-30 floor keeps
    // log2 finite for black, which ends with exponent 0 and zero mantissas. For (1, 0.5, 0):
    // exponent 16, divisor 1/256, mantissas 256, 128 and 0.
    int exponent = std::max(-kBias - 1, static_cast<int>(std::floor(std::log2(std::max(maxC, 1e-30f))))) + 1 + kBias;
    double denom = std::ldexp(1.0, exponent - kBias - kMantissaBits);
    const int maxS = static_cast<int>(std::floor(maxC / denom + 0.5));
    // A mantissa that rounds to 512 does not fit in 9 bits, so the divisor doubles: 0.999 first
    // gets exponent 15 and 512, then 16 and 256.
    if (maxS == (1 << kMantissaBits))
    {
        denom *= 2;
        ++exponent;
    }
    exponent = std::clamp(exponent, 0, kMaxExponent);
    // The exponent goes in bits 27–31, and the r, g and b mantissas start at bits 0, 9 and 18.
    std::uint32_t word = std::uint32_t(exponent) << 27;
    for (int i = 0; i < 3; ++i)
    {
        const std::uint32_t m =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(std::floor(c[i] / denom + 0.5)), 511);
        word |= m << (9 * i);
    }
    return word;
}

std::uint8_t* DecompressCrunch(const std::uint8_t*, std::uint64_t&, TextureFormat&, int, int, int, int, MemLabelId)
{
    return nullptr;
}
