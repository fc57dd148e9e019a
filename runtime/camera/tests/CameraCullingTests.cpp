// The camera's culling entry: which cameras cull at all, the recursion guard, the rendering
// path it culls for, the depth-texture mode and a whole cull that finds the camera's lights.

#include "runtime/camera/CullResults.h"
#include "runtime/camera/LightManager.h"
#include "runtime/camera/tests/CameraTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

using cameratest::CameraTest;

namespace
{
// Each test builds a camera through the fixture and drives its cull, with Culls reducing one
// Camera::Cull call to whether its results came out valid. The viewport test reuses one camera, so
// every case sets viewport, projection type and near clip itself before culling. The recursion
// test culls the same camera again from a callback on the global afterCullingOutputReady list,
// sharing a Recursion record through the user pointer. The graphics caps are put back at the end,
// and the light manager is cleaned up only when the test created it.
bool Culls(Camera& camera)
{
    CullResults results;
    camera.Cull(results);
    return results.isValid;
}
} // namespace

TEST_F(CameraTest, OnlyCamerasWithAUsableViewportAndClipRangeAreCulled)
{
    Camera& camera = MakeCamera();
    // A width of 0.00001 is refused while 0.0000101 is culled, so the cutoff lies between them; a
    // rect starting at x or y of 1 lies wholly off the screen, while x 0.999 still overlaps it.
    struct Case
    {
        Rectf viewport;
        bool orthographic;
        float nearClip;
        bool culled;
    } cases[] = {
        {Rectf(0, 0, 1, 1), false, 0.3f, true},
        {Rectf(0, 0, 0.00001f, 1), false, 0.3f, false},
        {Rectf(0, 0, 0.0000101f, 1), false, 0.3f, true},
        {Rectf(1, 0, 1, 1), false, 0.3f, false},
        {Rectf(0.999f, 0, 1, 1), false, 0.3f, true},
        {Rectf(0, 1, 1, 1), false, 0.3f, false},
        // The near test is the perspective cameras' only.
        {Rectf(0, 0, 1, 1), true, 0.0f, true},
        {Rectf(0, 0, 1, 1), false, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        // A viewport narrower than a pixel has no world width at the far plane to measure.
        if (c.culled && c.viewport.width < 0.001f)
            EXPECT_LOG(kLogTypeError, "Screen position out of view frustum");
        // Only the 0.0000101-wide case is both culled and under 0.001 wide, so the error is
        // expected for that case's cull alone.
        camera.SetNormalizedViewportRect(c.viewport);
        camera.SetOrthographic(c.orthographic);
        camera.SetNear(c.nearClip);
        EXPECT_EQ(Culls(camera), c.culled) << c.viewport.x << " " << c.viewport.width << " " << c.nearClip;
    }
}

namespace
{
// innerValid starts true, so the later check that it is false shows the nested cull both ran and
// was refused.
struct Recursion
{
    Camera* camera;
    int calls = 0;
    bool innerValid = true;
};
// Had the nested Cull reached the callback list again it would reenter this function, so calls
// staying at 1 shows it stopped before that.
void CullAgain(void* user, IndexList*, RendererCullData*)
{
    Recursion& r = *static_cast<Recursion*>(user);
    ++r.calls;
    CullResults inner;
    r.camera->Cull(inner);
    r.innerValid = inner.isValid;
}
} // namespace

TEST_F(CameraTest, CullingTheSameCameraFromItsOwnCullIsRefused)
{
    Camera& camera = MakeCamera();
    Recursion recursion{&camera};
    CallbackArray2<IndexList*, RendererCullData*>& list = GlobalCallbacks::Get().afterCullingOutputReady;
    ASSERT_TRUE(list.Register(CullAgain, &recursion));
    EXPECT_LOG(kLogTypeError, "Recursive culling with the same camera is not possible.");
    CullResults outer;
    camera.Cull(outer);
    // Removed before the checks so the global list keeps no pointer to this stack-local record
    // after the test returns.
    list.Unregister(CullAgain, &recursion);
    EXPECT_EQ(recursion.calls, 1);
    EXPECT_FALSE(recursion.innerValid);
    EXPECT_TRUE(outer.isValid) << "the outer cull completes";
    EXPECT_FALSE(camera.IsCulling());
}

TEST_F(CameraTest, DeferredPathsFallBackToForwardWithoutCapsOrthographicOrOblique)
{
    Camera& camera = MakeCamera();
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool hadDeferred = caps.hasDeferredRenderLoop;
    caps.hasDeferredRenderLoop = true;
    camera.SetRenderingPath(3);
    EXPECT_EQ(camera.CalculateRenderingPath(), 3);
    Matrix4x4f oblique = camera.GetProjectionMatrix();
    // Setting this one entry makes the projection explicit and sheared, which alone drops the path
    // from 3 to 1.
    oblique.Get(2, 0) = 0.1f;
    camera.SetProjectionMatrix(oblique);
    EXPECT_EQ(camera.CalculateRenderingPath(), 1);
    camera.ResetProjectionMatrix();
    camera.SetOrthographic(true);
    EXPECT_EQ(camera.CalculateRenderingPath(), 1);
    camera.SetOrthographic(false);
    caps.hasDeferredRenderLoop = false;
    EXPECT_EQ(camera.CalculateRenderingPath(), 1);
    camera.SetRenderingPath(0);
    EXPECT_EQ(camera.CalculateRenderingPath(), 0);
    caps.hasDeferredRenderLoop = hadDeferred;
}

TEST_F(CameraTest, MotionVectorsBringTheDepthTextureWithAWarning)
{
    Camera& camera = MakeCamera();
    EXPECT_LOG(kLogTypeWarning, "Motion vectors require depth texture. Adding this flag to depthTexureMode");
    // The setter adds 1 whenever 4 is present, warning each time: 4 becomes 5 and 6 becomes 7,
    // while 2 alone stays 2.
    camera.SetDepthTextureMode(4);
    EXPECT_EQ(camera.GetDepthTextureMode(), 5u);
    EXPECT_LOG(kLogTypeWarning, "Motion vectors require depth texture. Adding this flag to depthTexureMode");
    camera.SetDepthTextureMode(6);
    EXPECT_EQ(camera.GetDepthTextureMode(), 7u);
    camera.SetDepthTextureMode(2);
    EXPECT_EQ(camera.GetDepthTextureMode(), 2u);
}

TEST_F(CameraTest, AWholeCullFindsTheLightsInFrontOfTheCamera)
{
    Camera& camera = MakeCamera();
    // An existing light manager is borrowed, and the cleanup below runs only when this test
    // created it.
    const bool ownsLights = GetLightManagerPtr() == nullptr;
    if (ownsLights)
        LightManager::InitializeClass();
    GameObject* go = Object::Produce<GameObject>();
    m_GameObjects.push_back(go);
    Transform* transform = Object::Produce<Transform>();
    go->AddComponentInternal(transform);
    transform->Reset();
    // In front of the camera (it looks down +z in the world).
    transform->SetLocalPosition(Vector3f(0, 0, 10));
    Light* light = Object::Produce<Light>();
    light->Reset();
    go->AddComponentInternal(light);
    go->Activate();
    ASSERT_TRUE(light->IsInLightManager());

    CullResults results;
    camera.Cull(results);
    ASSERT_TRUE(results.isValid);
    SyncFenceCullResults(results);
    ASSERT_EQ(results.activeLights.lights.size(), 1u);
    EXPECT_EQ(results.activeLights.numPointLights, 1u);
    EXPECT_TRUE(results.activeLights.lights[0].isVisible);
    EXPECT_NE(results.shadowCullData, nullptr);

    // The camera sits at the origin looking down +z, so z -50 puts the light behind it.
    transform->SetLocalPosition(Vector3f(0, 0, -50));
    CullResults behind;
    camera.Cull(behind);
    SyncFenceCullResults(behind);
    EXPECT_TRUE(behind.activeLights.lights.empty()) << "a light behind the camera is dropped";
    if (ownsLights)
    {
        // Deactivating first takes the light out of the manager before the manager is cleaned up.
        go->Deactivate(kDeactivateNormal);
        LightManager::CleanupClass();
    }
}
