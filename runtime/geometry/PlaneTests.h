#pragma once
// Boxes and spheres against plane sets (positive side inside), scalar and four planes at a
// time, and distances from a ray or a point to a plane set. Reentrant: culling jobs share
// one read-only plane array.
//
// A box is outside a plane when the signed distance of its corner farthest along the
// normal is negative; a box whose farthest corner lies exactly on the plane passes. The
// tests are conservative: a box outside the volume but not wholly outside any single
// plane passes.

#include "runtime/geometry/AABB.h"
#include "runtime/geometry/Plane.h"
#include "runtime/geometry/Ray.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

// Four consecutive planes in structure-of-arrays form, lane j holding plane k + j; the
// layout of the packed tests. A plane count that is not a multiple of four repeats the
// last plane in the missing lanes.
struct alignas(16) OptimizedPlaneGroup
{
    float normalX[4];
    float normalY[4];
    float normalZ[4];
    float distance[4];
};

// Against the planes whose mask bit is set (bit i selects plane i); mask 0 reads nothing.
bool IntersectAABBFrustum(const AABB& aabb, const Plane* planes, std::uint32_t mask);
// Against planes 0 to 5.
bool IntersectAABBFrustumFull(const AABB& aabb, const Plane* planes);
// Against planes 0 to count - 1; count <= 0 passes.
bool IntersectAABBPlaneBounds(const AABB& aabb, const Plane* planes, int count);
// Against every plane of the array; count < 1 passes.
bool TestPlanesAABB(const Plane* planes, int count, const AABB& aabb);

// Packs ceil(count / 4) groups; returns count rounded up to a multiple of four (0 and
// nothing written for count <= 0).
int PrepareOptimizedPlanes(const Plane* planes, int count, OptimizedPlaneGroup* outPacked);
void PrepareOptimizedPlanes(const Plane* planes, int count, OptimizedPlaneGroup* outPacked, int unused);
// Against count packed planes (the original or the rounded count); count <= 0 passes.
bool IntersectAABBPlaneBoundsOptimized(const AABB& aabb, const OptimizedPlaneGroup* packed, int count);
// Sphere as (centre x, y, z, radius). Culled only when strictly beyond -radius of a plane.
bool IntersectSpherePlaneBoundsOptimized(const Vector4f& sphere, const OptimizedPlaneGroup* packed, int count);

// Distance along the ray to the nearest plane that the ray leaves through (heading from
// the positive to the negative side, not parallel within 0.000001), with the plane's index;
// -1 and index -1 when there is none. Ties keep the earlier plane.
float RayDistanceToFrustumOriented(const Ray& ray, const Plane* planes, int count, int& outPlaneIndex);
// The smallest amount by which the point (x, y, z) lies outside any single plane; 0 when
// it is outside none.
float PointDistanceToFrustum(const Vector4f& point, const Plane* planes, int count);
