/*
 * Evaluates two-dimensional gradient noise in the plane z = 0. The coordinates are folded to
 * non-negative values and split into a lattice cell and a fraction. The four cell corners are
 * hashed through the doubled table p into gradients, then blended with the fade curve; p is built
 * at compile time, so calls share no mutable state.
 */
#include "runtime/math/PerlinNoise.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

inline float Fade(float t)
{
    // Computes 6t^5 - 15t^4 + 10t^3, which maps 0 to 0 and 1 to 1 with zero first and second
    // derivatives at both ends, so cells join smoothly; t = 0.5 gives 0.125 * (0.5 * -12 + 10) =
    // 0.5.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline float Lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

// The gradient of Improved Noise with z = 0.
inline float Grad(int hash, float x, float y)
{
    const int h = hash & 15;
    const float a = h < 8 ? x : y;
    const float b = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
    // The low four hash bits choose the components, and bits 0 and 1 their signs; for h = 5, a is
    // x and b is 0, and bit 0 negates a, giving -x.
    return ((h & 1) != 0 ? -a : a) + ((h & 2) != 0 ? -b : b);
}

// Integer part of a non-negative finite value, modulo 256, and the fraction.
inline int Split(float& v)
{
    const float whole = std::floor(v);
    v -= whole;
    // fmod runs on the float before the cast so a huge whole part such as 1e30 never overflows
    // int; 300.5 leaves v at 0.5 and returns 44.
    return static_cast<int>(std::fmod(whole, 256.0f));
}
}

// Entry i is kPermutation[i & 255], so p[i + 256] equals p[i], and indices up to 511, reached by
// p[X] + Y + 1, need no masking.
const int PerlinNoise::p[512] = {
#define PLX_P8(i) kPermutation[(i) & 255], kPermutation[((i) + 1) & 255], kPermutation[((i) + 2) & 255], \
                  kPermutation[((i) + 3) & 255], kPermutation[((i) + 4) & 255], kPermutation[((i) + 5) & 255], \
                  kPermutation[((i) + 6) & 255], kPermutation[((i) + 7) & 255]
#define PLX_P64(i) PLX_P8(i), PLX_P8(i + 8), PLX_P8(i + 16), PLX_P8(i + 24), PLX_P8(i + 32), PLX_P8(i + 40), \
                   PLX_P8(i + 48), PLX_P8(i + 56)
    PLX_P64(0), PLX_P64(64), PLX_P64(128), PLX_P64(192), PLX_P64(256), PLX_P64(320), PLX_P64(384), PLX_P64(448)
#undef PLX_P64
#undef PLX_P8
};

float PerlinNoise::Noise(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::numeric_limits<float>::quiet_NaN();
    x = std::fabs(x);
    y = std::fabs(y);
    const int X = Split(x) & 255;
    const int Y = Split(y) & 255;
    const float u = Fade(std::fmin(x, 1.0f));
    const float v = Fade(std::fmin(y, 1.0f));

    const int A = p[X] + Y;
    const int B = p[X + 1] + Y;
    const float g00 = Grad(p[p[A]], x, y);
    const float g10 = Grad(p[p[B]], x - 1.0f, y);
    const float g01 = Grad(p[p[A + 1]], x, y - 1.0f);
    const float g11 = Grad(p[p[B + 1]], x - 1.0f, y - 1.0f);
    // At integer input both fractions are 0, so u and v are 0 and the result is g00 = Grad(hash,
    // 0, 0), which is 0.
    return Lerp(v, Lerp(u, g00, g10), Lerp(u, g01, g11));
}
