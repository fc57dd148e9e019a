#include "runtime/math/Quaternionf.h"

#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/tests/MathTestUtilities.h"

#include <gtest/gtest.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/euler_angles.hpp>

using mathtest::QuaternionDistance;

namespace
{
// GLM's name lists the factors left to right: the last-applied axis comes first.
glm::mat4 GlmEulerMatrix(const Vector3f& e, math::RotationOrder order)
{
    switch (order)
    {
    case math::kOrderXYZ:
        return glm::eulerAngleZYX(e.z, e.y, e.x);
    case math::kOrderXZY:
        return glm::eulerAngleYZX(e.y, e.z, e.x);
    case math::kOrderYZX:
        return glm::eulerAngleXZY(e.x, e.z, e.y);
    case math::kOrderYXZ:
        return glm::eulerAngleZXY(e.z, e.x, e.y);
    case math::kOrderZXY:
        return glm::eulerAngleYXZ(e.y, e.x, e.z);
    case math::kOrderZYX:
        return glm::eulerAngleXYZ(e.x, e.y, e.z);
    default:
        return glm::mat4(1.0f);
    }
}

const math::RotationOrder kAllOrders[] = {math::kOrderXYZ, math::kOrderXZY, math::kOrderYZX,
                                          math::kOrderYXZ, math::kOrderZXY, math::kOrderZYX};
}

TEST(Euler, RotationMatricesOfEveryOrderMatchGlm)
{
    mathtest::Random random(20);
    for (math::RotationOrder order : kAllOrders)
    {
        for (int i = 0; i < 100; ++i)
        {
            const Vector3f e(random.Range(-3.1f, 3.1f), random.Range(-3.1f, 3.1f), random.Range(-3.1f, 3.1f));
            Matrix3x3f m;
            QuaternionToMatrix(EulerToQuaternion(e, order), m);
            EXPECT_LT(mathtest::RelativeDifference(Matrix4x4f(m), GlmEulerMatrix(e, order)), 1e-5f)
                << "order " << order;
        }
    }

    // The default order is the one EulerToMatrix builds.
    const Vector3f e(0.3f, -1.2f, 2.5f);
    Matrix3x3f fromMatrix, fromQuaternion;
    EulerToMatrix(e, fromMatrix);
    QuaternionToMatrix(EulerToQuaternion(e), fromQuaternion);
    EXPECT_LT(mathtest::RelativeDifference(Matrix4x4f(fromMatrix), mathtest::ToGlm(Matrix4x4f(fromQuaternion))),
              1e-6f);
}

TEST(Euler, RoundTripsInsideEightyDegrees)
{
    mathtest::Random random(21);
    const float limit = Deg2Rad(80.0f);
    for (math::RotationOrder order : kAllOrders)
    {
        for (int i = 0; i < 200; ++i)
        {
            const Vector3f e(random.Range(-limit, limit), random.Range(-limit, limit), random.Range(-limit, limit));
            const Vector3f back = QuaternionToEuler(EulerToQuaternion(e, order), order);
            EXPECT_NEAR(back.x, e.x, 2e-6f) << "order " << order;
            EXPECT_NEAR(back.y, e.y, 2e-6f) << "order " << order;
            EXPECT_NEAR(back.z, e.z, 2e-6f) << "order " << order;
        }
    }
}

TEST(Euler, GimbalLockZeroesTheFirstAppliedAngle)
{
    const float halfPi = kPI / 2;
    // Order z, x, y: z is zeroed and y carries y - z.
    Vector3f e = QuaternionToEuler(EulerToQuaternion(Vector3f(halfPi, 0.5f, 0.7f), math::kOrderZXY), math::kOrderZXY);
    EXPECT_NEAR(e.x, halfPi, 1e-3f);
    EXPECT_NEAR(e.y, -0.2f, 1e-5f);
    EXPECT_EQ(e.z, 0.0f);

    // Order x, y, z: x is zeroed and z carries z - x.
    e = QuaternionToEuler(EulerToQuaternion(Vector3f(0.3f, halfPi, 0.7f), math::kOrderXYZ), math::kOrderXYZ);
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_NEAR(e.y, halfPi, 1e-3f);
    EXPECT_LT(e.y, halfPi);
    EXPECT_NEAR(e.z, 0.4f, 1e-5f);

    // Every order: at the lock the angles still describe the same rotation.
    mathtest::Random random(22);
    for (math::RotationOrder order : kAllOrders)
    {
        for (float middleSign : {1.0f, -1.0f})
        {
            Vector3f angles(random.Range(-1, 1), random.Range(-1, 1), random.Range(-1, 1));
            // The middle-applied axis of each order, in order 0..5: y, z, z, x, x, y.
            static const int kMiddleAxis[6] = {1, 2, 2, 0, 0, 1};
            angles[kMiddleAxis[order]] = middleSign * halfPi;
            const Quaternionf q = EulerToQuaternion(angles, order);
            const Vector3f back = QuaternionToEuler(q, order);
            static const int kFirstAxis[6] = {0, 0, 1, 1, 2, 2};
            EXPECT_EQ(back[kFirstAxis[order]], 0.0f) << "order " << order;
            EXPECT_LT(QuaternionDistance(EulerToQuaternion(back, order), q), 2e-3f) << "order " << order;
        }
    }

    // NaN input takes the gimbal branch rather than producing three NaNs blindly.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    e = QuaternionToEuler(Quaternionf(nan, 0, 0, 1), math::kOrderZXY);
    EXPECT_EQ(e.z, 0.0f);
}

TEST(Quaternion, SlerpTakesTheShortArc)
{
    mathtest::Random random(23);
    for (int i = 0; i < 200; ++i)
    {
        const Quaternionf a = random.UnitQuaternion();
        const Quaternionf b = random.UnitQuaternion();
        const float t = random.Range(0.0f, 1.0f);
        const Quaternionf s = Slerp(a, b, t);
        const glm::quat reference =
            glm::slerp(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z), t);
        EXPECT_LT(QuaternionDistance(s, reference), 1e-4f);
        EXPECT_NEAR(Magnitude(s), 1.0f, 1e-5f);

        // q and -q are the same rotation.
        EXPECT_LT(QuaternionDistance(Slerp(a, -a, t), a), 1e-6f);
    }

    // Ends and extrapolation.
    const Quaternionf a = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.0f);
    const Quaternionf b = AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.0f);
    EXPECT_LT(QuaternionDistance(Slerp(a, b, 0.0f), a), 1e-6f);
    EXPECT_LT(QuaternionDistance(Slerp(a, b, 1.0f), b), 1e-6f);
    EXPECT_LT(QuaternionDistance(Slerp(a, b, 2.0f), AxisAngleToQuaternion(Vector3f(0, 1, 0), 2.0f)), 1e-5f);

    // At a dot of exactly 0.95 the normalised linear form is used.
    const Quaternionf p(0, 0, 0, 1);
    const Quaternionf q(0.31224990f, 0, 0, 0.95f);
    ASSERT_EQ(Dot(p, q), 0.95f);
    const Quaternionf lerped = Normalize(p + (q - p) * 0.25f);
    EXPECT_EQ(Slerp(p, q, 0.25f), lerped);
}

TEST(Quaternion, AngularDistance)
{
    const Quaternionf q(0.5f, -0.5f, 0.5f, 0.5f);
    EXPECT_EQ(AngularDistance(q, -q), 0.0f);
    EXPECT_EQ(AngularDistance(q, q), 0.0f);
    // A dot a hair above 1 is clamped rather than giving NaN.
    const Quaternionf r = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    EXPECT_NEAR(AngularDistance(r, -r * 1.0000001f), 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(AngularDistance(Quaternionf::identity(), Quaternionf(0, 1, 0, 0)), kPI);
    EXPECT_NEAR(AngularDistance(Quaternionf::identity(), AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.5f)), 0.5f,
                1e-5f);
}

TEST(Quaternion, FromToAndLookRotation)
{
    EXPECT_EQ(FromToQuaternionSafe(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), Quaternionf::identity());
    EXPECT_EQ(FromToQuaternionSafe(Vector3f(1, 0, 0), Vector3f(0, 0, 1e-6f)), Quaternionf::identity());

    mathtest::Random random(24);
    for (int i = 0; i < 50; ++i)
    {
        const Vector3f from = random.UnitVector() * random.Range(0.5f, 10.0f);
        const Vector3f to = random.UnitVector() * random.Range(0.5f, 10.0f);
        const Quaternionf q = FromToQuaternionSafe(from, to);
        EXPECT_TRUE(CompareApproximately(q * Normalize(from), Normalize(to), 1e-5f));

        const Vector3f view = random.UnitVector();
        Quaternionf look;
        ASSERT_TRUE(LookRotationToQuaternion(view, Vector3f(0, 1, 0), &look));
        EXPECT_TRUE(CompareApproximately(look * Vector3f(0, 0, 1), view, 1e-5f));
    }

    Quaternionf untouched(1, 2, 3, 4);
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &untouched));
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 2, 0), Vector3f(0, 1, 0), &untouched));
    EXPECT_EQ(untouched, Quaternionf(1, 2, 3, 4));
}

TEST(VectorRotation, RotateTowards)
{
    // Turns by at most the angle step and changes length by at most the magnitude step.
    const Vector3f current(2, 0, 0);
    const Vector3f target(0, 5, 0);
    Vector3f r = RotateTowards(current, target, 0.25f, 1.0f);
    EXPECT_NEAR(Magnitude(r), 3.0f, 1e-5f);
    EXPECT_NEAR(std::atan2(r.y, r.x), 0.25f, 1e-5f);
    r = RotateTowards(current, target, 10.0f, 10.0f);
    EXPECT_TRUE(CompareApproximately(r, target, 1e-5f));
    r = RotateTowards(Vector3f(5, 0, 0), Vector3f(0, 2, 0), 0.1f, 1.0f);
    EXPECT_NEAR(Magnitude(r), 4.0f, 1e-5f);

    // Opposite vectors turn by the full step about some perpendicular axis.
    r = RotateTowards(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), 0.5f, 0.0f);
    EXPECT_NEAR(std::acos(Dot(r, Vector3f(1, 0, 0))), 0.5f, 1e-5f);
    EXPECT_NEAR(Magnitude(r), 1.0f, 1e-6f);

    // A zero vector degenerates to MoveTowards with the magnitude step.
    EXPECT_EQ(RotateTowards(Vector3f(0, 0, 0), Vector3f(0, 0, 4), 1.0f, 1.0f),
              MoveTowards(Vector3f(0, 0, 0), Vector3f(0, 0, 4), 1.0f));
}

TEST(VectorRotation, SlerpOfVectors)
{
    // Opposite vectors at t = 0.5: perpendicular to both, with the interpolated length.
    Vector3f r = Slerp(Vector3f(2, 0, 0), Vector3f(-4, 0, 0), 0.5f);
    EXPECT_NEAR(Dot(r, Vector3f(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(Magnitude(r), 3.0f, 1e-5f);

    r = Slerp(Vector3f(1, 0, 0), Vector3f(0, 3, 0), 0.5f);
    EXPECT_TRUE(CompareApproximately(r, Vector3f(1, 1, 0) * (2.0f / std::sqrt(2.0f)), 1e-5f));

    // Outside [0, 1] both the angle and the length extrapolate.
    r = Slerp(Vector3f(1, 0, 0), Vector3f(0, 2, 0), 2.0f);
    EXPECT_TRUE(CompareApproximately(r, Vector3f(-3, 0, 0), 1e-5f));

    // Zero or parallel input interpolates linearly.
    EXPECT_EQ(Slerp(Vector3f(0, 0, 0), Vector3f(0, 0, 4), 0.25f), Vector3f(0, 0, 1));
    EXPECT_EQ(Slerp(Vector3f(0, 0, 1), Vector3f(0, 0, 3), 0.5f), Vector3f(0, 0, 2));
}
