/*
 * Holds a four-channel float colour with channel-wise arithmetic, interpolation, approximate
 * comparison and serialisation of each channel by name.
 */
#pragma once
// Float colour. Linear or gamma as the user decides; channels may exceed 1 (HDR) and are
// never clamped by the type itself.

#include "runtime/math/FloatConversion.h"

struct ColorRGBAf
{
    float r, g, b, a;

    // The default is all zero, alpha included, while the four-argument constructor defaults alpha
    // to 1.
    constexpr ColorRGBAf() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }

    // Indexes r, g, b, a in declaration order and relies on the four floats being contiguous.
    // GetPtr returns the start of the same array.
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }

    ColorRGBAf& operator+=(const ColorRGBAf& o) { r += o.r; g += o.g; b += o.b; a += o.a; return *this; }
    ColorRGBAf& operator-=(const ColorRGBAf& o) { r -= o.r; g -= o.g; b -= o.b; a -= o.a; return *this; }
    ColorRGBAf& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }
    // Multiplies channel by channel, alpha included.
    ColorRGBAf& operator*=(const ColorRGBAf& o) { r *= o.r; g *= o.g; b *= o.b; a *= o.a; return *this; }
    bool operator==(const ColorRGBAf& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const ColorRGBAf& o) const { return !(*this == o); }

    // The weights sum to 1, so white gives 1 and pure red gives 0.30. Alpha is ignored.
    float GreyScaleValue() const { return r * 0.30f + g * 0.59f + b * 0.11f; }

    // Uses the same type string as ColorRGBA32, but the fields are written as four named floats
    // instead of one packed word.
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
};

inline ColorRGBAf operator+(const ColorRGBAf& x, const ColorRGBAf& y)
{
    return ColorRGBAf(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a);
}
inline ColorRGBAf operator-(const ColorRGBAf& x, const ColorRGBAf& y)
{
    return ColorRGBAf(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a);
}
inline ColorRGBAf operator*(const ColorRGBAf& x, const ColorRGBAf& y)
{
    return ColorRGBAf(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a);
}
inline ColorRGBAf operator*(const ColorRGBAf& x, float s) { return ColorRGBAf(x.r * s, x.g * s, x.b * s, x.a * s); }
inline ColorRGBAf operator*(float s, const ColorRGBAf& x) { return ColorRGBAf(x.r * s, x.g * s, x.b * s, x.a * s); }
// Division by 0 follows float rules and gives infinities or NaN channels, not an error.
inline ColorRGBAf operator/(const ColorRGBAf& x, float s) { return ColorRGBAf(x.r / s, x.g / s, x.b / s, x.a / s); }

// t is not clamped: t 0 gives from, t 1 gives to, and t 2 extrapolates past to. Alpha is
// interpolated along with the colour.
inline ColorRGBAf Lerp(const ColorRGBAf& from, const ColorRGBAf& to, float t) { return from + (to - from) * t; }

// True when every channel differs by at most epsilon (checked r, g, b, a in that order).
inline bool CompareApproximately(const ColorRGBAf& x, const ColorRGBAf& y, float epsilon = kEpsilon)
{
    return std::fabs(x.r - y.r) <= epsilon && std::fabs(x.g - y.g) <= epsilon && std::fabs(x.b - y.b) <= epsilon &&
           std::fabs(x.a - y.a) <= epsilon;
}
