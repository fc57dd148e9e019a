#pragma once
// A pyramid hanging from an apex, optionally truncated by a near face: the bounds of a
// spot light. In local coordinates (x right, y up, z forward, origin at the apex) a point
// at depth z in [near, far] is inside when |x| <= halfWidth * z / far and
// |y| <= halfHeight * z / far. Plain value; nothing is checked on construction.
//
// Also the corners of a projection's view volume and of a depth slice of it.

#include "runtime/containers/DynamicArray.h"
#include "runtime/geometry/Sphere.h"
#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector3f.h"

class Frustum
{
public:
    Vector3f m_Position;
    Matrix3x3f m_Rotation; // columns: right, up, forward
    float m_HalfWidth;     // along right, at the far distance
    float m_HalfHeight;    // along up, at the far distance
    float m_Near;          // 0 or less: no near face, the frustum closes at the apex
    float m_Far;

    Frustum(const Vector3f& position, const Matrix3x3f& rotation, float halfWidth, float halfHeight, float nearDistance,
            float farDistance)
        : m_Position(position), m_Rotation(rotation), m_HalfWidth(halfWidth), m_HalfHeight(halfHeight),
          m_Near(nearDistance), m_Far(farDistance)
    {
    }

    bool HasNearFace() const { return m_Near > 0.0f; }
    // Appends the 8 corners (near > 0: F(-,-), N(-,-), F(-,+), N(-,+), F(+,-), N(+,-), F(+,+),
    // N(+,+)) or 5 (F(-,-), F(-,+), F(+,-), F(+,+), apex), F far and N near corners by the
    // signs of local x and y.
    void ComputePoints(dynamic_array<Vector3f>& outPoints) const;
    // Squared distance from the point to the solid frustum; 0 inside and on it.
    float SqrDistanceToPoint(const Vector3f& point) const;
    // Strict: a sphere exactly touching the surface does not intersect.
    bool Intersect(const Sphere& sphere) const;
    // Separating-axis test on the two corner sets. Uses temporary memory of the calling
    // thread only.
    bool Intersect(const Frustum& other) const;
};

// Edge e of the frustum: 0..3 side edges (point the far corner, direction from the apex),
// 4..7 far-face edges, 8..11 near-face edges (only with a near face). Corner k = e mod 4 has
// signs (-,-), (+,-), (+,+), (-,+); face edges run along (+1,0), (0,+1), (-1,0), (0,-1).
// Directions are not normalised.
void GetFrustumEdge(const Frustum& frustum, int edgeIndex, Vector3f& outPoint, Vector3f& outDirection);

// The eight clip-space corners (-1,-1,-1), (+1,-1,-1), (+1,+1,-1), (-1,+1,-1), then the same
// with z = +1, transformed by m with division by w (|w| <= 0.0000001 gives the origin).
// With the inverse view-projection matrix: the near face first, then the far face.
void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f outPoints[8]);
// The slice between the fractions nearFraction and farFraction of the depth of a corner set.
void GetFrustumPortion(const Vector3f points[8], float nearFraction, float farFraction, Vector3f outPoints[8]);
