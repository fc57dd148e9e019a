#pragma once
// The points within radius of the segment from start to end.

#include "runtime/math/Vector3f.h"

class Capsule
{
public:
    Vector3f m_Start;
    Vector3f m_End;
    float m_Radius;

    constexpr Capsule() : m_Start(), m_End(), m_Radius(0.0f) {}
    constexpr Capsule(const Vector3f& start, const Vector3f& end, float radius)
        : m_Start(start), m_End(end), m_Radius(radius)
    {
    }

    // Squared distance from the point to the capsule's segment; a segment shorter than
    // sqrt(0.00001) counts as its start point.
    float SqrDistanceToSegment(const Vector3f& point) const
    {
        const Vector3f axis = m_End - m_Start;
        const float lengthSqr = SqrMagnitude(axis);
        float t = 0.0f;
        if (!(lengthSqr < 0.00001f))
        {
            t = Dot(point - m_Start, axis) / lengthSqr;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }
        return SqrMagnitude(point - (m_Start + axis * t));
    }
    // Strict: a point exactly on the surface is outside.
    bool IsInside(const Vector3f& point) const { return m_Radius * m_Radius > SqrDistanceToSegment(point); }
};
