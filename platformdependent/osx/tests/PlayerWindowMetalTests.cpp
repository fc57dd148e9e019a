// The player window under Metal: the view's drawable layer and surface holder, the layer
// following the view's size, the screen manager sizing the holder on a mode change, and the
// holder going with the view. The renderer is set to Metal for each test, on the test GPU
// and the stand-in Metal device.
#include "platformdependent/osx/tests/ScreenTestFixture.h"

#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platformdependent/osx/PlayerWindowView.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "platformdependent/osx/tests/MetalDeviceTestFixture.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

namespace
{
class PlayerWindowMetalTest : public plenxtest::ScreenTest
{
protected:
    void SetUp() override
    {
        plenxtest::ScreenTest::SetUp();
        m_Metal.Install();
        m_Renderer = g_Renderer;
        g_Renderer = kGfxRendererMetal;
    }
    void TearDown() override
    {
        ReleaseScreenManager();
        g_Renderer = m_Renderer;
        m_Metal.Uninstall();
        plenxtest::ScreenTest::TearDown();
    }
    ScreenManagerOSXStandalone& Screen()
    {
        InitScreenManager();
        return *dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
    }
    static CGSize Drawable(const PlayerWindowView& view) { return view.GetMetalLayer()->GetDrawableSize(); }

    plenxtest::MetalTestDevice m_Metal;
    std::int32_t m_Renderer = 0;
};
} // namespace

// Only a Metal player's view has a layer and a holder; the layer is made for the holder's
// copies and scaling (not framebuffer-only, nearest magnification) and follows the view's
// size; releasing the surface drops the holder once.
TEST_F(PlayerWindowMetalTest, TheViewMakesItsLayerAndHolderOnlyUnderMetalAndReleasesThemOnce)
{
    const struct
    {
        std::int32_t renderer;
        bool metal;
    } cases[] = {{kGfxRendererMetal, true}, {kGfxRendererOpenGLCore, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.renderer);
        g_Renderer = c.renderer;
        ToolkitWindow window; // never shown: no server
        PlayerWindowView view(window, 640, 480);
        if (!c.metal)
        {
            EXPECT_EQ(view.GetMetalLayer(), nullptr);
            EXPECT_EQ(view.GetMetalSurface(), nullptr);
            EXPECT_EQ(GetCurrentMetalSurface(), nullptr);
            continue;
        }
        ASSERT_NE(view.GetMetalLayer(), nullptr);
        ASSERT_NE(view.GetMetalSurface(), nullptr);
        const CAMetalLayer& layer = *view.GetMetalLayer();
        EXPECT_EQ(layer.GetDevice().Get(), PlenxGetMetalDeviceObject().Get());
        EXPECT_NE(layer.GetDevice().Get(), nullptr);
        EXPECT_TRUE(layer.GetMagnificationFilterNearest());
        EXPECT_FALSE(layer.GetFramebufferOnly());
        EXPECT_EQ(layer.GetContentsScale(), 1.0);
        EXPECT_EQ(Drawable(view).width, 640);
        EXPECT_EQ(Drawable(view).height, 480);
        EXPECT_EQ(GetCurrentMetalSurface(), view.GetMetalSurface());
        EXPECT_EQ(view.GetMetalSurface()->GetLayer().Get(), view.GetMetalLayer());

        // The first tick builds the surface at the drawable's size; a new frame size is
        // followed by the drawable and by the next tick's rebuild.
        RecreateSurfaceIfNeeded();
        EXPECT_EQ(view.GetMetalSurface()->GetDisplaySurface()->systemWidth, 640);
        view.SetFrameSize(800, 600);
        EXPECT_EQ(Drawable(view).width, 800);
        EXPECT_EQ(Drawable(view).height, 600);
        RecreateSurfaceIfNeeded();
        EXPECT_EQ(view.GetMetalSurface()->GetDisplaySurface()->systemWidth, 800);
        EXPECT_EQ(view.GetMetalSurface()->GetDisplaySurface()->targetHeight, 600);

        view.ReleaseSurface();
        EXPECT_EQ(view.GetMetalSurface(), nullptr);
        EXPECT_EQ(GetCurrentMetalSurface(), nullptr);
        view.ReleaseSurface();
        RecreateSurfaceIfNeeded(); // no current surface: nothing
    }
}

// A mode change under Metal makes no OpenGL context and sets the holder's requested size
// to the mode's; the drawable follows the window as it is resized; the screen manager's
// release takes the holder with the view.
TEST_F(PlayerWindowMetalTest, AModeChangeSizesTheHolderAndTheDrawableFollowsTheWindow)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    EXPECT_EQ(GetMainGraphicsContext(), nullptr);
    PlayerWindowView* view = screen.GetView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetMetalSurface(), nullptr);
    EXPECT_EQ(view->GetContext(), nullptr);
    EXPECT_EQ(GetCurrentMetalSurface(), view->GetMetalSurface());
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().width, 640);
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().height, 480);
    EXPECT_EQ(Drawable(*view).width, 640);
    EXPECT_EQ(screen.GetWidth(), 640);
    EXPECT_FALSE(screen.SetRequestedResolution()) << "making the view requests no second mode change";

    ASSERT_TRUE(screen.SetResolutionImmediate(800, 600, false, 0));
    EXPECT_EQ(screen.GetView(), view) << "the window and its view are reused";
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().width, 800);
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().height, 600);
    ToolkitPumpEvents();
    EXPECT_EQ(Drawable(*view).width, 800);
    EXPECT_EQ(Drawable(*view).height, 600);
    RecreateSurfaceIfNeeded();
    EXPECT_EQ(GetCurrentMetalSurface()->GetDisplaySurface()->targetWidth, 800);

    // A user's drag: the drawable follows at once, the mode at the frame's resolution step.
    ToolkitWindow* window = screen.GetWindow();
    window->SetStyle(window->GetStyle() | kToolkitWindowStyleResizable);
    window->SetContentSize(700, 500);
    ToolkitPumpEvents();
    EXPECT_EQ(Drawable(*view).width, 700);
    EXPECT_EQ(Drawable(*view).height, 500);
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().width, 800);
    EXPECT_TRUE(screen.SetRequestedResolution());
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().width, 700);
    EXPECT_EQ(GetCurrentMetalSurface()->GetRequestedSize().height, 500);

    ReleaseScreenManager();
    EXPECT_EQ(GetCurrentMetalSurface(), nullptr);
}
