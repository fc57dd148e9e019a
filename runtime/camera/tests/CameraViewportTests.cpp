// Camera rectangles on their targets, the validity test, the conversions between world,
// screen and viewport points with their failures, and the device matrix scopes and pixel
// matrices.
#include "runtime/camera/Camera.h"

#include "runtime/camera/CameraShellHooks.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/DeviceMatrixScopes.h"
#include "runtime/camera/tests/CameraTestFixture.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using cameratest::CameraTest;
using cameratest::RecordingDevice;

// Compares component by component, so a failure names the axis that is off.
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CameraRects, FloatRectanglesRoundToDevicePixels)
{
    const struct
    {
        Rectf in;
        RectInt out;
    } kCases[] = {
        {Rectf(0.4f, 0.5f, 10.2f, 10.5f), RectInt(0, 1, 11, 10)},
        {Rectf(-1.5f, 0, 3, 2), RectInt(-1, 0, 3, 2)},
        {Rectf(10.4f, 20.6f, 100.2f, 50.1f), RectInt(10, 21, 101, 50)},
        {Rectf(-0.5f, -2.25f, 1, 1), RectInt(0, -2, 1, 2)}, // the far edges truncate towards zero
        // Values no pixel can have stay inside the int range (they are clamped, never
        // converted out of range).
        {Rectf(3e9f, -3e9f, 1, 1), RectInt(2147483520, -2147483520, 0, 0)},
        {Rectf(std::numeric_limits<float>::quiet_NaN(), 0, 5, 5), RectInt(0, 0, 0, 5)},
    };
    // Near edges round as floor(v + 0.5), and width and height are the rounded far edge minus the
    // near one. In the first row, x 0.4 gives 0 and y 0.5 gives 1; the right edge 10.6 becomes 11
    // (width 11) and the top 11.0 stays 11 (height 10). In the fourth row, -2.25 + 0.5 floors to
    // -2 while the top -1.25 + 0.5 truncates to 0, so the height is 2. A value of 3e9 clamps to
    // 2147483520, the largest float below 2^31, on both edges, so the size is 0.
    for (const auto& c : kCases)
        EXPECT_EQ(RectfToRectInt(c.in), c.out) << c.in.x << " " << c.in.y << " " << c.in.width << " " << c.in.height;
    // Converting back is exact for whole numbers, negative ones included.
    EXPECT_EQ(RectIntToRectf(RectInt(1, -2, 3, 4)), Rectf(1, -2, 3, 4));
}

TEST_F(CameraTest, TheCameraRectangleIsTheViewportOnTheTargetClippedToIt)
{
    // Set before MakeCamera; with a 1000 by 500 screen, each viewport fraction times 1000 or 500
    // is its pixel value.
    m_Screen->SetSize(1000, 500);
    Camera& camera = MakeCamera();
    const struct
    {
        Rectf viewport;
        Rectf pixels;
        bool valid;
    } kCases[] = {
        {Rectf(0.5f, 0, 0.75f, 1), Rectf(500, 0, 500, 500), true},
        {Rectf(-0.25f, 0.5f, 0.5f, 1), Rectf(0, 250, 250, 250), true},
        {Rectf(1.2f, 0, 0.5f, 1), Rectf(1200, 0, 0, 500), false},
        {Rectf(1.0f, 0, 0.5f, 1), Rectf(1000, 0, 0, 500), false},
        {Rectf(0.999f, 0, 0.5f, 1), Rectf(999, 0, 1, 500), true},
        {Rectf(0, 0, 0.00001f, 1), Rectf(0, 0, 0.01f, 500), false},
        {Rectf(0, 0, 0.0000101f, 1), Rectf(0, 0, 0.0101f, 500), true},
    };
    // The rectangle is cut to the target, but its x is not pulled back. (0.5, 0, 0.75, 1) gives x
    // 500 with width 750 cut to 500. (-0.25, 0.5, 0.5, 1) gives x -250 cut to 0, width 250, and
    // height 500 cut to 250. x 1.2 stays at 1200 with width 0. A width of 0.00001 * 1000 = 0.01
    // pixel is refused, 0.0101 is accepted, and x 0.999 leaves 1 pixel.
    for (const auto& c : kCases)
    {
        camera.SetNormalizedViewportRect(c.viewport);
        const Rectf pixels = camera.GetCameraRect(true, true);
        EXPECT_NEAR(pixels.x, c.pixels.x, 1e-3f);
        EXPECT_NEAR(pixels.y, c.pixels.y, 1e-3f);
        EXPECT_NEAR(pixels.width, c.pixels.width, 1e-3f);
        EXPECT_NEAR(pixels.height, c.pixels.height, 1e-3f);
        EXPECT_EQ(camera.IsValidToRender(), c.valid) << c.viewport.x << " " << c.viewport.width;
    }

    // The clip range and the field of view or size.
    camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    // On the full viewport, only the clip values and the size can now make the camera invalid.
    camera.SetNear(0.0f);
    EXPECT_FALSE(camera.IsValidToRender()) << "a perspective camera needs a positive near plane";
    camera.SetOrthographic(true);
    camera.SetFar(10.0f);
    EXPECT_TRUE(camera.IsValidToRender()) << "an orthographic one does not";
    // Positive but too small to render.
    camera.SetOrthographicSize(0.0000001f);
    EXPECT_FALSE(camera.IsValidToRender());
    camera.SetOrthographicSize(5);
    // Near raised to equal far (10): an empty clip range fails in orthographic mode too.
    camera.SetNear(10.0f);
    EXPECT_FALSE(camera.IsValidToRender()) << "near at far";

    // Pixels back to the viewport, against the target the camera draws on.
    m_Screen->SetSize(800, 600);
    // Each value is divided by the 800 by 600 screen: 100/800 = 0.125, 50/600 ≈ 0.0833, 200/800 =
    // 0.25 and 100/600 ≈ 0.1667. The aspect follows the new pixel rectangle: 200 / 100 = 2.
    camera.SetScreenViewportRect(Rectf(100, 50, 200, 100));
    const Rectf& v = camera.GetNormalizedViewportRect();
    EXPECT_NEAR(v.x, 0.125f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0833333f, 1e-6f);
    EXPECT_NEAR(v.width, 0.25f, 1e-6f);
    EXPECT_NEAR(v.height, 0.1666667f, 1e-6f);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
    // A 0 by 0 target leaves nothing to divide by; the viewport becomes all zeros.
    m_Screen->SetSize(0, 0);
    camera.SetScreenViewportRect(Rectf(1, 2, 3, 4));
    EXPECT_EQ(camera.GetNormalizedViewportRect(), Rectf(0, 0, 0, 0)) << "no target to measure against";
}

// A display-size hook that knows only display 1, at 320 by 200. Returning false for any other
// index makes the camera fall back to the screen.
bool SecondDisplayOnly(int display, int& width, int& height)
{
    if (display != 1)
        return false;
    width = 320;
    height = 200;
    return true;
}

TEST_F(CameraTest, TargetsSizeTheRectangleInTheirOrder)
{
    Camera& camera = MakeCamera();
    // Secondary displays that exist, through the shell.
    GetCameraShellHooks().getDisplayRenderingSize = SecondDisplayOnly;
    camera.SetTargetDisplay(1);
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 320, 200));
    camera.SetTargetDisplay(2);
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 800, 600)) << "no such display: the screen";
    GetCameraShellHooks().getDisplayRenderingSize = nullptr;

    // Explicit surfaces come before displays; a back-buffer surface does not count.
    RenderSurfaceBase color;
    color.width = 640;
    color.height = 480;
    color.colorSurface = true;
    const RenderSurfaceHandle colors[1] = {RenderSurfaceHandle(&color)};
    // One color surface and an empty depth handle; the surface's 640 by 480 takes precedence over
    // the display.
    camera.SetTargetBuffers(1, colors, RenderSurfaceHandle(), nullptr);
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 640, 480));
    // Flagging the same surface as a back buffer, with no new SetTargetBuffers call, changes the
    // result, so the rectangle is worked out from the surface on each call.
    color.backBuffer = true;
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 800, 600));
    const RenderSurfaceHandle none[1] = {RenderSurfaceHandle()};
    // An empty handle clears the explicit surface, so the VR case below is sized by the eye
    // texture.
    camera.SetTargetBuffers(1, none, RenderSurfaceHandle(), nullptr);

    // A VR device's eye texture sizes a stereo camera on the screen.
    cameratest::CameraVRDevice vr;
    // The fake's defaults are active with 1200 by 1000 eye textures, which replace the 800 by 600
    // screen.
    SetIVRDevice(&vr);
    EXPECT_EQ(camera.GetCameraRect(true, true), Rectf(0, 0, 1200, 1000));
    SetIVRDevice(nullptr);

    // Drawing into an intermediate texture renders into all of it.
    RenderTexture* own = Make<RenderTexture>();
    own->m_GPUWidth = 512;
    own->m_GPUHeight = 512;
    RenderTexture* intermediate = Make<RenderTexture>();
    intermediate->m_GPUWidth = 960;
    intermediate->m_GPUHeight = 540;
    camera.SetTargetTexture(own);
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 0.5f, 0.5f));
    // On the 512 target, the half viewport starts at 0.5 * 512 = 256 and is 256 wide and high.
    EXPECT_EQ(camera.GetRenderRectangle(), Rectf(256, 256, 256, 256));
    // With an intermediate texture the viewport is ignored and the whole 960 by 540 is drawn.
    camera.SetCurrentTargetTexture(intermediate);
    EXPECT_EQ(camera.GetRenderRectangle(), Rectf(0, 0, 960, 540));
    camera.SetTargetTexture(nullptr);
}

TEST_F(CameraTest, PointsConvertBetweenWorldScreenAndViewport)
{
    // At z = -10 with the identity rotation, the camera looks along +z; a screen point's z is the
    // distance along that axis.
    Camera& camera = MakeCamera(Vector3f(0, 0, -10));
    // On the camera plane w is 0: no screen point.
    bool projected = true;
    // A point at z = -10 lies in the camera's own plane, so projection leaves w at 0 to divide by.
    // The result is zero and the flag false.
    EXPECT_EQ(camera.WorldToScreenPoint(Vector3f(3, 1, -10), &projected), Vector3f(0, 0, 0));
    EXPECT_FALSE(projected);

    const Vector3f world(1.5f, -0.75f, 5.0f);
    const Vector3f screen = camera.WorldToScreenPoint(world, &projected);
    EXPECT_TRUE(projected);
    EXPECT_NEAR(screen.z, 15.0f, 1e-4f) << "the distance in front of the camera";
    // Each conversion is checked against its inverse; going through depth back to world keeps
    // within 1e-3.
    ExpectNear(camera.ScreenToWorldPoint(screen), world, 1e-3f);
    const Vector3f viewport = camera.WorldToViewportPoint(world);
    ExpectNear(camera.ViewportToScreenPoint(viewport), screen, 1e-3f);
    ExpectNear(camera.ScreenToViewportPoint(screen), viewport, 1e-6f);
    ExpectNear(camera.ViewportToWorldPoint(viewport), world, 1e-3f);
    // The screen's centre at distance 10 lies on the view axis.
    ExpectNear(camera.ScreenToWorldPoint(Vector3f(400, 300, 10)), Vector3f(0, 0, 0), 1e-4f);
    // The centre ray starts on the near plane, at -10 + 0.3 = -9.7.
    const Ray ray = camera.ScreenPointToRay(Vector2f(400, 300));
    ExpectNear(ray.m_Direction, Vector3f(0, 0, 1), 1e-5f);
    EXPECT_NEAR(ray.m_Origin.z, -9.7f, 1e-4f);
    ExpectNear(camera.ViewportToCameraPoint(Vector3f(0.5f, 0.5f, 7)), Vector3f(0, 0, 7), 1e-4f);

    Vector3f corners[4];
    // At distance 2 with a 60 degree field, the half height is 2 * tan(30°) ≈ 1.155 and the half
    // width is that times 800/600. Corner 1 is the upper left, at z -2 in camera space, where
    // forward is -z.
    camera.CalculateViewportRayVectors(Rectf(0, 0, 1, 1), 2.0f, kMonoOrStereoscopicEyeMono, corners);
    const float halfHeight = 2.0f * std::tan(3.14159265f / 6.0f);
    ExpectNear(corners[1], Vector3f(-halfHeight * 800.0f / 600.0f, halfHeight, -2.0f), 1e-4f);
    // The near-plane width is 2 * 0.3 * tan(30°) * 4/3 ≈ 0.462: the height at 0.3 times the
    // screen's aspect.
    EXPECT_NEAR(camera.CalculateNearPlaneWorldSpaceLength(), 2.0f * 0.3f * std::tan(3.14159265f / 6.0f) * 4.0f / 3.0f,
                1e-4f);

    // An orthographic camera keeps the distance along its axis.
    camera.SetOrthographic(true);
    ExpectNear(camera.ScreenToWorldPoint(Vector3f(400, 300, 10)), Vector3f(0, 0, 0), 1e-4f);
    // From the lower-left corner the orthographic ray still runs parallel to the view axis.
    ExpectNear(camera.ScreenPointToRay(Vector2f(0, 0)).m_Direction, Vector3f(0, 0, 1), 1e-5f);

    // Points no frustum takes (a projection without an inverse): the errors, and the
    // fall-backs; a camera without a usable rectangle stays silent.
    camera.SetOrthographic(false);
    // A zero matrix has no inverse, so screen points cannot be taken back through it.
    Matrix4x4f singular;
    singular.SetZero();
    camera.SetProjectionMatrix(singular);
    // Registered before the call that logs it; the message gives the screen point and the camera
    // rectangle.
    EXPECT_LOG(kLogTypeError, "Screen position out of view frustum (screen pos 400.000000, 300.000000, 5.000000) "
                              "(Camera rect 0 0 800 600)");
    EXPECT_EQ(camera.ScreenToWorldPoint(Vector3f(400, 300, 5)), Vector3f(0, 0, 0));
    EXPECT_LOG(kLogTypeError,
               "Screen position out of view frustum (screen pos 1.000000, 2.000000) (Camera rect 0 0 800 600)");
    // The fallback ray starts exactly at the camera's position and points along its forward axis.
    const Ray fallBack = camera.ScreenPointToRay(Vector2f(1, 2));
    ExpectNear(fallBack.m_Origin, Vector3f(0, 0, -10), 0);
    ExpectNear(fallBack.m_Direction, Vector3f(0, 0, 1), 0);
    camera.ResetProjectionMatrix();
    // A zero viewport leaves no usable rectangle. The call logs nothing, and the ray still starts
    // at the camera's position.
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0, 0));
    const Ray silent = camera.ScreenPointToRay(Vector2f(1, 1));
    ExpectNear(silent.m_Origin, Vector3f(0, 0, -10), 0);
}

TEST_F(CameraTest, MatrixScopesRestoreTheDeviceAndItsClipPlanes)
{
    // The device makes itself the main device when built and removes itself when destroyed, so the
    // scopes and helpers below act on it.
    RecordingDevice device;
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    Matrix4x4f view;
    view.SetScale(Vector3f(1, 1, -1));
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.5f, 0.3f, 100);
    // A new view resets the world matrix: the world comes last.
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    device.SetWorldMatrix(world);
    Plane expected[6];
    // The planes come from the device's projection times the view, taken before any scope, so the
    // later check shows the built-in clip-plane values match the restored matrices.
    ExtractProjectionPlanes(device.GetDeviceProjectionMatrix() * view, expected);
    {
        // Saves world, view and projection on entry and writes them back when the scope ends.
        DeviceMVPMatricesState outer(device);
        LoadPixelMatrix(Rectf(0, 0, 800, 600), device, true);
        device.SetWorldMatrix(Matrix4x4f::identity);
        {
            // Saves view and projection only, so the outer scope's pixel matrices return when it
            // ends.
            DeviceViewProjMatricesState inner(device);
            LoadFullScreenOrthoMatrix(-1, 1, device);
        }
        // The inner scope brought the pixel matrices back.
        Vector3f clip;
        device.GetProjectionMatrix().PerspectiveMultiplyPoint3(Vector3f(800, 600, 0), clip);
        // The pixel matrix for 800 by 600 sends the top-right corner at depth 0 to clip x 1, y 1.
        ExpectNear(clip, Vector3f(1, 1, -0.980198f), 1e-5f);
        device.GetProjectionMatrix().PerspectiveMultiplyPoint3(Vector3f(0, 0, 1), clip);
        EXPECT_NEAR(clip.z, -1.0f, 1e-6f) << "one behind the camera is the near plane";
    }
    EXPECT_TRUE(CompareApproximately(device.GetWorldMatrix(), world, 0));
    EXPECT_TRUE(CompareApproximately(device.GetViewMatrix(), view, 0));
    EXPECT_TRUE(CompareApproximately(device.GetProjectionMatrix(), projection, 0));
    // Only x, z and w are compared for each of the six planes.
    for (int i = 0; i < 6; ++i)
    {
        const Vector4f value = device.GetBuiltinParamValues().GetVectorParam(
            static_cast<BuiltinShaderVectorParam>(kShaderVecCameraWorldClipPlanes0 + i));
        EXPECT_NEAR(value.x, expected[i].m_Normal.x, 1e-6f) << i;
        EXPECT_NEAR(value.z, expected[i].m_Normal.z, 1e-6f) << i;
        EXPECT_NEAR(value.w, expected[i].m_Distance, 1e-5f) << i;
    }

    // The stereo constants are saved only while the device renders single-pass stereo.
    {
        DeviceStereoMatricesState scope(device);
    }
    // Without single-pass stereo, the scope neither saves nor restores.
    EXPECT_EQ(device.stereoSaves + device.stereoRestores, 0);
    device.SetSinglePassStereoModeInternal(kSinglePassStereoInstancing);
    {
        DeviceStereoMatricesState scope(device);
        // Saved on entry; the restore follows when the scope ends.
        EXPECT_EQ(device.stereoSaves, 1);
    }
    EXPECT_EQ(device.stereoRestores, 1);
    // The mode is reset so later calls on this device see no stereo.
    device.SetSinglePassStereoModeInternal(kSinglePassStereoNone);

    // Rounded as RectfToRectInt does: the same rectangle as its third row gives (10, 21, 101, 50).
    SetGLViewport(Rectf(10.4f, 20.6f, 100.2f, 50.1f));
    EXPECT_EQ(device.GetViewport(), RectInt(10, 21, 101, 50));
    m_Screen->SetSize(640, 480);
    // Sets the viewport to the full 640 by 480 screen and a matching pixel projection, so x 640, y
    // 0 maps to clip (1, -1).
    SetupPixelCorrectCoordinates(0);
    EXPECT_EQ(device.GetViewport(), RectInt(0, 0, 640, 480));
    Vector3f clip;
    device.GetProjectionMatrix().PerspectiveMultiplyPoint3(Vector3f(640, 0, 0), clip);
    ExpectNear(clip, Vector3f(1, -1, -0.980198f), 1e-5f);
}
} // namespace
