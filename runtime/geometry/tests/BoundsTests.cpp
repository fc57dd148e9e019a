/*
 * Google Test cases for the bounds types. They pin the corner order of AABB, MinMaxAABB and
 * BoundsInt, and show that containment includes the boundary. They check closest points and
 * distances, compare box transforms with a slow path and with glm applied to the corners, and
 * cover boxes built from position arrays, spheres, rays and capsules. The Random helper is seeded,
 * so every run draws the same cases.
 */
#include "runtime/geometry/AABB.h"
#include "runtime/geometry/BoundsInt.h"
#include "runtime/geometry/Capsule.h"
#include "runtime/geometry/MinMaxAABB.h"
#include "runtime/geometry/Ray.h"
#include "runtime/geometry/Sphere.h"
#include "runtime/geometry/tests/GeometryTestUtilities.h"
#include "runtime/math/Matrix3x3f.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using geomtest::Random;

namespace
{
// Expected extent of a box built from a null or empty position array.
const float kInf = std::numeric_limits<float>::infinity();

void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

TEST(Bounds, CornerOrders)
{
    // Center (1,2,3) with extent 1 spans (0,1,2)..(2,3,4). The expectations show bit 0 of the
    // index selecting max x, bit 1 max y and bit 2 max z: index 3 is (2,3,2) and index 6 is
    // (0,3,4).
    const AABB box(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    Vector3f axisBit[8];
    box.CalculateVertices(axisBit);
    EXPECT_EQ(axisBit[0], Vector3f(0, 1, 2));
    EXPECT_EQ(axisBit[3], Vector3f(2, 3, 2));
    EXPECT_EQ(axisBit[5], Vector3f(2, 1, 4));
    EXPECT_EQ(axisBit[6], Vector3f(0, 3, 4));

    // MinMaxAABB uses a different order from AABB: indices 2 and 3 are swapped relative to the bit
    // order, so each face's four corners run around its edge.
    Vector3f ring[8];
    MinMaxAABB(Vector3f(0, 1, 2), Vector3f(2, 3, 4)).CalculateVertices(ring);
    EXPECT_EQ(ring[2], Vector3f(2, 3, 2));
    EXPECT_EQ(ring[3], Vector3f(0, 3, 2));
    EXPECT_EQ(ring[7], Vector3f(0, 3, 4));

    Vector3Int cells[8];
    // BoundsInt takes a position and a size, so (1,2,3) + (4,5,6) reaches (5,7,9). Index 6 =
    // (1,7,9) follows the same bit order as AABB.
    BoundsInt(Vector3Int(1, 2, 3), Vector3Int(4, 5, 6)).CalculateVertices(cells);
    EXPECT_EQ(cells[0], Vector3Int(1, 2, 3));
    EXPECT_EQ(cells[6], Vector3Int(1, 7, 9));
}

TEST(Bounds, ContainmentBoundaryIsInside)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    // A point on a face counts as inside. The NaN case fixes that a NaN coordinate is reported as
    // inside.
    EXPECT_TRUE(box.IsInside(Vector3f(1, -2, 3)));
    EXPECT_FALSE(box.IsInside(Vector3f(1.0001f, 0, 0)));
    EXPECT_TRUE(box.IsInside(Vector3f(std::nanf(""), 0, 0)));
    EXPECT_TRUE(IsContainedInAABB(box, box));
    // Center 0.5 with extent 1 reaches x = 1.5, past box's face at 1.
    EXPECT_FALSE(IsContainedInAABB(AABB(Vector3f(0.5f, 0, 0), Vector3f(1, 1, 1)), box));
    EXPECT_TRUE(MinMaxAABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)).IsInside(Vector3f(1, 0, 1)));

    const BoundsInt cells(Vector3Int(0, 0, 0), Vector3Int(2, 2, 2));
    // The maximum corner position + size = (2,2,2) is itself inside.
    EXPECT_TRUE(cells.IsInside(Vector3Int(2, 2, 2)));
    EXPECT_FALSE(cells.IsInside(Vector3Int(3, 0, 0)));
    EXPECT_TRUE(IsContainedInBoundsInt(cells, cells));
    // Position 1 with size 2 reaches x = 3, outside cells' x range of 0..2.
    EXPECT_FALSE(IsContainedInBoundsInt(BoundsInt(Vector3Int(1, 0, 0), Vector3Int(2, 1, 1)), cells));
    EXPECT_EQ(AABB::zero, AABB(Vector3f::zero, Vector3f::zero));
    EXPECT_EQ(BoundsInt::zero, BoundsInt());
}

TEST(Bounds, ClosestPointAndDistance)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Vector3f closest;
    float sqr;
    const Vector3f onFace(1.0f, 0.3f, -0.7f);
    CalculateClosestPoint(onFace, box, closest, sqr);
    // Bitwise comparison: a point on the surface must come back unchanged, not recomputed.
    EXPECT_EQ(std::memcmp(&closest, &onFace, sizeof(Vector3f)), 0);
    EXPECT_EQ(sqr, 0.0f);

    CalculateClosestPoint(Vector3f(3, 0.5f, 0.25f), box, closest, sqr);
    EXPECT_EQ(closest, Vector3f(1, 0.5f, 0.25f));
    // Only x lies outside the box, by 3 - 1 = 2, so the squared distance is 4.
    EXPECT_EQ(sqr, 4.0f);
    // x exceeds by 2 and y by 2, so the squared distance is 4 + 4 = 8.
    EXPECT_EQ(CalculateSqrDistance(Vector3f(3, -3, 0.5f), box), 8.0f);
    EXPECT_EQ(CalculateSqrDistance(Vector3f(0.5f, 0, 0), box), 0.0f);
}

TEST(Bounds, TransformsAgreeWithTheCornersAndThePeer)
{
    Random rng(7);
    for (int i = 0; i < 200; ++i)
    {
        // Abs keeps the random extents non-negative.
        const AABB box(rng.InBox(10), Abs(rng.InBox(5)));
        const Quaternionf rotation = rng.UnitQuaternion();
        const Vector3f position = rng.InBox(20);
        const Vector3f scale(rng.Range(0.2f, 3), rng.Range(0.2f, 3), rng.Range(0.2f, 3));
        Matrix4x4f m;
        m.SetTRS(position, rotation, scale);

        AABB fast, slow;
        TransformAABB(box, m, fast);
        TransformAABBSlow(box, m, slow);
        ExpectNear(fast.m_Center, slow.m_Center, 1e-3f);
        ExpectNear(fast.m_Extent, slow.m_Extent, 1e-3f);

        // The peer's matrix transform of the eight corners bounds the same box.
        const glm::mat4 g = glm::scale(glm::translate(glm::mat4(1), geomtest::ToGlm(position)) *
                                           glm::mat4_cast(glm::quat(rotation.w, rotation.x, rotation.y, rotation.z)),
                                       geomtest::ToGlm(scale));
        Vector3f corners[8];
        box.CalculateVertices(corners);
        MinMaxAABB reference;
        for (const Vector3f& c : corners)
            reference.Encapsulate(geomtest::FromGlm(glm::vec3(g * glm::vec4(geomtest::ToGlm(c), 1.0f))));
        ExpectNear(slow.m_Center, reference.GetCenter(), 1e-3f);
        ExpectNear(slow.m_Extent, reference.GetExtent(), 1e-3f);

        MinMaxAABB ringSlow;
        TransformAABBSlow(MinMaxAABB(box), m, ringSlow);
        ExpectNear(ringSlow.m_Min, reference.m_Min, 1e-3f);

        AABB rotated, back;
        TransformAABB(box, position, rotation, rotated);
        InverseTransformAABB(rotated, position, rotation, back);
        ExpectNear(back.m_Center, box.m_Center, 1e-3f);
        // A rotation there and back grows the box, so only a lower bound on the extent holds.
        EXPECT_GE(back.m_Extent.x, box.m_Extent.x - 1e-3f);
    }

    const AABB box(Vector3f(1, 2, 3), Vector3f(0.1f, 0.2f, 0.3f));
    AABB moved;
    TransformAABB(box, Vector3f(5, 5, 5), Quaternionf::identity(), moved);
    EXPECT_EQ(moved.m_Extent, box.m_Extent);
    // A quarter turn about z swaps the x and y extents: (0.1, 0.2) becomes (0.2, 0.1).
    TransformAABB(box, Vector3f::zero, AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f), moved);
    ExpectNear(moved.m_Extent, Vector3f(0.2f, 0.1f, 0.3f), 1e-6f);
    // In place.
    AABB same = box;
    // Input and output are the same object, yet the result must match the separate-output case.
    TransformAABB(same, Vector3f(1, 0, 0), AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f), same);
    ExpectNear(same.m_Extent, Vector3f(0.2f, 0.1f, 0.3f), 1e-6f);
}

TEST(Bounds, PositionArrays)
{
    // A null array yields a zero center and infinite extents, whatever the count.
    const AABB none = CalculateAABBFromPositionArray(Matrix4x4f::identity, nullptr, 3);
    EXPECT_EQ(none.m_Center, Vector3f::zero);
    EXPECT_EQ(none.m_Extent, Vector3f(kInf, kInf, kInf));
    const Vector3f points[] = {Vector3f(1, 2, 3), Vector3f(-1, 4, 0), Vector3f(0, 0, 5)};
    EXPECT_EQ(CalculateAABBFromPositionArray(Matrix4x4f::identity, points, 0).m_Extent.x, kInf);

    const AABB one = CalculateAABBFromPositionArray(Matrix4x4f::identity, points, 1);
    EXPECT_EQ(one.m_Center, points[0]);
    EXPECT_EQ(one.m_Extent, Vector3f::zero);

    const AABB all = CalculateAABBFromPositionArray(Matrix4x4f::identity, points, 3);
    // x spans -1..1, y 0..4 and z 0..5, giving center (0,2,2.5) and extent (1,2,2.5).
    EXPECT_EQ(all.m_Center, Vector3f(0, 2, 2.5f));
    EXPECT_EQ(all.m_Extent, Vector3f(1, 2, 2.5f));

    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::yAxis, 0.3f), Vector3f(2, 2, 2));
    const AABB moved = CalculateAABBFromPositionArray(m, points, 3);
    MinMaxAABB reference;
    for (const Vector3f& p : points)
        reference.Encapsulate(m.MultiplyPoint3(p));
    ExpectNear(moved.m_Center, reference.GetCenter(), 1e-5f);
    ExpectNear(moved.m_Extent, reference.GetExtent(), 1e-5f);
}

TEST(Bounds, SpheresRaysAndCapsules)
{
    Sphere sphere;
    const Vector3f points[] = {Vector3f(1, 0, 0), Vector3f(0, -3, 4), Vector3f(0, 1, 1)};
    sphere.Set(points, 3);
    // 5 is the length of (0,-3,4), the point farthest from the origin.
    EXPECT_EQ(sphere.m_Radius, 5.0f);
    sphere.Set(points, 0);
    EXPECT_EQ(sphere.m_Radius, 0.0f);

    const Ray ray(Vector3f(0, 0, 0), Vector3f(2, 0, 0));
    // The point lies behind the ray's origin, yet the result is 3² + 4² = 25. So the distance is
    // to the whole line, and the direction's length of 2 does not scale it.
    EXPECT_FLOAT_EQ(ray.SqrDistToPoint(Vector3f(-5, 3, 4)), 25.0f);

    const Capsule capsule(Vector3f(0, 0, 0), Vector3f(0, 2, 0), 1.0f);
    // The segment runs from (0,0,0) to (0,2,0) with radius 1. (0.5,2.5,0) is about 0.71 from the
    // top end, so it is inside. (1,1,0) lies exactly on the surface and counts as outside, unlike
    // the inclusive box tests.
    EXPECT_TRUE(capsule.IsInside(Vector3f(0.5f, 2.5f, 0)));
    EXPECT_FALSE(capsule.IsInside(Vector3f(1, 1, 0)));
    EXPECT_FALSE(capsule.IsInside(Vector3f(0, 3.01f, 0)));
    // A nearly zero-length segment acts as a sphere: (1,1,1.9) is 0.9 from its center.
    const Capsule point(Vector3f(1, 1, 1), Vector3f(1, 1, 1.001f), 1.0f);
    EXPECT_TRUE(point.IsInside(Vector3f(1, 1, 1.9f)));
}

