#pragma once
// Convex-geometry helpers of the lighting and shadow code: polygon clipping with cut-point
// collection, the screen-space bounds of a light's hull, the focused hull of a directional
// shadow cascade, bounding spheres of frustum corners and the bounds of a spot light's cone.
// Pure apart from writing their outputs; only CalculateFocusedLightHull allocates (in the
// caller's array, under its label). Reentrant: shadow and light-culling jobs call them on
// worker threads.
//
// Polygon lists are an array of vertex counts (one byte each) and one array holding the
// polygons' vertices one polygon after the other, each a closed ring.

#include "runtime/containers/DynamicArray.h"
#include "runtime/geometry/MinMaxAABB.h"
#include "runtime/geometry/Plane.h"
#include "runtime/geometry/Sphere.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector3f.h"

#include <cstdint>

// Working limits of the fixed buffers.
inline constexpr int kHullBoundsMaxPolygons = 64;
inline constexpr int kHullBoundsMaxVertices = 128;
inline constexpr int kFocusedHullMaxPolygons = 128;
inline constexpr int kFocusedHullMaxVertices = 256;

// The apex and the four base corners of a spot light's pyramid.
struct SpotLightBounds
{
    Vector3f points[5];
};

// Clips one polygon of n vertices against the plane (points on it are inside). The output
// ring starts with what the first edge emits; every crossing is also appended to the cut
// points, whose count the caller resets once per pass. Needs room for 2n output vertices
// and n cut points. True when anything is left.
bool ClipPolysByPlane(std::uint8_t vertexCount, const Vector3f* vertices, const Plane& plane,
                      std::uint8_t& outVertexCount, Vector3f* outVertices, std::uint8_t& cutCount, Vector3f* cutPoints);

// Clips the polygons against the plane, projects them by the matrix and grows bounds by
// the projected points, then clamps x and y to [-1, 1]. bounds is not reset first.
void CalcHullBounds(const Vector3f* vertices, const std::uint8_t* vertexCounts, std::uint8_t polygonCount,
                    const Plane& clipPlane, const Matrix4x4f& projection, MinMaxAABB& bounds);

// The slice corners (order of GetFrustumPoints) clipped to the scene box, each followed by
// the point where the line from it towards the light (against lightDirection) leaves the
// box. Appends to out; appends nothing when the slice misses the box.
void CalculateFocusedLightHull(const Vector3f frustumPoints[8], const Vector3f& lightDirection,
                               const MinMaxAABB& sceneBounds, dynamic_array<Vector3f>& out);

// A sphere around the eight corners: one of two diameters, else the sphere through four.
void CalculateBoundingSphereFromFrustumPoints(const Vector3f frustumPoints[8], Vector3f& outCenter, float& outRadius);
// The circumsphere of four points; coplanar points give a result that is not finite.
void CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& outCenter, float& outRadius);

void CalculateSpotLightBounds(float range, float cotanHalfSpotAngle, const Matrix4x4f& lightToWorld,
                              SpotLightBounds& outBounds);
// The sphere through the apex and the rim of the cone's base circle.
void CalculateSpotLightMinSphere(float range, float cotanHalfSpotAngle, const Matrix4x4f& lightToWorld,
                                 Sphere& outSphere);
