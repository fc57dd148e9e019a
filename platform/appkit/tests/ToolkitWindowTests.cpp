/*
 * Exercises screens, display modes, windows, full screen and cursors against a private Xvfb server
 * started for each test. SetUp points DISPLAY at that server and reopens the toolkit's display;
 * the test is skipped when Xvfb does not start. RecordingDelegate counts the window callbacks, so
 * the tests can check how often resize and full-screen notices arrive. One test runs without a
 * window manager, the other starts openbox on the same server and is skipped without it.
 */
#include <gtest/gtest.h>

#include "platform/appkit/ToolkitCursor.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitScreen.h"
#include "platform/appkit/ToolkitWindow.h"
#include "runtime/testing/WindowManagerProcess.h"
#include "runtime/testing/XvfbServer.h"

#include <cstdlib>
#include <memory>

namespace
{
class ToolkitWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The geometry gives a single 1280x1024 screen at depth 24; the screen frame, mode and
        // full-screen sizes below all expect exactly these numbers.
        m_Server = std::make_unique<plenxtest::XvfbServer>("1280x1024x24");
        if (m_Server->Display().empty())
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        setenv("DISPLAY", m_Server->Display().c_str(), 1);
        // Closes any display left open by an earlier test, so the one opened next is opened after
        // DISPLAY names this test's server.
        ToolkitCloseDisplay();
        ASSERT_NE(ToolkitGetDisplay(), nullptr);
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the toolkit lets go of the
        // display while the server still runs.
        ToolkitCloseDisplay();
        unsetenv("DISPLAY");
    }

    std::unique_ptr<plenxtest::XvfbServer> m_Server;
};

struct RecordingDelegate : ToolkitWindowDelegate
{
    // Always answers false, so a close request is only counted and never closes the window.
    bool WindowShouldClose(ToolkitWindow&) override
    {
        ++closeQuestions;
        return false;
    }
    void WindowDidResize(ToolkitWindow&) override { ++resizes; }
    void WindowWillEnterFullScreen(ToolkitWindow&) override { ++willEnter; }
    void WindowDidEnterFullScreen(ToolkitWindow&) override { ++didEnter; }
    void WindowDidExitFullScreen(ToolkitWindow&) override { ++didExit; }
    int closeQuestions = 0;
    int resizes = 0;
    int willEnter = 0;
    int didEnter = 0;
    int didExit = 0;
};
} // namespace

TEST_F(ToolkitWindowTest, TheServersScreenIsTheMainScreenWithItsModes)
{
    dynamic_array<ToolkitScreen> screens = ToolkitGetScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].isMain);
    EXPECT_EQ(screens[0].frame, RectInt(0, 0, 1280, 1024));
    ToolkitDisplayMode mode;
    ASSERT_TRUE(ToolkitGetCurrentMode(screens[0].number, mode));
    EXPECT_EQ(mode.pixelWidth, 1280);
    EXPECT_EQ(mode.pixelHeight, 1024);
    dynamic_array<ToolkitDisplayMode> modes;
    EXPECT_TRUE(ToolkitGetDisplayModes(screens[0].number, modes));
    EXPECT_FALSE(modes.empty());
    // A screen number 1000 past the real one names no screen, so the mode query fails.
    EXPECT_FALSE(ToolkitGetDisplayModes(screens[0].number + 1000, modes));
}

TEST_F(ToolkitWindowTest, AWindowOpensResizesKeepingItsTopAndCoversItsScreenInFullScreen)
{
    ToolkitWindow window;
    RecordingDelegate delegate;
    ASSERT_TRUE(window.Create(RectInt(100, 50, 320, 240), kToolkitWindowStyleTitled | kToolkitWindowStyleClosable));
    window.SetDelegate(&delegate);
    window.SetTitle("Test window");
    window.MakeKeyAndOrderFront();
    // Without a window manager the content rectangle is exactly the one passed to Create.
    EXPECT_EQ(window.GetContentRect(), RectInt(100, 50, 320, 240));

    window.SetContentSize(400, 300);
    // Pumping delivers the size change, so the delegate has seen exactly one resize while the
    // origin stays at 100,50.
    ToolkitPumpEvents();
    EXPECT_EQ(window.GetContentRect(), RectInt(100, 50, 400, 300));
    EXPECT_EQ(delegate.resizes, 1);

    window.ToggleNativeFullScreen();
    EXPECT_TRUE(window.IsNativeFullScreen());
    // Full screen covers the whole 1280x1024 screen and calls the will and did notices once each;
    // leaving it restores the 400x300 size set before.
    EXPECT_EQ(window.GetContentRect(), RectInt(0, 0, 1280, 1024));
    EXPECT_EQ(delegate.willEnter, 1);
    EXPECT_EQ(delegate.didEnter, 1);
    window.ToggleNativeFullScreen();
    EXPECT_FALSE(window.IsNativeFullScreen());
    EXPECT_EQ(window.GetContentRect(), RectInt(100, 50, 400, 300));
    EXPECT_EQ(delegate.didExit, 1);
}

TEST_F(ToolkitWindowTest, NativeFullScreenGoesThroughTheWindowManager)
{
    plenxtest::WindowManagerProcess manager(m_Server->Display());
    if (!manager.Running())
        GTEST_SKIP() << "openbox is not installed or did not start";
    ASSERT_TRUE(ToolkitHasWindowManager());
    ToolkitWindow window;
    RecordingDelegate delegate;
    ASSERT_TRUE(window.Create(RectInt(100, 80, 320, 240), kToolkitWindowStyleTitled | kToolkitWindowStyleClosable |
                                                              kToolkitWindowStyleResizable));
    window.SetDelegate(&delegate);
    window.MakeKeyAndOrderFront();
    // With a manager the frame includes its decorations, so its height is at least the 240 of the
    // content.
    const RectInt frame = window.GetFrame();
    EXPECT_GE(frame.height, 240);

    window.ToggleNativeFullScreen();
    EXPECT_TRUE(window.IsNativeFullScreen());
    EXPECT_EQ(delegate.didEnter, 1);
    // In full screen the content matches the server's whole screen.
    EXPECT_EQ(window.GetContentRect().width, 1280);
    EXPECT_EQ(window.GetContentRect().height, 1024);
    window.ToggleNativeFullScreen();
    EXPECT_FALSE(window.IsNativeFullScreen());
    EXPECT_EQ(delegate.didExit, 1);
    // After leaving full screen only the width is compared, against the 320 the window was created
    // with.
    EXPECT_EQ(window.GetContentRect().width, 320);
}

TEST_F(ToolkitWindowTest, CursorsAreMadeFromPixelsAndTheArrowIsShared)
{
    // A 4x4 RGBA image of 64 bytes: only the first pixel is set, the rest are zero; the hot spot
    // is 1,1.
    const std::uint8_t pixels[4 * 4 * 4] = {255, 0, 0, 255};
    const unsigned long cursor = ToolkitCreateCursor(pixels, 4, 4, 1, 1);
    EXPECT_NE(cursor, 0u);
    ToolkitReleaseCursor(cursor);
    // A zero width yields no cursor, reported as 0.
    EXPECT_EQ(ToolkitCreateCursor(pixels, 0, 4, 0, 0), 0u);
    // Two calls give the same arrow handle.
    EXPECT_EQ(ToolkitArrowCursor(), ToolkitArrowCursor());
    ToolkitHideCursor();
    ToolkitShowCursor();
    // The pointer read back must sit exactly where it was warped.
    ToolkitWarpCursor(30, 40);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(ToolkitGetCursorPosition(x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}
