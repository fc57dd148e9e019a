#pragma once
// Ray by origin and direction; the direction is normalised by the caller where a test
// asks for it, and ray distances are in units of the direction's length.

#include "runtime/math/Vector3f.h"

class Ray
{
public:
    Vector3f m_Origin;
    Vector3f m_Direction;

    constexpr Ray() : m_Origin(), m_Direction(0.0f, 0.0f, 1.0f) {}
    constexpr Ray(const Vector3f& origin, const Vector3f& direction) : m_Origin(origin), m_Direction(direction) {}

    const Vector3f& GetOrigin() const { return m_Origin; }
    const Vector3f& GetDirection() const { return m_Direction; }
    Vector3f GetPoint(float t) const { return m_Origin + m_Direction * t; }

    // Squared distance from the point to the infinite line through the ray.
    float SqrDistToPoint(const Vector3f& point) const
    {
        const Vector3f toPoint = point - m_Origin;
        const float t = Dot(toPoint, m_Direction) / Dot(m_Direction, m_Direction);
        return SqrMagnitude(toPoint - m_Direction * t);
    }
};
