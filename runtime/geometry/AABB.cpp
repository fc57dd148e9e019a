/*
 * Implements the box operations declared with AABB: corner enumeration, point and box containment,
 * point distance, and moving a box by a rotation or an affine matrix. The corner-free transforms
 * rotate the centre and build the new half size from the absolute values of the rotation's
 * elements. Up to rounding, this gives the box that TransformAABBSlow finds by transforming all
 * eight corners. CalculateAABBFromPositionArray keeps a running minimum and maximum in SSE
 * registers and turns them into centre and half size at the end.
 */
#include "runtime/geometry/AABB.h"

#include "runtime/math/Matrix3x3f.h"

#include <xmmintrin.h>

#include <limits>

void AABB::CalculateVertices(Vector3f outVertices[8]) const
{
    const Vector3f lo = m_Center - m_Extent;
    const Vector3f hi = m_Center + m_Extent;
    for (int k = 0; k < 8; ++k)
        outVertices[k] = Vector3f((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
}

bool AABB::IsInside(const Vector3f& point) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (point[i] < m_Center[i] - m_Extent[i])
            return false;
        if (point[i] > m_Center[i] + m_Extent[i])
            return false;
    }
    return true;
}

void CalculateClosestPoint(const Vector3f& point, const AABB& aabb, Vector3f& outPoint, float& outSqrDistance)
{
    Vector3f clamped;
    float sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // d is the offset from the centre on this axis; clamping it to [-e, e] puts the point on
        // the box, and only the clamped excess adds to the distance. Example: centre 0, extent 1,
        // coordinate 3 gives delta 2, adding 4, and a clamped offset of 1.
        float d = point[i] - aabb.m_Center[i];
        const float e = aabb.m_Extent[i];
        if (d < -e)
        {
            const float delta = d + e;
            sqrDistance += delta * delta;
            d = -e;
        }
        else if (d > e)
        {
            const float delta = d - e;
            sqrDistance += delta * delta;
            d = e;
        }
        clamped[i] = d;
    }
    // Returning the input itself rather than centre plus offset keeps it bit-exact, since centre +
    // (point - centre) may round to a different float.
    if (sqrDistance == 0.0f)
    {
        outPoint = point;
        outSqrDistance = 0.0f;
        return;
    }
    outPoint = aabb.m_Center + clamped;
    outSqrDistance = sqrDistance;
}

float CalculateSqrDistance(const Vector3f& point, const AABB& aabb)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // |d| - e is negative inside the slab and is clamped to 0. Example: centre 0, extent 1,
        // coordinate -3 gives 3 - 1 = 2, contributing 4; this is the same sum as
        // CalculateClosestPoint without building the point.
        float d = std::fabs(point[i] - aabb.m_Center[i]) - aabb.m_Extent[i];
        d = d > 0.0f ? d : 0.0f;
        sum += d * d;
    }
    return sum;
}

bool IsContainedInAABB(const AABB& inner, const AABB& outer)
{
    const Vector3f innerMax = inner.GetMax();
    const Vector3f innerMin = inner.GetMin();
    const Vector3f outerMax = outer.GetMax();
    const Vector3f outerMin = outer.GetMin();
    for (int i = 0; i < 3; ++i)
    {
        // Written as the negation of both comparisons holding, so a NaN bound makes the box not
        // contained.
        if (!(innerMax[i] <= outerMax[i] && outerMin[i] <= innerMin[i]))
            return false;
    }
    return true;
}

namespace
{
// Extent row i = sum over j of |M[i][j] * e[j]|; M given by its 3x3 elements (column-major).
inline Vector3f RotateExtent(const float* m, int columnStride, const Vector3f& e)
{
    Vector3f r;
    for (int i = 0; i < 3; ++i)
        r[i] = std::fabs(m[i] * e.x) + std::fabs(m[i + columnStride] * e.y) + std::fabs(m[i + 2 * columnStride] * e.z);
    return r;
}
} // namespace

void TransformAABB(const AABB& aabb, const Vector3f& position, const Quaternionf& rotation, AABB& result)
{
    Matrix3x3f m;
    QuaternionToMatrix(rotation, m);
    const Vector3f extent = RotateExtent(m.m_Data, 3, aabb.m_Extent);
    const Vector3f center = m.MultiplyVector3(aabb.m_Center) + position;
    result.m_Center = center;
    result.m_Extent = extent;
}

void TransformAABB(const AABB& aabb, const Matrix4x4f& matrix, AABB& result)
{
    const Vector3f extent = RotateExtent(matrix.m_Data, 4, aabb.m_Extent);
    const Vector3f center = matrix.MultiplyPoint3(aabb.m_Center);
    result.m_Center = center;
    result.m_Extent = extent;
}

void TransformAABBSlow(const AABB& aabb, const Matrix4x4f& matrix, AABB& result)
{
    Vector3f corners[8];
    aabb.CalculateVertices(corners);
    // Starting at +infinity and -infinity lets the first corner set both bounds.
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f lo(inf, inf, inf);
    Vector3f hi(-inf, -inf, -inf);
    for (const Vector3f& corner : corners)
    {
        const Vector3f p = matrix.MultiplyPoint3(corner);
        lo = min(lo, p);
        hi = max(hi, p);
    }
    result.m_Center = (hi + lo) * 0.5f;
    result.m_Extent = (hi - lo) * 0.5f;
}

void InverseTransformAABB(const AABB& aabb, const Vector3f& position, const Quaternionf& rotation, AABB& result)
{
    Matrix3x3f m;
    // The conjugate is the inverse only for a unit quaternion, hence the header's requirement.
    QuaternionToMatrix(Conjugate(rotation), m);
    const Vector3f extent = RotateExtent(m.m_Data, 3, aabb.m_Extent);
    // Translation is removed before rotating, the reverse of TransformAABB's order.
    const Vector3f center = m.MultiplyVector3(aabb.m_Center - position);
    result.m_Center = center;
    result.m_Extent = extent;
}

AABB CalculateAABBFromPositionArray(const Matrix4x4f& matrix, const Vector3f* positions, unsigned count)
{
    const float inf = std::numeric_limits<float>::infinity();
    if (positions == nullptr || count == 0)
        return AABB(Vector3f::zero, Vector3f(inf, inf, inf));

    __m128 lo = _mm_set1_ps(inf);
    __m128 hi = _mm_set1_ps(-inf);
    if (matrix.IsIdentity())
    {
        for (unsigned i = 0; i < count; ++i)
        {
            const __m128 p = _mm_setr_ps(positions[i].x, positions[i].y, positions[i].z, 0.0f);
            lo = _mm_min_ps(lo, p);
            hi = _mm_max_ps(hi, p);
        }
    }
    else
    {
        const __m128 c0 = _mm_loadu_ps(matrix.m_Data + 0);
        const __m128 c1 = _mm_loadu_ps(matrix.m_Data + 4);
        const __m128 c2 = _mm_loadu_ps(matrix.m_Data + 8);
        const __m128 c3 = _mm_loadu_ps(matrix.m_Data + 12);
        for (unsigned i = 0; i < count; ++i)
        {
            // x * column0 + y * column1 + z * column2 + column3 is the matrix applied to (x, y, z,
            // 1); lane 3 gets the bottom row's result, which is carried along and never read back.
            const __m128 p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(positions[i].x)),
                                                   _mm_mul_ps(c1, _mm_set1_ps(positions[i].y))),
                                        _mm_add_ps(_mm_mul_ps(c2, _mm_set1_ps(positions[i].z)), c3));
            lo = _mm_min_ps(lo, p);
            hi = _mm_max_ps(hi, p);
        }
    }
    // _mm_store_ps needs 16-byte aligned destinations.
    alignas(16) float minValues[4];
    alignas(16) float maxValues[4];
    _mm_store_ps(minValues, lo);
    _mm_store_ps(maxValues, hi);
    const Vector3f vmin(minValues[0], minValues[1], minValues[2]);
    const Vector3f vmax(maxValues[0], maxValues[1], maxValues[2]);
    // Example: x values 1 and 5 give centre 3 and half size 2.
    return AABB((vmax + vmin) * 0.5f, (vmax - vmin) * 0.5f);
}
