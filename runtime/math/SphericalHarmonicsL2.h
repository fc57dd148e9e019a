#pragma once
// Third-order (L2) spherical harmonics per colour channel, in pre-normalised form: every
// coefficient already holds its basis constant and the cosine-lobe convolution weight, so
// the lighting for a normal is a plain polynomial and ambient light adds to the constant
// term. Channel c (red, green, blue) occupies coefficients 9c to 9c + 8, ordered constant,
// y, z, x, xy, yz, 3z^2 - 1, xz, x^2 - y^2.

#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"

struct SphericalHarmonicsL2
{
    static constexpr int kCoefficientCount = 9;
    static constexpr int kColorChannelCount = 3;

    float sh[kCoefficientCount * kColorChannelCount];

    void SetZero();
    SphericalHarmonicsL2& operator+=(const SphericalHarmonicsL2& other);
    // this += other * weight.
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    // Adds colour.r, .g, .b to the constant terms; alpha is ignored.
    void AddAmbientLight(const ColorRGBAf& color);
    // A light from the unit direction; a colour of 1 evaluates to exactly 1 towards it.
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color);

    float& GetCoefficient(int channel, int index) { return sh[channel * kCoefficientCount + index]; }
    float GetCoefficient(int channel, int index) const { return sh[channel * kCoefficientCount + index]; }

    // The shader vectors "plenx_SHAr", "plenx_SHAg", "plenx_SHAb", "plenx_SHBr",
    // "plenx_SHBg", "plenx_SHBb" and "plenx_SHC", in that order.
    static void GetShaderConstantsFromNormalizedSH(const SphericalHarmonicsL2& sh, Vector4f outCoefficients[7]);

    // Lighting for each direction (not normalised here); alpha is 1. count <= 0 writes nothing.
    void Evaluate(const Vector3f* directions, int count, ColorRGBAf* out) const;

    // Stored as 27 floats "sh[ 0]" to "sh[26]" (one-digit indices padded with a blank).
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[kCoefficientCount * kColorChannelCount] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < kCoefficientCount * kColorChannelCount; ++i)
            transfer.Transfer(sh[i], kNames[i]);
    }

    bool operator==(const SphericalHarmonicsL2& o) const;
    bool operator!=(const SphericalHarmonicsL2& o) const { return !(*this == o); }
};
