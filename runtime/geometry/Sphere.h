#pragma once
// Sphere by centre and radius.

#include "runtime/math/Vector3f.h"

class Sphere
{
public:
    Vector3f m_Center;
    float m_Radius;

    constexpr Sphere() : m_Center(), m_Radius(0.0f) {}
    constexpr Sphere(const Vector3f& center, float radius) : m_Center(center), m_Radius(radius) {}

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
    void Set(const Vector3f& center, float radius)
    {
        m_Center = center;
        m_Radius = radius;
    }
    // Centre at the origin, radius the largest length among the points (0 for none).
    void Set(const Vector3f* points, unsigned count)
    {
        m_Center = Vector3f::zero;
        float maxSqr = 0.0f;
        for (unsigned i = 0; i < count; ++i)
        {
            const float sqr = SqrMagnitude(points[i]);
            if (sqr > maxSqr)
                maxSqr = sqr;
        }
        m_Radius = std::sqrt(maxSqr);
    }
};
