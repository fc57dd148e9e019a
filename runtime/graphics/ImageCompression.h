#pragma once
// Compression of RGBA32 images to DXT1 or DXT5 while the player runs (one encoder call per
// 4 × 4 block, border blocks filled by repetition), block-by-block copies of compressed
// images into larger ones, DXT1 widened to DXT5, and DXT5nm normal maps turned back into
// plain three-channel normals. Compressed images are block rows, top row first.

#include "runtime/graphics/ImageReference.h"

#include <cstdint>

// src: width × height RGBA32 pixels, packed rows; dst: the blocks (8 bytes each for DXT1,
// 16 for DXT5). dither is accepted for callers but the encoder in use has no dithering.
void FastCompressImage(std::int32_t width, std::int32_t height, const std::uint8_t* src, std::uint8_t* dst, bool dxt5,
                       bool dither);

// Copies src into the top-left of dst (same format); rows and blocks beyond dst's width and
// height are cut off. clearRest zeroes every destination byte the copy does not write.
void BlitCopyCompressedImage(TextureFormat format, const std::uint8_t* src, std::int32_t srcWidth,
                             std::int32_t srcHeight, std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight,
                             bool clearRest);

// Each DXT1 block becomes an opaque alpha block followed by the colour block.
void BlitCopyCompressedDXT1ToDXT5(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                                  std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight);

void ConvertDXT5nmNormalMapToPlain(const ImageReference& image);
void ConvertDXT5nmNormalMapToPlain(std::uint8_t* data, std::int64_t count);
