#pragma once
// Axis-aligned box by centre and half size: the bounds that renderers, culling, shadows,
// physics and scripts exchange. Plain value; every operation is pure and allocates nothing.
// The transform functions read the whole input before writing, so input and output may be
// the same box.

#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    constexpr AABB() : m_Center(), m_Extent() {}
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    void SetCenterAndExtent(const Vector3f& center, const Vector3f& extent)
    {
        m_Center = center;
        m_Extent = extent;
    }
    bool operator==(const AABB& o) const { return m_Center == o.m_Center && m_Extent == o.m_Extent; }
    bool operator!=(const AABB& o) const { return !(*this == o); }

    // The eight corners, bit 0 of the index selecting +x, bit 1 +y, bit 2 +z.
    void CalculateVertices(Vector3f outVertices[8]) const;
    // Boundary inside; an axis rejects only where p < min or p > max, so NaN passes.
    bool IsInside(const Vector3f& point) const;

    static const char* GetTypeString() { return "AABB"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }

    static const AABB zero;
};

// A compile-time constant rather than a start-up initialised global: it is valid before
// the runtime starts and in every translation unit's static initialisers.
inline constexpr AABB AABB::zero{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};

// Closest point of the solid box to p and its squared distance. A point in or on the box
// comes back bit-exact with distance 0.
void CalculateClosestPoint(const Vector3f& point, const AABB& aabb, Vector3f& outPoint, float& outSqrDistance);
// Squared distance from the point to the solid box, 0 inside.
float CalculateSqrDistance(const Vector3f& point, const AABB& aabb);
// Touching faces count as contained.
bool IsContainedInAABB(const AABB& inner, const AABB& outer);

// Rotation, then translation; no corners are enumerated.
void TransformAABB(const AABB& aabb, const Vector3f& position, const Quaternionf& rotation, AABB& result);
// Affine matrix (the bottom row is not read); no corners are enumerated.
void TransformAABB(const AABB& aabb, const Matrix4x4f& matrix, AABB& result);
// Affine matrix through the eight corners.
void TransformAABBSlow(const AABB& aabb, const Matrix4x4f& matrix, AABB& result);
// Undoes TransformAABB with the same position and a unit rotation (the extent may grow).
void InverseTransformAABB(const AABB& aabb, const Vector3f& position, const Quaternionf& rotation, AABB& result);

// Bounds of the transformed positions. No positions: centre 0 and an infinite extent.
AABB CalculateAABBFromPositionArray(const Matrix4x4f& matrix, const Vector3f* positions, unsigned count);
