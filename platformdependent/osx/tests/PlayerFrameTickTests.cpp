// The frame ticks of the shell on a started object model without a game: the batch
// application's timer, the windowed delegate's pause for inactivity, the renderer choice
// and the screen options.
#include "platformdependent/osx/BatchModePlayerApplication.h"
#include "platformdependent/osx/PlayerAppDelegate.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "platformdependent/osx/tests/FakeScreenManager.h"

#include "platform/metal/MetalDevices.h"
#include "platformdependent/osx/MetalSurface.h"

#include "runtime/application/PlayerLoop.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/InputManager.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/utilities/Argv.h"

#include "platform/appkit/ToolkitDisplay.h"
#include "runtime/testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utility>

// Xlib last: its macros (None, Bool) would break headers included after it.
#if PLENX_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace
{
int g_Frames = 0;
void CountFrame()
{
    ++g_Frames;
}

int g_PausedTicks = 0;
void CountPausedTick()
{
    ++g_PausedTicks;
}

struct StopAfter
{
    RunLoop* loop;
};
void StopLoop(void* data)
{
    static_cast<StopAfter*>(data)->loop->Stop();
}

class FrameTickTest : public plenxtest::ObjectModelTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        gPlayerLoopCallbacks = PlayerLoopCallbacks();
        gPlayerLoopCallbacks.UpdateScriptRunBehaviourUpdate = CountFrame;
        g_Frames = 0;
        SetTargetFrameRate(-1);
        SetPlayerPauseWithoutSideEffects(kPlayerRunning);
    }
    void TearDown() override
    {
        // The batch application's tick sets batch mode for the process; the tests after
        // this one open displays, which batch mode never does.
        SetIsBatchmode(false);
        gPlayerLoopCallbacks = PlayerLoopCallbacks();
        SetTargetFrameRate(-1);
        SetPlayerPauseWithoutSideEffects(kPlayerRunning);
        Application::Shared().SetActive(true);
        plenxtest::ObjectModelTest::TearDown();
    }
};

TEST_F(FrameTickTest, BatchModeTicksAtTheTargetRateWithSixtyWhenUnset)
{
    BatchModePlayerApplication application;
    application.UpdateTimer();
    EXPECT_EQ(application.GetTargetFrameRate(), 60);
    EXPECT_EQ(application.GetTimerInterval(), static_cast<double>(static_cast<float>(1.0 / 60.0)));

    // An unset target reads -1 as the actual rate, so every tick re-arms at 60 and the loop
    // still ticks 60 times per second: about 15 ticks in a quarter of a second.
    StopAfter stop{application.GetRunLoop()};
    const RunLoop::TimerID stopper = stop.loop->AddTimer(0.25, StopLoop, &stop);
    stop.loop->Run();
    stop.loop->RemoveTimer(stopper);
    EXPECT_GE(g_Frames, 5);
    EXPECT_LE(g_Frames, 17);
    EXPECT_EQ(application.GetTargetFrameRate(), 60);

    // A rate the scripts set is taken up at the next tick.
    SetTargetFrameRate(30);
    application.UpdatePlayer();
    EXPECT_EQ(application.GetTargetFrameRate(), 30);
    EXPECT_EQ(application.GetTimerInterval(), static_cast<double>(static_cast<float>(1.0 / 30.0)));
}

TEST_F(FrameTickTest, AQuitRequestEndsTheProcessThroughTheNormalQuitWithExitCodeZero)
{
    // The quit joins the fixture's reading thread; a plain fork would leave that thread
    // behind in the parent, so the child starts afresh and makes its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InputManager* input = Object::Produce<InputManager>();
            SetManagerPtrInContext(ManagerContext::kInputManager, input);
            BatchModePlayerApplication application;
            application.UpdateTimer();
            application.UpdatePlayer();
            input->SetShouldQuit(true);
            application.UpdatePlayer();
            std::exit(3); // not reached: the quit exits
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameTickTest, AnInactivePlayerKeepsTickingItsPausedCallbacksWhenTheRateChangesAsItPauses)
{
    // The player's state follows the shell's reports once the game's settings are loaded.
    BuildSettings* build = Object::Produce<BuildSettings>();
    SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
    Application& application = Application::Shared();
    PlayerAppDelegate delegate(application);
    delegate.MarkStartedForTests();
    delegate.UpdateTimer();
    EXPECT_TRUE(delegate.HasUpdateTimer());
    g_PausedTicks = 0;
    GlobalCallbacks::Get().whilePaused.Register(CountPausedTick);

    // The tick that finds the application inactive (and not allowed to run in the
    // background) pauses the player, still runs its frame, and sees a new target rate.
    application.SetActive(false);
    SetTargetFrameRate(30);
    delegate.UpdatePlayer();
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing);
    EXPECT_EQ(g_Frames, 1);
    EXPECT_TRUE(delegate.HasUpdateTimer());

    // Later ticks only run the paused callbacks.
    delegate.UpdatePlayer();
    delegate.UpdatePlayer();
    EXPECT_EQ(g_PausedTicks, 2);
    EXPECT_EQ(g_Frames, 1);

    // Activation resumes the player and re-arms the timer at the new rate.
    application.SetActive(true);
    delegate.ApplicationDidBecomeActive();
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(IsPlayerFocused());
    EXPECT_EQ(delegate.GetTargetFrameRate(), 30);
    EXPECT_EQ(delegate.GetTimerInterval(), static_cast<double>(static_cast<float>(1.0 / 30.0)));
    delegate.UpdatePlayer();
    EXPECT_EQ(g_Frames, 2);
    GlobalCallbacks::Get().whilePaused.Unregister(CountPausedTick);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    DestroySingleObject(build);
}

#if PLENX_HAVE_XSS
// The user's activity as the desktop sees it: a tick of a player being played keeps the
// screen from blanking; an inactive player's tick that pauses it does not.
TEST_F(FrameTickTest, TicksOfAnActivePlayerKeepTheScreenSaverOff)
{
    plenxtest::XvfbServer server("320x240x24");
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    ToolkitCloseDisplay();
    Display* display = ToolkitGetDisplay();
    int eventBase = 0;
    int errorBase = 0;
    if (display == nullptr || !XScreenSaverQueryExtension(display, &eventBase, &errorBase))
    {
        ToolkitCloseDisplay();
        unsetenv("DISPLAY");
        GTEST_SKIP() << "the X server has no screen saver extension";
    }
    const auto saverOn = [display] {
        XSync(display, False);
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        const bool on = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0 &&
                        info->state == ScreenSaverOn;
        XFree(info);
        return on;
    };
    BuildSettings* build = Object::Produce<BuildSettings>();
    SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
    Application& application = Application::Shared();
    PlayerAppDelegate delegate(application);
    delegate.MarkStartedForTests();
    delegate.UpdateTimer();
    for (const bool active : {true, false})
    {
        SCOPED_TRACE(active ? "active" : "inactive");
        XForceScreenSaver(display, ScreenSaverActive);
        ASSERT_TRUE(saverOn());
        application.SetActive(active);
        delegate.UpdatePlayer();
        EXPECT_EQ(saverOn(), !active);
    }
    EXPECT_EQ(GetPlayerPause(), kPlayerPausing);
    XForceScreenSaver(display, ScreenSaverReset);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    DestroySingleObject(build);
    ToolkitCloseDisplay();
    unsetenv("DISPLAY");
}
#endif

ToolkitEvent KeyEvent(ToolkitEventType type, std::uint16_t keyCode, char16_t character, std::uint32_t modifiers = 0)
{
    ToolkitEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.modifierFlags = modifiers;
    event.SetCharacters(&character, 1);
    return event;
}

TEST_F(FrameTickTest, EventsFeedTheInputManagerAndCommandKeysGoToTheMenus)
{
    InputManager* input = Object::Produce<InputManager>();
    SetManagerPtrInContext(ManagerContext::kInputManager, input);
    PlayerAppDelegate delegate(Application::Shared());
    PlayerEventContext context;
    context.playerWindowExists = true;
    context.playerWindowIsKey = true;
    context.eventBelongsToPlayerWindow = true;
    const std::uint16_t kKeyQ = 12; // the toolkit's code of the Q key

    // Before the engine started nothing is taken.
    EXPECT_FALSE(delegate.DidSendEvent(KeyEvent(kToolkitEventKeyDown, kKeyQ, u'q'), context));
    EXPECT_TRUE(input->m_InputString.empty());
    delegate.MarkStartedForTests();

    EXPECT_TRUE(delegate.DidSendEvent(KeyEvent(kToolkitEventKeyDown, kKeyQ, u'q'), context));
    EXPECT_STREQ(input->m_InputString.c_str(), "q");
    EXPECT_TRUE(input->GetKey(MapCocoaScancodeToSDL(kKeyQ)));
    // A carriage return is typed as a line feed.
    EXPECT_TRUE(delegate.DidSendEvent(KeyEvent(kToolkitEventKeyDown, 36, u'\r'), context));
    EXPECT_STREQ(input->m_InputString.c_str(), "q\n");

    // Command-Q goes to the menus even while a text field has focus; command-C reaches it.
    input->SetTextFieldInput(true);
    EXPECT_FALSE(delegate.DidSendEvent(KeyEvent(kToolkitEventKeyDown, kKeyQ, u'q', kToolkitModifierCommand), context));
    EXPECT_TRUE(delegate.DidSendEvent(KeyEvent(kToolkitEventKeyDown, 8, u'c', kToolkitModifierCommand), context));
    input->SetTextFieldInput(false);
    EXPECT_FALSE(delegate.DidSendEvent(KeyEvent(kToolkitEventKeyDown, 8, u'c', kToolkitModifierCommand), context));
    // Only the key-up of a command combination in the key player window is captured.
    EXPECT_TRUE(delegate.ShouldCaptureEvent(KeyEvent(kToolkitEventKeyUp, kKeyQ, u'q', kToolkitModifierCommand), context));
    EXPECT_FALSE(delegate.ShouldCaptureEvent(KeyEvent(kToolkitEventKeyUp, kKeyQ, u'q'), context));
    context.playerWindowHasSheet = true;
    EXPECT_FALSE(delegate.ShouldCaptureEvent(KeyEvent(kToolkitEventKeyUp, kKeyQ, u'q', kToolkitModifierCommand), context));

    // Mouse buttons of the player window are keys from 323 on; scrolling adds up.
    ToolkitEvent mouse;
    mouse.type = kToolkitEventRightMouseDown;
    mouse.buttonNumber = 1;
    EXPECT_FALSE(delegate.DidSendEvent(mouse, context));
    EXPECT_TRUE(input->GetKey(324));
    ToolkitEvent scroll;
    scroll.type = kToolkitEventScrollWheel;
    scroll.deltaY = 1.5f;
    delegate.DidSendEvent(scroll, context);
    delegate.DidSendEvent(scroll, context);
    EXPECT_EQ(input->m_ScrollDelta.y, 3.0f);

    SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
    DestroySingleObject(input);
}

TEST_F(FrameTickTest, TheMenuNamesTheProduct)
{
    PlayerAppDelegate delegate(Application::Shared());
    delegate.SetMenuTitles(core::string("Sample Game"));
    EXPECT_STREQ(delegate.GetAboutMenuItem().title.c_str(), "About Sample Game\xE2\x80\xA6");
    EXPECT_STREQ(delegate.GetHideMenuItem().title.c_str(), "Hide Sample Game");
    EXPECT_STREQ(delegate.GetQuitMenuItem().title.c_str(), "Quit Sample Game");
    EXPECT_STREQ(delegate.GetAboutBoxTitle().c_str(), "About Sample Game");
}

TEST_F(FrameTickTest, TheRendererIsTheForcedOneWhenAllowedElseTheBuildsFirstUsableOne)
{
    BuildSettings* build = Object::Produce<BuildSettings>();
    SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
    struct Case
    {
        std::vector<std::int32_t> apis;
        std::int32_t forced;
        std::int32_t expected;
    };
    const Case kCases[] = {
        {{}, kGfxRendererNull, kGfxRendererNull},                                     // null always allowed
        {{kGfxRendererOpenGLCore}, kGfxRendererNull, kGfxRendererNull},               // even unlisted
        {{kGfxRendererOpenGLCore}, kGfxRendererMetal, kGfxRendererOpenGLCore},        // not listed: ignored
        {{kGfxRendererMetal, kGfxRendererOpenGLCore}, -1, kGfxRendererOpenGLCore},    // no Metal here
        {{kGfxRendererMetal}, -1, kGfxRendererNull},                                  // nothing usable
        {{kGfxRendererOpenGLCore, kGfxRendererMetal}, kGfxRendererMetal, kGfxRendererMetal}, // listed
        {{kGfxRendererOpenGLCore}, 99, kGfxRendererOpenGLCore},                       // out of range
    };
    // With a Metal device, a Metal entry ahead of OpenGL core is taken.
    {
        MTLDeviceProvider provider;
        provider.frameworkAvailable = true;
        MTLDeviceDescription device;
        device.name = "Test GPU";
        provider.devices.push_back(device);
        MTLSetDeviceProviderForTests(&provider);
        ResetMetalDeviceChoice();
        build->m_GraphicsAPIs.clear();
        build->m_GraphicsAPIs.push_back(kGfxRendererMetal);
        build->m_GraphicsAPIs.push_back(kGfxRendererOpenGLCore);
        g_ForcedGfxRenderer = -1;
        SelectRenderingApi();
        EXPECT_EQ(PlenxGetSelectedRenderingAPI(), kGfxRendererMetal);
        MTLSetDeviceProviderForTests(nullptr);
        ResetMetalDeviceChoice();
    }
    for (const Case& c : kCases)
    {
        build->m_GraphicsAPIs.clear();
        for (std::int32_t api : c.apis)
            build->m_GraphicsAPIs.push_back(api);
        g_ForcedGfxRenderer = c.forced;
        SelectRenderingApi();
        EXPECT_EQ(PlenxGetSelectedRenderingAPI(), c.expected) << "forced " << c.forced;
    }
    g_ForcedGfxRenderer = -1;
    g_Renderer = kGfxRendererNull;
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    DestroySingleObject(build);
}

// The windowed start's first screen mode comes from the preferences, the player settings'
// defaults filling what was never stored, and a native-resolution full screen without a
// stored size takes the display's own.
TEST_F(FrameTickTest, TheFirstScreenModeIsTheStoredOneElseTheSettingsDefaults)
{
    PlayerSettings* settings = Object::Produce<PlayerSettings>();
    settings->defaultScreenWidth = 1024;
    settings->defaultScreenHeight = 768;
    settings->defaultIsFullScreen = false;
    settings->defaultIsNativeResolution = true;
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
    FakeScreenManager* screen = new FakeScreenManager();
    SetScreenManager(screen);
    PlayerPrefs::DeleteAll();

    EXPECT_TRUE(SwitchToStandaloneDefaultSettings());
    EXPECT_EQ(screen->GetWidth(), 1024);
    EXPECT_EQ(screen->GetHeight(), 768);
    EXPECT_FALSE(screen->IsFullScreen());
    EXPECT_TRUE(screen->GetShowCursor());

    ASSERT_TRUE(PlayerPrefs::SetInt(core::string("Screenmanager Resolution Width"), 800));
    ASSERT_TRUE(PlayerPrefs::SetInt(core::string("Screenmanager Resolution Height"), 600));
    EXPECT_TRUE(SwitchToStandaloneDefaultSettings());
    EXPECT_EQ(screen->GetWidth(), 800);
    EXPECT_EQ(screen->GetHeight(), 600);

    // Stored sizes no window can have give the settings' defaults.
    for (const auto& [width, height] : {std::pair{0, 600}, std::pair{800, -5}, std::pair{100000, 600}})
    {
        ASSERT_TRUE(PlayerPrefs::SetInt(core::string("Screenmanager Resolution Width"), width));
        ASSERT_TRUE(PlayerPrefs::SetInt(core::string("Screenmanager Resolution Height"), height));
        EXPECT_TRUE(SwitchToStandaloneDefaultSettings());
        EXPECT_EQ(screen->GetWidth(), 1024) << width << "x" << height;
        EXPECT_EQ(screen->GetHeight(), 768) << width << "x" << height;
    }
    ASSERT_TRUE(PlayerPrefs::SetInt(core::string("Screenmanager Resolution Height"), 600));

    // Full screen with only one size stored: the display's size (the fake reports its own).
    PlayerPrefs::DeleteKey(core::string("Screenmanager Resolution Height"));
    ASSERT_TRUE(PlayerPrefs::SetInt(core::string("Screenmanager Is Fullscreen mode"), 1));
    screen->SetSize(1920, 1080);
    EXPECT_TRUE(SwitchToStandaloneDefaultSettings());
    EXPECT_EQ(screen->GetWidth(), 1920);
    EXPECT_EQ(screen->GetHeight(), 1080);
    EXPECT_TRUE(screen->IsFullScreen());

    // The windowed start's step sets that mode and makes the screen's blit texture.
    EXPECT_FALSE(screen->HasBlitTexture());
    EXPECT_TRUE(SetFirstWindowedScreenMode());
    EXPECT_TRUE(screen->HasBlitTexture());

    PlayerPrefs::DeleteAll();
    SetScreenManager(nullptr);
    EXPECT_FALSE(SwitchToStandaloneDefaultSettings()) << "no screen manager, no mode";
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    DestroySingleObject(settings);
}

// Each screen option is stored from its threshold up, over what the dialog stored.
TEST_F(FrameTickTest, TheScreenOptionsAreStoredFromTheirThresholdsUp)
{
    const struct
    {
        const char* option;
        const char* value;
        const char* key;
        int stored; // -1: the key is left as it was
    } kCases[] = {
        {"-screen-width", "299", "Screenmanager Resolution Width", -1},
        {"-screen-width", "300", "Screenmanager Resolution Width", 300},
        {"-screen-height", "199", "Screenmanager Resolution Height", -1},
        {"-screen-height", "200", "Screenmanager Resolution Height", 200},
        {"-screen-quality", "0", "PlenxGraphicsQuality", -1},
        {"-screen-quality", "1", "PlenxGraphicsQuality", 1},
        {"-screen-fullscreen", "0", "Screenmanager Is Fullscreen mode", 0},
        {"-screen-fullscreen", "yes", "Screenmanager Is Fullscreen mode", 0}, // stored whenever given
        {"-screen-fullscreen", "1", "Screenmanager Is Fullscreen mode", 1},
    };
    // The arguments point into this test's frame: every way out (a failed assertion too)
    // leaves the process with arguments of static storage, which later tests read.
    struct ArgvRestore
    {
        ~ArgvRestore()
        {
            static const char* const none[] = {"player"};
            SetupArgv(1, none);
        }
    } restore;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const core::string key(c.key);
        ASSERT_TRUE(PlayerPrefs::SetInt(key, 77));
        const char* const argv[] = {"player", c.option, c.value};
        SetupArgv(3, argv);
        ApplyScreenOptions();
        EXPECT_EQ(PlayerPrefs::GetInt(key, -5), c.stored < 0 ? 77 : c.stored);
    }
    PlayerPrefs::DeleteAll();
}

// The full-screen menu item flips the mode only once started and when the settings allow
// it; losing the application's activation forbids the cursor lock until it comes back.
TEST_F(FrameTickTest, TheFullScreenItemAndTheCursorLockFollowTheSettingsAndTheActivation)
{
    PlayerSettings* settings = Object::Produce<PlayerSettings>();
    settings->allowFullscreenSwitch = true;
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
    FakeScreenManager* screen = new FakeScreenManager();
    SetScreenManager(screen);
    PlayerAppDelegate delegate(Application::Shared());

    delegate.ToggleFullscreen();
    EXPECT_FALSE(screen->IsFullScreen()) << "not started";
    delegate.MarkStartedForTests();
    delegate.ToggleFullscreen();
    EXPECT_TRUE(screen->IsFullScreen());
    delegate.ToggleFullscreen();
    EXPECT_FALSE(screen->IsFullScreen());
    settings->allowFullscreenSwitch = false;
    delegate.ToggleFullscreen();
    EXPECT_FALSE(screen->IsFullScreen()) << "switching not allowed";

    delegate.ApplicationDidResignActive();
    EXPECT_FALSE(screen->GetAllowCursorLock());
    delegate.ApplicationDidBecomeActive();
    EXPECT_TRUE(screen->GetAllowCursorLock());

    SetScreenManager(nullptr);
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    DestroySingleObject(settings);
}
} // namespace
