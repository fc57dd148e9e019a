/*
 * Implements arithmetic, light accumulation and evaluation of the pre-normalised coefficients as
 * flat loops over the 27 floats. Directional lights build the nine basis terms once and scale them
 * per channel. Evaluate first repacks the coefficients into the seven shader vectors and then
 * evaluates from those, so both paths share one layout.
 */
#include "runtime/math/SphericalHarmonicsL2.h"

#include <xmmintrin.h>

#include <cstring>

namespace
{
// 16 pi / 17: scales a directional light so that its evaluated response towards the light
// is exactly 1 for a colour of 1.
constexpr float kDirectionalScale = 2.95679307f;

// Basis constants and the same times the band's convolution weight (1, 2/3, 1/4).
constexpr float kBasis0 = 0.282094806f, kConvolved0 = 0.282094777f;
constexpr float kBasis1 = 0.488602519f, kConvolved1 = 0.325734973f;
constexpr float kBasis2 = 1.09254849f, kConvolved2 = 0.273137093f;
constexpr float kBasis20 = 0.946174681f, kConvolved20 = 0.0788478926f;
constexpr float kBasis22 = 0.546274245f, kConvolved22 = 0.136568546f;

constexpr int kTotal = SphericalHarmonicsL2::kCoefficientCount * SphericalHarmonicsL2::kColorChannelCount;
}

void SphericalHarmonicsL2::SetZero()
{
    for (float& v : sh)
        v = 0.0f;
}

SphericalHarmonicsL2& SphericalHarmonicsL2::operator+=(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kTotal; ++i)
        sh[i] += other.sh[i];
    return *this;
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    const float* src = other.sh;
    float* dst = sh;
    // When other's array overlaps this one, only the scalar loop runs, so each source float is
    // read after all earlier writes, as in plain element order.
    const bool overlap = src < dst + kTotal && dst < src + kTotal;
    int i = 0;
    if (!overlap)
    {
        // Four coefficients at a time; same products and sums as the scalar loop.
        const __m128 w = _mm_set1_ps(weight);
        // The vector loop stops at 24 of the 27 floats; the tail loop below adds the last 3, or
        // all 27 when the arrays overlap.
        for (; i + 4 <= kTotal; i += 4)
            _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(_mm_loadu_ps(src + i), w)));
    }
    for (; i < kTotal; ++i)
        dst[i] += src[i] * weight;
}

void SphericalHarmonicsL2::AddAmbientLight(const ColorRGBAf& color)
{
    // Indices 0, 9 and 18 are the constant terms of red, green and blue.
    sh[0] += color.r;
    sh[9] += color.g;
    sh[18] += color.b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& n, const ColorRGBAf& color)
{
    const float x = n.x, y = n.y, z = n.z;
    // Built once in the header's coefficient order; only the colour factor k differs between
    // channels.
    const float terms[kCoefficientCount] = {
        kBasis0 * kConvolved0,
        y * kBasis1 * kConvolved1,
        z * kBasis1 * kConvolved1,
        x * kBasis1 * kConvolved1,
        x * y * kBasis2 * kConvolved2,
        y * z * kBasis2 * kConvolved2,
        (z * z - 0.33333334f) * kBasis20 * kConvolved20,
        x * z * kBasis2 * kConvolved2,
        (x * x - y * y) * kBasis22 * kConvolved22,
    };
    for (int channel = 0; channel < kColorChannelCount; ++channel)
    {
        const float k = color[channel] * kDirectionalScale;
        for (int i = 0; i < kCoefficientCount; ++i)
            GetCoefficient(channel, i) += terms[i] * k;
    }
}

void SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(const SphericalHarmonicsL2& probe, Vector4f out[7])
{
    const float* s = probe.sh;
    for (int channel = 0; channel < kColorChannelCount; ++channel)
    {
        const int c = channel * kCoefficientCount;
        // The 3z^2 - 1 term splits into 3 * s6 * z^2 and -s6, so -s6 joins the constant in w and 3
        // * s6 goes to the z^2 slot of the second vector.
        out[channel] = Vector4f(s[c + 3], s[c + 1], s[c + 2], s[c + 0] - s[c + 6]);
        out[channel + 3] = Vector4f(s[c + 4], s[c + 5], 3.0f * s[c + 6], s[c + 7]);
    }
    // The x^2 - y^2 coefficients of the three channels sit at 8, 17 and 26 and share this one
    // vector.
    out[6] = Vector4f(s[8], s[17], s[26], 1.0f);
}

void SphericalHarmonicsL2::Evaluate(const Vector3f* directions, int count, ColorRGBAf* out) const
{
    if (count <= 0)
        return;
    Vector4f k[7];
    // Evaluation reuses the packed shader vectors, so the CPU result follows exactly the layout
    // handed to shaders.
    GetShaderConstantsFromNormalizedSH(*this, k);
    for (int i = 0; i < count; ++i)
    {
        const Vector3f& n = directions[i];
        const Vector4f a(n.x, n.y, n.z, 1.0f);
        const Vector4f b(n.x * n.y, n.y * n.z, n.z * n.z, n.z * n.x);
        const float c = n.x * n.x - n.y * n.y;
        // Per channel: dot with (x, y, z, 1), dot with (xy, yz, z^2, zx), plus that channel's x^2
        // - y^2 term.
        out[i] = ColorRGBAf(Dot(k[0], a) + Dot(k[3], b) + k[6].x * c, Dot(k[1], a) + Dot(k[4], b) + k[6].y * c,
                            Dot(k[2], a) + Dot(k[5], b) + k[6].z * c, 1.0f);
    }
}

bool SphericalHarmonicsL2::operator==(const SphericalHarmonicsL2& o) const
{
    for (int i = 0; i < kTotal; ++i)
        if (sh[i] != o.sh[i])
            return false;
    return true;
}
