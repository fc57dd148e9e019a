// The software cursor as the shell's cursors and the cameras' drawing helpers draw it.
#include "runtime/camera/SoftwareCursor.h"

#include "platformdependent/osx/Cursors.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/tests/InputTestFixture.h"

#include <gtest/gtest.h>

namespace
{
// A null device that keeps its viewport.
class ViewportDevice : public GfxDeviceNull
{
public:
    // Keeps the viewport it is given, so GetViewport returns what the cursor drawing set rather
    // than a fixed value.
    ViewportDevice() : GfxDeviceNull(kMemGfxDevice) {}
    void SetViewport(const RectInt& rect) override { m_Viewport = rect; }
    RectInt GetViewport() const override { return m_Viewport; }

private:
    RectInt m_Viewport;
};

class GUIEventManagerTest : public plenxtest::InputTest
{
protected:
    // The cursor is a real 2D texture.
    void RegisterExtraClasses() override
    {
        plenxtest::InputTest::RegisterExtraClasses();
        RegisterClass<Texture>();
        RegisterClass<Texture2D>();
    }
    void TearDown() override
    {
        GetGUIEventManager().ClearEvents();
        Cursors::CleanupCursors();
        GetCamerasStandInCalls() = CamerasStandInCalls();
        plenxtest::InputTest::TearDown();
    }
};

TEST_F(GUIEventManagerTest, SoftwareCursorHangsFromTheMouseMinusTheHotspot)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    // No cursor set, or one that is hidden: nothing drawn, no matrices touched.
    Cursors::RenderSoftwareCursor(0);
    Texture2D* cursor = Object::Produce<Texture2D>();
    cursor->m_GPUWidth = 32;
    cursor->m_GPUHeight = 16;
    Cursors::SetCursor(cursor, Vector2f(4, 4), kCursorModeForceSoftware);
    m_Screen->SetShowCursor(false);
    Cursors::RenderSoftwareCursor(0);
    EXPECT_EQ(0, calls.draws);

    // The cursor draws in pixels of the display, and the device's matrices come back after.
    ViewportDevice device;
    SetGfxDevice(&device);
    Matrix4x4f before;
    // Known perspective and view matrices, compared exactly (tolerance 0) afterwards to show the
    // cursor drawing puts them back.
    before.SetPerspective(60, 1.5f, 0.3f, 1000);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    device.SetProjectionMatrix(before);
    device.SetViewMatrix(view);
    m_Screen->SetShowCursor(true);
    m_Input->m_MousePosition = Vector2f(100.7f, 50.2f);
    Cursors::RenderSoftwareCursor(0);
    EXPECT_EQ(1, calls.draws);
    const Rectf screen = m_Screen->GetRect(0);
    Matrix4x4f pixels;
    // The helper must have received an orthographic projection over the screen rect, with near -1
    // and far 100, and a viewport equal to that rect in whole pixels.
    pixels.SetOrtho(screen.x, screen.x + screen.width, screen.y, screen.y + screen.height, -1, 100);
    EXPECT_TRUE(CompareApproximately(calls.lastProjection, pixels, 1e-6f));
    EXPECT_EQ(calls.lastViewport, RectfToRectInt(screen));
    EXPECT_TRUE(CompareApproximately(device.GetProjectionMatrix(), before, 0));
    EXPECT_TRUE(CompareApproximately(device.GetViewMatrix(), view, 0));
    // The device is a local, so it is unset before it leaves scope.
    SetGfxDevice(nullptr);
    // For x, 100.7 drops to 100, and subtracting the hotspot's 4 gives 96. For y, 50.2 drops to 50
    // and the hotspot's 4 is added, giving 54, with the 16-pixel height negated.
    EXPECT_EQ(Rectf(96, 54, 32, -16), calls.lastRect);
    EXPECT_EQ(cursor, calls.lastTexture);
    EXPECT_EQ(128, calls.lastTint.r);
    EXPECT_EQ(128, calls.lastTint.a);
    EXPECT_EQ(nullptr, calls.lastMaterial);
    EXPECT_EQ(-1, calls.lastPass);
    // The cursors are released before the texture they were given is destroyed.
    Cursors::CleanupCursors();
    DestroySingleObject(cursor);
}
} // namespace
