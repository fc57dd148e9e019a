#pragma once
// The four constants a shader needs to turn the sampled values of an encoded texture
// (double-LDR lightmaps, RGBM data, packed normal maps) into colour, by the texture's usage
// mode (0 to 9) and colour space, optionally scaled by an intensity. Pure functions.

#include "runtime/graphics/TextureFormat.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

// colorSpace is the project's: 1 renders in linear space.
Vector4f GetTextureDecodeValuesWithIntensity(std::int32_t usageMode, TextureColorSpace textureColorSpace,
                                             std::int32_t colorSpace, float intensity);
// The values for intensity 1, from constants.
Vector4f GetTextureDecodeValues(std::int32_t usageMode, TextureColorSpace textureColorSpace);
