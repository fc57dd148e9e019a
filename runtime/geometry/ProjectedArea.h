#pragma once
// Area measures of triangles and boxes, and a polygon clipper with a tolerance band.
// Box corners are in axis-bit order (AABB::CalculateVertices). The radial projection maps
// p to (p.x, p.y) * s(p) with s(p) = 0.5 * size * cot(fov / 2) / (|p| * (far + near) /
// (far - near) + 2 * near * far / (far - near)), fov in degrees; the variants ending in 2
// take the precomputed a, b, c of s(p) = c / (|p| * a + b).

#include "runtime/geometry/Plane.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"

#include <cstdint>

// 0.5 * |cross(b - a, c - a)|.
float TriangleArea3D(const Vector3f& a, const Vector3f& b, const Vector3f& c);
// Negative for a counter-clockwise triangle with y up.
float SignedTriangleArea2D(const Vector2f& a, const Vector2f& b, const Vector2f& c);
float SignedTriangleArea2D(const Vector3f& a, const Vector3f& b, const Vector3f& c);

// Sum over the six faces of the absolute area of the face projected onto the xy plane.
float CalculateProjectedBoxArea2D(const Vector3f corners[8]);
float CalculateBoxAreaRadialFrustum(const Vector3f corners[8], float fov, float nearDistance, float farDistance,
                                    float size);
float CalculateBoxAreaRadialFrustum2(const Vector3f corners[8], float a, float b, float c);
float CalculateTriangleAreaRadialFrustum(const Vector3f vertices[3], float fov, float nearDistance, float farDistance,
                                         float size);
float CalculateTriangleAreaRadialFrustum2(const Vector3f vertices[3], float a, float b, float c);
// area * sin^2(fov / 2) * b * c * |cos theta| / distance, distance from the viewer to the
// centroid, theta between the normal and that direction (fov in degrees).
float CalculateTriangleAreaRotationless(const Vector3f vertices[3], float fov, float b, float c,
                                        const Vector3f& viewerPosition);

// Clips a polygon against the plane with a band of 0.001 either side counted as on it.
// scratch holds one byte per vertex; out needs room for 2 * count vertices. Returns the
// number of vertices written (the input copied when nothing lies outside, 0 when nothing
// lies inside).
int ClipPolygonAgainstPlane(int count, const Vector3f* vertices, const Plane& plane, std::int8_t* scratch,
                            Vector3f* outVertices);
