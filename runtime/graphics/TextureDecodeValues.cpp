/*
 * Maps a texture usage mode and colour space to four decode constants. The intensity variant runs
 * the intensity through the sRGB curve where the texture or the project works in linear terms. The
 * plain variant returns the same values as the intensity variant does at intensity 1, precomputed.
 */
#include "runtime/graphics/TextureDecodeValues.h"

#include <cmath>

namespace
{
// The sRGB curve from gamma to linear, extended above 1 (and for NaN) by a 2.2 power.
float GammaToLinear(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}

constexpr float kRGBMRangeLinear = 34.493244f; // 5^2.2
constexpr float kDoubleLDRLinear = 4.5947938f;  // 2^2.2
} // namespace

Vector4f GetTextureDecodeValuesWithIntensity(std::int32_t usageMode, TextureColorSpace textureColorSpace,
                                             std::int32_t colorSpace, float intensity)
{
    const bool srgbTexture = textureColorSpace != kTexColorSpaceLinear;
    // Only mode 0 and the non-sRGB RGBM modes use this value; in a linear project an intensity of
    // 0.5 becomes about 0.214.
    const float projected = colorSpace == 1 ? GammaToLinear(intensity) : intensity;
    switch (usageMode)
    {
    case 0: return Vector4f(projected, 1.0f, 0.0f, 0.0f);
    case 1:
    // The intensity is doubled before the curve, and the project colour space plays no part:
    // intensity 1 on an sRGB texture gives 2^2.2 ≈ 4.595, the plain variant's constant.
    case 7: return Vector4f(srgbTexture ? GammaToLinear(2.0f * intensity) : 2.0f * intensity, 1.0f, 0.0f, 0.0f);
    case 2:
    case 5:
    case 9:
        if (srgbTexture)
            return Vector4f(GammaToLinear(intensity) * kRGBMRangeLinear, 2.2f, 0.0f, 1.0f);
        return Vector4f(5.0f * projected, 1.0f, 0.0f, 1.0f);
    case 4: return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
    default: return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}

Vector4f GetTextureDecodeValues(std::int32_t usageMode, TextureColorSpace textureColorSpace)
{
    const bool srgbTexture = textureColorSpace != kTexColorSpaceLinear;
    switch (usageMode)
    {
    case 1:
    case 7: return Vector4f(srgbTexture ? kDoubleLDRLinear : 2.0f, 1.0f, 0.0f, 0.0f);
    case 2:
    case 5:
    case 9: return srgbTexture ? Vector4f(kRGBMRangeLinear, 2.2f, 0.0f, 1.0f) : Vector4f(5.0f, 1.0f, 0.0f, 1.0f);
    case 4: return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
    default: return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}
