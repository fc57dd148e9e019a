// The camera's matrices: projections, the explicit and oblique rules, near and far read back
// from explicit projections, the culling and motion matrices and the frustum planes.
#include "runtime/camera/Camera.h"

#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/tests/CameraTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using cameratest::CameraTest;

void ExpectPlane(const Plane& plane, float a, float b, float c, float d)
{
    EXPECT_NEAR(plane.m_Normal.x, a, 1e-5f);
    EXPECT_NEAR(plane.m_Normal.y, b, 1e-5f);
    EXPECT_NEAR(plane.m_Normal.z, c, 1e-5f);
    EXPECT_NEAR(plane.m_Distance, d, 1e-4f);
}

TEST_F(CameraTest, ImplicitProjectionsFollowTheSettings)
{
    Camera& camera = MakeCamera();
    camera.SetAspect(1.0f);
    const Matrix4x4f& p = camera.GetProjectionMatrix();
    // These values fit a 60 degree field of view with near 0.3 and far 1000: 1/tan(30°) is
    // 1.7320508, -(1000.3)/999.7 is -1.0006002 and -2·1000·0.3/999.7 is -0.6001801.
    EXPECT_NEAR(p[0], 1.7320508f, 1e-6f);
    EXPECT_NEAR(p[5], 1.7320508f, 1e-6f);
    EXPECT_NEAR(p[10], -1.0006002f, 1e-6f);
    EXPECT_NEAR(p[14], -0.6001801f, 1e-6f);
    // Entry 11 of -1 is the row that makes clip w equal to -z for the perspective divide.
    EXPECT_EQ(p[11], -1.0f);

    camera.SetOrthographic(true);
    camera.SetAspect(2.0f);
    const Matrix4x4f& o = camera.GetProjectionMatrix();
    // x from -10 to 10, y from -5 to 5.
    EXPECT_NEAR(o[0], 2.0f / 20.0f, 1e-7f);
    EXPECT_NEAR(o[5], 2.0f / 10.0f, 1e-7f);
    // A symmetric box leaves the x translation at 0, and a last entry of 1 means no perspective
    // divide.
    EXPECT_EQ(o[12], 0.0f);
    EXPECT_EQ(o[15], 1.0f);
    EXPECT_TRUE(camera.IsImplicitProjectionMatrix());
}

TEST_F(CameraTest, AnObliqueProjectionLeavesTheSkyboxOnTheImplicitOne)
{
    Camera& camera = MakeCamera();
    camera.SetAspect(1.0f);
    Matrix4x4f implicitSky;
    camera.GetSkyboxProjectionMatrix(0.3f, implicitSky);

    Matrix4x4f oblique = camera.GetProjectionMatrix();
    oblique[2] = 0.25f;
    camera.SetProjectionMatrix(oblique);
    Matrix4x4f sky;
    camera.GetSkyboxProjectionMatrix(0.3f, sky);
    // Once the projection is sheared, the skybox projection is built from the settings alone and
    // matches the one taken before.
    EXPECT_TRUE(CompareApproximately(sky, implicitSky, 0)) << "an oblique near plane is no skybox projection";
    EXPECT_FLOAT_EQ(camera.GetProjectionNear(), 0.3f) << "a sheared explicit projection: the settings";

    Matrix4x4f plain;
    plain.SetPerspective(45.0f, 1.5f, 0.5f, 200.0f);
    camera.SetProjectionMatrix(plain);
    // An unsheared explicit projection gives its near and far back from the matrix, the far only
    // to 0.05 of 200.
    EXPECT_NEAR(camera.GetProjectionNear(), 0.5f, 1e-4f);
    EXPECT_NEAR(camera.GetProjectionFar(), 200.0f, 0.05f);
    camera.GetSkyboxProjectionMatrix(2.0f, sky);
    Matrix4x4f expected = plain;
    // The skybox keeps the explicit matrix but rebuilds its depth range from the requested near 2
    // and the camera's far setting, not the matrix's 200.
    expected.AdjustDepthRange(2.0f, camera.GetFar());
    EXPECT_TRUE(CompareApproximately(sky, expected, 0)) << "the explicit projection with the near plane replaced";

    Matrix4x4f ortho;
    ortho.SetOrtho(-4, 4, -3, 3, 2.0f, 50.0f);
    camera.SetProjectionMatrix(ortho);
    EXPECT_NEAR(camera.GetProjectionNear(), 2.0f, 1e-5f);
    EXPECT_NEAR(camera.GetProjectionFar(), 50.0f, 1e-4f);

    camera.ResetProjectionMatrix();
    EXPECT_TRUE(camera.IsImplicitProjectionMatrix());
    // After the reset, near comes from the settings again and the skybox matches the first one
    // within 1e-6.
    EXPECT_FLOAT_EQ(camera.GetProjectionNear(), 0.3f);
    camera.GetSkyboxProjectionMatrix(0.3f, sky);
    EXPECT_TRUE(CompareApproximately(sky, implicitSky, 1e-6f));
}

TEST_F(CameraTest, ViewWorldToClipAndCullingMatricesFollowTheirRules)
{
    Camera& camera = MakeCamera(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::yAxis, 0.7f));
    const Transform& transform = *camera.GetGameObject().QueryTransform();
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    // The view is the transform's unscaled world-to-local matrix with z negated.
    EXPECT_TRUE(CompareApproximately(camera.GetWorldToCameraMatrix(), flip * transform.GetWorldToLocalMatrixNoScale(),
                                     1e-6f));
    const Matrix4x4f worldToClip = camera.GetProjectionMatrix() * camera.GetWorldToCameraMatrix();
    EXPECT_TRUE(CompareApproximately(camera.GetWorldToClipMatrix(), worldToClip, 1e-6f));
    EXPECT_TRUE(CompareApproximately(camera.GetCullingMatrix(), worldToClip, 1e-6f)) << "implicit: world-to-clip";

    Matrix4x4f explicitCulling;
    explicitCulling.SetScale(Vector3f(2, 2, 2));
    camera.SetCullingMatrix(explicitCulling);
    camera.GetGameObject().QueryTransform()->SetPosition(Vector3f(9, 9, 9));
    // An explicit culling matrix ignores the move to (9, 9, 9).
    EXPECT_TRUE(CompareApproximately(camera.GetCullingMatrix(), explicitCulling, 0));
    camera.ResetCullingMatrix();
    // After the reset it tracks world-to-clip exactly again, move included.
    EXPECT_TRUE(CompareApproximately(camera.GetCullingMatrix(), camera.GetWorldToClipMatrix(), 0));

    // An explicit view stays while the transform moves.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -5));
    camera.SetWorldToCameraMatrix(view);
    camera.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 0, 0));
    EXPECT_TRUE(CompareApproximately(camera.GetWorldToCameraMatrix(), view, 0));
    camera.ResetWorldToCameraMatrix();
    // The reset view follows the transform again, now at the origin but still rotated, so it is
    // far from the kept translation.
    EXPECT_FALSE(CompareApproximately(camera.GetWorldToCameraMatrix(), view, 1e-3f));
}

TEST_F(CameraTest, PreviousFrameMatricesRollFromTheStashedOnes)
{
    Camera& camera = MakeCamera();
    const Matrix4x4f seeded = camera.GetPreviousViewProjectionMatrix();
    Matrix4x4f stashed;
    stashed.SetTranslate(Vector3f(1, 0, 0));
    camera.StashLastUsedViewProjectionMatrix(stashed);
    // Stashing alone leaves the previous matrix at its seeded value; only the update copies the
    // stash over.
    EXPECT_TRUE(CompareApproximately(camera.GetPreviousViewProjectionMatrix(), seeded, 0));
    camera.UpdatePreviousViewProjectionMatrix();
    EXPECT_TRUE(CompareApproximately(camera.GetPreviousViewProjectionMatrix(), stashed, 0));
    camera.UpdatePreviousViewProjectionMatrix();
    EXPECT_TRUE(CompareApproximately(camera.GetPreviousViewProjectionMatrix(), stashed, 0))
        << "without a stash in between the previous matrix stays the last stashed one";

    Matrix4x4f nonJittered;
    nonJittered.SetScale(Vector3f(3, 3, 3));
    camera.SetNonJitteredProjectionMatrix(nonJittered);
    EXPECT_TRUE(CompareApproximately(camera.GetNonJitteredProjectionMatrix(), nonJittered, 0));
    // Initialising also resets the non-jittered projection to the current one, dropping the
    // explicit scale.
    camera.InitializePreviousViewProjectionMatrix();
    EXPECT_TRUE(CompareApproximately(camera.GetNonJitteredProjectionMatrix(), camera.GetProjectionMatrix(), 0));
}

TEST_F(CameraTest, FrustumPlanesAreExactForAnImplicitViewAndOffsetForAnExplicitOne)
{
    // At the origin looking down world +z.
    Camera& camera = MakeCamera();
    camera.SetAspect(1.0f);
    Plane planes[6];
    float baseFar = -1.0f;
    // Near and far come out as the world planes z = 0.3 and z = 50; with an implicit view baseFar
    // comes back 0.
    camera.CalculateFrustumPlanes(planes, camera.GetCullingMatrix(), 50.0f, baseFar, false);
    ExpectPlane(planes[4], 0, 0, 1, -0.3f);
    ExpectPlane(planes[5], 0, 0, -1, 50.0f);
    EXPECT_NEAR(baseFar, 0.0f, 1e-5f);
    // The side planes are the projection's: the left one leans in by the half angle.
    EXPECT_NEAR(planes[0].m_Normal.x, std::cos(3.14159265f / 6.0f), 1e-5f);

    Plane extracted[6];
    ExtractProjectionPlanes(camera.GetCullingMatrix(), extracted);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -2));
    camera.SetWorldToCameraMatrix(view);
    camera.CalculateFrustumPlanes(planes, camera.GetCullingMatrix(), 100.0f, baseFar, false);
    // With the explicit view baseFar is an offset: the far plane sits at it plus the requested
    // 100, and it equals the extracted far distance less 100.
    EXPECT_NEAR(planes[5].m_Distance, baseFar + 100.0f, 1e-3f);
    ExtractProjectionPlanes(camera.GetCullingMatrix(), extracted);
    EXPECT_NEAR(baseFar, extracted[5].m_Distance - 100.0f, 1e-3f);

    // A far plane at infinity: the robust extraction stays finite.
    Matrix4x4f infinite;
    infinite.SetPerspective(60, 1, 0.3f, 1000);
    // These two entries are the limits of -(f+n)/(f-n) and -2fn/(f-n) as f grows: -1 and -2·0.3,
    // which is -0.6.
    infinite[10] = -1.0f;
    infinite[14] = -0.6f;
    ExtractProjectionPlanesRobust(infinite, extracted);
    EXPECT_TRUE(std::isfinite(extracted[5].m_Distance));
    EXPECT_TRUE(std::isfinite(extracted[5].m_Normal.x) && std::isfinite(extracted[5].m_Normal.z));
}
} // namespace
