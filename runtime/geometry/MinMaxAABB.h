#pragma once
// Axis-aligned box by its corners. The empty box has min +infinity and max -infinity on
// every axis, so growing it by a first point yields exactly that point.

#include "runtime/geometry/AABB.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector3f.h"

class MinMaxAABB
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    constexpr MinMaxAABB() : m_Min(Vector3f::infinityVec), m_Max(-Vector3f::infinity, -Vector3f::infinity, -Vector3f::infinity) {}
    constexpr MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit MinMaxAABB(const AABB& aabb) : m_Min(aabb.GetMin()), m_Max(aabb.GetMax()) {}

    // Back to the empty box.
    void Init()
    {
        m_Min = Vector3f::infinityVec;
        m_Max = -Vector3f::infinityVec;
    }
    void Encapsulate(const Vector3f& point)
    {
        m_Min = min(m_Min, point);
        m_Max = max(m_Max, point);
    }
    void Encapsulate(const MinMaxAABB& other)
    {
        m_Min = min(m_Min, other.m_Min);
        m_Max = max(m_Max, other.m_Max);
    }
    // False for the empty box (and any box with min > max on an axis).
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }

    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Max + m_Min) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
    AABB ToAABB() const { return AABB(GetCenter(), GetExtent()); }

    // The eight corners in ring order: the min-z face counter-clockwise seen from -z,
    // starting at (min, min), then the max-z face in the same order.
    void CalculateVertices(Vector3f outVertices[8]) const;
    // Boundary inside.
    bool IsInside(const Vector3f& point) const;
};

// Affine matrix through the eight corners (ring order); the result is grown from empty.
void TransformAABBSlow(const MinMaxAABB& aabb, const Matrix4x4f& matrix, MinMaxAABB& result);
