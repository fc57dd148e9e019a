#pragma once
// Shared helpers of the geometry tests: the math tests' deterministic random source and
// conversions of vectors to the reference library's types.

#include "runtime/math/Vector3f.h"
#include "runtime/math/tests/MathTestUtilities.h"

#include <glm/glm.hpp>

namespace geomtest
{
using mathtest::Random;

inline glm::vec3 ToGlm(const Vector3f& v) { return glm::vec3(v.x, v.y, v.z); }
inline Vector3f FromGlm(const glm::vec3& v) { return Vector3f(v.x, v.y, v.z); }
} // namespace geomtest
