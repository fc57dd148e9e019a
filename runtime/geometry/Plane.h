#pragma once
// Plane by normal and distance. The signed distance of p is dot(normal, p) + distance, and
// every culling and clipping test treats the positive side as inside: a point is outside
// when its signed distance is negative. Normals need not be unit length; distances then
// scale with the normal's length.

#include "runtime/math/Vector3f.h"

class Plane
{
public:
    Vector3f m_Normal;
    float m_Distance;

    constexpr Plane() : m_Normal(), m_Distance(0.0f) {}
    constexpr Plane(const Vector3f& normal, float distance) : m_Normal(normal), m_Distance(distance) {}
    constexpr Plane(float a, float b, float c, float d) : m_Normal(a, b, c), m_Distance(d) {}

    const Vector3f& GetNormal() const { return m_Normal; }
    float GetDistance() const { return m_Distance; }
    void SetABCD(float a, float b, float c, float d)
    {
        m_Normal.Set(a, b, c);
        m_Distance = d;
    }
    // The plane through point with this normal.
    void SetNormalAndPosition(const Vector3f& normal, const Vector3f& point)
    {
        m_Normal = normal;
        m_Distance = -Dot(normal, point);
    }
    // The plane through three points, normal along cross(b - a, c - a), normalised.
    void Set3Points(const Vector3f& a, const Vector3f& b, const Vector3f& c)
    {
        m_Normal = ::Normalize(Cross(b - a, c - a));
        m_Distance = -Dot(m_Normal, a);
    }
    float GetDistanceToPoint(const Vector3f& point) const { return Dot(m_Normal, point) + m_Distance; }
    // Scales normal and distance so that the normal has unit length.
    void Normalize()
    {
        const float invLength = 1.0f / Magnitude(m_Normal);
        m_Normal *= invLength;
        m_Distance *= invLength;
    }
};
