#pragma once
// Pairwise overlap and hit tests between the bounding volumes. Whether touching counts as
// an overlap is fixed per test and stated beside it; callers depend on it. Ray distances
// are in units of the ray direction's length. All tests are reentrant.

#include "runtime/geometry/AABB.h"
#include "runtime/geometry/Capsule.h"
#include "runtime/geometry/MinMaxAABB.h"
#include "runtime/geometry/Plane.h"
#include "runtime/geometry/Ray.h"
#include "runtime/geometry/Sphere.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector2f.h"

// Both faces count (no culling); |det| < 0.000001 is parallel; edges hit. t is written
// only on a hit.
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float& outT);
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c);

// Slab test; the entry is negative when the origin is inside. Nothing is written on a miss.
bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& outEntry, float& outExit);
bool IntersectRayAABB(const Ray& ray, const AABB& aabb, float& outEntry);
bool IntersectRayAABB(const Ray& ray, const AABB& aabb);

// Writes t unless the ray is parallel (within 0.000001); true when t > 0.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& outT);
// As IntersectRayPlane, but also false (t unwritten) for a ray along the normal's side.
bool IntersectRayPlaneOriented(const Ray& ray, const Plane& plane, float& outT);
// Segment a-b, both ends included; the point is written only on a hit.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint);
// Segment p0-p1 against the infinite line through q0 and q1, with 0.00001 of slack at
// both segment ends.
bool IntersectLineSegmentWithLine(const Vector2f& p0, const Vector2f& p1, const Vector2f& q0, const Vector2f& q1,
                                  Vector2f& outPoint);

// For a unit direction.
bool IntersectRaySphere(const Ray& ray, const Sphere& sphere);
bool IntersectRaySphere(const Ray& ray, const Sphere& sphere, float& outT0, float& outT1);

// Touching spheres do not intersect.
bool IntersectSphereSphere(const Sphere& a, const Sphere& b);
// Touching spheres intersect.
bool IntersectSphereSphereInclusive(const Sphere& a, const Sphere& b);

// Touching boxes do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// Touching boxes intersect.
bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b);
// Touching boxes intersect.
bool IntersectAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b);
// The overlap box when the boxes intersect (touching ones give zero thickness); the output
// is untouched otherwise.
bool IntersectionAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& outOverlap);

// Touching does not count.
bool IntersectAABBSphere(const AABB& aabb, const Sphere& sphere);
// Touching counts.
bool IntersectAABBSphereInclusive(const AABB& aabb, const Sphere& sphere);
// A local box under a local-to-world matrix against a world sphere. Exact without scale,
// with uniform scale and with non-uniform scale without shear; with shear conservative
// (an intersection whenever the sphere overlaps all three slabs of the box).
bool IntersectTransformedAABBSphere(const AABB& localAABB, const Matrix4x4f& localToWorld, TransformType type,
                                    const Sphere& worldSphere);

// 0 when a <= 0, 1 when b <= a, else a / b.
float SafeClampRatio(float a, float b);
// Touching counts.
bool IntersectCapsuleSphere(const Capsule& capsule, const Sphere& sphere);
bool IntersectCapsuleCapsule(const Capsule& a, const Capsule& b);
// Touching counts.
bool IntersectSphereTriangle(const Sphere& sphere, const Vector3f& a, const Vector3f& b, const Vector3f& c);

// Triangle against triangle by the interval test. For crossing triangles the segment
// where they meet is written; coplanar triangles are tested in their plane and reported
// through outCoplanar without a segment.
bool IntersectTriTri(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& u0,
                     const Vector3f& u1, const Vector3f& u2, Vector3f& outSegmentStart, Vector3f& outSegmentEnd,
                     bool& outCoplanar);
