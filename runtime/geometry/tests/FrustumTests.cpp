/*
 * Google Test cases for plane-set culling and Frustum. They cover: how box and sphere tests treat
 * touching shapes and plane masks; packed four-plane groups checked against the scalar tests on
 * random plane sets; ray-exit and point distances; frustum corners checked against glm's inverse
 * projection; the order of frustum corners and edges; squared distance against a sampled brute
 * force; and frustum–frustum intersection against an exact separating-axis test on corner sets.
 * All random draws use fixed seeds.
 */
#include "runtime/geometry/Frustum.h"
#include "runtime/geometry/PlaneTests.h"
#include "runtime/geometry/tests/GeometryTestUtilities.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using geomtest::Random;

namespace
{
// The six planes of the box [-1, 1]^3 scaled by s, normals inward.
void BoxPlanes(float s, Plane planes[6])
{
    // Plane(1,0,0,s) keeps points with x + s >= 0, that is x >= -s. Odd indices keep the positive
    // side, for example -x + s >= 0.
    planes[0] = Plane(1, 0, 0, s);
    planes[1] = Plane(-1, 0, 0, s);
    planes[2] = Plane(0, 1, 0, s);
    planes[3] = Plane(0, -1, 0, s);
    planes[4] = Plane(0, 0, 1, s);
    planes[5] = Plane(0, 0, -1, s);
}

void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Distance to the solid frustum by projected gradient descent on a fine start grid; an
// independent check of the face, edge and vertex classification.
float BruteForceSqrDistance(const Frustum& f, const Vector3f& point)
{
    // q is the point in frustum space: the columns of m_Rotation are the axes, and column 2 points
    // along the depth axis.
    const Vector3f d = point - f.m_Position;
    const double q[3] = {Dot(d, f.m_Rotation.GetColumn(0)), Dot(d, f.m_Rotation.GetColumn(1)),
                         Dot(d, f.m_Rotation.GetColumn(2))};
    // A zero or negative near distance samples from the apex.
    const double nearD = f.m_Near > 0 ? f.m_Near : 0.0;
    double best = std::numeric_limits<double>::infinity();
    // Sample the solid by depth; at each depth the cross-section is a rectangle whose closest
    // point is a clamp.
    const int steps = 4000;
    for (int i = 0; i <= steps; ++i)
    {
        // Depths are evenly spaced. With range 8, the step is 8 / 4000 = 0.002, which bounds the
        // sampling error well inside the test's tolerance.
        const double z = nearD + (f.m_Far - nearD) * i / steps;
        // Half-extents grow linearly from zero at the apex to m_HalfWidth and m_HalfHeight at the
        // far depth.
        const double hx = f.m_HalfWidth * z / f.m_Far;
        const double hy = f.m_HalfHeight * z / f.m_Far;
        // Clamping each coordinate gives the closest point of the cross-section rectangle.
        const double x = std::max(-hx, std::min(hx, q[0]));
        const double y = std::max(-hy, std::min(hy, q[1]));
        const double sqr = (x - q[0]) * (x - q[0]) + (y - q[1]) * (y - q[1]) + (z - q[2]) * (z - q[2]);
        best = std::min(best, sqr);
    }
    return float(best);
}

Frustum SpotFrustum(const Vector3f& position, const Quaternionf& rotation, float halfAngle, float range, float nearD)
{
    Matrix3x3f m;
    QuaternionToMatrix(rotation, m);
    // Square cross-section. For example, half angle 0.5 and range 5 give a far half-extent of 5 ·
    // tan 0.5 ≈ 2.73.
    const float half = range * std::tan(halfAngle);
    return Frustum(position, m, half, half, nearD, range);
}
} // namespace

TEST(PlaneTests, TouchingBoxesPassAndMaskSelectsPlanes)
{
    Plane planes[6];
    BoxPlanes(1.0f, planes);
    const OptimizedPlaneGroup* none = nullptr;
    alignas(16) OptimizedPlaneGroup packed[2];
    // Six planes are rounded up to eight, in two groups of four. Lanes 2 and 3 of the second group
    // hold plane 5, so padding repeats the last plane and padded lanes cannot reject anything
    // else.
    EXPECT_EQ(PrepareOptimizedPlanes(planes, 6, packed), 8);
    EXPECT_EQ(packed[1].normalX[2], planes[5].m_Normal.x);
    EXPECT_EQ(packed[1].distance[3], planes[5].m_Distance);
    EXPECT_EQ(PrepareOptimizedPlanes(planes, 0, packed), 0);

    const AABB touching(Vector3f(2, 0, 0), Vector3f(1, 1, 1));
    const AABB outside(Vector3f(2.0001f, 0, 0), Vector3f(1, 1, 1));
    // The box spans x = 1..3 and touches the plane x <= 1, which still counts as intersecting.
    // Moving it by 0.0001 rejects it.
    EXPECT_TRUE(IntersectAABBFrustumFull(touching, planes));
    EXPECT_TRUE(IntersectAABBPlaneBounds(touching, planes, 6));
    EXPECT_TRUE(TestPlanesAABB(planes, 6, touching));
    EXPECT_TRUE(IntersectAABBPlaneBoundsOptimized(touching, packed, 6));
    EXPECT_FALSE(IntersectAABBFrustumFull(outside, planes));
    EXPECT_FALSE(IntersectAABBPlaneBoundsOptimized(outside, packed, 8));

    const AABB far(Vector3f(100, 100, 100), Vector3f(1, 1, 1));
    // With no planes (null with mask 0, count 0, or count -1), nothing can reject, so every
    // variant reports intersection.
    EXPECT_TRUE(IntersectAABBFrustum(far, nullptr, 0));
    EXPECT_TRUE(IntersectAABBPlaneBounds(far, nullptr, 0));
    EXPECT_TRUE(TestPlanesAABB(nullptr, -1, far));
    EXPECT_TRUE(IntersectAABBPlaneBoundsOptimized(far, none, 0));
    // Only plane 2 (y >= -1) is read with mask 4; the box lies on its inner side.
    EXPECT_TRUE(IntersectAABBFrustum(far, planes, 4));
    // Mask 2 reads only plane 1 (x <= 1), and the box at x = 99..101 lies outside it.
    EXPECT_FALSE(IntersectAABBFrustum(far, planes, 2));

    // A sphere at x = 2 with radius 1 touches x = 1 and is kept. At x = 2.01 it is fully outside.
    EXPECT_TRUE(IntersectSpherePlaneBoundsOptimized(Vector4f(2, 0, 0, 1), packed, 6));
    EXPECT_FALSE(IntersectSpherePlaneBoundsOptimized(Vector4f(2.01f, 0, 0, 1), packed, 6));
}

TEST(PlaneTests, PackedTestsAgreeWithScalarOnRandomPlaneSets)
{
    Random rng(3);
    for (int round = 0; round < 200; ++round)
    {
        // count cycles through 1..11; three groups hold up to 12 planes.
        const int count = 1 + round % 11;
        Plane planes[11];
        for (int i = 0; i < count; ++i)
            planes[i] = Plane(rng.UnitVector() * rng.Range(0.5f, 2), rng.Range(-5, 5));
        alignas(16) OptimizedPlaneGroup packed[3];
        const int rounded = PrepareOptimizedPlanes(planes, count, packed);
        EXPECT_EQ(rounded, (count + 3) / 4 * 4);
        for (int i = 0; i < 20; ++i)
        {
            const AABB box(rng.InBox(8), Abs(rng.InBox(2)));
            const bool scalar = IntersectAABBPlaneBounds(box, planes, count);
            EXPECT_EQ(IntersectAABBPlaneBoundsOptimized(box, packed, count), scalar);
            // Passing the rounded count must agree with the true count, because padding repeats
            // the last plane.
            EXPECT_EQ(IntersectAABBPlaneBoundsOptimized(box, packed, rounded), scalar);
            const std::uint32_t mask = (1u << count) - 1u;
            EXPECT_EQ(IntersectAABBFrustum(box, planes, mask), scalar);

            const Vector3f c = rng.InBox(8);
            const float r = rng.Range(0, 2);
            bool sphere = true;
            for (int p = 0; p < count; ++p)
                sphere &= !(planes[p].GetDistanceToPoint(c) < -r);
            EXPECT_EQ(IntersectSpherePlaneBoundsOptimized(Vector4f(c, r), packed, count), sphere);
        }
    }
}

TEST(PlaneTests, RayAndPointDistances)
{
    Plane planes[6];
    BoxPlanes(2.0f, planes);
    int index = 7;
    // The planes are at ±2. From x = 0.5 along +x the ray exits through plane 1 (x <= 2) after
    // 1.5.
    EXPECT_FLOAT_EQ(RayDistanceToFrustumOriented(Ray(Vector3f(0.5f, 0, 0), Vector3f(1, 0, 0)), planes, 6, index), 1.5f);
    EXPECT_EQ(index, 1);
    // The direction has length 2 and the exit at z = -2 is 2 units away, yet the result is 1. So
    // the distance is measured in multiples of the direction, and the exit is plane 4 (z >= -2).
    EXPECT_FLOAT_EQ(RayDistanceToFrustumOriented(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, -2)), planes, 6, index), 1.0f);
    EXPECT_EQ(index, 4);

    const Plane single[] = {Plane(0, 1, 0, 0)};
    // A ray parallel to its only plane never exits, giving -1 and index -1. Zero planes give the
    // same.
    EXPECT_EQ(RayDistanceToFrustumOriented(Ray(Vector3f(0, 1, 0), Vector3f(1, 0, 0)), single, 1, index), -1.0f);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(RayDistanceToFrustumOriented(Ray(), single, 0, index), -1.0f);

    const Plane two[] = {Plane(1, 0, 0, 0), Plane(0, 1, 0, 0)};
    // The point violates x >= 0 by 5 and y >= 0 by 1, and the result is 1. An inside point, or no
    // planes, gives 0.
    EXPECT_EQ(PointDistanceToFrustum(Vector4f(-5, -1, 0, 1), two, 2), 1.0f);
    EXPECT_EQ(PointDistanceToFrustum(Vector4f(1, 1, 0, 1), two, 2), 0.0f);
    EXPECT_EQ(PointDistanceToFrustum(Vector4f(-1, -1, 0, 1), two, 0), 0.0f);
}

TEST(Frustum, ViewVolumeCornersMatchThePeer)
{
    // glm's default perspective maps near to clip z = -1 and far to +1, which is why the clip
    // corners list the near face first.
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.5f, 0.5f, 50.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(1, 2, 3), glm::vec3(0, 0, -10), glm::vec3(0, 1, 0));
    const glm::mat4 inverse = glm::inverse(projection * view);
    Matrix4x4f clipToWorld;
    for (int i = 0; i < 16; ++i)
        clipToWorld.m_Data[i] = (&inverse[0][0])[i];
    Vector3f corners[8];
    GetFrustumPoints(clipToWorld, corners);
    const glm::vec3 clip[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int i = 0; i < 8; ++i)
    {
        const glm::vec4 h = inverse * glm::vec4(clip[i], 1.0f);
        // Reference: each clip-space corner mapped through the inverse, then divided by w.
        ExpectNear(corners[i], geomtest::FromGlm(glm::vec3(h) / h.w), 1e-3f);
    }
    // Near face first, about 0.5 from the eye.
    EXPECT_NEAR(Magnitude((corners[0] + corners[2]) * 0.5f - Vector3f(1, 2, 3)), 0.5f, 1e-3f);

    Vector3f same[8];
    // The range 0..1 returns the corners unchanged. The range 0.5..0.5 collapses both faces
    // halfway between them.
    GetFrustumPortion(corners, 0.0f, 1.0f, same);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(same[i], corners[i]);
    GetFrustumPortion(corners, 0.5f, 0.5f, same);
    ExpectNear(same[1], (corners[1] + corners[5]) * 0.5f, 1e-4f);

    Matrix4x4f ortho;
    // Looking down -z, near 1 and far 5 place the corners at z = -1 and z = -5.
    ortho.SetOrtho(-2, 2, -1, 1, 1, 5);
    Matrix4x4f inverseOrtho;
    InvertMatrix4x4_Full(ortho.m_Data, inverseOrtho.m_Data);
    GetFrustumPoints(inverseOrtho, corners);
    ExpectNear(corners[0], Vector3f(-2, -1, -1), 1e-5f);
    ExpectNear(corners[6], Vector3f(2, 1, -5), 1e-5f);

    Matrix4x4f degenerate;
    // An all-zero matrix must give zero corners. The EXPECT_EQ would fail on NaN.
    degenerate.SetZero();
    GetFrustumPoints(degenerate, corners);
    EXPECT_EQ(corners[3], Vector3f::zero);
}

TEST(Frustum, CornersAndEdges)
{
    // Near half-extents are the far ones scaled by near/far = 1/4. From position (1,0,0), point 0
    // is the far corner (-1,-1,4) and point 1 the near corner (0.5,-0.25,1), so far and near
    // corners alternate.
    const Frustum f(Vector3f(1, 0, 0), Matrix3x3f::identity, 2.0f, 1.0f, 1.0f, 4.0f);
    dynamic_array<Vector3f> points(kMemTest);
    f.ComputePoints(points);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[0], Vector3f(-1, -1, 4));
    EXPECT_EQ(points[1], Vector3f(0.5f, -0.25f, 1));
    EXPECT_EQ(points[6], Vector3f(3, 1, 4));

    // With near 0 there are four far corners and then the apex (1,0,0) as the fifth point.
    const Frustum pyramid(Vector3f(1, 0, 0), Matrix3x3f::identity, 2.0f, 1.0f, 0.0f, 4.0f);
    points.clear();
    pyramid.ComputePoints(points);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[1], Vector3f(-1, 1, 4));
    EXPECT_EQ(points[4], Vector3f(1, 0, 0));

    Vector3f point, direction;
    // Edge 2 runs from the apex to the far corner (3,1,4), and its direction is the unnormalised
    // difference (2,1,4).
    GetFrustumEdge(f, 2, point, direction);
    EXPECT_EQ(point, Vector3f(3, 1, 4));
    EXPECT_EQ(direction, Vector3f(2, 1, 4));
    // Edges 5 and 11 lie on the far and near faces. Their directions have unit length even though
    // the edges measure 2 and 0.5.
    GetFrustumEdge(f, 5, point, direction);
    EXPECT_EQ(point, Vector3f(3, -1, 4));
    EXPECT_EQ(direction, Vector3f(0, 1, 0));
    GetFrustumEdge(f, 11, point, direction);
    EXPECT_EQ(point, Vector3f(0.5f, 0.25f, 1));
    EXPECT_EQ(direction, Vector3f(0, -0.5f, 0) * 2.0f);
}

TEST(Frustum, SqrDistanceMatchesABruteForceDistance)
{
    Random rng(11);
    for (int round = 0; round < 12; ++round)
    {
        const float nearD = round % 3 == 0 ? 0.0f : rng.Range(0.2f, 2);
        const Frustum f = SpotFrustum(rng.InBox(3), rng.UnitQuaternion(), rng.Range(0.2f, 1.2f), rng.Range(3, 8), nearD);
        for (int i = 0; i < 40; ++i)
        {
            const Vector3f p = f.m_Position + rng.InBox(12);
            const float expected = BruteForceSqrDistance(f, p);
            // The tolerance grows with the distance, covering the sampling error at large
            // distances.
            EXPECT_NEAR(f.SqrDistanceToPoint(p), expected, 1e-2f * (1.0f + expected)) << round << " " << i;
        }
    }

    const Frustum spot = SpotFrustum(Vector3f::zero, Quaternionf::identity(), 0.5f, 5, 0);
    EXPECT_EQ(spot.SqrDistanceToPoint(Vector3f::zero), 0.0f);
    EXPECT_EQ(spot.SqrDistanceToPoint(Vector3f(0, 0, 3)), 0.0f);
    // The far face is at z = 5, so (0,0,7) is 2 beyond it, and the squared distance is 4.
    EXPECT_NEAR(spot.SqrDistanceToPoint(Vector3f(0, 0, 7)), 4.0f, 1e-5f);
}

// The largest gap between two convex corner sets over the cross products of every pair of
// corner differences, normalised (positive: apart). Every face normal and every edge-pair
// axis of two convex polyhedra is such a cross product, so this is an exact separating-axis
// test, built without knowing which corners form faces.
double BruteForceLargestGap(const dynamic_array<Vector3f>& a, const dynamic_array<Vector3f>& b)
{
    // Brute force: every pairwise corner difference of each set, crossed within each set and
    // across the sets. With 8 corners that is 28 differences per set.
    typedef glm::dvec3 V;
    auto differences = [](const dynamic_array<Vector3f>& points)
    {
        std::vector<V> out;
        for (std::size_t i = 0; i < points.size(); ++i)
            for (std::size_t j = i + 1; j < points.size(); ++j)
                out.push_back(V(points[j].x, points[j].y, points[j].z) - V(points[i].x, points[i].y, points[i].z));
        return out;
    };
    const std::vector<V> da = differences(a), db = differences(b);
    double best = -std::numeric_limits<double>::infinity();
    auto tryAxis = [&](const V& axis)
    {
        const double length = glm::length(axis);
        // Skips crosses of parallel differences, which have no direction.
        if (length < 1e-9)
            return;
        double minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
        for (const Vector3f& p : a)
        {
            const double d = glm::dot(V(p.x, p.y, p.z), axis) / length;
            minA = std::min(minA, d);
            maxA = std::max(maxA, d);
        }
        for (const Vector3f& p : b)
        {
            const double d = glm::dot(V(p.x, p.y, p.z), axis) / length;
            minB = std::min(minB, d);
            maxB = std::max(maxB, d);
        }
        // minB - maxA is positive when b lies wholly beyond a along the axis; the other term
        // covers the opposite order.
        best = std::max(best, std::max(minB - maxA, minA - maxB));
    };
    for (const std::vector<V>* set : {&da, &db})
        for (std::size_t i = 0; i < set->size(); ++i)
            for (std::size_t j = i + 1; j < set->size(); ++j)
                tryAxis(glm::cross((*set)[i], (*set)[j]));
    for (const V& u : da)
        for (const V& v : db)
            tryAxis(glm::cross(u, v));
    return best;
}

// The same over the face normals of the two frustums alone.
double LargestFaceGap(const Frustum& f, const Frustum& g, const dynamic_array<Vector3f>& a,
                      const dynamic_array<Vector3f>& b)
{
    std::vector<Vector3f> axes;
    for (const Frustum* frustum : {&f, &g})
    {
        Vector3f point, side[4];
        for (int k = 0; k < 4; ++k)
            GetFrustumEdge(*frustum, k, point, side[k]);
        for (int k = 0; k < 4; ++k)
            axes.push_back(Cross(side[k], side[(k + 1) % 4]));
        // The near and far faces share the depth axis, so one axis covers both.
        axes.push_back(frustum->m_Rotation.GetColumn(2));
    }
    double best = -std::numeric_limits<double>::infinity();
    for (const Vector3f& axis : axes)
    {
        const double length = Magnitude(axis);
        double minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
        for (const Vector3f& p : a)
        {
            minA = std::min(minA, double(Dot(p, axis)) / length);
            maxA = std::max(maxA, double(Dot(p, axis)) / length);
        }
        for (const Vector3f& p : b)
        {
            minB = std::min(minB, double(Dot(p, axis)) / length);
            maxB = std::max(maxB, double(Dot(p, axis)) / length);
        }
        best = std::max(best, std::max(minB - maxA, minA - maxB));
    }
    return best;
}

// Random pairs against the exact test, including pairs that only an axis across an edge of
// each frustum separates: no face plane of either has the other wholly outside.
TEST(Frustum, FrustumIntersectionAgreesWithAnExactSeparatingAxisTest)
{
    Random rng(29);
    int edgeOnly = 0;
    int compared = 0;
    for (int round = 0; round < 3000; ++round)
    {
        auto make = [&]()
        {
            const float nearD = rng.Range(0, 1) < 0.4f ? 0.0f : rng.Range(0.1f, 1.0f);
            return SpotFrustum(rng.InBox(2.5f), rng.UnitQuaternion(), rng.Range(0.2f, 1.0f), rng.Range(1.5f, 4.0f),
                               nearD);
        };
        const Frustum f = make();
        const Frustum g = make();
        dynamic_array<Vector3f> a(kMemTest), b(kMemTest);
        f.ComputePoints(a);
        g.ComputePoints(b);
        const double gap = BruteForceLargestGap(a, b);
        // Gaps within 1e-3 of zero are too close to call, so they are skipped.
        if (std::fabs(gap) < 1e-3)
            continue; // touching within rounding
        ++compared;
        // Separated pairs whose face axes alone still show overlap; only an edge-pair axis
        // separates them.
        if (gap > 0 && LargestFaceGap(f, g, a, b) < 0)
            ++edgeOnly;
        EXPECT_EQ(gap < 0, f.Intersect(g)) << round << " gap " << gap;
        EXPECT_EQ(gap < 0, g.Intersect(f)) << round << " gap " << gap;
    }
    // Nearly all pairs must be compared, and at least 5 must be separated only across edges, so
    // that the cross-axis case is really exercised.
    EXPECT_GT(compared, 2900);
    EXPECT_GE(edgeOnly, 5) << "pairs separated only across edges";
}

TEST(Frustum, SphereAndFrustumIntersection)
{
    const Frustum spot = SpotFrustum(Vector3f::zero, Quaternionf::identity(), 0.5f, 5, 0);
    EXPECT_TRUE(spot.Intersect(Sphere(Vector3f(0, 0, 6), 1.5f)));
    // Unlike the touching box earlier, a sphere that only touches is reported as not intersecting.
    // Radius 1.5 overlaps the far face by 0.5.
    EXPECT_FALSE(spot.Intersect(Sphere(Vector3f(0, 0, 6), 1.0f))); // touching the far face
    EXPECT_TRUE(spot.Intersect(spot));

    // Apexes one unit apart, pointing away from each other, short ranges.
    const Frustum a = SpotFrustum(Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f::yAxis, kPI), 0.6f, 0.4f, 0);
    // a spans z = -0.4..0 and b spans z = 1..1.4, so they are 0.6 apart along z.
    const Frustum b = SpotFrustum(Vector3f(0, 0, 1), Quaternionf::identity(), 0.6f, 0.4f, 0);
    EXPECT_FALSE(a.Intersect(b));
    EXPECT_FALSE(b.Intersect(a));

    const Frustum facing = SpotFrustum(Vector3f(0, 0, 1), AxisAngleToQuaternion(Vector3f::yAxis, kPI), 0.6f, 3.0f, 0.5f);
    // These overlap along the shared axis, both with and without a near face.
    EXPECT_TRUE(b.Intersect(SpotFrustum(Vector3f(0, 0, 0), Quaternionf::identity(), 0.6f, 3.0f, 0.5f)));
    EXPECT_TRUE(facing.Intersect(SpotFrustum(Vector3f(0, 0, 0), Quaternionf::identity(), 0.6f, 3.0f, 0)));

    // Side by side and apart.
    const Frustum left = SpotFrustum(Vector3f(-3, 0, 0), Quaternionf::identity(), 0.3f, 4.0f, 0);
    // Half angle 0.3 and range 4 give far half-widths of about 1.24. The frustums cover x =
    // -4.24..-1.76 and 1.76..4.24, which do not meet.
    const Frustum right = SpotFrustum(Vector3f(3, 0, 0), Quaternionf::identity(), 0.3f, 4.0f, 0);
    EXPECT_FALSE(left.Intersect(right));
}
