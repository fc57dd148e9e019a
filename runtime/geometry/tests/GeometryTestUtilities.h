#pragma once
// Shared helpers of the geometry tests: a deterministic random source and conversions to
// the reference library's types.

#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <random>

namespace geomtest
{
class Random
{
public:
    explicit Random(std::uint32_t seed) : m_Engine(seed) {}
    float Range(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_Engine); }
    Vector3f InBox(float extent) { return Vector3f(Range(-extent, extent), Range(-extent, extent), Range(-extent, extent)); }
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

inline glm::vec3 ToGlm(const Vector3f& v) { return glm::vec3(v.x, v.y, v.z); }
inline Vector3f FromGlm(const glm::vec3& v) { return Vector3f(v.x, v.y, v.z); }
} // namespace geomtest
