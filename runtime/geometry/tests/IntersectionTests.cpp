/*
 * Checks the runtime's intersection routines against glm's gtx/intersect functions, against dense
 * sampling and against worked cases. Each randomized test uses a fixed seed of the shared Random
 * and streams the loop index on failure, so a failing case can be found again. Draws that fall
 * within a small margin of a boundary are skipped, because float and double, or the two libraries,
 * may round them either way. The fixed cases pin two rules: which tests count touching as a hit,
 * and which out-parameters a miss leaves unwritten.
 */
#include "runtime/geometry/Intersection.h"
#include "runtime/geometry/tests/GeometryTestUtilities.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/intersect.hpp>
#include <gtest/gtest.h>

#include <cmath>

using geomtest::FromGlm;
using geomtest::Random;
using geomtest::ToGlm;

TEST(Intersection, RayTriangleMatchesThePeer)
{
    Random rng(5);
    int hits = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const Vector3f a = rng.InBox(5), b = rng.InBox(5), c = rng.InBox(5);
        const Ray ray(rng.InBox(10), rng.UnitVector());
        // origin + t * dir = a + u * e1 + w * e2, solved in double to leave out grazing rays.
        const glm::dvec3 e1 = glm::dvec3(ToGlm(b - a)), e2 = glm::dvec3(ToGlm(c - a));
        const glm::dvec3 dir = glm::dvec3(ToGlm(ray.m_Direction)), s = glm::dvec3(ToGlm(ray.m_Origin - a));
        // det is e1 · (dir × e2), the determinant of the 3x3 system. It is near zero when the ray
        // runs almost parallel to the triangle's plane, where u, w and t lose precision, so those
        // draws are skipped.
        const double det = glm::dot(e1, glm::cross(dir, e2));
        if (std::fabs(det) < 1e-3)
            continue;
        // Cramer's rule: u and w are the barycentric weights of b and c, and t is the distance
        // along the unit direction. All three share the divisor det.
        const double u = glm::dot(s, glm::cross(dir, e2)) / det;
        const double w = glm::dot(dir, glm::cross(s, e1)) / det;
        const double t = glm::dot(e2, glm::cross(s, e1)) / det;
        const double margin = 1e-3;
        // Skip rays passing within 1e-3 of an edge (u, w or 1 - u - w near zero), and rays hitting
        // right at the origin, where the float routines may round either way.
        if (std::fabs(u) < margin || std::fabs(w) < margin || std::fabs(1 - u - w) < margin || std::fabs(t) < margin)
            continue;
        // The ray must be strictly inside the triangle and strictly in front of the origin.
        const bool expected = u > 0 && w > 0 && u + w < 1 && t > 0;

        glm::vec2 bary;
        float peerDistance = 0;
        // The peer's hit only counts with a non-negative distance, the same side rule as t > 0 in
        // expected.
        const bool peer = glm::intersectRayTriangle(ToGlm(ray.m_Origin), ToGlm(ray.m_Direction), ToGlm(a), ToGlm(b),
                                                    ToGlm(c), bary, peerDistance) &&
                          peerDistance >= 0.0f;
        float ours = -1.0f;
        EXPECT_EQ(IntersectRayTriangle(ray, a, b, c, ours), expected) << i;
        EXPECT_EQ(peer, expected) << i;
        if (expected && peer)
        {
            // The tolerance grows with distance: at peerDistance = 10 it allows 0.011.
            EXPECT_NEAR(ours, peerDistance, 1e-3f * (1 + peerDistance));
            ++hits;
        }
    }
    // Guards against a run where the skips and misses leave no distance ever compared.
    EXPECT_GT(hits, 10);
}

TEST(Intersection, RayTriangleEdgeCases)
{
    // A right triangle in z = 0 with its legs along x and y. The first two rays sit exactly on its
    // boundary, which counts as a hit.
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    float t = 42.0f;
    // Starting at z = 1 and heading down -z, the ray meets edge a-c after one unit, so t becomes
    // 1.
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0, 0.5f, 1), Vector3f(0, 0, -1)), a, b, c, t)); // u = 0 edge
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0.5f, 0.5f, 1), Vector3f(0, 0, -1)), a, b, c)); // u + w = 1
    // A ray arriving from the other side still hits, so faces are not culled.
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3f(0.2f, 0.2f, -1), Vector3f(0, 0, 1)), a, b, c)); // from behind
    // Preset so the two misses below can be shown to leave t unwritten.
    t = 42.0f;
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(1, 0, 0)), a, b, c, t)); // parallel
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3f(0.2f, 0.2f, 1), Vector3f(0, 0, 1)), a, b, c, t));  // behind
    EXPECT_EQ(t, 42.0f);
}

TEST(Intersection, RayBox)
{
    // AABB takes a centre and an extent, so this box spans -1 to 1 on every axis.
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    float entry = 7, exit = 7;
    // From an origin inside the box, entry is negative: the ray would have entered at x = -1, one
    // unit behind the origin.
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), box, entry, exit));
    EXPECT_EQ(entry, -1.0f);
    EXPECT_EQ(exit, 1.0f);
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3f(-5, 1, 0), Vector3f(1, 0, 0)), box, entry)); // origin y on the top face
    // The ray reaches the face x = -1 after 4 units. A ray grazing a face counts as a hit, and on
    // the next line the bottom face y = -1 counts too.
    EXPECT_EQ(entry, 4.0f);
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3f(-5, -1, 0), Vector3f(1, 0, 0)), box));
    entry = 7;
    // entry is reset so the two misses can be shown to leave it alone. One ray points away from
    // the box; the other passes 0.01 above the top face.
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3f(-5, 0, 0), Vector3f(-1, 0, 0)), box, entry));
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3f(-5, 1.01f, 0), Vector3f(1, 0, 0)), box, entry));
    EXPECT_EQ(entry, 7.0f);

    // Against the peer's sphere test as a cross-check of distances: a ray through the centre
    // enters a unit box at the same place it enters the inscribed sphere along an axis.
    Random rng(9);
    for (int i = 0; i < 500; ++i)
    {
        // Each extent is at least 0.1, so no box is flat.
        const AABB b(rng.InBox(5), Abs(rng.InBox(2)) + Vector3f(0.1f, 0.1f, 0.1f));
        const Ray ray(rng.InBox(10), rng.UnitVector());
        const bool ours = IntersectRayAABB(ray, b, entry, exit);
        // Reference: sample the ray densely.
        bool sampled = false;
        // Samples t from 0 to 40 in steps of 0.01 and stops at the first point inside the box.
        // Sampling can only find real hits, so the check runs one way: a sampled hit must be
        // reported, but a reported hit may fall between samples.
        for (int s = 0; s <= 4000 && !sampled; ++s)
            sampled = b.IsInside(ray.GetPoint(s * 0.01f));
        if (sampled)
        {
            EXPECT_TRUE(ours) << i;
        }
        // Entry is clamped to 0 because the part behind an inside origin is not on the ray. When
        // the remaining span exceeds 0.05, its midpoint must lie in the box, which checks the
        // reported distances.
        if (ours && exit - std::max(entry, 0.0f) > 0.05f)
        {
            EXPECT_TRUE(b.IsInside(ray.GetPoint((std::max(entry, 0.0f) + exit) * 0.5f))) << i;
        }
    }
}

TEST(Intersection, RayPlaneAndSegments)
{
    Random rng(13);
    for (int i = 0; i < 500; ++i)
    {
        Plane plane;
        const Vector3f normal = rng.UnitVector();
        const Vector3f point = rng.InBox(5);
        plane.SetNormalAndPosition(normal, point);
        const Ray ray(rng.InBox(10), rng.UnitVector());
        // Rays within about 0.6 degrees of parallel to the plane are skipped, where t grows
        // without bound.
        if (std::fabs(Dot(normal, ray.m_Direction)) < 0.01f)
            continue;
        float distance = 0, t = 0;
        const bool peer = glm::intersectRayPlane(ToGlm(ray.m_Origin), ToGlm(ray.m_Direction), ToGlm(point), ToGlm(normal),
                                                 distance);
        // Both routines report a hit only in front of the origin, and their distances must agree
        // within the relative tolerance.
        EXPECT_EQ(IntersectRayPlane(ray, plane, t), peer);
        if (peer)
        {
            EXPECT_NEAR(t, distance, 1e-3f * (1 + distance));
        }
        float oriented = 0;
        // The oriented variant adds one rule: the ray must face against the normal.
        EXPECT_EQ(IntersectRayPlaneOriented(ray, plane, oriented), peer && Dot(normal, ray.m_Direction) < 0);
    }

    const Plane floor(0, 1, 0, 0);
    float t = 5;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 1, 0), Vector3f(0, 1, 0)), floor, t));
    EXPECT_EQ(t, -1.0f); // written, behind the ray
    t = 5;
    // A ray parallel to the plane fails without writing t.
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3f(0, 1, 0), Vector3f(1, 0, 0)), floor, t));
    EXPECT_EQ(t, 5.0f);

    Vector3f hit(9, 9, 9);
    // The segment from (0, 2, 0) ends exactly on the floor at (1, 0, 0). An endpoint on the plane
    // counts, and it is returned as the hit.
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, 2, 0), Vector3f(1, 0, 0), floor, hit));
    EXPECT_EQ(hit, Vector3f(1, 0, 0));
    hit = Vector3f(9, 9, 9);
    // This segment stays between y = 2 and y = 1, so the miss leaves hit untouched.
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 2, 0), Vector3f(1, 1, 0), floor, hit));
    EXPECT_EQ(hit, Vector3f(9, 9, 9));

    Vector2f p;
    const Vector2f q0(0, 0), q1(0, 1);
    // The line through q0 and q1 is x = 0, and the first two arguments bound a segment. This
    // segment reaches x = 0.000005, so it crosses the line.
    EXPECT_TRUE(IntersectLineSegmentWithLine(Vector2f(0.000005f, 0), Vector2f(-1, 0), q0, q1, p));
    // The odd endpoint puts the crossing at segment parameter exactly 1 + e. With e = 0.000005 the
    // segment is 1 / (1 + e) long in x, so reaching x = 0 from -1 takes 1 + e. That overshoot is
    // accepted, while e = 0.0001 on the next line is rejected, so the end tolerance lies between
    // the two.
    EXPECT_TRUE(IntersectLineSegmentWithLine(Vector2f(-1, 0), Vector2f(-0.000005f / 1.000005f, 0), q0, q1, p));
    EXPECT_FALSE(IntersectLineSegmentWithLine(Vector2f(-1, 0), Vector2f(-0.0001f / 1.0001f, 0), q0, q1, p));
    // A segment lying along the line itself does not count as an intersection.
    EXPECT_FALSE(IntersectLineSegmentWithLine(Vector2f(0, 0), Vector2f(0, 2), q0, q1, p));
    // From (-1, 3) to (1, 5) the segment crosses x = 0 at y = 4, well past q1, so the line is not
    // clipped to q0..q1.
    EXPECT_TRUE(IntersectLineSegmentWithLine(Vector2f(-1, 3), Vector2f(1, 5), q0, q1, p));
    EXPECT_FLOAT_EQ(p.y, 4.0f);
}

TEST(Intersection, RaySphereMatchesThePeer)
{
    Random rng(17);
    for (int i = 0; i < 1000; ++i)
    {
        const Sphere sphere(rng.InBox(5), rng.Range(0.5f, 3));
        const Ray ray(rng.InBox(8), rng.UnitVector());
        float distance = 0;
        const bool peer = glm::intersectRaySphere(ToGlm(ray.m_Origin), ToGlm(ray.m_Direction), ToGlm(sphere.m_Center),
                                                  sphere.m_Radius * sphere.m_Radius, distance);
        // margin is how far the ray's squared distance from the centre is from r². Near zero the
        // ray is tangent, and either answer would do.
        const float margin = std::fabs(ray.SqrDistToPoint(sphere.m_Center) - sphere.m_Radius * sphere.m_Radius);
        if (margin < 1e-3f || SqrMagnitude(ray.m_Origin - sphere.m_Center) < sphere.m_Radius * sphere.m_Radius + 1e-2f)
            continue; // grazing rays, and origins inside where the peer reports the exit
        float t0, t1;
        EXPECT_EQ(IntersectRaySphere(ray, sphere), peer) << i;
        EXPECT_EQ(IntersectRaySphere(ray, sphere, t0, t1), peer) << i;
        if (peer)
        {
            // t0 is compared with the peer's distance, so t0 is the nearer of the two crossings.
            EXPECT_NEAR(t0, distance, 1e-3f * (1 + distance));
        }
    }
}

TEST(Intersection, TouchingRulesPerTest)
{
    // The centres are 2 apart and the radii sum to 2, so the spheres just touch, which only the
    // Inclusive variant calls a hit.
    const Sphere a(Vector3f(0, 0, 0), 1), b(Vector3f(2, 0, 0), 1);
    EXPECT_FALSE(IntersectSphereSphere(a, b));
    EXPECT_TRUE(IntersectSphereSphereInclusive(a, b));

    // boxA spans -1..1 and boxB spans 1..3 in x, so they share the face x = 1. The strict AABB
    // test rejects this, while the Inclusive test and the MinMaxAABB overload both accept it.
    const AABB boxA(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), boxB(Vector3f(2, 0.5f, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(IntersectAABBAABB(boxA, boxB));
    EXPECT_TRUE(IntersectAABBAABBInclusive(boxA, boxB));
    EXPECT_TRUE(IntersectAABBAABB(MinMaxAABB(boxA), MinMaxAABB(boxB)));
    MinMaxAABB overlap;
    // The overlap of the touching boxes is the flat slab at x = 1. In y it runs from -0.5, boxB's
    // bottom, to 1, boxA's top.
    ASSERT_TRUE(IntersectionAABBAABB(MinMaxAABB(boxA), MinMaxAABB(boxB), overlap));
    EXPECT_EQ(overlap.m_Min, Vector3f(1, -0.5f, -1));
    EXPECT_EQ(overlap.m_Max, Vector3f(1, 1, 1));
    // Prefilled so the disjoint case, boxes at -1..1 and 4..6 in x, can be shown not to overwrite
    // it.
    MinMaxAABB untouched(Vector3f(7, 7, 7), Vector3f(8, 8, 8));
    EXPECT_FALSE(IntersectionAABBAABB(MinMaxAABB(boxA), MinMaxAABB(AABB(Vector3f(5, 0, 0), Vector3f(1, 1, 1))), untouched));
    EXPECT_EQ(untouched.m_Min, Vector3f(7, 7, 7));

    // The sphere touches the face x = 1 at one point: the strict test rejects it and the Inclusive
    // test accepts it. A radius 0.001 larger overlaps either way.
    EXPECT_FALSE(IntersectAABBSphere(boxA, Sphere(Vector3f(2, 0, 0), 1)));
    EXPECT_TRUE(IntersectAABBSphereInclusive(boxA, Sphere(Vector3f(2, 0, 0), 1)));
    EXPECT_TRUE(IntersectAABBSphere(boxA, Sphere(Vector3f(2, 0, 0), 1.001f)));
}

TEST(Intersection, TransformedBoxAgainstSphere)
{
    Random rng(23);
    const AABB local(Vector3f(0.5f, 0, -0.5f), Vector3f(1, 2, 0.5f));
    for (int i = 0; i < 300; ++i)
    {
        const Quaternionf rotation = rng.UnitQuaternion();
        const Vector3f position = rng.InBox(4);
        const Sphere sphere(rng.InBox(8), rng.Range(0.1f, 3));

        // Uniform scale: exactly the world box's oriented test (a rotated copy of the local test).
        const float s = rng.Range(0.5f, 2);
        Matrix4x4f m;
        m.SetTRS(position, rotation, Vector3f(s, s, s));
        // After dividing by s², the sphere centre is in the box's unscaled local frame, where
        // distances are 1/s of world distances. Multiplying the squared distance by s² restores
        // world units.
        const Vector3f localCenter = m.InverseMultiplyPoint3Affine(sphere.m_Center) / (s * s);
        const float exact = CalculateSqrDistance(localCenter, local) * s * s;
        const float r2 = sphere.m_Radius * sphere.m_Radius;
        // Cases within 1e-3 of touching are skipped, here and in the non-uniform check.
        if (std::fabs(exact - r2) > 1e-3f)
        {
            EXPECT_EQ(IntersectTransformedAABBSphere(local, m, kUniformScaleTransform, sphere), r2 > exact) << i;
        }

        // Non-uniform scale without shear: the exact oriented-box answer.
        const Vector3f scale(rng.Range(0.5f, 2), rng.Range(0.5f, 2), rng.Range(0.5f, 2));
        m.SetTRS(position, rotation, scale);
        // Undo only the rotation and translation. In that frame the world box is still
        // axis-aligned, its centre and extent are scaled per axis, and squared distances equal
        // world ones.
        const Vector3f q = Quaternionf(Conjugate(rotation)) * (sphere.m_Center - position);
        const AABB scaled(Scale(local.m_Center, scale), Scale(local.m_Extent, scale));
        const float oriented = CalculateSqrDistance(q, scaled);
        if (std::fabs(oriented - r2) > 1e-3f)
        {
            EXPECT_EQ(IntersectTransformedAABBSphere(local, m, kNonUniformScaleTransform, sphere), r2 > oriented) << i;
        }
    }

    // Shear: conservative, every sphere overlapping the true box is reported.
    Matrix4x4f shear = Matrix4x4f::identity;
    // One off-diagonal entry of 0.8 shears the unit box.
    shear.Get(0, 1) = 0.8f;
    const AABB unit(Vector3f::zero, Vector3f(1, 1, 1));
    for (int i = 0; i < 300; ++i)
    {
        const Sphere sphere(rng.InBox(4), rng.Range(0.1f, 1));
        Vector3f corners[8];
        unit.CalculateVertices(corners);
        bool overlaps = false;
        // Samples the sheared box on a 0.1 grid and requires a sample within 0.9 r² of the centre,
        // so sampling error can't fake an overlap. Only reported overlaps are checked: the routine
        // may also report spheres near, but outside, the sheared box.
        for (float x = -1; x <= 1 && !overlaps; x += 0.1f)
            for (float y = -1; y <= 1 && !overlaps; y += 0.1f)
                for (float z = -1; z <= 1 && !overlaps; z += 0.1f)
                    overlaps = SqrMagnitude(shear.MultiplyPoint3(Vector3f(x, y, z)) - sphere.m_Center) <
                               sphere.m_Radius * sphere.m_Radius * 0.9f;
        if (overlaps)
        {
            EXPECT_TRUE(IntersectTransformedAABBSphere(unit, shear, kNonUniformScaleTransform, sphere)) << i;
        }
    }
}

TEST(Intersection, CapsulesAndTriangles)
{
    const Capsule capsule(Vector3f(0, 0, 0), Vector3f(0, 4, 0), 1);
    // The sphere centre is 2 from the capsule's segment, equal to the radii sum, so touching
    // counts; at 2.01 they miss.
    EXPECT_TRUE(IntersectCapsuleSphere(capsule, Sphere(Vector3f(2, 2, 0), 1)));
    EXPECT_FALSE(IntersectCapsuleSphere(capsule, Sphere(Vector3f(2.01f, 2, 0), 1)));
    // The horizontal capsule at y = 6 is 2 above the top end (0, 4, 0), so they touch again; at y
    // = 6.1 they miss.
    EXPECT_TRUE(IntersectCapsuleCapsule(capsule, Capsule(Vector3f(-3, 6, 0), Vector3f(3, 6, 0), 1)));
    EXPECT_FALSE(IntersectCapsuleCapsule(capsule, Capsule(Vector3f(-3, 6.1f, 0), Vector3f(3, 6.1f, 0), 1)));
    EXPECT_TRUE(IntersectCapsuleCapsule(capsule, Capsule(Vector3f(2, 0, 0), Vector3f(2, 4, 0), 1))); // parallel
    // Zero-length capsules act as spheres: radius 1 each, with centres 1 apart.
    EXPECT_TRUE(IntersectCapsuleCapsule(Capsule(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1),
                                        Capsule(Vector3f(1, 0, 0), Vector3f(1, 0, 0), 1))); // two points

    const Vector3f a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    // The triangle's hypotenuse is x + y = 2. A centre 1 above the plane with radius 1 touches the
    // face; at 1.01 above, it misses.
    EXPECT_TRUE(IntersectSphereTriangle(Sphere(Vector3f(0.5f, 0.5f, 1), 1), a, b, c));
    EXPECT_FALSE(IntersectSphereTriangle(Sphere(Vector3f(0.5f, 0.5f, 1.01f), 1), a, b, c));
    // The nearest point of the triangle to (2, 2, 0) is (1, 1, 0), at √2 ≈ 1.4142, which lies
    // between the radii 1.4 and 1.42. From (-1, -1, 0) the nearest point is vertex a, also √2
    // away.
    EXPECT_TRUE(IntersectSphereTriangle(Sphere(Vector3f(2, 2, 0), 1.42f), a, b, c));
    EXPECT_FALSE(IntersectSphereTriangle(Sphere(Vector3f(2, 2, 0), 1.4f), a, b, c));
    EXPECT_FALSE(IntersectSphereTriangle(Sphere(Vector3f(-1, -1, 0), 1.4f), a, b, c));

    Random rng(29);
    for (int i = 0; i < 100; ++i)
    {
        const Sphere sphere(rng.InBox(3), rng.Range(0.1f, 1.5f));
        const Vector3f p0 = rng.InBox(3), p1 = rng.InBox(3), p2 = rng.InBox(3);
        // Brute force: the squared distance from the centre to the triangle, sampled at 0.02 steps
        // of the two barycentric weights.
        float best = 1e30f;
        for (float u = 0; u <= 1; u += 0.02f)
            for (float v = 0; u + v <= 1; v += 0.02f)
                best = std::min(best, SqrMagnitude(p0 + (p1 - p0) * u + (p2 - p0) * v - sphere.m_Center));
        const float r2 = sphere.m_Radius * sphere.m_Radius;
        // Only clear cases are checked: below 0.95 r² the sphere must hit, and above 1.05 r² +
        // 0.05 it must miss. The band between absorbs the sampling error.
        if (best < r2 * 0.95f)
        {
            EXPECT_TRUE(IntersectSphereTriangle(sphere, p0, p1, p2)) << i;
        }
        if (best > r2 * 1.05f + 0.05f)
        {
            EXPECT_FALSE(IntersectSphereTriangle(sphere, p0, p1, p2)) << i;
        }
    }
}

TEST(Intersection, TriangleTriangle)
{
    Vector3f start, end;
    // Starts true, so the first case shows the flag being cleared.
    bool coplanar = true;
    // Crossing at x = 0.5: the segment lies on the common line.
    ASSERT_TRUE(IntersectTriTri(Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0.5f, 0.5f, -1),
                                Vector3f(0.5f, 0.5f, 1), Vector3f(0.5f, -1, 0), start, end, coplanar));
    // Triangle one lies in z = 0 and, at x = 0.5, covers y from 0 to 1.5. Triangle two lies in x =
    // 0.5 and, at z = 0, covers y from -1 to 0.5. Their overlap along the common line is y from 0
    // to 0.5, returned as the segment's ends in either order.
    EXPECT_FALSE(coplanar);
    EXPECT_NEAR(start.z, 0.0f, 1e-6f);
    EXPECT_NEAR(end.z, 0.0f, 1e-6f);
    EXPECT_NEAR(start.x, 0.5f, 1e-6f);
    EXPECT_NEAR(std::min(start.y, end.y), 0.0f, 1e-5f);
    EXPECT_NEAR(std::max(start.y, end.y), 0.5f, 1e-5f);

    EXPECT_FALSE(IntersectTriTri(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1),
                                 Vector3f(1, 0, 1), Vector3f(0, 1, 1), start, end, coplanar));
    // This triangle crosses z = 0 near x = 3..4, y = 3, outside the first triangle.
    EXPECT_FALSE(IntersectTriTri(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(3, 3, -1),
                                 Vector3f(3, 3, 1), Vector3f(4, 3, 0), start, end, coplanar));

    EXPECT_TRUE(IntersectTriTri(Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0.5f, 0.5f, 0),
                                Vector3f(3, 0.5f, 0), Vector3f(0.5f, 3, 0), start, end, coplanar));
    EXPECT_TRUE(coplanar);
    EXPECT_TRUE(IntersectTriTri(Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 4, 0), Vector3f(0.5f, 0.5f, 0),
                                Vector3f(1, 0.5f, 0), Vector3f(0.5f, 1, 0), start, end, coplanar)); // contained
    // Coplanar but disjoint: no hit, yet coplanar is still set, so the flag describes the planes
    // whatever the result.
    EXPECT_FALSE(IntersectTriTri(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(2, 2, 0),
                                 Vector3f(3, 2, 0), Vector3f(2, 3, 0), start, end, coplanar));
    EXPECT_TRUE(coplanar);
}
