#include "runtime/transform/TransformSpatial.h"
#include "runtime/transform/tests/TransformTestUtilities.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace transformtest;

namespace
{
// A random tree of n slots (each slot's parent is an earlier slot) with random poses.
TransformHierarchy* RandomPosedTree(std::mt19937& rng, int n, bool uniformMagnitudeScales)
{
    std::vector<int> parents(n, -1);
    for (int i = 1; i < n; ++i)
        parents[i] = std::uniform_int_distribution<int>(std::max(0, i - 4), i - 1)(rng);
    // Parents within the last four slots give deep chains; preorder still holds because each
    // parent precedes its children and siblings are appended in order.
    std::vector<int> preorder;
    std::vector<std::vector<int>> children(n);
    for (int i = 1; i < n; ++i)
        children[parents[i]].push_back(i);
    std::vector<int> newIndex(n);
    std::vector<int> stack{0};
    while (!stack.empty())
    {
        const int slot = stack.back();
        stack.pop_back();
        newIndex[slot] = static_cast<int>(preorder.size());
        preorder.push_back(slot);
        for (auto it = children[slot].rbegin(); it != children[slot].rend(); ++it)
            stack.push_back(*it);
    }
    std::vector<int> preorderParents(n);
    for (int i = 0; i < n; ++i)
        preorderParents[newIndex[preorder[i]]] = parents[preorder[i]] == -1 ? -1 : newIndex[parents[preorder[i]]];
    TransformHierarchy* h = BuildHierarchy(preorderParents);
    for (int i = 0; i < n; ++i)
        TransformInternal::InitLocalTRS(TransformAccess{h, i}, RandomPosition(rng), RandomRotation(rng),
                                        RandomScale(rng, uniformMagnitudeScales));
    return h;
}

double Distance(const Vector3f& a, const Vector3f& b)
{
    return Magnitude(a - b);
}

double RotationDistance(const Quaternionf& a, const Quaternionf& b)
{
    return 1.0 - std::fabs(Dot(Normalize(a), Normalize(b)));
}

Vector3f Apply(const Matrix4d& m, const Vector3f& p, double w)
{
    Vector3f r;
    for (int row = 0; row < 3; ++row)
        r[row] = static_cast<float>(m[row] * p.x + m[row + 4] * p.y + m[row + 8] * p.z + m[row + 12] * w);
    return r;
}
} // namespace

TEST(TransformSpatial, WorldValuesAndInversesAgreeWithNaiveComposition)
{
    std::mt19937 rng(1234);
    for (int tree = 0; tree < 20; ++tree)
    {
        ScopedHierarchy h(RandomPosedTree(rng, 24, false));
        for (int slot = 0; slot < 24; ++slot)
        {
            const TransformAccessReadOnly access(h.hierarchy, slot);
            const Matrix4d reference = WorldMatrixReference(*h, slot);
            double scale = 1;
            for (double v : reference)
                scale = std::max(scale, std::fabs(v));
            const double tolerance = 2e-5 * scale;

            Matrix4x4f world;
            CalculateGlobalMatrix(access, world);
            ASSERT_LT(MatrixError(world, reference), 2e-5) << "tree " << tree << " slot " << slot;
            EXPECT_LT(Distance(CalculateGlobalPosition(access), Apply(reference, Vector3f::zero, 1)), tolerance);

            const Vector3f p = RandomPosition(rng);
            const Vector3f worldPoint = TransformPoint(access, p);
            EXPECT_LT(Distance(worldPoint, Apply(reference, p, 1)), tolerance);
            EXPECT_LT(Distance(TransformVector(access, p), Apply(reference, p, 0)), tolerance);

            // Inverses bring the values back (the scales have no zero axis).
            Vector3f back = worldPoint;
            InverseTransformPosition(access, back);
            EXPECT_LT(Distance(back, p), 1e-3) << "tree " << tree << " slot " << slot;
            Vector3f vector = TransformVector(access, p);
            InverseTransformVector(access, vector);
            EXPECT_LT(Distance(vector, p), 1e-3);

            Matrix4x4f inverse;
            CalculateGlobalMatrixInverse(access, inverse);
            Matrix4x4f product;
            MultiplyMatrices4x4(&inverse, &world, &product);
            Matrix4x4f identity;
            identity.SetIdentity();
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(product.m_Data[i], identity.m_Data[i], 1e-3);

            const Vector3f direction = Normalize(RandomPosition(rng));
            Vector3f worldDirection = TransformDirection(access, direction);
            EXPECT_NEAR(Magnitude(worldDirection), 1.0, 1e-5);
            InverseTransformDirection(access, worldDirection, false);
            EXPECT_LT(Distance(worldDirection, direction), 1e-5);

            // The world rotation undone level by level is the identity, and it carries the
            // rotation part of the world matrix: R(w) * world scale = RS.
            Vector3f position;
            Quaternionf rotation;
            CalculateGlobalPositionAndRotation(access, position, rotation);
            EXPECT_EQ(rotation, CalculateGlobalRotation(access));
            Quaternionf undone = rotation;
            InverseTransformRotation(access, undone);
            EXPECT_LT(RotationDistance(undone, Quaternionf::identity()), 1e-5);
            const Matrix3x3f rs = RotationMatrixOf(rotation) * CalculateGlobalScale(access);
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < 3; ++row)
                    EXPECT_NEAR(rs.Get(row, c), reference[row + 4 * c], tolerance);
        }
    }
}

TEST(TransformSpatial, MirrorCorrectionKeepsSignedUniformScalesFreeOfShear)
{
    // With every level scaled by +-k per axis the world matrix is R(world rotation) times a
    // diagonal: only a correct mirror correction of the rotations makes the rest diagonal.
    std::mt19937 rng(99);
    for (int tree = 0; tree < 20; ++tree)
    {
        ScopedHierarchy h(RandomPosedTree(rng, 12, true));
        for (int slot = 0; slot < 12; ++slot)
        {
            const Matrix3x3f scale = CalculateGlobalScale(TransformAccessReadOnly(h.hierarchy, slot));
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < 3; ++row)
                {
                    if (row == c)
                        continue;
                    EXPECT_NEAR(scale.Get(row, c), 0.0f, 1e-4 * std::fabs(scale.Get(c, c))) << slot;
                }
        }
    }

    // The rule in one case: under a parent scaled (-1, 1, 1) the child's y and z flip.
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    const Quaternionf parent = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    const Quaternionf child = Normalize(Quaternionf(0.4f, -0.3f, 0.2f, 0.8f));
    TransformInternal::InitLocalTRS(h.At(0), Vector3f::zero, parent, Vector3f(-1, 1, 1));
    TransformInternal::InitLocalTRS(h.At(1), Vector3f::zero, child, Vector3f::one);
    const Quaternionf expected = parent * Quaternionf(child.x, -child.y, -child.z, child.w);
    EXPECT_LT(RotationDistance(CalculateGlobalRotation(h.At(1)), expected), 1e-6);
    Quaternionf local = expected;
    InverseTransformRotation(h.At(0), local);
    EXPECT_LT(RotationDistance(local, child), 1e-6);
}

TEST(TransformSpatial, ZeroScaleAxisCollapsesInInverses)
{
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    TransformInternal::InitLocalTRS(h.At(0), Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(0, 2, 1));
    Vector3f p(5, 6, 7);
    InverseTransformPosition(h.At(0), p);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f);
    EXPECT_EQ(SafeReciprocalScale(Vector3f(1e-10f, std::numeric_limits<float>::infinity(), 4)), Vector3f(0, 0, 0.25f));
    Matrix4x4f inverse;
    CalculateGlobalMatrixInverse(h.At(1), inverse);
    for (float v : inverse.m_Data)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(TransformSpatial, EulerAnglesFollowTheOrderTable)
{
    // The rotation of angles (x, y, z) is the product of the axis rotations in the order's
    // sequence, and decomposes back to the same angles away from gimbal lock.
    const char* kProducts[6] = {"zyx", "yzx", "xzy", "zxy", "yxz", "xyz"};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> outer(-179.0f, 179.0f);
    std::uniform_real_distribution<float> middle(-85.0f, 85.0f);
    for (int order = 0; order < 6; ++order)
    {
        for (int i = 0; i < 50; ++i)
        {
            Vector3f angles(outer(rng), outer(rng), outer(rng));
            // The middle factor of the product is the middle axis.
            const int middleAxis = kProducts[order][1] - 'x';
            angles[middleAxis] = middle(rng);
            const Quaternionf axis[3] = {
                AxisAngleToQuaternion(Vector3f::xAxis, angles.x * 0.017453292f),
                AxisAngleToQuaternion(Vector3f::yAxis, angles.y * 0.017453292f),
                AxisAngleToQuaternion(Vector3f::zAxis, angles.z * 0.017453292f),
            };
            const Quaternionf expected =
                axis[kProducts[order][0] - 'x'] * axis[kProducts[order][1] - 'x'] * axis[kProducts[order][2] - 'x'];
            const Quaternionf q = EulerDegreesToTransformRotation(angles, math::RotationOrder(order));
            ASSERT_LT(RotationDistance(q, expected), 1e-6) << "order " << order;
            const Vector3f back = QuaternionToEulerDegrees(q, math::RotationOrder(order));
            EXPECT_LT(Distance(back, angles), 2e-2) << "order " << order;
        }
    }

    // Gimbal lock: the axis applied last (y for order 4) gets 0, the first (z) the rest.
    const Quaternionf locked = EulerDegreesToTransformRotation(Vector3f(90, 20, 50), math::kOrderZXY);
    const Vector3f angles = QuaternionToEulerDegrees(locked, math::kOrderZXY);
    EXPECT_NEAR(angles.x, 90.0f, 0.05f);
    EXPECT_NEAR(angles.y, 0.0f, 1e-4f);
    EXPECT_NEAR(angles.z, 30.0f, 0.05f);
}

TEST(TransformSpatial, StoresReportChangesLaneByLane)
{
    ScopedHierarchy h(BuildHierarchy({-1}));
    const TransformAccess a = h.At(0);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    EXPECT_FALSE(StoreLocalPosition(a, Vector3f(0, 0, 0)));
    EXPECT_FALSE(StoreLocalPosition(a, Vector3f(-0.0f, 0, 0)));
    EXPECT_TRUE(StoreLocalPosition(a, Vector3f(0, 1, 0)));
    EXPECT_TRUE(StoreLocalPosition(a, Vector3f(nan, 1, 0)));
    EXPECT_TRUE(StoreLocalPosition(a, Vector3f(nan, 1, 0)));

    // Rotations are normalised, degenerate ones become the identity, then compared.
    EXPECT_FALSE(StoreLocalRotation(a, Quaternionf(0, 0, 0, 2)));
    EXPECT_FALSE(StoreLocalRotation(a, Quaternionf(0, 0, 0, 0)));
    EXPECT_FALSE(StoreLocalRotation(a, Quaternionf(nan, 0, 0, 1)));
    EXPECT_TRUE(StoreLocalRotation(a, Quaternionf(0, 0, 3, 4)));
    EXPECT_EQ(GetLocalRotation(a), Quaternionf(0, 0, 0.6f, 0.8f));
    EXPECT_TRUE(StoreLocalRotation(a, Quaternionf(0, 0, 0, 0)));
    EXPECT_EQ(GetLocalRotation(a), Quaternionf::identity());

    EXPECT_FALSE(StoreLocalScale(a, Vector3f(1, 1, 1)));
    EXPECT_TRUE(StoreLocalScale(a, Vector3f(-1, 1, 1)));
    EXPECT_EQ(h->transformType[0], 6u);
}

TEST(TransformSpatial, GlobalMatrixLossyKeepsPositionAndRotationAndDropsShear)
{
    // 0 (non-uniform) { 1 (rotated) { 2 } }: the world pose of 2 written back through a
    // rotated parent under non-uniform scale keeps position and rotation; the scale matches
    // only in its diagonal part.
    ScopedHierarchy h(BuildHierarchy({-1, 0, 1}));
    for (int i = 0; i < 3; ++i)
        h->systemInterested[i] = ~0ull;
    h->trsChangedMasks[0] = 1;
    h->trsChangedMasks[1] = 2;
    h->trsChangedMasks[2] = 4;
    TransformInternal::InitLocalTRS(h.At(0), Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(1, 3, 1));
    TransformInternal::InitLocalTRS(h.At(1), Vector3f(0, 1, 0), Normalize(Quaternionf(0, 0, 0.38f, 0.92f)),
                                    Vector3f::one);
    TransformInternal::InitLocalTRS(h.At(2), Vector3f(1, 0, 0), Quaternionf::identity(), Vector3f(2, 2, 2));

    Vector3f position;
    Quaternionf rotation;
    CalculateGlobalPositionAndRotation(h.At(2), position, rotation);
    const Matrix3x3f scale = CalculateGlobalScale(h.At(2));

    // Written back unchanged, the world pose gives the local pose again, sheared world
    // scale included (it is exactly the parent's shear).
    SetGlobalMatrixLossy(h.At(2), position, rotation, scale);
    EXPECT_LT(Distance(GetLocalPosition(h.At(2)), Vector3f(1, 0, 0)), 1e-5);
    EXPECT_LT(RotationDistance(GetLocalRotation(h.At(2)), Quaternionf::identity()), 1e-6);
    EXPECT_LT(Distance(GetLocalScale(h.At(2)), Vector3f(2, 2, 2)), 1e-5);
    h->systemChanged[2] = 0;

    // A new world position marks the position mask and keeps the world rotation.
    EXPECT_TRUE(SetGlobalMatrixLossy(h.At(2), position + Vector3f(0, 0, 1), rotation, scale));
    EXPECT_LT(Distance(CalculateGlobalPosition(h.At(2)), position + Vector3f(0, 0, 1)), 1e-5);
    EXPECT_LT(RotationDistance(CalculateGlobalRotation(h.At(2)), rotation), 1e-6);
    EXPECT_EQ(h->systemChanged[2] & 1, 1u);

    // On a root the sheared world scale keeps only its diagonal.
    ScopedHierarchy root(BuildHierarchy({-1}));
    EXPECT_TRUE(SetGlobalMatrixLossy(root.At(0), position, rotation, scale));
    EXPECT_LT(Distance(GetLocalPosition(root.At(0)), position), 1e-6);
    EXPECT_LT(Distance(GetLocalScale(root.At(0)), Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2))), 1e-5);
    EXPECT_GT(std::fabs(scale.Get(0, 1)) + std::fabs(scale.Get(1, 0)), 0.1f);
}

TEST(TransformSpatial, RotateAroundTurnsTheWorldRotationAboutAWorldAxis)
{
    ScopedHierarchy h(BuildHierarchy({-1, 0}));
    h->systemInterested[1] = ~0ull;
    h->trsChangedMasks[0] = 1;
    h->trsChangedMasks[1] = 2;
    TransformInternal::InitLocalTRS(h.At(0), Vector3f::zero, Normalize(Quaternionf(0.3f, 0, 0, 1)),
                                    Vector3f(-1, 2, 1));
    TransformInternal::InitLocalTRS(h.At(1), Vector3f(1, 1, 1), Quaternionf::identity(), Vector3f::one);
    const Quaternionf before = CalculateGlobalRotation(h.At(1));
    const Vector3f positionBefore = CalculateGlobalPosition(h.At(1));

    EXPECT_TRUE(RotateAround(h.At(1), Vector3f(0, 0, 2), 0.5f));
    const Quaternionf expected = AxisAngleToQuaternion(Vector3f::zAxis, 0.5f) * before;
    EXPECT_LT(RotationDistance(CalculateGlobalRotation(h.At(1)), expected), 1e-6);
    EXPECT_LT(Distance(CalculateGlobalPosition(h.At(1)), positionBefore), 1e-6);
    EXPECT_EQ(h->systemChanged[1], 3u);

    // A zero axis rotates by nothing: a root's rotation stays bit for bit.
    ScopedHierarchy root(BuildHierarchy({-1}));
    EXPECT_FALSE(RotateAround(root.At(0), Vector3f::zero, 0.5f));
}
