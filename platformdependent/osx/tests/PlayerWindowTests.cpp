/*
 * Tests the macOS player window on a display server that each test starts with a given display
 * size, skipping when none can be started. Each test builds the screen manager through Screen(),
 * sets a first mode with SetResolutionImmediate, and then checks the window's content rectangle,
 * the saved resolution preferences, the OpenGL context, keyboard focus, full-screen downscaling
 * and the close-to-quit path. The fixture registers an input manager for the quit path and can
 * swap in a null graphics device where the blit rectangles and back buffer are read. TearDown
 * undoes the screen manager, the devices and the input manager, in that order.
 */
#include "platformdependent/osx/tests/ScreenTestFixture.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platformdependent/osx/PlayerWindowDelegate.h"
#include "platformdependent/osx/PlayerWindowView.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/input/InputManager.h"

#include <GL/gl.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace
{
class PlayerWindowTest : public plenxtest::ScreenTest
{
protected:
    // Registers a fresh input manager in the manager context so the window delegate's quit path
    // has one to flag.
    void SetUp() override
    {
        plenxtest::ScreenTest::SetUp();
        m_Input = Object::Produce<InputManager>();
        SetManagerPtrInContext(ManagerContext::kInputManager, m_Input);
    }
    void TearDown() override
    {
        // Drops the screen manager before the device pointers so nothing it tears down meets a
        // graphics device that is already gone. The devices are unregistered before m_Device frees
        // the object, so no global keeps a freed pointer.
        SetScreenManager(nullptr);
        SetRealGfxDevice(nullptr);
        SetGfxDevice(nullptr);
        m_Device.reset();
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        DestroySingleObject(m_Input);
        plenxtest::ScreenTest::TearDown();
    }
    // Builds the screen manager on first use and casts it to the standalone macOS type whose
    // window and view accessors the tests read.
    ScreenManagerOSXStandalone& Screen()
    {
        InitScreenManager();
        return *dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
    }
    // Registers one null device as both the current and the real device and keeps it alive in
    // m_Device until TearDown.
    void UseNullDevice()
    {
        m_Device = std::make_unique<GfxDeviceNull>(kMemGfxDevice);
        SetGfxDevice(m_Device.get());
        SetRealGfxDevice(m_Device.get());
    }

    // Clears the window's back buffer through the current context and reads a pixel back.
    static void ClearAndRead(float r, float g, float b, unsigned char out[4])
    {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // glFinish waits for the clear to complete before the pixel at (1, 1) is read back into
        // out as RGBA bytes.
        glFinish();
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }

    InputManager* m_Input = nullptr;
    std::unique_ptr<GfxDeviceNull> m_Device;
};

// File-scope state for AnswerQuit: the answer it gives and how many times it was asked. The quit
// test resets both before it asks.
bool s_QuitAnswer = false;
int s_QuitQuestions = 0;
bool AnswerQuit(ToolkitWindow&)
{
    ++s_QuitQuestions;
    return s_QuitAnswer;
}
} // namespace

TEST_F(PlayerWindowTest, TheFirstModeOpensACentredWindowWhoseContextDraws)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    ToolkitWindow* window = screen.GetWindow();
    ASSERT_NE(window, nullptr);
    // The server's own view of the window: centred, its top 50 points below the display's.
    EXPECT_EQ(window->GetContentRect(), RectInt(320, 50, 640, 480));
    EXPECT_EQ(screen.GetWidth(), 640);
    EXPECT_EQ(screen.GetHeight(), 480);
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 640);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 480);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 0);

    GraphicsContextGL* context = GetMainGraphicsContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(CGLGetCurrentContext(), context->context);
    EXPECT_TRUE(IsMasterGraphicsContextValid());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // The version string must name a core profile, so the window context is not a legacy one.
    EXPECT_NE(std::string(version).find("Core Profile"), std::string::npos) << version;
    unsigned char pixel[4] = {};
    ClearAndRead(0, 0, 1, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_TRUE(PresentContextGL(context));
}

TEST_F(PlayerWindowTest, AResolutionRequestResizesTheWindowKeepingItsTopEdge)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    GraphicsContextGL* first = GetMainGraphicsContext();
    // The rectangle is captured before the request so the top edge can be compared after the
    // window grows to 800x600.
    const RectInt before = screen.GetWindow()->GetContentRect();
    screen.RequestResolution(800, 600, false, 0);
    // RequestResolution only records the mode. The window changes when SetRequestedResolution
    // applies it, which returns true here because a request was pending.
    EXPECT_TRUE(screen.SetRequestedResolution());
    const RectInt after = screen.GetWindow()->GetContentRect();
    EXPECT_EQ(after.width, 800);
    EXPECT_EQ(after.height, 600);
    EXPECT_EQ(after.y, before.y) << "the top edge stays";
    EXPECT_EQ(screen.GetWidth(), 800);
    EXPECT_NE(GetMainGraphicsContext(), first) << "every mode change makes a new window context";
    unsigned char pixel[4] = {};
    ClearAndRead(1, 0, 0, pixel);
    EXPECT_EQ(pixel[0], 255);
}

// The application is active exactly while its window holds the keyboard.
TEST_F(PlayerWindowTest, TheWindowsKeyboardFocusMakesTheApplicationActiveAndInactive)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    ToolkitWindow* window = screen.GetWindow();
    Display* display = ToolkitGetDisplay();
    Application& application = Application::Shared();
    // Pumps events until the window's key state matches, trying at most 200 times with 5 ms
    // sleeps, which is about one second, and reports whether it got there.
    const auto pumpUntilKey = [&](bool key) {
        for (int i = 0; i < 200 && window->IsKey() != key; ++i)
        {
            ToolkitPumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return window->IsKey() == key;
    };

    // Starting inactive means the later IsActive result can only come from the focus change.
    application.SetActive(false);
    XSetInputFocus(display, window->GetNativeWindow(), RevertToNone, CurrentTime);
    // XSync flushes the focus request to the server before the event pump runs, so the focus event
    // can arrive.
    XSync(display, False);
    ASSERT_TRUE(pumpUntilKey(true));
    EXPECT_TRUE(application.IsActive());
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pumpUntilKey(false)) << "the focus left the window";
    EXPECT_FALSE(application.IsActive());
    // Puts the shared application back to active for the tests that follow.
    application.SetActive(true);
}

TEST_F(PlayerWindowTest, DraggingTheWindowEdgeRequestsTheNewSizeForTheNextFrame)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    ToolkitWindow* window = screen.GetWindow();
    // The window is made resizable before its content size is set, as it would be for a user's
    // drag.
    window->SetStyle(window->GetStyle() | kToolkitWindowStyleResizable);
    window->SetContentSize(700, 500); // as a user's drag ends
    ToolkitPumpEvents();
    EXPECT_EQ(screen.GetWidth(), 640) << "applied in the frame's resolution step, not at once";
    EXPECT_TRUE(screen.SetRequestedResolution());
    EXPECT_EQ(screen.GetWidth(), 700);
    EXPECT_EQ(screen.GetHeight(), 500);
}

TEST_F(PlayerWindowTest, FullScreenCoversTheDisplayAndWindowedModeComesBack)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24", true);
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    // The second call goes from the windowed mode to full screen at the display's own 1280x1024.
    ASSERT_TRUE(screen.SetResolutionImmediate(1280, 1024, true, 0));
    EXPECT_TRUE(screen.IsFullScreen());
    EXPECT_TRUE(screen.GetWindow()->IsNativeFullScreen());
    EXPECT_EQ(screen.GetWindow()->GetContentRect().width, 1280);
    EXPECT_EQ(screen.GetWindow()->GetContentRect().height, 1024);
    EXPECT_FALSE(screen.IsDownscaled()) << "the display's own size";
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode"), 1);

    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    EXPECT_FALSE(screen.GetWindow()->IsNativeFullScreen());
    EXPECT_EQ(screen.GetWindow()->GetContentRect().width, 640);
    EXPECT_EQ(screen.GetWindow()->GetContentRect().height, 480);
}

TEST_F(PlayerWindowTest, AFullScreenSizeOtherThanTheDisplaysIsDownscaledAndLetterboxed)
{
    PLENX_START_SERVER_OR_SKIP("1920x1080x24");
    UseNullDevice();
    ScreenManagerOSXStandalone& screen = Screen();
    // The device's back buffer is captured before any mode change, so the check after returning to
    // windowed mode can compare against it.
    RenderSurfaceBase* backBuffer = m_Device->GetBackBufferColorSurface().object;
    ASSERT_TRUE(screen.SetResolutionImmediate(1280, 1024, true, 0));
    EXPECT_TRUE(screen.IsDownscaled());
    EXPECT_EQ(screen.GetWidth(), 1280);
    EXPECT_EQ(screen.GetHeight(), 1024);
    EXPECT_EQ(screen.GetWindow()->GetContentRect().width, 1920);
    screen.PreBlit();
    // A 1280x1024 image is scaled to fit the 1080 height: 1280 * 1080 / 1024 = 1350 wide, centred
    // at (1920 - 1350) / 2 = 285, which leaves bars at both sides.
    EXPECT_EQ(screen.GetLastPreBlitRect(), RectInt(285, 0, 1350, 1080));

    // Back to windowed: the device's own back buffer is in place again.
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    EXPECT_FALSE(screen.IsDownscaled());
    EXPECT_EQ(m_Device->GetBackBufferColorSurface().object, backBuffer);
}

TEST_F(PlayerWindowTest, ClosingTheWindowAsksAndOnlyQuitQuits)
{
    PLENX_START_SERVER_OR_SKIP();
    // Routes the quit question to AnswerQuit, so the answer comes from s_QuitAnswer and no sheet
    // is shown.
    SetQuitSheetPresenter(AnswerQuit);
    ScreenManagerOSXStandalone& screen = Screen();
    ASSERT_TRUE(screen.SetResolutionImmediate(320, 240, false, 0));
    ToolkitWindow& window = *screen.GetWindow();
    s_QuitQuestions = 0;
    s_QuitAnswer = false;
    EXPECT_FALSE(screen.GetWindowDelegate()->WindowShouldClose(window));
    EXPECT_EQ(s_QuitQuestions, 1);
    EXPECT_FALSE(m_Input->GetShouldQuit()) << "Cancel keeps the player running";
    s_QuitAnswer = true;
    EXPECT_FALSE(screen.GetWindowDelegate()->WindowShouldClose(window)) << "the window never closes itself";
    // Answering quit flags a quit request on the input manager. Closing the window is not how the
    // player quits.
    EXPECT_TRUE(m_Input->GetQuitRequested());
    SetQuitSheetPresenter(nullptr);
}

TEST_F(PlayerWindowTest, WithoutADisplayNoModeIsSet)
{
    // With no display, the mode call fails and the mouse mapping keeps its identity values: scale
    // 1, origin at zero.
    UseNoDisplay();
    ScreenManagerOSXStandalone& screen = Screen();
    EXPECT_FALSE(screen.SetResolutionImmediate(640, 480, false, 0));
    EXPECT_EQ(screen.GetWindow(), nullptr);
    EXPECT_EQ(screen.GetMouseScale(), 1.0f);
    EXPECT_EQ(screen.GetMouseOrigin(), Vector2f(0, 0));
}
