// The camera component: its values, clamps, stored form, copies, registration with the render
// manager, the VR field-of-view rule and the render-plane callbacks.
#include "runtime/camera/Camera.h"

#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/camera/tests/CameraTestFixture.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using cameratest::CameraTest;
using cameratest::CameraVRDevice;

bool IsRegistered(const Camera& camera)
{
    const dynamic_array<int>& cameras = RenderManager::GetCamerasStandIn();
    return std::find(cameras.begin(), cameras.end(), camera.GetInstanceID()) != cameras.end();
}

TEST_F(CameraTest, ANewCameraHasItsInitialValuesAndResetWritesItsDefaults)
{
    // A default-constructed state holds the values before any camera writes its defaults. The
    // viewport is still empty here and only becomes the full 0..1 rectangle once a camera is made,
    // as checked below.
    const Camera::CopiableState initial;
    EXPECT_EQ(initial.m_NormalizedViewPortRect, Rectf(0, 0, 0, 0));
    EXPECT_EQ(initial.m_CullingMask.m_Bits, 0xFFFFFFFFu);
    EXPECT_EQ(initial.m_EventMask, 0xFFFFFFFFu);
    EXPECT_EQ(initial.m_TargetEye, 3);
    EXPECT_EQ(initial.m_TargetColorBufferCount, 1);
    EXPECT_FLOAT_EQ(initial.m_StereoSeparation, 0.022f);
    EXPECT_FLOAT_EQ(initial.m_StereoConvergence, 10.0f);
    EXPECT_TRUE(initial.m_HDR && initial.m_OcclusionCulling && initial.m_AllowMSAA);
    EXPECT_FALSE(initial.m_AllowDynamicResolution || initial.m_LayerCullSpherical || initial.m_UsingHDR);
    EXPECT_EQ(initial.m_CameraType, 1);
    EXPECT_TRUE(initial.m_ImplicitWorldToCameraMatrix && initial.m_ImplicitProjectionMatrix &&
                initial.m_ImplicitCullingMatrix && initial.m_ImplicitAspect);

    // The transparency sort rule comes from the graphics settings.
    GraphicsSettings* graphics = Make<GraphicsSettings>();
    // Set before MakeCamera so the new camera picks up sort mode 3 and the x axis when its
    // defaults are written; a camera made earlier would not see them.
    graphics->SetTransparencySortMode(3);
    graphics->SetTransparencySortAxis(Vector3f(1, 0, 0));
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, graphics);
    Camera& camera = MakeCamera();
    const Camera::CopiableState& state = camera.GetCopiableState();
    EXPECT_EQ(state.m_NormalizedViewPortRect, Rectf(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(state.m_FieldOfView, 60.0f);
    EXPECT_FLOAT_EQ(state.m_NearClip, 0.3f);
    EXPECT_FLOAT_EQ(state.m_FarClip, 1000.0f);
    EXPECT_FLOAT_EQ(state.m_OrthographicSize, 5.0f);
    EXPECT_EQ(state.m_ClearFlags, Camera::kSkybox);
    EXPECT_FLOAT_EQ(state.m_BackGroundColor.r, 49.0f / 255.0f);
    EXPECT_FLOAT_EQ(state.m_BackGroundColor.g, 77.0f / 255.0f);
    EXPECT_FLOAT_EQ(state.m_BackGroundColor.b, 121.0f / 255.0f);
    EXPECT_EQ(state.m_BackGroundColor.a, 0.0f);
    EXPECT_EQ(state.m_RenderingPath, -1);
    EXPECT_EQ(state.m_TransparencySortMode, 3);
    EXPECT_EQ(state.m_TransparencySortAxis, Vector3f(1, 0, 0));
    // The aspect follows the screen.
    EXPECT_FLOAT_EQ(camera.GetAspect(), 800.0f / 600.0f);
    // The context pointer is cleared because the fixture destroys this settings object at
    // tear-down, and the context must not point at it afterwards.
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, nullptr);
}

TEST_F(CameraTest, CheckConsistencyClampsTheClipPlanesThePathAndTheClearMode)
{
    // An orthographic camera keeps a near plane below 0.01, even a negative one; only its far
    // plane moves.
    const struct
    {
        bool orthographic;
        float nearClip, farClip;
        int path, clear;
        float expectedNear, expectedFar;
        int expectedPath, expectedClear;
    } kCases[] = {
        {false, 0.001f, 0.005f, 7, 1, 0.01f, 0.02f, 3, 1},
        {true, -5.0f, -10.0f, -4, 4, -5.0f, -4.99f, -1, 4},
        {true, 0.001f, 100.0f, 2, 0, 0.001f, 100.0f, 2, 2}, // unknown clear modes clear everything
        {false, 0.3f, 1000.0f, 1, 9, 0.3f, 1000.0f, 1, 2},
    };
    Camera& camera = MakeCamera();
    // Each case writes all five values, then CheckConsistency clamps them together. The rows show
    // a perspective near plane raised to 0.01 and the far plane kept at least 0.01 beyond near
    // (near 0.01 gives far 0.02, near -5 gives far -4.99). The path is limited to -1..3 (7 becomes
    // 3, -4 becomes -1). Clear modes 1 and 4 are kept while 0 and 9 become 2.
    for (const auto& c : kCases)
    {
        camera.SetOrthographic(c.orthographic);
        camera.SetNear(c.nearClip);
        camera.SetFar(c.farClip);
        camera.SetRenderingPath(c.path);
        camera.SetClearFlags(c.clear);
        // The getters are read only after CheckConsistency, so the expectations hold for the
        // clamped values whether or not the setters clamp on their own.
        camera.CheckConsistency();
        EXPECT_FLOAT_EQ(camera.GetNear(), c.expectedNear) << c.nearClip;
        EXPECT_FLOAT_EQ(camera.GetFar(), c.expectedFar) << c.farClip;
        EXPECT_EQ(camera.GetRenderingPath(), c.expectedPath);
        EXPECT_EQ(camera.GetClearFlags(), c.expectedClear);
    }
}

// Cameras as an older engine stored them: a culling mask of 16 layers, the old name of the
// orthographic switch.
struct OldBitField
{
    // Written under version 1, below the version 2 the current camera's type tree reports, so the
    // read goes through the camera's handling of older stored forms.
    std::uint32_t m_Bits = 0;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_Bits, "m_Bits");
    }
};
struct OldCamera
{
    OldBitField m_CullingMask;
    bool orthographic = false;
    static const char* GetTypeString() { return "Camera"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_CullingMask, "m_CullingMask");
        // The stored name has spaces; the current field is "orthographic", as the next test's
        // field list shows.
        transfer.Transfer(orthographic, "is ortho graphic");
        // Pads the stream after the one-byte bool so the written form ends aligned for the reader.
        transfer.Align();
    }
};

TEST_F(CameraTest, OlderStoredFormsLoadIntoTheCurrentFields)
{
    Camera& camera = MakeCamera();
    const struct
    {
        std::uint32_t stored;
        std::uint32_t loaded;
    } kMasks[] = {{0x20, 0xFFFF0020u}, {0x1F, 0x1Fu}, {0xFFFF, 0xFFFFFFFFu}};
    for (const auto& c : kMasks)
    {
        OldCamera stored;
        stored.m_CullingMask.m_Bits = c.stored;
        stored.orthographic = true;
        // Cleared before each read, so a true value afterwards can only come from the old "is
        // ortho graphic" field.
        camera.SetOrthographic(false);
        EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(camera, stored));
        EXPECT_EQ(camera.GetCullingMask(), c.loaded) << c.stored;
        EXPECT_TRUE(camera.GetOrthographic()) << "\"is ortho graphic\" reads into \"orthographic\"";
    }
}

TEST_F(CameraTest, TheStoredFormKeepsItsOrderAndRoundTrips)
{
    Camera& camera = MakeCamera();
    // The type tree lists fields in the order Transfer writes them, and stored data is read back
    // in that order. Any reordering or new field must change the expected list below.
    TypeTree tree;
    GenerateTypeTree(camera, tree);
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().Children(); !child.IsNull(); child = child.Next())
        names.push_back(child.Name());
    const std::vector<std::string> expected = {
        "m_GameObject", "m_Enabled", "m_ClearFlags", "m_BackGroundColor", "m_NormalizedViewPortRect",
        "near clip plane", "far clip plane", "field of view", "orthographic", "orthographic size", "m_Depth",
        "m_CullingMask", "m_RenderingPath", "m_TargetTexture", "m_TargetDisplay", "m_TargetEye", "m_HDR",
        "m_AllowMSAA", "m_AllowDynamicResolution", "m_ForceIntoRT", "m_OcclusionCulling", "m_StereoConvergence",
        "m_StereoSeparation"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(tree.Root().GetNode().m_Version, 2);

    camera.SetNormalizedViewportRect(Rectf(0.1f, 0.2f, 0.5f, 0.6f));
    camera.SetFov(42.0f);
    camera.SetCullingMask(0x1234u);
    camera.SetTargetDisplay(2);
    camera.SetClearFlags(Camera::kDepthOnly);
    // Writes the camera to bytes and reads them into a second new camera. The viewport, 42
    // degrees, mask 0x1234 and depth-only clearing all differ from the defaults the first test
    // shows, so a field that is not transferred fails its check.
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(camera);
    Camera& copy = MakeCamera();
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    ReadObjectFromVector(copy, buffer);
    EXPECT_EQ(copy.GetNormalizedViewportRect(), Rectf(0.1f, 0.2f, 0.5f, 0.6f));
    EXPECT_EQ(copy.GetFieldOfViewSetting(), 42.0f);
    EXPECT_EQ(copy.GetCullingMask(), 0x1234u);
    EXPECT_EQ(copy.GetTargetDisplay(), 2);
    EXPECT_EQ(copy.GetClearFlags(), Camera::kDepthOnly);
}

TEST_F(CameraTest, CopyFromTakesTheTransformLayerAndWholeState)
{
    Camera& source = MakeCamera(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::yAxis, 0.5f));
    source.GetGameObject().SetLayer(7);
    source.SetFov(33.0f);
    Matrix4x4f explicitView;
    explicitView.SetTranslate(Vector3f(4, 5, 6));
    // An explicit matrix clears the implicit flag; CopyFrom must carry both the flag and the
    // matrix.
    source.SetWorldToCameraMatrix(explicitView);
    // A null shader with a tag still stores the tag, which the last check reads back from the
    // copy.
    source.SetReplacementShader(nullptr, core::string("RenderType"));
    Camera& target = MakeCamera();
    target.CopyFrom(source);
    // CopyFrom moves the target's own transform as well as the camera state: position (1, 2, 3)
    // comes from the source's transform.
    const Transform& transform = *target.GetGameObject().QueryTransform();
    EXPECT_EQ(transform.GetPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(target.GetGameObject().GetLayer(), 7u);
    EXPECT_EQ(target.GetFieldOfViewSetting(), 33.0f);
    EXPECT_FALSE(target.IsImplicitWorldToCameraMatrix());
    EXPECT_TRUE(CompareApproximately(target.GetWorldToCameraMatrix(), explicitView, 0));
    EXPECT_STREQ(target.GetReplacementTag().c_str(), "RenderType");
}

TEST_F(CameraTest, EnabledCamerasOnActiveGameObjectsAreRegistered)
{
    Camera& camera = MakeCamera();
    EXPECT_TRUE(IsRegistered(camera));
    // Held by reference to the static list, so each later find sees its contents after the latest
    // change.
    const dynamic_array<Camera*>& all = Camera::GetAllCameras();
    EXPECT_NE(std::find(all.begin(), all.end(), &camera), all.end());
    camera.SetEnabled(false);
    EXPECT_FALSE(IsRegistered(camera));
    EXPECT_NE(std::find(all.begin(), all.end(), &camera), all.end()) << "every live camera, enabled or not";
    camera.SetDepth(3.0f);
    EXPECT_FALSE(IsRegistered(camera)) << "a disabled camera is not re-added by a depth change";
    camera.SetEnabled(true);
    EXPECT_TRUE(IsRegistered(camera));
    // Deactivating the game object unregisters the camera even though the component itself stays
    // enabled.
    camera.GetGameObject().Deactivate(kDeactivateNormal);
    EXPECT_FALSE(IsRegistered(camera));
}

TEST_F(CameraTest, AVRDeviceThatOverridesTheFieldOfViewRefusesChangesAndKeepsTheCamerasOwn)
{
    CameraVRDevice vr;
    vr.overrideFieldOfView = true;
    vr.fieldOfView = 110.0f;
    SetIVRDevice(&vr);
    Camera& camera = MakeCamera();
    EXPECT_GE(vr.referenceInsertions, 1) << "a stereo camera is the tracked pose's reference";
    ASSERT_TRUE(camera.ShouldUseVRFieldOfView());
    (void)camera.GetProjectionMatrix();
    EXPECT_EQ(camera.GetFieldOfViewSetting(), 110.0f);
    EXPECT_EQ(camera.GetPreVRFieldOfView(), 60.0f);
    // Setting the same projection and resetting it runs the rule again. The kept value stays 60
    // and is not replaced by the current 110.
    camera.SetProjectionMatrix(camera.GetProjectionMatrix());
    camera.ResetProjectionMatrix();
    (void)camera.GetProjectionMatrix();
    EXPECT_EQ(camera.GetPreVRFieldOfView(), 60.0f) << "equal values overwrite nothing";

    // The expectation is registered before SetFov so the capture catches the warning that call
    // logs; the refused call leaves 110 in place.
    EXPECT_LOG(kLogTypeWarning, "Cannot set field of view on this camera while VR is enabled.");
    camera.SetFov(45.0f);
    EXPECT_EQ(camera.GetFieldOfViewSetting(), 110.0f);

    // Without the override the kept value comes back.
    vr.overrideFieldOfView = false;
    // With the override off, restoring puts back 60 and zeroes the kept value, so a later restore
    // has nothing to put back.
    camera.RestoreFovToPreVRModeValue();
    EXPECT_EQ(camera.GetFieldOfViewSetting(), 60.0f);
    EXPECT_EQ(camera.GetPreVRFieldOfView(), 0.0f);
    camera.SetFov(50.0f);
    camera.RestoreFovToPreVRModeValue();
    EXPECT_EQ(camera.GetFieldOfViewSetting(), 50.0f) << "nothing kept: nothing restored";

    // The stereo target eye tells the device when it changes.
    const int removals = vr.referenceRemovals;
    // Only the first call changes the eye, so the device sees one removal; repeating the same
    // value does nothing.
    camera.SetStereoTargetEye(0);
    camera.SetStereoTargetEye(0);
    EXPECT_EQ(vr.referenceRemovals, removals + 1);
    EXPECT_FALSE(camera.GetStereoEnabled()) << "a camera without eyes is not stereo";
}

// One counter per user-data index, so the user data passed to CountPlane must be 0, 1 or 2.
int s_PlaneCalls[3];
void CountPlane(Camera&, void* userData)
{
    // Turns the user-data pointer back into an integer and counts the call under that index.
    ++s_PlaneCalls[reinterpret_cast<std::intptr_t>(userData)];
}
void OtherPlaneCallback(Camera&, void*) {}

TEST_F(CameraTest, RenderPlaneCallbacksAreKeptOnceAndCalledByPlane)
{
    Camera& camera = MakeCamera();
    std::fill(std::begin(s_PlaneCalls), std::end(s_PlaneCalls), 0);
    // An item is the function, user data and plane together. The second identical add is dropped
    // and the null function is ignored. That leaves 3 items: CountPlane with 0 on plane 0,
    // CountPlane with 1 on plane 1, and OtherPlaneCallback on plane 1.
    camera.AddRenderPlaneCallback(CountPlane, reinterpret_cast<void*>(0), 0);
    camera.AddRenderPlaneCallback(CountPlane, reinterpret_cast<void*>(0), 0);
    camera.AddRenderPlaneCallback(nullptr, nullptr, 0);
    camera.AddRenderPlaneCallback(CountPlane, reinterpret_cast<void*>(1), 1);
    camera.AddRenderPlaneCallback(OtherPlaneCallback, nullptr, 1);
    EXPECT_EQ(camera.GetRenderPlaneCallbackCount(), 3u);
    // Plane 0 invoked once and plane 1 twice give counts 1 and 2; OtherPlaneCallback also runs on
    // plane 1 but counts nothing.
    camera.InvokeRenderPlaneCallbacks(0);
    camera.InvokeRenderPlaneCallbacks(1);
    camera.InvokeRenderPlaneCallbacks(1);
    EXPECT_EQ(s_PlaneCalls[0], 1);
    EXPECT_EQ(s_PlaneCalls[1], 2);
    camera.RemoveRenderPlaneCallback(CountPlane, reinterpret_cast<void*>(1), 0);
    EXPECT_EQ(camera.GetRenderPlaneCallbackCount(), 3u) << "the plane is part of the item";
    camera.RemoveRenderPlaneCallback(CountPlane, reinterpret_cast<void*>(1), 1);
    EXPECT_EQ(camera.GetRenderPlaneCallbackCount(), 2u);
}

TEST_F(CameraTest, TheTargetMovesTheCameraAndANegativeDisplayIsInactive)
{
    Camera& camera = MakeCamera();
    RenderTexture* texture = Make<RenderTexture>();
    // The sizes are set directly, so the 256 by 128 target gives an aspect of 256 / 128 = 2.
    texture->m_GPUWidth = 256;
    texture->m_GPUHeight = 128;
    camera.SetTargetTexture(texture);
    EXPECT_EQ(camera.GetTargetTexture(), texture);
    // The camera stays registered after gaining a target texture.
    EXPECT_TRUE(IsRegistered(camera));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f) << "the aspect follows the target";
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 256, 128));
    // Clearing the target returns the rectangle to the fixture's 800 by 600 screen.
    camera.SetTargetTexture(nullptr);
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 800, 600));

    // Display indices: 0 always active; one past the table or below 0 names no display and
    // sizes the camera by the screen.
    const struct
    {
        int display;
        bool active;
    } kDisplays[] = {{0, true}, {2, false}, {-1, false}, {-2147483647 - 1, false}};
    for (const auto& c : kDisplays)
    {
        camera.SetTargetDisplay(c.display);
        EXPECT_EQ(camera.IsTargetDisplayActive(), c.active) << c.display;
        EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 800, 600)) << c.display;
    }
}
} // namespace
