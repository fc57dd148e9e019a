#pragma once
// Scalar helpers shared by the math types. Everything is single precision unless a name
// says otherwise, and nothing here assumes -ffast-math: NaN and infinity follow IEEE 754.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

inline constexpr float kPI = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPI / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPI;
inline constexpr float kEpsilon = 0.00001f;

inline float Abs(float v) { return std::fabs(v); }
inline double Abs(double v) { return std::fabs(v); }
inline int Abs(int v) { return v < 0 ? -v : v; }
inline float Sqrt(float v) { return std::sqrt(v); }
inline float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

inline float Deg2Rad(float deg) { return deg * kDeg2Rad; }
inline float Rad2Deg(float rad) { return rad * kRad2Deg; }

template <typename T>
inline T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// NaN maps to 0 here: the comparisons fail and the result is lo only for v < lo.
inline float clamp01(float v)
{
    if (v > 1.0f)
        return 1.0f;
    if (v >= 0.0f)
        return v;
    return 0.0f;
}

inline float Lerp(float from, float to, float t) { return to * t + from * (1.0f - t); }

inline bool CompareApproximately(float a, float b, float epsilon = kEpsilon)
{
    return std::fabs(a - b) <= epsilon;
}

inline bool IsNAN(float v) { return std::isnan(v); }
inline bool IsFinite(float v) { return std::isfinite(v); }

inline std::uint32_t FloatAsBits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

inline float BitsAsFloat(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

inline int FloorfToInt(float f) { return static_cast<int>(std::floor(f)); }
inline int CeilfToInt(float f) { return static_cast<int>(std::ceil(f)); }
inline int RoundfToInt(float f) { return static_cast<int>(std::floor(f + 0.5f)); }
