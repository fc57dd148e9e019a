/*
 * Tests Polygon2D's path storage, shape generators, sanitising of non-finite points, copying, and
 * nearest point and edge queries. It then tests the ProjectedArea triangle and box area helpers
 * and polygon clipping with a tolerance band. The Path helper builds a path from a point list
 * under the test memory label. Expected error logs are declared with EXPECT_LOG before the calls
 * that emit them.
 */
#include "runtime/geometry/Polygon2D.h"
#include "runtime/geometry/ProjectedArea.h"
#include "runtime/geometry/AABB.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
Polygon2D::TPath Path(std::initializer_list<Vector2f> points)
{
    return Polygon2D::TPath(points, kMemTest);
}
} // namespace

TEST(Polygon2D, PathsAndTheirLabel)
{
    Polygon2D polygon(kMemTest);
    // The test relies on a new polygon already holding one path: SetPath replaces it here, and
    // index 1 below is rejected rather than growing the list.
    polygon.SetPath(0, Path({Vector2f(1, 2)}));
    ASSERT_EQ(polygon.GetPathCount(), 1u);
    EXPECT_EQ(polygon.GetPath(0)[0], Vector2f(1, 2));

    // One declaration per expected message, made before the two failing calls.
    EXPECT_LOG(kLogTypeError, "Failed setting path. Index is out of bounds.");
    EXPECT_LOG(kLogTypeError, "Failed setting path. Index is out of bounds.");
    polygon.SetPath(1, Path({Vector2f(3, 4)}));
    polygon.SetPath(-1, Path({Vector2f(3, 4)}));
    EXPECT_EQ(polygon.GetPathCount(), 1u);

    // Growing keeps path 0's points. The new paths are empty and carry the polygon's label, and
    // the path list is sized to exactly three.
    polygon.SetPathCount(3);
    ASSERT_EQ(polygon.GetPathCount(), 3u);
    EXPECT_EQ(polygon.GetPath(0).size(), 1u);
    EXPECT_TRUE(polygon.GetPath(2).empty());
    EXPECT_EQ(polygon.GetPath(2).get_memory_label(), kMemTest);
    EXPECT_EQ(polygon.GetPaths().capacity(), 3u);

    const Vector2f points[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    // SetPoints leaves a single path holding exactly the given points.
    polygon.SetPoints(points, 3);
    ASSERT_EQ(polygon.GetPathCount(), 1u);
    EXPECT_EQ(polygon.GetPath(0).capacity(), 3u);
    // Its own points in place.
    polygon.SetPoints(polygon.GetPath(0).data() + 1, 2);
    ASSERT_EQ(polygon.GetPath(0).size(), 2u);
    EXPECT_EQ(polygon.GetPath(0)[1], Vector2f(0, 1));

    polygon.SetPathCount(0);
    EXPECT_EQ(polygon.GetPathCount(), 0u);
}

TEST(Polygon2D, Generators)
{
    Polygon2D polygon(kMemTest);
    // Four sides with scale (1, 1) about the origin. The first vertex is at the top, (0, 1), and
    // the rest follow counter-clockwise in 90 degree steps.
    polygon.GenerateNSidedPolygon(4, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(polygon.GetPath(0).size(), 4u);
    const Vector2f expected[] = {Vector2f(0, 1), Vector2f(-1, 0), Vector2f(0, -1), Vector2f(1, 0)};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(CompareApproximately(polygon.GetPath(0)[i], expected[i], 1e-6f)) << i;
    // Zero or negative side counts give one empty path.
    polygon.GenerateNSidedPolygon(0, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(polygon.GetPathCount(), 1u);
    EXPECT_TRUE(polygon.GetPath(0).empty());
    polygon.GenerateNSidedPolygon(-3, Vector2f(1, 1), Vector2f(0, 0));
    EXPECT_TRUE(polygon.GetPath(0).empty());

    Polygon2D square(kMemTest);
    // A 2 by 2 square about the origin, starting at (-1, -1).
    square.Default();
    ASSERT_EQ(square.GetPath(0).size(), 4u);
    EXPECT_EQ(square.GetPath(0)[0], Vector2f(-1, -1));
    EXPECT_EQ(square.GetPath(0)[2], Vector2f(1, 1));

    const float inf = std::numeric_limits<float>::infinity();
    const Vector2f dirty[] = {Vector2f(std::nanf(""), 2), Vector2f(inf, 0), Vector2f(0.1f, -3)};
    polygon.SetPoints(dirty, 3);
    // A point with a NaN or infinite component is reset to (0, 0) as a whole, finite component
    // included. Finite points stay bit for bit, which memcmp checks.
    polygon.CheckConsistency();
    EXPECT_EQ(polygon.GetPath(0)[0], Vector2f(0, 0));
    EXPECT_EQ(polygon.GetPath(0)[1], Vector2f(0, 0));
    EXPECT_EQ(std::memcmp(&polygon.GetPath(0)[2], &dirty[2], sizeof(Vector2f)), 0);
}

TEST(Polygon2D, CopyAndNearestQueries)
{
    Polygon2D polygon(kMemTest);
    // Both paths contain (0, 0), which makes the nearest-point query below a tie.
    polygon.SetPathCount(2);
    polygon.SetPath(0, Path({Vector2f(0, 0), Vector2f(4, 0), Vector2f(4, 4)}));
    polygon.SetPath(1, Path({Vector2f(10, 10), Vector2f(0, 0)}));

    int path = -1, point = -1, end = -1;
    float distance = -1;
    ASSERT_TRUE(polygon.GetNearestPoint(Vector2f(0.1f, 0.1f), path, point, distance));
    EXPECT_EQ(path, 0); // the tie with path 1 keeps the first
    EXPECT_EQ(point, 0);
    // The query is 1 below edge 0-1, so the reported distance is 1.
    ASSERT_TRUE(polygon.GetNearestEdge(Vector2f(2, -1), path, point, end, distance, true));
    EXPECT_EQ(point, 0);
    EXPECT_EQ(end, 1);
    EXPECT_FLOAT_EQ(distance, 1.0f);
    // With true, the closing edge from point 2 back to point 0 is included. (1.5, 2.5) is about
    // 0.71 from that edge, along y = x, closer than the other two edges of path 0.
    ASSERT_TRUE(polygon.GetNearestEdge(Vector2f(1.5f, 2.5f), path, point, end, distance, true));
    EXPECT_EQ(point, 2); // the closing edge
    EXPECT_EQ(end, 0);
    // With false, the closing edge is left out, so a different edge is reported.
    ASSERT_TRUE(polygon.GetNearestEdge(Vector2f(1.5f, 2.5f), path, point, end, distance, false));
    EXPECT_NE(point, 2);

    Polygon2D copy(kMemTest);
    copy.CopyFrom(polygon);
    // 3 + 2 points across both paths.
    EXPECT_EQ(copy.GetTotalPointCount(), 5u);
    // Copying an empty polygon clears every path, and both queries then report failure.
    copy.CopyFrom(Polygon2D(kMemTest));
    EXPECT_EQ(copy.GetPathCount(), 0u);
    EXPECT_FALSE(copy.GetNearestPoint(Vector2f(), path, point, distance));
    EXPECT_FALSE(copy.GetNearestEdge(Vector2f(), path, point, end, distance, true));
}

TEST(ProjectedArea, Areas)
{
    // A right triangle with unit legs has area 0.5, and collinear points give 0.
    EXPECT_EQ(TriangleArea3D(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)), 0.5f);
    EXPECT_EQ(TriangleArea3D(Vector3f(0, 0, 0), Vector3f(1, 1, 1), Vector3f(2, 2, 2)), 0.0f);
    // The signed area is negative for the counter-clockwise (0, 0), (1, 0), (0, 1). The Vector3f
    // overload uses x and y only, so z = 5 has no effect, and reversing the order flips the sign.
    EXPECT_EQ(SignedTriangleArea2D(Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)), -0.5f);
    EXPECT_EQ(SignedTriangleArea2D(Vector3f(0, 0, 5), Vector3f(0, 1, 5), Vector3f(1, 0, 5)), 0.5f);

    Vector3f corners[8];
    // A box centred at z = 5 with extents (1, 2, 3), so its x-y silhouette is 2 by 4.
    AABB(Vector3f(0, 0, 5), Vector3f(1, 2, 3)).CalculateVertices(corners);
    EXPECT_FLOAT_EQ(CalculateProjectedBoxArea2D(corners), 16.0f); // twice the 2 x 4 silhouette
    // The precomputed form with a = 0, b = 1, c = 1 is the plain projection.
    EXPECT_FLOAT_EQ(CalculateBoxAreaRadialFrustum2(corners, 0, 1, 1), 16.0f);
    const Vector3f tri[3] = {Vector3f(0, 0, 5), Vector3f(2, 0, 5), Vector3f(0, 2, 5)};
    // The triangle has legs of 2 at z = 5, for an area of 2 in x-y.
    EXPECT_FLOAT_EQ(CalculateTriangleAreaRadialFrustum2(tri, 0, 1, 2), 8.0f);
    const float radial = CalculateTriangleAreaRadialFrustum(tri, 90.0f, 1.0f, 3.0f, 2.0f);
    EXPECT_GT(radial, 0.0f);
    // The full-argument form, given 90, 1, 3, 2, matches the precomputed form given 2, 3, 1.
    EXPECT_NEAR(CalculateBoxAreaRadialFrustum(corners, 90.0f, 1.0f, 3.0f, 2.0f),
                CalculateBoxAreaRadialFrustum2(corners, 2.0f, 3.0f, 1.0f), 1e-5f);
    // Area 2 facing the viewer at the centroid distance d, cos = 5 / d: 2 * 5 / d^2.
    EXPECT_NEAR(CalculateTriangleAreaRotationless(tri, 180.0f, 1, 1, Vector3f(0, 0, 0)), 10.0f / (25.0f + 8.0f / 9.0f),
                1e-5f);
}

TEST(ProjectedArea, ClipPolygonWithTolerance)
{
    const Vector3f square[] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    std::int8_t scratch[4];
    Vector3f out[8];
    // x + 2 is positive across the square, so all four vertices stay. x - 2 is negative
    // everywhere, so none stay.
    EXPECT_EQ(ClipPolygonAgainstPlane(4, square, Plane(1, 0, 0, 2), scratch, out), 4);
    EXPECT_EQ(ClipPolygonAgainstPlane(4, square, Plane(1, 0, 0, -2), scratch, out), 0);
    // The plane x = 0.9995 lies within the band of the right edge: nothing but the left half
    // is cut away and the band vertices stay.
    ASSERT_EQ(ClipPolygonAgainstPlane(4, square, Plane(1, 0, 0, 0), scratch, out), 4);
    EXPECT_EQ(out[0], Vector3f(0, -1, 0));
    EXPECT_EQ(out[1], square[1]);
    EXPECT_EQ(out[3], Vector3f(0, 1, 0));
    // With -x + 0.9995, corners 1 and 2 sit at -0.0005, inside the tolerance band, so no vertex is
    // cut. scratch holds one value per vertex and records 0 for vertex 1.
    EXPECT_EQ(ClipPolygonAgainstPlane(4, square, Plane(-1, 0, 0, 0.9995f), scratch, out), 4);
    EXPECT_EQ(scratch[1], 0);
}
