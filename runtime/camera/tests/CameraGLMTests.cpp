// Cameras loaded from a scene the project's writer makes, checked against GLM: views,
// perspective and orthographic projections, their inverses, and projecting and unprojecting
// points through the cameras' pixel rectangles.
#include "runtime/camera/Camera.h"

#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/tests/CameraScene.h"
#include "runtime/camera/tests/CameraTestFixture.h"

#include <gtest/gtest.h>

#define GLM_FORCE_CTOR_INIT
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <string>

namespace
{
using cameratest::CameraTest;

// Element by element, relative to the larger magnitude.
void ExpectMatrixNear(const Matrix4x4f& ours, const glm::mat4& reference, float tolerance, const std::string& what)
{
    // ours[i] is matched against GLM's column-major array index by index, so the check holds only
    // if Matrix4x4f indexes in the same order; at tolerance 1e-5 an entry of 200 may differ by
    // 2e-3, one below 1 by 1e-5.
    const float* r = glm::value_ptr(reference);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ours[i], r[i], tolerance * std::max(1.0f, std::fabs(r[i]))) << what << " element " << i;
}

void ExpectPointNear(const Vector3f& ours, const glm::vec3& reference, float tolerance, const std::string& what)
{
    const float scale = std::max(1.0f, glm::length(reference));
    EXPECT_NEAR(ours.x, reference.x, tolerance * scale) << what;
    EXPECT_NEAR(ours.y, reference.y, tolerance * scale) << what;
    EXPECT_NEAR(ours.z, reference.z, tolerance * scale) << what;
}

TEST_F(CameraTest, LoadedCamerasAgreeWithGLM)
{
    core::string error;
    // The scene must be written before LoadCamera can resolve any of the four identifiers.
    ASSERT_TRUE(BuildFolder(cameratest::kCameraScene, error)) << error.c_str();
    const glm::vec3 worldPoints[] = {glm::vec3(0.5f, 0.25f, 12.0f), glm::vec3(-3.0f, 4.0f, 30.0f),
                                     glm::vec3(2.0f, -1.0f, 3.0f), glm::vec3(-2.5f, 10.0f, 0.5f)};
    for (std::int64_t id : cameratest::kCameraSceneCameras)
    {
        Camera* camera = cameratest::LoadCamera(id);
        ASSERT_NE(camera, nullptr) << id;
        const std::string name = camera->GetGameObject().GetName();
        const Transform& transform = *camera->GetGameObject().QueryTransform();

        // The view: the pose inverted, camera space looking down -z.
        const Vector3f p = transform.GetPosition();
        const Quaternionf q = transform.GetRotation();
        // glm::quat takes w first, so the camera's quaternion is reordered here; the pose carries
        // no scale.
        const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(p.x, p.y, p.z)) *
                               glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z));
        // Negating z after inverting the pose turns the camera's forward into -z, the GLM
        // convention.
        const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(pose);
        ExpectMatrixNear(camera->GetWorldToCameraMatrix(), view, 1e-5f, name + " view");
        ExpectMatrixNear(camera->GetCameraToWorldMatrix(), glm::inverse(view), 1e-5f, name + " camera to world");

        // The projection from the loaded settings and the aspect of the pixel rectangle.
        const Rectf rect = camera->GetCameraRect(true, true);
        const float aspect = rect.width / rect.height;
        EXPECT_FLOAT_EQ(camera->GetAspect(), aspect) << name;
        glm::mat4 projection;
        if (camera->GetOrthographic())
        {
            const float s = camera->GetOrthographicSize();
            // Half-height is the orthographic size and half-width that times the aspect; the map
            // camera's near of -2 is passed through as is.
            projection = glm::ortho(-s * aspect, s * aspect, -s, s, camera->GetNear(), camera->GetFar());
        }
        else
            projection = glm::perspective(glm::radians(camera->GetFov()), aspect, camera->GetNear(), camera->GetFar());
        ExpectMatrixNear(camera->GetProjectionMatrix(), projection, 1e-5f, name + " projection");
        ExpectMatrixNear(camera->GetWorldToClipMatrix(), projection * view, 1e-5f, name + " world to clip");
        Matrix4x4f clipToWorld;
        camera->GetClipToWorldMatrix(clipToWorld);
        // The inverse gets a looser tolerance than the forward matrices, since inverting compounds
        // rounding.
        ExpectMatrixNear(clipToWorld, glm::inverse(projection * view), 2e-4f, name + " clip to world");

        // Points through the integer pixel rectangle.
        const RectInt pixels = RectfToRectInt(rect);
        const glm::vec4 viewport(pixels.x, pixels.y, pixels.width, pixels.height);
        for (const glm::vec3& world : worldPoints)
        {
            // glm::project gives x and y in pixels of this integer viewport and z as window depth.
            const glm::vec3 window = glm::project(world, view, projection, viewport);
            bool projected = false;
            const Vector3f screen = camera->WorldToScreenPoint(Vector3f(world.x, world.y, world.z), &projected);
            ASSERT_TRUE(projected) << name;
            EXPECT_NEAR(screen.x, window.x, 2e-3f * std::max(1.0f, std::fabs(window.x))) << name;
            EXPECT_NEAR(screen.y, window.y, 2e-3f * std::max(1.0f, std::fabs(window.y))) << name;
            // The camera's screen z is the distance ahead of it, the negated camera-space z: the
            // wide camera at (0, 1, -10) puts the point (0.5, 0.25, 12) at camera z -22, so 22.
            const float distance = -(view * glm::vec4(world, 1.0f)).z;
            EXPECT_NEAR(screen.z, distance, 1e-4f * std::max(1.0f, std::fabs(distance))) << name;

            // Back from the screen: GLM from its window depth, the camera from the distance.
            const glm::vec3 back = glm::unProject(window, view, projection, viewport);
            ExpectPointNear(camera->ScreenToWorldPoint(screen), back, 2e-3f, name + " unproject");
        }
    }
}
} // namespace
