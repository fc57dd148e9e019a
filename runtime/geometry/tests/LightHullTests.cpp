/*
 * Tests the light hull and bounding helpers on hand-built view slices. It covers clipping a
 * polygon by a plane, the normalised-coordinate bounds of a hull, extruding a slice's corners
 * towards a directional light inside a scene box, spheres around four points and around a slice,
 * and spot light bounds. SliceCorners builds the slices looking down -z, and ExpectNear compares
 * vectors one component at a time.
 */
#include "runtime/geometry/Frustum.h"
#include "runtime/geometry/LightHull.h"
#include "runtime/geometry/tests/GeometryTestUtilities.h"

#include <gtest/gtest.h>

#include <cmath>

using geomtest::Random;

namespace
{
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A view slice: corners in the order of GetFrustumPoints.
void SliceCorners(const Vector3f& eye, float nearD, float farD, float halfNear, float halfFar, Vector3f out[8])
{
    const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        // Corner i lies on the near face and corner i + 4 is the matching far corner, with the
        // same signs.
        out[i] = eye + Vector3f(s[i][0] * halfNear, s[i][1] * halfNear, -nearD);
        out[i + 4] = eye + Vector3f(s[i][0] * halfFar, s[i][1] * halfFar, -farD);
    }
}
} // namespace

TEST(LightHull, ClipPolygonByPlane)
{
    const Vector3f square[] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    // With n = (1, 1, 0) and d = 1.5, the signed value at corner 0 is -2 + 1.5 = -0.5. Along edge
    // 0-1 (y = -1) it reaches zero at x = -0.5, and along edge 3-0 (x = -1) at y = -0.5, which
    // gives the two crossings.
    const Plane plane(Vector3f(1, 1, 0), 1.5f); // corner 0 outside
    Vector3f out[8], cuts[8];
    std::uint8_t count = 0, cutCount = 0;
    ASSERT_TRUE(ClipPolysByPlane(4, square, plane, count, out, cutCount, cuts));
    // Four corners, minus one, plus two crossings makes five vertices; the crossings are also
    // stored in cuts.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(cutCount, 2);
    ExpectNear(out[0], Vector3f(-0.5f, -1, 0), 1e-6f); // the first edge's crossing first
    EXPECT_EQ(out[1], square[1]);
    ExpectNear(out[4], Vector3f(-1, -0.5f, 0), 1e-6f);
    ExpectNear(cuts[1], out[4], 0.0f);

    // z - 1 is negative across the whole square, so nothing survives and the call returns false.
    EXPECT_FALSE(ClipPolysByPlane(4, square, Plane(0, 0, 1, -1), count, out, cutCount, cuts));
    EXPECT_EQ(count, 0);
    // A zero signed value counts as kept, so all four corners stay.
    EXPECT_TRUE(ClipPolysByPlane(4, square, Plane(0, 0, 1, 0), count, out, cutCount, cuts)); // on the plane
    EXPECT_EQ(count, 4);
    // A two-vertex input is rejected.
    EXPECT_FALSE(ClipPolysByPlane(2, square, plane, count, out, cutCount, cuts));
    EXPECT_EQ(cutCount, 2); // accumulates across calls
}

TEST(LightHull, HullBoundsInNormalisedCoordinates)
{
    Matrix4x4f projection;
    // With a 90 degree field of view and aspect 1, a point at depth 10 maps to x / 10 in
    // normalised coordinates.
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 100.0f);
    // The signed value is -z - 0.1, positive in front of the near plane at z = -0.1.
    const Plane nearPlane(0, 0, -1, -0.1f);
    const std::uint8_t counts[] = {4};

    const Vector3f ahead[] = {Vector3f(-1, -1, -10), Vector3f(1, -1, -10), Vector3f(1, 1, -10), Vector3f(-1, 1, -10)};
    MinMaxAABB bounds;
    CalcHullBounds(ahead, counts, 1, nearPlane, projection, bounds);
    // The square of half-size 1 at z = -10 therefore spans -0.1..0.1.
    EXPECT_NEAR(bounds.m_Min.x, -0.1f, 1e-5f);
    EXPECT_NEAR(bounds.m_Max.y, 0.1f, 1e-5f);

    // A box around the camera: clamped to the screen.
    const Vector3f around[] = {Vector3f(-5, -5, 5), Vector3f(5, -5, 5), Vector3f(5, 5, -5), Vector3f(-5, 5, -5)};
    // Reset before the second hull, which reaches from z = 5 behind the camera to z = -5 in front
    // of it.
    bounds.Init();
    CalcHullBounds(around, counts, 1, nearPlane, projection, bounds);
    EXPECT_EQ(bounds.m_Min.x, -1.0f);
    EXPECT_EQ(bounds.m_Max.x, 1.0f);
    EXPECT_EQ(bounds.m_Max.y, 1.0f);
}

TEST(LightHull, FocusedHull)
{
    Vector3f corners[8];
    // The near face is at z = -1 with half-size 1; the far face is at z = -10 with half-size 10.
    SliceCorners(Vector3f(0, 0, 0), 1, 10, 1, 10, corners);
    // The light points mostly down -y, so -light points up and the extrusions end on the scene
    // box's top face, y = 50.
    const Vector3f light = Normalize(Vector3f(0.3f, -1, 0.2f));

    dynamic_array<Vector3f> out(kMemTest);
    // The marker shows that the routine appends to the array rather than clearing it.
    out.push_back(Vector3f(9, 9, 9));
    CalculateFocusedLightHull(corners, light, MinMaxAABB(Vector3f(-50, -50, -50), Vector3f(50, 50, 50)), out);
    // One marker plus 48 results, read as 24 pairs of corner and extrusion end.
    ASSERT_EQ(out.size(), 49u);
    EXPECT_EQ(out[0], Vector3f(9, 9, 9));
    for (std::size_t i = 1; i < out.size(); i += 2)
    {
        // Each extrusion lies on the box face towards the light, on the line from its corner.
        const Vector3f& corner = out[i];
        const Vector3f& exit = out[i + 1];
        EXPECT_NEAR(exit.y, 50.0f, 1e-3f);
        // A zero cross product means exit - corner is parallel to -light.
        EXPECT_NEAR(Magnitude(Cross(Normalize(exit - corner), -light)), 0.0f, 1e-4f);
    }

    dynamic_array<Vector3f> missed(kMemTest);
    CalculateFocusedLightHull(corners, light, MinMaxAABB(Vector3f(100, 100, 100), Vector3f(110, 110, 110)), missed);
    EXPECT_TRUE(missed.empty());

    // A scene box cutting the slice: every kept corner lies inside the box.
    const MinMaxAABB scene(Vector3f(-3, -3, -6), Vector3f(3, 3, 0));
    dynamic_array<Vector3f> cut(kMemTest);
    CalculateFocusedLightHull(corners, light, scene, cut);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.size() % 2, 0u);
    // This array starts empty, so the even indices hold the corners, which the scene box limits to
    // z ≥ -6 and x ≤ 3.
    for (std::size_t i = 0; i < cut.size(); i += 2)
    {
        EXPECT_GE(cut[i].z, -6.001f);
        EXPECT_LE(cut[i].x, 3.001f);
    }
}

TEST(LightHull, BoundingSpheres)
{
    Random rng(31);
    for (int i = 0; i < 200; ++i)
    {
        Vector3f q[4];
        for (Vector3f& p : q)
            p = rng.InBox(5);
        Vector3f center;
        float radius;
        CalculateSphereFrom4Points(q, center, radius);
        // Nearly coplanar points give a huge or non-finite radius, so those draws are skipped.
        if (!std::isfinite(radius) || radius > 50)
            continue; // nearly coplanar
        for (const Vector3f& p : q)
            EXPECT_NEAR(Magnitude(p - center), radius, 2e-3f * radius) << i;
    }
    const Vector3f flat[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    Vector3f center;
    float radius;
    CalculateSphereFrom4Points(flat, center, radius);
    // Four coplanar points, here a square's corners, leave the centre or the radius non-finite.
    EXPECT_FALSE(std::isfinite(center.x) && std::isfinite(radius));

    // A wide, short slice: the far face's diagonal already holds the near corners.
    Vector3f wide[8];
    // The far face is at z = -2 with half-size 10 and the near face at z = -1 with half-size 1.
    // The far diagonal gives a sphere centred at (0, 0, -2) with radius √200 ≈ 14.1, and the near
    // corners lie only √3 ≈ 1.7 from that centre.
    SliceCorners(Vector3f::zero, 1, 2, 1, 10, wide);
    CalculateBoundingSphereFromFrustumPoints(wide, center, radius);
    ExpectNear(center, Vector3f(0, 0, -2), 1e-5f);
    // A long narrow one falls back to the sphere through four corners, holding all eight.
    Vector3f narrow[8];
    SliceCorners(Vector3f::zero, 1, 100, 0.5f, 2, narrow);
    // Near half-size 0.5 at z = -1 and far half-size 2 at z = -100: a sphere around the far face
    // alone would miss the near corners by about 99.
    CalculateBoundingSphereFromFrustumPoints(narrow, center, radius);
    for (const Vector3f& p : narrow)
        EXPECT_LE(Magnitude(p - center), radius * 1.0001f);
    // The slice is 99 deep, so a radius near half of that shows a tight fit.
    EXPECT_LT(radius, 55.0f);
}

TEST(LightHull, SpotLights)
{
    Matrix4x4f light;
    // The light sits at (1, 2, 3), rotated 0.5 radians about x.
    light.SetTR(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::xAxis, 0.5f));
    SpotLightBounds bounds;
    CalculateSpotLightBounds(4.0f, 2.0f, light, bounds);
    // points[0] is the light position. points[3] is the local corner (2, 2, 4), at depth 4 with
    // both lateral offsets 2, carried through the light's transform.
    EXPECT_EQ(bounds.points[0], Vector3f(1, 2, 3));
    ExpectNear(bounds.points[3], light.MultiplyPoint3(Vector3f(2, 2, 4)), 1e-5f);

    Sphere sphere;
    // With 1 as the second argument, the sphere sits at local (0, 0, 4) with radius 4, equal to
    // the range; with 1000, the radius drops to 2.
    CalculateSpotLightMinSphere(4.0f, 1.0f, light, sphere);
    EXPECT_FLOAT_EQ(sphere.m_Radius, 4.0f);
    ExpectNear(sphere.m_Center, light.MultiplyPoint3(Vector3f(0, 0, 4)), 1e-5f);
    CalculateSpotLightMinSphere(4.0f, 1000.0f, light, sphere);
    EXPECT_NEAR(sphere.m_Radius, 2.0f, 1e-4f);
}
