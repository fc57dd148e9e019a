#pragma once
// Stand-in for the textures' block decoder, crunch decompressor and shared-exponent packer
// until the compressed textures land: decodes DXT1, DXT3, DXT5, BC4 and BC5 blocks into
// RGBA32 pixels (BC4 as (v, 0, 0, 0), BC5 as (r, g, 0, 0)); BC6H and BC7 and every other
// source are refused, and so is every crunched block. Replaced by the compressed textures;
// the callers keep these names.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/graphics/TextureFormat.h"
#include "runtime/math/Vector3f.h"

#include <cstdint>

// Decodes the ⌈width / 4⌉ × ⌈height / 4⌉ blocks at source (block rows consecutive) into
// destination rows of destWidth pixels, writing only pixels inside destWidth × destHeight.
// False, with nothing written, for a source format it cannot decode or a destination that
// is not RGBA32.
[[nodiscard]] bool DecompressNativeTextureFormat(TextureFormat sourceFormat, TextureFormat destFormat,
                                                 std::int32_t width, std::int32_t height,
                                                 const std::uint8_t* source, std::int32_t destWidth,
                                                 std::int32_t destHeight, std::uint8_t* dest);

// Packs r, g and b (each limited to 0 … 65408) into an RGB9E5 word: the exponent from the
// largest channel, mantissas rounded to nearest.
std::uint32_t float3_to_rgb9e5(const float color[3]);

// Decompresses crunched data (size bytes in; on success size and format are those of the
// returned block, which the caller frees under label). Null here for every input: no crunch
// decoder exists yet, so crunched textures upload nothing.
std::uint8_t* DecompressCrunch(const std::uint8_t* data, std::uint64_t& size, TextureFormat& format, int mipCount,
                               int width, int height, int imageCount, MemLabelId label);
