/*
 * Gives the math tests reproducible random inputs from a seeded mt19937, and converts between
 * Matrix4x4f and glm::mat4 so results can be compared with glm. Both conversions walk column c and
 * row r, so ToGlm and FromGlm are exact inverses of each other. The comparison functions reduce a
 * result to one error figure for a test to bound.
 */
#pragma once
// Shared helpers of the math tests: a deterministic random source and comparisons with
// the reference libraries' matrix and quaternion types.

#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdint>
#include <random>

namespace mathtest
{
class Random
{
public:
    // A fixed seed gives every run the same sequence, so a failing case repeats.
    explicit Random(std::uint32_t seed) : m_Engine(seed) {}
    float Range(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_Engine); }
    Vector3f InBox(float extent) { return Vector3f(Range(-extent, extent), Range(-extent, extent), Range(-extent, extent)); }
    // Rejection sampling keeps cube points whose length lies in (0.1, 1], which spreads directions
    // evenly over the sphere and avoids dividing by a tiny length; about half the draws pass.
    Vector3f UnitVector()
    {
        for (;;)
        {
            const Vector3f v = InBox(1.0f);
            const float len = Magnitude(v);
            if (len > 0.1f && len <= 1.0f)
                return v / len;
        }
    }
    // The same rejection in four dimensions gives evenly spread unit quaternions; about 31% of
    // draws pass.
    Quaternionf UnitQuaternion()
    {
        for (;;)
        {
            Quaternionf q(Range(-1, 1), Range(-1, 1), Range(-1, 1), Range(-1, 1));
            const float len = Magnitude(q);
            if (len > 0.1f && len <= 1.0f)
                return q / len;
        }
    }

private:
    std::mt19937 m_Engine;
};

inline glm::mat4 ToGlm(const Matrix4x4f& m)
{
    // glm indexes [column][row], while Get takes (row, column).
    glm::mat4 g;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            g[c][r] = m.Get(r, c);
    return g;
}

inline Matrix4x4f FromGlm(const glm::mat4& g)
{
    Matrix4x4f m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m.Get(r, c) = g[c][r];
    return m;
}

// Largest element difference relative to the larger of 1 and the reference's largest element.
inline float RelativeDifference(const Matrix4x4f& actual, const glm::mat4& reference)
{
    // scale starts at 1, so references whose elements are all near zero are compared absolutely;
    // with a largest element of 200, a difference of 0.002 gives 1e-5.
    float scale = 1.0f, diff = 0.0f;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            scale = std::fmax(scale, std::fabs(reference[c][r]));
            diff = std::fmax(diff, std::fabs(actual.Get(r, c) - reference[c][r]));
        }
    return diff / scale;
}

// Distance between rotations, ignoring the sign of the quaternion.
inline float QuaternionDistance(const Quaternionf& a, const glm::quat& b)
{
    const float same = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w);
    const float flipped = std::fabs(a.x + b.x) + std::fabs(a.y + b.y) + std::fabs(a.z + b.z) + std::fabs(a.w + b.w);
    // q and −q are the same rotation, so the smaller of the two L1 distances is taken.
    return std::fmin(same, flipped);
}

inline float QuaternionDistance(const Quaternionf& a, const Quaternionf& b)
{
    // glm::quat's constructor takes w first.
    return QuaternionDistance(a, glm::quat(b.w, b.x, b.y, b.z));
}
}
