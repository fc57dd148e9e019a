#pragma once
// Sizes of images and mip chains of every TextureFormat (level 0 first, each smaller level
// directly behind the previous one), mip generation of uncompressed 2D and volume chains in
// place, and clamp-to-edge padding of an image larger than its content. Sizes are 64-bit.

#include "runtime/graphics/ImageReference.h"

#include <cstdint>

// Bytes of one 2D level; 0 when width or height is not positive.
std::uint64_t CalculateImageSize(std::int32_t width, std::int32_t height, TextureFormat format);
std::uint64_t CalculateImageMipLevelSize(std::int32_t width, std::int32_t height, TextureFormat format,
                                         std::int32_t level);
// Sum of the sizes of levels 0 … level − 1.
std::uint64_t CalculateMipMapOffset(std::int32_t width, std::int32_t height, TextureFormat format,
                                    std::int32_t level);
std::uint64_t CalculateImageSizeWithMipCount(std::int32_t width, std::int32_t height, TextureFormat format,
                                             std::int32_t count);
// The full 2D chain.
std::uint64_t CalculateImageMipMapSize(std::int32_t width, std::int32_t height, TextureFormat format);
std::int32_t CalculateMipMapCount3D(std::int32_t width, std::int32_t height, std::int32_t depth);
// The index of the highest set bit of v taken as unsigned; −1 for 0.
std::int32_t HighestBit(std::int32_t v);
// Whether the size is a power of two (above 0), and the smallest power of two not below it
// (1 for sizes below 1; a size above 2^30 stays as it is).
bool IsPowerOfTwoSize(std::int32_t size);
std::int32_t NextPowerOfTwoSize(std::int32_t size);

// Fills levels 1 … of the chain whose level 0 starts at data (bilinear halving; volume
// levels average slice pairs). The caller's block must hold the whole chain. A depth below
// 1 is taken as 1.
void CreateMipMap(std::uint8_t* data, std::int32_t width, std::int32_t height, std::int32_t depth,
                  TextureFormat format);

// Replicates the edge of the top-left sourceWidth × sourceHeight pixels over the rest.
void PadImageBorder(const ImageReference& image, std::int32_t sourceWidth, std::int32_t sourceHeight);
