/*
 * Implements the pairwise overlap and hit tests between rays, planes, segments, spheres, boxes,
 * capsules and triangles. Each test is a standalone function with no shared state. The overloads
 * without outputs forward to the fullest variant of the same test with throwaway locals. Some
 * tests build on others: the min/max overlap box reuses the min/max overlap test, and the
 * sphere–triangle test falls back to a closest-point helper. Triangle against triangle rejects on
 * plane sides in both directions, then compares the two intervals on the planes' common line, and
 * projects to 2D when the triangles are coplanar.
 */
#include "runtime/geometry/Intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// Möller–Trumbore: the hit point is written as a + u·e1 + w·e2 and solved together with t by
// Cramer's rule, sharing the cross products p and q. det is near zero when the direction lies in
// the triangle's plane; its sign is not tested, which is why both faces count.
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float& outT)
{
    const Vector3f e1 = b - a;
    const Vector3f e2 = c - a;
    const Vector3f p = Cross(ray.m_Direction, e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < 0.000001f)
        return false;
    const float invDet = 1.0f / det;
    const Vector3f s = ray.m_Origin - a;
    const float u = Dot(s, p) * invDet;
    // u is the barycentric weight of b; testing it before computing q skips the second cross
    // product for rays that already miss.
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3f q = Cross(s, e1);
    const float w = Dot(ray.m_Direction, q) * invDet;
    // w is the weight of c, and u + w > 1 puts the point past edge bc. Example: u = 0.25, w = 0.5
    // leaves weight 0.25 for a, so the point is inside.
    if (w < 0.0f || u + w > 1.0f)
        return false;
    const float t = Dot(e2, q) * invDet;
    // A triangle behind the origin misses; t == 0, the origin lying on the triangle, still hits.
    if (t < 0.0f)
        return false;
    outT = t;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    float t;
    return IntersectRayTriangle(ray, a, b, c, t);
}

// Each axis gives the parameter range inside its slab, and the ray is in the box over the
// intersection of those ranges. Example: origin (0,0,0), direction (1,0,0), box centre (5,0,0)
// extent 1: x gives [4, 6]; y and z divide by zero and give [-inf, +inf], so entry is 4 and exit
// 6.
bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& outEntry, float& outExit)
{
    float entry = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i)
    {
        // A zero component gives an infinite k: a slab containing the origin then spans all t, and
        // one not containing it collapses to a single signed infinity that fails the check below.
        const float k = 1.0f / ray.m_Direction[i];
        const float offset = aabb.m_Center[i] - ray.m_Origin[i];
        float t1 = (offset - aabb.m_Extent[i]) * k;
        float t2 = (offset + aabb.m_Extent[i]) * k;
        // Order the pair so t1 is the near side whatever the sign of the direction.
        if (t1 > t2)
        {
            const float tmp = t1;
            t1 = t2;
            t2 = tmp;
        }
        // Comparisons with a NaN slab distance (origin on a face, zero direction) fail, so
        // such a slab leaves the interval as it is.
        if (t1 > entry)
            entry = t1;
        if (t2 < exit)
            exit = t2;
        // Checked per axis so a miss returns early; exit < 0 means the whole box lies behind the
        // origin.
        if (entry > exit || exit < 0.0f)
            return false;
    }
    outEntry = entry;
    outExit = exit;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& outEntry)
{
    float exit;
    return IntersectRayAABB(ray, aabb, outEntry, exit);
}

bool IntersectRayAABB(const Ray& ray, const AABB& aabb)
{
    float entry, exit;
    return IntersectRayAABB(ray, aabb, entry, exit);
}

// Substituting origin + t·direction into dot(n, x) + distance = 0 gives t = -(dot(n, origin) +
// distance) / dot(n, direction).
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& outT)
{
    const float v = Dot(plane.m_Normal, ray.m_Direction);
    if (std::fabs(v) <= 0.000001f)
        return false;
    outT = (-Dot(plane.m_Normal, ray.m_Origin) - plane.m_Distance) / v;
    // An origin lying on the plane gives t = 0 and returns false.
    return outT > 0.0f;
}

bool IntersectRayPlaneOriented(const Ray& ray, const Plane& plane, float& outT)
{
    const float v = Dot(plane.m_Normal, ray.m_Direction);
    // v > 0 means the ray moves toward the side the normal points into, so only a ray starting in
    // front of the plane and heading back through it can succeed.
    if (v > 0.0f || std::fabs(v) <= 0.000001f)
        return false;
    outT = (-Dot(plane.m_Normal, ray.m_Origin) - plane.m_Distance) / v;
    return outT > 0.0f;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint)
{
    const Vector3f ab = b - a;
    const float v = Dot(plane.m_Normal, ab);
    if (std::fabs(v) <= 0.000001f)
        return false;
    // t is the fraction along a→b where the signed distance reaches zero: ends at distances 2 and
    // -2 give t = 0.5.
    const float t = (-Dot(plane.m_Normal, a) - plane.m_Distance) / v;
    if (t < 0.0f || t > 1.0f)
        return false;
    outPoint = a + ab * t;
    return true;
}

bool IntersectLineSegmentWithLine(const Vector2f& p0, const Vector2f& p1, const Vector2f& q0, const Vector2f& q1,
                                  Vector2f& outPoint)
{
    const Vector2f s = p1 - p0;
    const Vector2f l = q1 - q0;
    // The 2D cross product of the two directions; near zero means parallel or degenerate, with no
    // single crossing.
    const float den = s.x * l.y - s.y * l.x;
    if (std::fabs(den) <= 0.000001f)
        return false;
    // Cramer's rule on p0 + t·s = q0 + u·l, solved for the segment parameter t only, so the line
    // through q0 and q1 is unbounded.
    const float t = ((q0.x - p0.x) * l.y - (q0.y - p0.y) * l.x) / den;
    if (t < -Vector2f::epsilon || t > 1.0f + Vector2f::epsilon)
        return false;
    outPoint = p0 + s * t;
    return true;
}

bool IntersectRaySphere(const Ray& ray, const Sphere& sphere)
{
    // tc is the distance along the ray to the point nearest the centre and d2 the squared distance
    // from origin to centre.
    const Vector3f l = sphere.m_Center - ray.m_Origin;
    const float tc = Dot(l, ray.m_Direction);
    const float d2 = SqrMagnitude(l);
    const float r2 = sphere.m_Radius * sphere.m_Radius;
    // Centre behind the origin while the origin is outside: the ray only moves away.
    if (tc < 0.0f && d2 > r2)
        return false;
    // d2 - tc² is the squared distance from the centre to the ray's line; touching counts.
    return d2 - tc * tc <= r2;
}

bool IntersectRaySphere(const Ray& ray, const Sphere& sphere, float& outT0, float& outT1)
{
    const Vector3f l = sphere.m_Center - ray.m_Origin;
    const float tc = Dot(l, ray.m_Direction);
    const float d2 = SqrMagnitude(l);
    const float r2 = sphere.m_Radius * sphere.m_Radius;
    if (tc < 0.0f && d2 > r2)
        return false;
    const float m2 = d2 - tc * tc;
    // Negated so that a NaN also misses.
    if (!(m2 <= r2))
        return false;
    // h is half the chord. Example: origin 0, direction (1,0,0), centre (5,0,0), radius 1: tc = 5,
    // m2 = 0, h = 1, so t0 = 4 and t1 = 6. With the origin inside the sphere, t0 is negative.
    const float h = std::sqrt(r2 - m2);
    outT0 = tc - h;
    outT1 = tc + h;
    return true;
}

bool IntersectSphereSphere(const Sphere& a, const Sphere& b)
{
    // Comparing squares avoids a square root: radii 1 and 2 at distance 3 give 9 > 9, false.
    const float r = a.m_Radius + b.m_Radius;
    return r * r > SqrMagnitude(a.m_Center - b.m_Center);
}

bool IntersectSphereSphereInclusive(const Sphere& a, const Sphere& b)
{
    const float r = a.m_Radius + b.m_Radius;
    return r * r >= SqrMagnitude(a.m_Center - b.m_Center);
}

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        // Separating-axis test: the boxes are apart on an axis when the centre gap reaches the sum
        // of the half extents. The negated comparison also treats a NaN gap as apart.
        if (!(a.m_Extent[i] + b.m_Extent[i] > std::fabs(b.m_Center[i] - a.m_Center[i])))
            return false;
    }
    return true;
}

bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(a.m_Extent[i] + b.m_Extent[i] >= std::fabs(b.m_Center[i] - a.m_Center[i])))
            return false;
    }
    return true;
}

bool IntersectAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        // In min/max form the boxes are apart on an axis only when one starts strictly past the
        // other's end.
        if (a.m_Min[i] > b.m_Max[i] || b.m_Min[i] > a.m_Max[i])
            return false;
    }
    return true;
}

bool IntersectionAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& outOverlap)
{
    if (!IntersectAABBAABB(a, b))
        return false;
    // Per component, the overlap runs from the larger of the minima to the smaller of the maxima.
    outOverlap.m_Min = max(a.m_Min, b.m_Min);
    outOverlap.m_Max = min(a.m_Max, b.m_Max);
    return true;
}

bool IntersectAABBSphere(const AABB& aabb, const Sphere& sphere)
{
    return sphere.m_Radius * sphere.m_Radius > CalculateSqrDistance(sphere.m_Center, aabb);
}

bool IntersectAABBSphereInclusive(const AABB& aabb, const Sphere& sphere)
{
    return sphere.m_Radius * sphere.m_Radius >= CalculateSqrDistance(sphere.m_Center, aabb);
}

bool IntersectTransformedAABBSphere(const AABB& localAABB, const Matrix4x4f& m, TransformType type,
                                    const Sphere& worldSphere)
{
    const float radius = worldSphere.m_Radius;
    // Without non-uniform scale the sphere stays a sphere in the box's local space, so a local
    // distance test is exact.
    if ((type & kNonUniformScaleTransform) == 0)
    {
        // k is one over the length of the x axis, the uniform scale, or 1 with no scale. A scale
        // of 2 turns a world radius of 4 into a local radius of 2.
        const float k = type != kNoScaleTransform ? 1.0f / Magnitude(m.GetAxisX()) : 1.0f;
        const Vector3f localCenter = m.InverseMultiplyVector3Affine(worldSphere.m_Center - m.GetPosition()) * (k * k);
        const float localRadius = radius * k;
        return CalculateSqrDistance(localCenter, localAABB) < localRadius * localRadius;
    }

    // Non-uniform scale: accept at once when the box centre lies strictly inside the sphere.
    const Vector3f worldCenter = m.MultiplyPoint3(localAABB.m_Center);
    const Vector3f delta = worldSphere.m_Center - worldCenter;
    if (radius * radius > SqrMagnitude(delta))
        return true;

    // The axis lengths are the per-axis scales and the unit axes the box directions. A zero-length
    // axis stays zero and contributes nothing below.
    Vector3f axes[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
    float lengths[3];
    for (int i = 0; i < 3; ++i)
    {
        lengths[i] = Magnitude(axes[i]);
        if (lengths[i] > 0.0f)
            axes[i] = axes[i] / lengths[i];
    }
    // skew is the largest |cosine| between two unit axes; it is 0 for an orthogonal frame.
    float skew = 0.0f;
    skew = std::max(skew, std::fabs(Dot(axes[0], axes[1])));
    skew = std::max(skew, std::fabs(Dot(axes[1], axes[2])));
    skew = std::max(skew, std::fabs(Dot(axes[0], axes[2])));

    // Orthogonal axes make a true oriented box with half sizes length × extent. Summing each
    // axis's squared overshoot gives the exact squared distance from the centre to it. Example:
    // extent 1, x scale 2, delta along x 5: the overshoot is 3.
    if (skew <= 0.0001f)
    {
        float sqrSum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const float a = std::max(0.0f, std::fabs(Dot(delta, axes[i])) - std::fabs(lengths[i] * localAABB.m_Extent[i]));
            sqrSum += a * a;
        }
        return radius * radius > sqrSum;
    }

    // Sheared axes make a parallelepiped, whose face normals are read from the transposed inverse
    // of the unit basis.
    Matrix4x4f basis;
    basis.SetBasis(axes[0], axes[1], axes[2]);
    Matrix4x4f inverse;
    InvertMatrix4x4_General3D(basis.m_Data, inverse.m_Data);
    inverse.Transpose();
    float largest = 0.0f;
    const Vector3f columns[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
    for (int i = 0; i < 3; ++i)
    {
        Vector3f faceNormal(inverse.m_Data[4 * i], inverse.m_Data[4 * i + 1], inverse.m_Data[4 * i + 2]);
        const float length = Magnitude(faceNormal);
        // A near-zero normal becomes zero, which makes that slab's overshoot zero, so that slab
        // never rejects.
        faceNormal = length > Vector3f::epsilon ? faceNormal / length : Vector3f::zero;
        // Half the slab's thickness along its normal: the extent times the projection of the
        // scaled axis onto the normal.
        const float halfThickness = std::fabs(localAABB.m_Extent[i] * Dot(columns[i], faceNormal));
        const float a = std::max(0.0f, std::fabs(Dot(delta, faceNormal)) - halfThickness);
        largest = std::max(largest, a);
    }
    // Only the largest single-slab overshoot is compared, not a sum.
    return radius > largest;
}

// The b <= a test comes before the division, so b = 0 is never divided by. Examples: (-1, 4) gives
// 0, (3, 2) gives 1, (1, 4) gives 0.25.
float SafeClampRatio(float a, float b)
{
    if (a <= 0.0f)
        return 0.0f;
    if (b <= a)
        return 1.0f;
    return a / b;
}

bool IntersectCapsuleSphere(const Capsule& capsule, const Sphere& sphere)
{
    const float r = capsule.m_Radius + sphere.m_Radius;
    return r * r >= capsule.SqrDistanceToSegment(sphere.m_Center);
}

bool IntersectCapsuleCapsule(const Capsule& capsuleA, const Capsule& capsuleB)
{
    // Closest points of the segments p1 + s * d1 and p2 + t * d2.
    const Vector3f d1 = capsuleA.m_End - capsuleA.m_Start;
    const Vector3f d2 = capsuleB.m_End - capsuleB.m_Start;
    const Vector3f r = capsuleA.m_Start - capsuleB.m_Start;
    // a and e are the squared segment lengths and b their directions' dot product. denom = a·e −
    // b² is zero for parallel segments; any s then works, and 0 is taken.
    const float a = Dot(d1, d1);
    const float e = Dot(d2, d2);
    const float f = Dot(d2, r);
    const float c = Dot(d1, r);
    const float b = Dot(d1, d2);
    const float denom = a * e - b * b;
    // s minimises the distance between the infinite lines, clamped to A's segment.
    float s = denom > 0.00001f ? SafeClampRatio(b * f - c * e, denom) : 0.0f;
    float t;
    // This is the t nearest A's point at s, times e. When it leaves [0, 1], t is clamped to that
    // end and s is recomputed as A's point nearest that end of B.
    const float tNumerator = b * s + f;
    if (tNumerator < 0.0f)
    {
        t = 0.0f;
        s = SafeClampRatio(-c, a);
    }
    else if (tNumerator > e)
    {
        t = 1.0f;
        s = SafeClampRatio(b - c, a);
    }
    else
    {
        // A zero-length B gives tNumerator 0 and e 0, and SafeClampRatio returns 0 without
        // dividing.
        t = SafeClampRatio(tNumerator, e);
    }
    const Vector3f closestA = capsuleA.m_Start + d1 * s;
    const Vector3f closestB = capsuleB.m_Start + d2 * t;
    const float radius = capsuleA.m_Radius + capsuleB.m_Radius;
    return radius * radius >= SqrMagnitude(closestA - closestB);
}

namespace
{
// Closest point of the solid triangle abc to p (Voronoi regions of vertices, edges, face).
Vector3f ClosestPointOnTriangle(const Vector3f& p, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    const Vector3f ab = b - a;
    const Vector3f ac = c - a;
    const Vector3f ap = p - a;
    const float d1 = Dot(ab, ap);
    const float d2 = Dot(ac, ap);
    // Both dot products ≤ 0: p lies behind a along both edges, in a's vertex region.
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const Vector3f bp = p - b;
    const float d3 = Dot(ab, bp);
    const float d4 = Dot(ac, bp);
    // p is past b along ab and not further along ac than along ab: b's vertex region.
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    // vc ≤ 0 with p between a and b along ab puts p in edge ab's region, projected at the fraction
    // d1 / (d1 − d3).
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * (d1 / (d1 - d3));
    const Vector3f cp = p - c;
    const float d5 = Dot(ab, cp);
    const float d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the face region: va, vb and vc are proportional to the barycentric weights of a, b
    // and c.
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}
} // namespace

bool IntersectSphereTriangle(const Sphere& sphere, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    const float r2 = sphere.m_Radius * sphere.m_Radius;
    const Vector3f& center = sphere.m_Center;
    // A vertex inside the sphere accepts early and skips the closest-point search.
    if (r2 >= SqrMagnitude(center - b) || r2 >= SqrMagnitude(center - c) || r2 >= SqrMagnitude(center - a))
        return true;
    return r2 >= SqrMagnitude(center - ClosestPointOnTriangle(center, a, b, c));
}

// ---- Triangle against triangle ------------------------------------------------------

namespace
{
// Distances to the other plane below this are snapped to exactly zero, so near-touching vertices
// count as on the plane.
constexpr float kTriTriEpsilon = 0.000001f;

// The two points where the triangle's edges cross the other triangle's plane, and their
// parameters along the common line (projected onto its dominant axis). Vertex 0 lies alone
// on its side of the plane.
void IntersectEdgesWithPlane(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, float p0, float p1, float p2,
                             float d0, float d1, float d2, float& isect0, float& isect1, Vector3f& point0,
                             Vector3f& point1)
{
    // tmp is the fraction along v0→v1 where the signed distance crosses zero: distances 2 and -1
    // give 2/3. The same fraction interpolates the line parameter and the 3D point.
    float tmp = d0 / (d0 - d1);
    isect0 = p0 + (p1 - p0) * tmp;
    point0 = v0 + (v1 - v0) * tmp;
    tmp = d0 / (d0 - d2);
    isect1 = p0 + (p2 - p0) * tmp;
    point1 = v0 + (v2 - v0) * tmp;
}

// False with the interval filled; true when the triangle is coplanar with the plane.
bool ComputeIntervalsWithLine(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, float p0, float p1,
                              float p2, float d0, float d1, float d2, float d0d1, float d0d2, float& isect0,
                              float& isect1, Vector3f& point0, Vector3f& point1)
{
    // The vertex alone on its side is passed first: v2 when v0 and v1 share a side, v1 when v0 and
    // v2 do, otherwise v0 unless it lies on the plane; failing that, whichever of v1 and v2 is off
    // the plane.
    if (d0d1 > 0.0f)
        IntersectEdgesWithPlane(v2, v0, v1, p2, p0, p1, d2, d0, d1, isect0, isect1, point0, point1);
    else if (d0d2 > 0.0f)
        IntersectEdgesWithPlane(v1, v0, v2, p1, p0, p2, d1, d0, d2, isect0, isect1, point0, point1);
    else if (d1 * d2 > 0.0f || d0 != 0.0f)
        IntersectEdgesWithPlane(v0, v1, v2, p0, p1, p2, d0, d1, d2, isect0, isect1, point0, point1);
    else if (d1 != 0.0f)
        IntersectEdgesWithPlane(v1, v0, v2, p1, p0, p2, d1, d0, d2, isect0, isect1, point0, point1);
    else if (d2 != 0.0f)
        IntersectEdgesWithPlane(v2, v0, v1, p2, p0, p1, d2, d0, d1, isect0, isect1, point0, point1);
    else
        return true;
    return false;
}

bool EdgeEdgeTest(const Vector3f& v0, const Vector3f& u0, const Vector3f& u1, float ax, float ay, int i0, int i1)
{
    // 2D segment test: f is zero for parallel edges (no hit), and d and e are the crossing
    // parameters on each edge scaled by f, so both must lie between 0 and f inclusive.
    const float bx = u0[i0] - u1[i0];
    const float by = u0[i1] - u1[i1];
    const float cx = v0[i0] - u0[i0];
    const float cy = v0[i1] - u0[i1];
    const float f = ay * bx - ax * by;
    const float d = by * cx - bx * cy;
    if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f))
    {
        const float e = ax * cy - ay * cx;
        if (f > 0.0f)
            return e >= 0.0f && e <= f;
        return e <= 0.0f && e >= f;
    }
    return false;
}

bool EdgeAgainstTriangleEdges(const Vector3f& v0, const Vector3f& v1, const Vector3f& u0, const Vector3f& u1,
                              const Vector3f& u2, int i0, int i1)
{
    const float ax = v1[i0] - v0[i0];
    const float ay = v1[i1] - v0[i1];
    return EdgeEdgeTest(v0, u0, u1, ax, ay, i0, i1) || EdgeEdgeTest(v0, u1, u2, ax, ay, i0, i1) ||
           EdgeEdgeTest(v0, u2, u0, ax, ay, i0, i1);
}

bool PointInTriangle(const Vector3f& v0, const Vector3f& u0, const Vector3f& u1, const Vector3f& u2, int i0, int i1)
{
    // Signed value of v0 against the line through from and to; its sign gives the side.
    auto side = [&](const Vector3f& from, const Vector3f& to) {
        const float a = to[i1] - from[i1];
        const float b = -(to[i0] - from[i0]);
        const float c = -a * from[i0] - b * from[i1];
        return a * v0[i0] + b * v0[i1] + c;
    };
    const float d0 = side(u0, u1);
    const float d1 = side(u1, u2);
    const float d2 = side(u2, u0);
    // Strict: a point exactly on an edge does not count here.
    return d0 * d1 > 0.0f && d0 * d2 > 0.0f;
}

bool CoplanarTriTri(const Vector3f& n, const Vector3f& v0, const Vector3f& v1, const Vector3f& v2,
                    const Vector3f& u0, const Vector3f& u1, const Vector3f& u2)
{
    // Project onto the axis-aligned plane where the triangles' area is largest.
    const Vector3f a = Abs(n);
    int i0, i1;
    // The axis of the normal's largest component is dropped: n = (0, 0, 5) keeps x and y.
    if (a.x > a.y)
    {
        if (a.x > a.z)
        {
            i0 = 1;
            i1 = 2;
        }
        else
        {
            i0 = 0;
            i1 = 1;
        }
    }
    else if (a.z > a.y)
    {
        i0 = 0;
        i1 = 1;
    }
    else
    {
        i0 = 0;
        i1 = 2;
    }
    if (EdgeAgainstTriangleEdges(v0, v1, u0, u1, u2, i0, i1) || EdgeAgainstTriangleEdges(v1, v2, u0, u1, u2, i0, i1) ||
        EdgeAgainstTriangleEdges(v2, v0, u0, u1, u2, i0, i1))
        return true;
    // With no edge crossings the triangles are either disjoint or one contains the other, so one
    // vertex of each against the other triangle settles it.
    return PointInTriangle(v0, u0, u1, u2, i0, i1) || PointInTriangle(u0, v0, v1, v2, i0, i1);
}

float SnapToZero(float d) { return std::fabs(d) < kTriTriEpsilon ? 0.0f : d; }
} // namespace

bool IntersectTriTri(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& u0,
                     const Vector3f& u1, const Vector3f& u2, Vector3f& outSegmentStart, Vector3f& outSegmentEnd,
                     bool& outCoplanar)
{
    outCoplanar = false;
    // The plane of the first triangle against the second's vertices.
    const Vector3f n1 = Cross(v1 - v0, v2 - v0);
    const float planeD1 = -Dot(n1, v0);
    // Signed distances of u's vertices from v's plane, scaled by |n1|.
    const float du0 = SnapToZero(Dot(n1, u0) + planeD1);
    const float du1 = SnapToZero(Dot(n1, u1) + planeD1);
    const float du2 = SnapToZero(Dot(n1, u2) + planeD1);
    const float du0du1 = du0 * du1;
    const float du0du2 = du0 * du2;
    // All of u lies strictly on one side of v's plane, so there is no contact. A snapped zero
    // makes a product 0 and lets the test continue.
    if (du0du1 > 0.0f && du0du2 > 0.0f)
        return false;

    const Vector3f n2 = Cross(u1 - u0, u2 - u0);
    const float planeD2 = -Dot(n2, u0);
    const float dv0 = SnapToZero(Dot(n2, v0) + planeD2);
    const float dv1 = SnapToZero(Dot(n2, v1) + planeD2);
    const float dv2 = SnapToZero(Dot(n2, v2) + planeD2);
    const float dv0dv1 = dv0 * dv1;
    const float dv0dv2 = dv0 * dv2;
    if (dv0dv1 > 0.0f && dv0dv2 > 0.0f)
        return false;

    // Parameters along the line where the planes meet, projected onto its dominant axis.
    const Vector3f lineDirection = Cross(n1, n2);
    // Only the order of points along the line matters, so the coordinate on its dominant axis
    // stands in for the projection onto the line.
    int index = 0;
    float largest = std::fabs(lineDirection.x);
    if (std::fabs(lineDirection.y) > largest)
    {
        largest = std::fabs(lineDirection.y);
        index = 1;
    }
    if (std::fabs(lineDirection.z) > largest)
        index = 2;

    float isect1[2], isect2[2];
    Vector3f pointA1, pointA2, pointB1, pointB2;
    // All of v's distances to u's plane are zero: the in-plane test decides and no segment is
    // written.
    if (ComputeIntervalsWithLine(v0, v1, v2, v0[index], v1[index], v2[index], dv0, dv1, dv2, dv0dv1, dv0dv2, isect1[0],
                                 isect1[1], pointA1, pointA2))
    {
        outCoplanar = true;
        return CoplanarTriTri(n1, v0, v1, v2, u0, u1, u2);
    }
    ComputeIntervalsWithLine(u0, u1, u2, u0[index], u1[index], u2[index], du0, du1, du2, du0du1, du0du2, isect2[0],
                             isect2[1], pointB1, pointB2);

    // smallest1 and smallest2 record whether a pair was swapped, so each parameter stays matched
    // with its 3D point.
    int smallest1 = 0;
    if (isect1[0] > isect1[1])
    {
        std::swap(isect1[0], isect1[1]);
        smallest1 = 1;
    }
    int smallest2 = 0;
    if (isect2[0] > isect2[1])
    {
        std::swap(isect2[0], isect2[1]);
        smallest2 = 1;
    }
    // The triangles cross each other's planes but their intervals are disjoint; touching intervals
    // still count.
    if (isect1[1] < isect2[0] || isect2[1] < isect1[0])
        return false;

    // The overlap runs from the larger start to the smaller end, and each end takes the 3D point
    // of the interval it came from.
    if (isect2[0] < isect1[0])
    {
        outSegmentStart = smallest1 == 0 ? pointA1 : pointA2;
        if (isect2[1] < isect1[1])
            outSegmentEnd = smallest2 == 0 ? pointB2 : pointB1;
        else
            outSegmentEnd = smallest1 == 0 ? pointA2 : pointA1;
    }
    else
    {
        outSegmentStart = smallest2 == 0 ? pointB1 : pointB2;
        if (isect2[1] > isect1[1])
            outSegmentEnd = smallest1 == 0 ? pointA2 : pointA1;
        else
            outSegmentEnd = smallest2 == 0 ? pointB2 : pointB1;
    }
    return true;
}
