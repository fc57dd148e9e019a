/*
 * Turns RGBA pixels into DXT1 or DXT5 blocks, copies block-compressed images between buffers of
 * different sizes, widens DXT1 blocks into DXT5 blocks, and rebuilds plain normal maps from
 * DXT5nm-packed pixels. GetBlockLayout gives a format's block bytes and edge, and CeilDiv turns
 * pixel sizes into block counts. The functions share no state, and each returns without writing
 * when its pointers or sizes are rejected.
 */
#include "runtime/graphics/ImageCompression.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Block bytes and edge of the compressed copy.
void GetBlockLayout(TextureFormat format, int& bytes, int& edge)
{
    // The formats listed here use 8-byte blocks and all others use 16, so DXT5 falls to the
    // default.
    switch (format)
    {
    case kTextureFormatDXT1:
    case kTextureFormatBC4:
    case kTextureFormatETCRGB:
    case kTextureFormatATCRGB:
    case kTextureFormatEACR:
    case kTextureFormatEACRSigned:
    case kTextureFormatETC2RGB:
    case kTextureFormatETC2RGBA1: bytes = 8; break;
    default: bytes = 16; break;
    }
    // For example, ASTC 6x6 at width 100 gives CeilDiv(100, 6) = 17 blocks of 16 bytes, or 272
    // bytes per block row.
    switch (format)
    {
    case kTextureFormatASTCRGB5x5:
    case kTextureFormatASTCRGBA5x5: edge = 5; break;
    case kTextureFormatASTCRGB6x6:
    case kTextureFormatASTCRGBA6x6: edge = 6; break;
    case kTextureFormatASTCRGB8x8:
    case kTextureFormatASTCRGBA8x8: edge = 8; break;
    case kTextureFormatASTCRGB10x10:
    case kTextureFormatASTCRGBA10x10: edge = 10; break;
    case kTextureFormatASTCRGB12x12:
    case kTextureFormatASTCRGBA12x12: edge = 12; break;
    default: edge = 4; break;
    }
}

// Rounds up for v >= 0 and d > 0, so CeilDiv(10, 4) = 13 / 4 = 3.
std::int64_t CeilDiv(std::int64_t v, std::int64_t d)
{
    return (v + d - 1) / d;
}

// Which source column (or row) fills place i of a border block with n present: p0 p0 p0 p0,
// p0 p1 p0 p1, p0 p1 p2 p1; rows 0 0 0 0, 0 1 0 1, 0 1 2 0.
constexpr int kColumnFill[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
// Both tables are indexed by the count present, 1 to 4; index 0 is never reached because rows and
// columns are at least 1.
constexpr int kRowFill[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 0}, {0, 1, 2, 3}};
} // namespace

// src is tightly packed RGBA with width * 4 bytes per row. dst receives block rows top to bottom,
// and the last bool is ignored.
void FastCompressImage(std::int32_t width, std::int32_t height, const std::uint8_t* src, std::uint8_t* dst, bool dxt5,
                       bool)
{
    if (width < 1 || height < 1 || src == nullptr || dst == nullptr)
        return;
    const std::int64_t blockBytes = dxt5 ? 16 : 8;
    const std::int64_t rowStride = std::int64_t(width) * 4;
    // For example, width 10 gives (9 / 4 + 1) = 3 blocks, which is 24 bytes for DXT1.
    const std::int64_t blockRowBytes = ((std::int64_t(width) - 1) / 4 + 1) * blockBytes;
    alignas(16) std::uint8_t block[64];
    for (std::int64_t y = 0; y < height; y += 4, dst += blockRowBytes)
    {
        const int rows = static_cast<int>(std::min<std::int64_t>(4, height - y));
        std::uint8_t* out = dst;
        for (std::int64_t x = 0; x < width; x += 4, out += blockBytes)
        {
            const int columns = static_cast<int>(std::min<std::int64_t>(4, width - x));
            const std::uint8_t* origin = src + y * rowStride + x * 4;
            // A full interior block is taken as four 16-byte pixel rows.
            if (rows == 4 && columns == 4)
            {
                for (int j = 0; j < 4; ++j)
                    std::memcpy(block + j * 16, origin + j * rowStride, 16);
            }
            else
            {
                // An edge block repeats present pixels to fill all 16 places; with 3 columns they
                // come from 0 1 2 1.
                for (int j = 0; j < 4; ++j)
                {
                    const std::uint8_t* row = origin + kRowFill[rows][j] * rowStride;
                    for (int i = 0; i < 4; ++i)
                        std::memcpy(block + j * 16 + i * 4, row + kColumnFill[columns][i] * 4, 4);
                }
            }
            // dxt5 selects whether an alpha block is written ahead of the colour block.
            stb_compress_dxt_block(out, block, dxt5 ? 1 : 0, STB_DXT_NORMAL);
        }
    }
}

void BlitCopyCompressedImage(TextureFormat format, const std::uint8_t* src, std::int32_t srcWidth,
                             std::int32_t srcHeight, std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight,
                             bool clearRest)
{
    // A source width or height of 0 copies nothing; with clearRest, the whole destination is still
    // zeroed.
    if (src == nullptr || dst == nullptr || srcWidth < 0 || srcHeight < 0 || dstWidth < 1 || dstHeight < 1)
        return;
    int bytes, edge;
    GetBlockLayout(format, bytes, edge);
    // For example, DXT1 at width 10 gives 8 * 3 = 24 bytes per block row.
    const std::int64_t srcRowBytes = bytes * CeilDiv(srcWidth, edge);
    const std::int64_t dstRowBytes = bytes * CeilDiv(dstWidth, edge);
    const std::int64_t srcRows = CeilDiv(srcHeight, edge);
    const std::int64_t dstRows = CeilDiv(dstHeight, edge);
    // A source wider or higher than the destination is cut to it rather than written past it.
    const std::int64_t copyRowBytes = std::min(srcRowBytes, dstRowBytes);
    const std::int64_t copyRows = std::min(srcRows, dstRows);
    for (std::int64_t r = 0; r < copyRows; ++r)
    {
        std::memcpy(dst + r * dstRowBytes, src + r * srcRowBytes, static_cast<std::size_t>(copyRowBytes));
        // Zeroes the tail of each destination row past the copied bytes.
        if (clearRest)
            std::memset(dst + r * dstRowBytes + copyRowBytes, 0, static_cast<std::size_t>(dstRowBytes - copyRowBytes));
    }
    // Zeroes the destination block rows below the copied ones.
    if (clearRest && dstRows > copyRows)
        std::memset(dst + copyRows * dstRowBytes, 0, static_cast<std::size_t>((dstRows - copyRows) * dstRowBytes));
}

void BlitCopyCompressedDXT1ToDXT5(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                                  std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight)
{
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1)
        return;
    const std::int64_t srcBlocks = CeilDiv(srcWidth, 4);
    // A destination width below 1 counts as one block column.
    const std::int64_t dstBlocks = CeilDiv(std::max(dstWidth, 1), 4);
    // Clipped to the destination's blocks so that a smaller destination is never overrun.
    const std::int64_t blocks = std::min(srcBlocks, dstBlocks);
    // A destination height below 1 falls back to the source's block-row count.
    const std::int64_t rows = dstHeight >= 1 ? std::min(CeilDiv(srcHeight, 4), CeilDiv(dstHeight, 4))
                                              : CeilDiv(srcHeight, 4);
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t b = 0; b < blocks; ++b)
        {
            // Destination rows are strided by the destination's block count, and source rows by
            // the source's.
            std::uint8_t* out = dst + r * dstBlocks * 16 + b * 16;
            // Writes alpha endpoints and indices of 0xFF so that every texel decodes as alpha 255,
            // followed by the DXT1 colour block.
            std::memset(out, 0xFF, 8);
            std::memcpy(out + 8, src + (r * srcBlocks + b) * 8, 8);
        }
}

// count is in RGBA pixels. X comes from alpha and Y from green, both mapped to [-1, 1], and Z is
// sqrt(1 - x² - y²) scaled to 0..255. For example, green = alpha = 128 gives x = y ≈ 0.0039, zz ≈
// 0.99997 and z = trunc(254.996) = 254.
void ConvertDXT5nmNormalMapToPlain(std::uint8_t* data, std::int64_t count)
{
    if (data == nullptr)
        return;
    for (std::int64_t i = 0; i < count; ++i, data += 4)
    {
        const float x = data[3] / 255.0f * 2 - 1;
        const float y = data[1] / 255.0f * 2 - 1;
        const float zz = 1 - x * x - y * y;
        const float z = zz < 0 ? 0.0f : std::min(255.0f, std::trunc(255.0f * std::sqrt(zz)));
        // Alpha is copied into red before it is overwritten with 255, while green keeps Y.
        data[0] = data[3];
        data[2] = static_cast<std::uint8_t>(z);
        data[3] = 255;
    }
}

void ConvertDXT5nmNormalMapToPlain(const ImageReference& image)
{
    // Only RGBA32 images are converted, and any other format is left as it is.
    if (image.GetImageData() == nullptr || image.GetFormat() != kTextureFormatRGBA32)
        return;
    // Width times height is computed in 64 bits so that large images do not overflow.
    ConvertDXT5nmNormalMapToPlain(image.GetImageData(), std::int64_t(image.GetWidth()) * image.GetHeight());
}
