/*
 * Plane-set culling and distance queries. Every scalar box test reduces to IsAABBOutsidePlane,
 * which adds to the signed distance of the box centre the extent projected onto the absolute
 * normal. The packed tests repeat that arithmetic on four planes per SSE register, after
 * PrepareOptimizedPlanes has rearranged the planes into groups of four. Packed arrays must hold
 * ceil(count / 4) groups and, since they are read with aligned loads, keep the 16-byte alignment
 * of OptimizedPlaneGroup.
 */
#include "runtime/geometry/PlaneTests.h"

#include <emmintrin.h>

#include <cmath>
#include <limits>

namespace
{
// Example: normal (1, 0, 0), distance -5, centre (2, 0, 0) and extent (1, 1, 1) give dist -3 and
// radius 1, so the farthest corner lies at -2 and the box is outside.
inline bool IsAABBOutsidePlane(const Vector3f& center, const Vector3f& extent, const Plane& plane)
{
    const Vector3f& n = plane.m_Normal;
    const float dist = n.x * center.x + n.y * center.y + n.z * center.z + plane.m_Distance;
    const float radius = std::fabs(n.x) * extent.x + std::fabs(n.y) * extent.y + std::fabs(n.z) * extent.z;
    return dist + radius < 0.0f;
}
} // namespace

bool IntersectAABBFrustum(const AABB& aabb, const Plane* planes, std::uint32_t mask)
{
    // The loop stops as soon as no higher mask bit remains, so mask 1 reads only plane 0.
    for (int i = 0; i < 32 && (mask >> i) != 0; ++i)
    {
        if ((mask >> i) & 1u)
        {
            if (IsAABBOutsidePlane(aabb.m_Center, aabb.m_Extent, planes[i]))
                return false;
        }
    }
    return true;
}

bool IntersectAABBFrustumFull(const AABB& aabb, const Plane* planes)
{
    return IntersectAABBPlaneBounds(aabb, planes, 6);
}

bool IntersectAABBPlaneBounds(const AABB& aabb, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (IsAABBOutsidePlane(aabb.m_Center, aabb.m_Extent, planes[i]))
            return false;
    }
    return true;
}

bool TestPlanesAABB(const Plane* planes, int count, const AABB& aabb)
{
    return IntersectAABBPlaneBounds(aabb, planes, count);
}

int PrepareOptimizedPlanes(const Plane* planes, int count, OptimizedPlaneGroup* outPacked)
{
    if (count <= 0)
        return 0;
    // Example: count 6 gives two groups, lanes 6 and 7 repeat plane 5, and the result is 8; a
    // repeated plane cannot change any test's answer.
    const int groups = (count + 3) / 4;
    for (int g = 0; g < groups; ++g)
    {
        OptimizedPlaneGroup& out = outPacked[g];
        for (int j = 0; j < 4; ++j)
        {
            const int k = g * 4 + j;
            const Plane& p = planes[k < count ? k : count - 1];
            out.normalX[j] = p.m_Normal.x;
            out.normalY[j] = p.m_Normal.y;
            out.normalZ[j] = p.m_Normal.z;
            out.distance[j] = p.m_Distance;
        }
    }
    return groups * 4;
}

void PrepareOptimizedPlanes(const Plane* planes, int count, OptimizedPlaneGroup* outPacked, int)
{
    (void)PrepareOptimizedPlanes(planes, count, outPacked);
}

bool IntersectAABBPlaneBoundsOptimized(const AABB& aabb, const OptimizedPlaneGroup* packed, int count)
{
    // Clearing the sign bit yields the absolute normal components that the radius needs.
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 cx = _mm_set1_ps(aabb.m_Center.x);
    const __m128 cy = _mm_set1_ps(aabb.m_Center.y);
    const __m128 cz = _mm_set1_ps(aabb.m_Center.z);
    const __m128 ex = _mm_set1_ps(aabb.m_Extent.x);
    const __m128 ey = _mm_set1_ps(aabb.m_Extent.y);
    const __m128 ez = _mm_set1_ps(aabb.m_Extent.z);
    const __m128 zero = _mm_setzero_ps();
    // One group is read per four planes, so the original count and the rounded count read the same
    // groups.
    for (int first = 0; first < count; first += 4, ++packed)
    {
        const __m128 nx = _mm_load_ps(packed->normalX);
        const __m128 ny = _mm_load_ps(packed->normalY);
        const __m128 nz = _mm_load_ps(packed->normalZ);
        const __m128 d = _mm_load_ps(packed->distance);
        // Same operation order as the scalar test, so both agree bit for bit.
        const __m128 dist = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz)), d);
        const __m128 radius = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, signMask), ex),
                                                    _mm_mul_ps(_mm_and_ps(ny, signMask), ey)),
                                         _mm_mul_ps(_mm_and_ps(nz, signMask), ez));
        // Any lane whose farthest corner is behind its plane culls the box.
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(dist, radius), zero)) != 0)
            return false;
    }
    return true;
}

bool IntersectSpherePlaneBoundsOptimized(const Vector4f& sphere, const OptimizedPlaneGroup* packed, int count)
{
    const __m128 cx = _mm_set1_ps(sphere.x);
    const __m128 cy = _mm_set1_ps(sphere.y);
    const __m128 cz = _mm_set1_ps(sphere.z);
    const __m128 negRadius = _mm_set1_ps(-sphere.w);
    for (int first = 0; first < count; first += 4, ++packed)
    {
        const __m128 nx = _mm_load_ps(packed->normalX);
        const __m128 ny = _mm_load_ps(packed->normalY);
        const __m128 nz = _mm_load_ps(packed->normalZ);
        const __m128 d = _mm_load_ps(packed->distance);
        const __m128 dist = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz)), d);
        // Only a strict comparison culls, so a centre exactly at -radius passes.
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, negRadius)) != 0)
            return false;
    }
    return true;
}

float RayDistanceToFrustumOriented(const Ray& ray, const Plane* planes, int count, int& outPlaneIndex)
{
    outPlaneIndex = -1;
    if (count < 1)
        return -1.0f;
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        const float v = Dot(p.m_Normal, ray.m_Direction);
        // Only planes the ray crosses from the positive side count; parallel and outward
        // directions are skipped, and a NaN dot product fails this test too.
        if (!(v < -0.000001f))
            continue;
        // Solves dot(n, origin + t * direction) + distance = 0 for t. Example: normal (0, 0, -1),
        // distance 10, origin zero and direction (0, 0, 1) give v -1 and t 10.
        const float t = (-Dot(p.m_Normal, ray.m_Origin) - p.m_Distance) / v;
        // Hits at or behind the origin are ignored, and the strict comparison keeps the earlier
        // plane on ties.
        if (t > 0.0f && t < best)
        {
            best = t;
            outPlaneIndex = i;
        }
    }
    return outPlaneIndex == -1 ? -1.0f : best;
}

float PointDistanceToFrustum(const Vector4f& point, const Plane* planes, int count)
{
    const Vector3f p(point.x, point.y, point.z);
    float largestNegative = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        const float s = Dot(planes[i].m_Normal, p) + planes[i].m_Distance;
        if (s < 0.0f)
        {
            any = true;
            // Keeps the violation nearest zero: signed distances -3 and -1 give 1.
            if (s > largestNegative)
                largestNegative = s;
        }
    }
    // A count of zero or less, or a point inside every plane, gives 0.
    return any ? -largestNegative : 0.0f;
}
