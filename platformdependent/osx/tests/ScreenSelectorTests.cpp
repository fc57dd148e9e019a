/*
 * Tests the start-up screen selector dialog: when it shows, which stored preferences it applies to
 * the input axes, how it loads its choices and falls back from out-of-range ones, and what Play,
 * re-binding and Escape store. The fixture puts an input manager with four known axes, player
 * settings in display mode 1, and quality settings into the manager context, and tears them down
 * in reverse. The dialog tests need a virtual X server with the XTest extension. There,
 * DialogDriver runs queued steps from a toolkit timer inside the dialog's own modal loop. Each
 * such test therefore queues its steps and calls Start before the blocking
 * DisplayScreenSelectorIfNecessary or PresentQuitSheetDialog.
 */
#include "platformdependent/osx/ScreenSelector.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/iokit/HIDSystem.h"
#include "platformdependent/osx/GpuDeviceManager.h"
#include "platformdependent/osx/InputListDelegate.h"
#include "platformdependent/osx/KeyConfig.h"
#include "platformdependent/osx/PlayerAppDelegate.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/QuitSheet.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "platformdependent/osx/tests/ScreenTestFixture.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Format.h"

#include <gtk/gtk.h>
#if PLENX_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
// The key of the dialog's "press alt" box. It is written through UserDefaults as a boolean and
// read back through PlayerPrefs as an integer.
const core::string kPressAlt("Screenmanager Press alt to display");

// Every test starts from cleared preferences and the same input axes, player settings and quality
// settings.
class ScreenSelectorTest : public plenxtest::ScreenTest
{
protected:
    void SetUp() override
    {
        plenxtest::ScreenTest::SetUp();
        // System HID back ends are turned off so no real device feeds input during a test;
        // TearDown turns them back on.
        HIDSystem::Get().SetSystemBackEndsEnabled(false);
        PlayerPrefs::DeleteAll();
        m_Input = Object::Produce<InputManager>();
        // The default axes are cleared so that indices 0 to 3 are exactly Fire1, Horizontal, Mouse
        // X and Stick, in the order they are pushed.
        m_Input->GetAxes().clear();
        InputAxis fire("Fire1");
        fire.m_DescriptiveName = "Fire";
        fire.m_PositiveButton = StringToKey("left ctrl");
        fire.m_AltPositiveButton = StringToKey("mouse 0");
        m_Input->GetAxes().push_back(fire);
        InputAxis horizontal("Horizontal");
        horizontal.m_NegativeButton = StringToKey("left");
        horizontal.m_PositiveButton = StringToKey("right");
        m_Input->GetAxes().push_back(horizontal);
        InputAxis mouse("Mouse X");
        mouse.m_Type = InputAxis::kMouseMovement;
        m_Input->GetAxes().push_back(mouse);
        InputAxis stick("Stick");
        stick.m_Type = InputAxis::kJoystickAxis;
        stick.m_JoyNum = 1;
        stick.m_Axis = 3;
        m_Input->GetAxes().push_back(stick);
        SetManagerPtrInContext(ManagerContext::kInputManager, m_Input);
        // Run after the manager is in the context, and undone by OldInputShutdown in TearDown
        // before the manager is removed.
        OldInputInit();

        m_Settings = Object::Produce<PlayerSettings>();
        m_Settings->productName = "Sample Game";
        m_Settings->defaultScreenWidth = 1024;
        m_Settings->defaultScreenHeight = 768;
        m_Settings->defaultIsFullScreen = false;
        m_Settings->defaultIsNativeResolution = false;
        // Mode 1 is the dialog mode most tests rely on; single tests switch to 0 or 2.
        m_Settings->displayResolutionDialog = 1;
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Settings);
        // A new project's quality levels: the six defaults, the last one current.
        m_Quality = Object::Produce<QualitySettings>();
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality);
    }
    void TearDown() override
    {
        // The delegate is detached from the application before it is freed, so the application
        // keeps no dangling pointer.
        Application::Shared().SetDelegate(nullptr);
        m_Delegate.reset();
        // Undoes the flag RouteEventsAsAtStartUp may have set, so the next test starts without it.
        gIsConfiguring = false;
        SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
        DestroySingleObject(m_Quality);
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        DestroySingleObject(m_Settings);
        OldInputShutdown();
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        DestroySingleObject(m_Input);
        HIDSystem::Get().SetSystemBackEndsEnabled(true);
        plenxtest::ScreenTest::TearDown();
    }
    // Indexes the axes in the order SetUp pushed them.
    InputAxis& Axis(int index) { return m_Input->GetAxes()[static_cast<std::size_t>(index)]; }
    static core::string Stored(const char* key) { return PlayerPrefs::GetString(core::string(key), core::string("<none>")); }

    // The dialog's key presses reach the input manager through the delegate, as at start-up.
    void RouteEventsAsAtStartUp()
    {
        // The fixture owns the delegate; TearDown detaches and frees it.
        m_Delegate = std::make_unique<PlayerAppDelegate>(Application::Shared());
        Application::Shared().SetDelegate(m_Delegate.get());
        gIsConfiguring = true;
    }

    InputManager* m_Input = nullptr;
    PlayerSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
    std::unique_ptr<PlayerAppDelegate> m_Delegate;
};

// Sets the process arguments for the scope's lifetime, with m_Args holding the array passed to
// SetupArgv. On destruction it puts back a single "player" argument.
struct ArgvScope
{
    explicit ArgvScope(std::vector<const char*> args) : m_Args(std::move(args))
    {
        SetupArgv(static_cast<int>(m_Args.size()), m_Args.data());
    }
    ~ArgvScope()
    {
        // Static, so the array outlives the SetupArgv call.
        static const char* const none[] = {"player"};
        SetupArgv(1, none);
    }
    std::vector<const char*> m_Args;
};
} // namespace

TEST_F(ScreenSelectorTest, TheDialogShowsForItsModeTheOptionKeyTheBoxAndTheCommandLine)
{
    struct Case
    {
        int mode;
        bool optionHeld;
        int pressAltBox; // -1: never stored
        bool showOption;
        bool shows;
    };
    // The rows give the rules. Mode 0 never shows. Mode 1 shows while the box is off; once it is
    // ticked, only Option brings it up, not the command line. Mode 2 shows for the command-line
    // option, for Option held, or when the user cleared the box.
    const Case cases[] = {
        {0, true, 0, true, false},   // never, whatever else
        {1, false, 0, false, true},  // always while the box is off
        {1, false, -1, false, true}, // mode 1 registers the box off
        {1, false, 1, true, false},  // box ticked: the command line does not bring it up
        {1, true, 1, false, true},   // ... Option does
        {2, false, 1, false, false}, // on request, not requested
        {2, false, 1, true, true},   // "show-screen-selector"
        {2, true, 1, false, true},   // Option held
        {2, false, 0, false, true},  // box cleared by the user
    };
    for (const Case& c : cases)
    {
        // Each case starts from empty preferences so one case's box cannot leak into the next.
        PlayerPrefs::DeleteAll();
        RegisterScreenSelectorDefaults(c.mode);
        // With -1 nothing is stored, and the value registered by RegisterScreenSelectorDefaults
        // for the mode decides.
        if (c.pressAltBox >= 0)
            UserDefaults::Standard().Set(kPressAlt, PropertyListValue::Boolean(c.pressAltBox != 0));
        EXPECT_EQ(ScreenSelectorShouldShow(c.mode, c.optionHeld, c.showOption), c.shows)
            << "mode " << c.mode << ", Option " << c.optionHeld << ", box " << c.pressAltBox << ", option " << c.showOption;
    }
}

TEST_F(ScreenSelectorTest, ModeZeroAppliesNoStoredInputAndModeTwoWithoutARequestAppliesItWithoutADialog)
{
    UseNoDisplay();
    PlayerPrefs::SetString(core::string("__Input Key PosFire1"), core::string("space"));
    m_Settings->displayResolutionDialog = 0;
    // Mode 0 goes on without a dialog and without applying the stored binding, so Fire1 keeps
    // "left ctrl".
    EXPECT_TRUE(DisplayScreenSelectorIfNecessary());
    EXPECT_EQ(Axis(0).m_PositiveButton, StringToKey("left ctrl"));

    m_Settings->displayResolutionDialog = 2;
    // Mode 2 registers the box ticked and nothing requests the dialog, so it stays hidden, yet the
    // stored "space" binding is applied.
    EXPECT_TRUE(DisplayScreenSelectorIfNecessary());
    EXPECT_EQ(Axis(0).m_PositiveButton, StringToKey("space"));
    // The defaults it registered: the settings' size, windowed, the box ticked for mode 2.
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Resolution Width"), 0), 1024);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Resolution Height"), 0), 768);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Is Fullscreen mode"), 9), 0);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Is Retina Ready"), 0), 1);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("PlenxGraphicsQuality"), -1), GetCurrentQualityLevel());
    EXPECT_EQ(PlayerPrefs::GetInt(kPressAlt, 0), 1);
}

TEST_F(ScreenSelectorTest, StoredReBindingsSetOnlyWhatNamesAKeyOrANumber)
{
    struct Stored
    {
        const char* key;
        const char* value;
    };
    // Each preference key is the binding's name followed by the axis name. The values mix valid
    // key names, an unknown name, an empty string, a non-number and a number.
    const Stored stored[] = {
        {"__Input Key PosFire1", "f"},           {"__Input Key Alt PosFire1", "no such key"},
        {"__Input Key NegHorizontal", "a"},      {"__Input Key Alt NegHorizontal", ""},
        {"__Input Joystick Number Stick", "x2"}, {"__Input Joystick Axis Stick", "5"},
        {"__Input Key PosMouse X", "g"},
    };
    for (const Stored& s : stored)
        PlayerPrefs::SetString(core::string(s.key), core::string(s.value));
    LoadUserConfiguredInput();
    EXPECT_EQ(Axis(0).m_PositiveButton, StringToKey("f"));
    // "no such key" names no key, so the alternative binding keeps "mouse 0".
    EXPECT_EQ(Axis(0).m_AltPositiveButton, StringToKey("mouse 0"));
    EXPECT_EQ(Axis(1).m_NegativeButton, StringToKey("a"));
    EXPECT_EQ(Axis(1).m_PositiveButton, StringToKey("right"));
    // The empty stored value leaves the alternative negative button at 0.
    EXPECT_EQ(Axis(1).m_AltNegativeButton, 0);
    EXPECT_EQ(Axis(2).m_PositiveButton, 0); // mouse axes are not re-bound
    EXPECT_EQ(Axis(3).m_JoyNum, 1);         // "x2" is not a number
    // "5" parses as a number and sets the joystick axis.
    EXPECT_EQ(Axis(3).m_Axis, 5);
}

TEST_F(ScreenSelectorTest, AMissingInterfaceFileSkipsTheDialog)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    plenxtest::TempFolder empty;
    // An empty temporary folder has no interface file, so Load fails.
    SetScreenSelectorResourceFolderForTests(core::string(empty.Path().c_str()));
    ScreenSelector selector;
    EXPECT_FALSE(selector.Load());
    EXPECT_TRUE(DisplayScreenSelectorIfNecessary()); // mode 1: it would show, and goes on without
    // Resets to the default folder so later tests load the real interface file.
    SetScreenSelectorResourceFolderForTests(core::string());
}

TEST_F(ScreenSelectorTest, TheDialogOpensWithTheStoredChoicesAndFallsBackFromOutOfRangeOnes)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    InitScreenManager();
    // A width of 1000000 and a height of -3 match no list entry, so the selection falls back to
    // the closest entry to 640x480.
    PlayerPrefs::SetInt(core::string("Screenmanager Resolution Width"), 1000000);
    PlayerPrefs::SetInt(core::string("Screenmanager Resolution Height"), -3);
    PlayerPrefs::SetInt(core::string("Screenmanager Is Fullscreen mode"), 0);
    PlayerPrefs::SetInt(core::string("PlenxGraphicsQuality"), 99);
    PlayerPrefs::SetInt(core::string("Screenmanager selected gpu index"), 7);
    UserDefaults::Standard().Set(kPressAlt, PropertyListValue::Boolean(false));

    ScreenSelector selector;
    ASSERT_TRUE(selector.Load());
    const dynamic_array<Resolution>& list = selector.GetResolutionList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(selector.ResolutionTable().GetNumberOfRows(), static_cast<int>(list.size()));
    const int selected = selector.ResolutionTable().GetSelectedRow();
    // The selection is checked against the same closest-resolution search the screen manager uses.
    ASSERT_EQ(selected, ScreenManager::FindClosestResolution(list, 640, 480));
    const Resolution& chosen = list[static_cast<std::size_t>(selected)];
    EXPECT_EQ(selector.ResolutionTable().GetCellText(0, selected), core::string(Format("%d x %d", chosen.m_Width, chosen.m_Height)));
    // The stored full screen mode 0 opens the dialog with the windowed box ticked.
    EXPECT_TRUE(selector.WindowedBox().GetState());
    EXPECT_FALSE(selector.OptionKeyBox().GetState());
    EXPECT_EQ(selector.GraphicsQuality().GetCellCount(), GetQualityLevelCount());
    // The stored quality 99 is out of range, so the current level, the last of the defaults, is
    // selected.
    EXPECT_EQ(selector.GraphicsQuality().GetSelectedTag(), GetQualityLevelCount() - 1);
    // The pop-up offers only "Automatic" and is disabled, so the stored GPU index 7 has nothing to
    // select.
    EXPECT_EQ(selector.GpuPopUp().GetItemCount(), 1);
    EXPECT_EQ(selector.GpuPopUp().GetSelectedTitle(), core::string("Automatic"));
    EXPECT_FALSE(selector.GpuPopUp().IsEnabled());

    // The input table: Fire1, Horizontal and its negative direction, the joystick axis.
    ScreenSelectorTableView& input = selector.InputTable();
    // GetCellText takes the column first, then the row. Column 0 holds names, column 1 primary
    // keys and column 2 alternative keys. Mouse X gets no row, and Horizontal's negative direction
    // is row 2.
    ASSERT_EQ(input.GetNumberOfRows(), 4);
    EXPECT_EQ(input.GetCellText(0, 0), Axis(0).GetDescriptiveName(false));
    EXPECT_EQ(input.GetCellText(1, 0), GetNiceKeyname(StringToKey("left ctrl")));
    EXPECT_EQ(input.GetCellText(2, 0), GetNiceKeyname(StringToKey("mouse 0")));
    EXPECT_EQ(input.GetCellText(1, 2), GetNiceKeyname(StringToKey("left")));
    EXPECT_EQ(input.GetCellText(1, 3), GetJoystickAxisName(1, 3));
    // The joystick row shows its axis in the primary column and leaves the alternative column
    // empty.
    EXPECT_EQ(input.GetCellText(2, 3), core::string());
    EXPECT_FALSE(input.IsColumnEditable(0));
    EXPECT_TRUE(input.IsColumnEditable(1));
    EXPECT_EQ(input.GetColumnIdentifier(1), core::string());
    EXPECT_FALSE(input.GetColumnIdentifier(2).empty());
}

TEST_F(ScreenSelectorTest, MoreThanSixQualityLevelsAreAllOffered)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    // The defaults are replaced by eight levels named A to H, with C (index 2) current.
    m_Quality->m_QualitySettings.clear();
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
    {
        QualitySettings::QualitySetting level;
        level.name = name;
        m_Quality->m_QualitySettings.push_back(level);
    }
    m_Quality->m_CurrentQuality = 2;
    // The quality is stored as the text "7" rather than an integer.
    UserDefaults::Standard().Set(core::string("PlenxGraphicsQuality"), PropertyListValue::String(core::string("7")));
    ScreenSelector selector;
    ASSERT_TRUE(selector.Load());
    EXPECT_EQ(selector.GraphicsQuality().GetCellCount(), 8);
    EXPECT_EQ(selector.GraphicsQuality().GetSelectedTag(), 2); // a text is no level: the current one
}

// The device lister installed by the GPU test: it reports two devices named "GPU A" and "GPU B".
void ListTwoDevices(dynamic_array<GpuDevice>& out)
{
    out.push_back(GpuDevice{core::string("GPU A")});
    out.push_back(GpuDevice{core::string("GPU B")});
}

TEST_F(ScreenSelectorTest, TheGpuListOffersTheDevicesAndAStoredIndexOutOfRangeFallsBackToAutomatic)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    // With "-force-metal" the pop-up is enabled and offers "Automatic" plus the two listed
    // devices.
    ArgvScope args({"player", "-force-metal"});
    GpuDeviceManagerOSX::SetDeviceListerForTests(ListTwoDevices);
    struct Case
    {
        int index;
        const char* name;
        const char* selected;
    };
    // A stored name that matches a device selects it whatever the index says. Index 7 with the
    // unknown name "GPU C", and -9 or -1 with no name, all fall back to "Automatic".
    const Case cases[] = {
        {1, "GPU B", "GPU B"},     {7, "GPU C", "Automatic"}, {-9, "", "Automatic"},
        {-1, "", "Automatic"},     {0, "GPU B", "GPU B"}, // the name wins over a stale index
    };
    for (const Case& c : cases)
    {
        UserDefaults::Standard().Set(core::string("Screenmanager selected gpu index"), PropertyListValue::Int32(c.index));
        UserDefaults::Standard().Set(core::string("Screenmanager selected gpu name"), PropertyListValue::String(core::string(c.name)));
        ScreenSelector selector;
        ASSERT_TRUE(selector.Load());
        EXPECT_EQ(selector.GpuPopUp().GetItemCount(), 3);
        EXPECT_TRUE(selector.GpuPopUp().IsEnabled());
        EXPECT_EQ(selector.GpuPopUp().GetSelectedTitle(), core::string(c.selected)) << c.index << " " << c.name;
    }
    // Removes the lister and resets the chosen device so later tests see the default GPU setup.
    GpuDeviceManagerOSX::SetDeviceListerForTests(nullptr);
    GetGpuDeviceManager().SetDevice(-1, core::string());
}

#if PLENX_HAVE_XTEST
namespace
{
// Drives a modal dialog from inside its own loop: each step runs from a toolkit timer on
// the main thread and sends the server input through the test extension, as a user's
// mouse and keyboard would.
class DialogDriver
{
public:
    // A step returning false runs again on the next tick.
    typedef std::function<bool()> Step; // true: go on to the next step

    // XOpenDisplay gives null when the server cannot be reached; Usable checks for that.
    explicit DialogDriver(const std::string& display) : m_Display(XOpenDisplay(display.c_str())) {}
    // Removing the timer first keeps it from firing with a destroyed driver.
    ~DialogDriver()
    {
        if (m_Timer != 0)
            g_source_remove(m_Timer);
        if (m_Display != nullptr)
            XCloseDisplay(m_Display);
    }
    bool Usable()
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Also requires the XTest extension, without which no input can be faked.
        return m_Display != nullptr && XTestQueryExtension(m_Display, &eventBase, &errorBase, &major, &minor);
    }
    void Add(Step step) { m_Steps.push_back(std::move(step)); }
    // Ticks every 40 ms; OnTimer always returns TRUE, so the timer runs until the destructor
    // removes it.
    void Start() { m_Timer = g_timeout_add(40, OnTimer, this); }
    bool Finished() const { return m_Next >= m_Steps.size(); }

    void MoveTo(int x, int y)
    {
        // Screen -1 moves the pointer on its current screen. XSync makes the server process the
        // event before the step returns.
        XTestFakeMotionEvent(m_Display, -1, x, y, CurrentTime);
        XSync(m_Display, False);
    }
    void Button(bool down)
    {
        // Button 1 is the primary button.
        XTestFakeButtonEvent(m_Display, 1, down ? True : False, CurrentTime);
        XSync(m_Display, False);
    }
    void Key(KeySym symbol, bool down)
    {
        // XTest takes key codes, so the keysym is mapped through the server's keyboard mapping.
        XTestFakeKeyEvent(m_Display, XKeysymToKeycode(m_Display, symbol), down ? True : False, CurrentTime);
        XSync(m_Display, False);
    }

    // Steps that click a point found when the step runs.
    void AddClick(std::function<bool(int&, int&)> where)
    {
        // The found point is kept in shared storage that the copied std::function holds. Move,
        // press and release are separate steps, so the toolkit gets one tick between each.
        auto point = std::make_shared<std::pair<int, int>>();
        Add([this, where, point] {
            if (!where(point->first, point->second))
                return false;
            MoveTo(point->first, point->second);
            return true;
        });
        Add([this] {
            Button(true);
            return true;
        });
        Add([this] {
            Button(false);
            return true;
        });
    }
    void AddKey(KeySym symbol)
    {
        Add([this, symbol] {
            Key(symbol, true);
            return true;
        });
        Add([this, symbol] {
            Key(symbol, false);
            return true;
        });
    }
    // Waits a few ticks (the toolkit handles what was sent).
    void AddPause(int ticks)
    {
        // The counter is shared by copies of the step. With 3 ticks the step returns false, false,
        // then true, so it holds the queue for three ticks; a count of 0 or less passes on the
        // first tick.
        auto left = std::make_shared<int>(ticks);
        Add([left] { return --*left <= 0; });
    }

private:
    static gboolean OnTimer(gpointer self)
    {
        DialogDriver& driver = *static_cast<DialogDriver*>(self);
        // A step that succeeds advances the queue and resets the wait counter.
        if (driver.m_Next < driver.m_Steps.size() && driver.m_Steps[driver.m_Next]())
        {
            ++driver.m_Next;
            driver.m_TicksOnStep = 0;
        }
        else if (++driver.m_TicksOnStep > kTicksBeforeGivingUp && !driver.Finished())
        {
            // A dialog that never reaches its step would keep the test in its modal loop.
            std::fprintf(stderr, "The dialog never reached step %zu\n", driver.m_Next);
            // _Exit ends the process at once, without destructors or exit handlers.
            std::_Exit(1);
        }
        return TRUE;
    }

    Display* m_Display;
    std::vector<Step> m_Steps;
    // 500 ticks at 40 ms gives a step about 20 seconds.
    static constexpr int kTicksBeforeGivingUp = 500;
    std::size_t m_Next = 0;
    int m_TicksOnStep = 0;
    guint m_Timer = 0;
};

bool ControlCenter(const char* name, int& x, int& y)
{
    ScreenSelector* selector = ScreenSelector::GetRunning();
    // Fails while no selector is running, so the step waits until the dialog exists.
    return selector != nullptr && selector->Window()->GetControlCenter(name, x, y);
}

// The tab of the dialog's input page, once the dialog shows.
bool InputPageTab(int& x, int& y)
{
    ScreenSelector* selector = ScreenSelector::GetRunning();
    if (selector == nullptr || !selector->Window()->IsVisible())
        return false;
    // The input table's parent is the notebook page, and the page's parent is the notebook whose
    // tab label is clicked.
    GtkWidget* page = gtk_widget_get_parent(selector->InputTable().GetWidget());
    GtkNotebook* notebook = GTK_NOTEBOOK(gtk_widget_get_parent(page));
    return ToolkitGetWidgetCenter(gtk_notebook_get_tab_label(notebook, page), x, y);
}

// Whether the key-capture window is on screen.
bool CaptureWindowShown()
{
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
    {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        // Identified by its title "Input" and by being visible.
        shown = shown || (title != nullptr && std::string(title) == "Input" && gtk_widget_get_visible(GTK_WIDGET(item->data)));
    }
    // Only the list is freed; the windows in it are not.
    g_list_free(windows);
    return shown;
}

// Must be used inside a test body, because GTEST_SKIP returns from the enclosing function.
#define PLENX_DRIVER_OR_SKIP(driver)                                                                                   \
    if (!(driver).Usable())                                                                                            \
    GTEST_SKIP() << "the X server has no test extension"
} // namespace

TEST_F(ScreenSelectorTest, OptionHeldIsTheAltKeyTheServerReportsHeld)
{
    PLENX_START_SERVER_OR_SKIP("640x480x24");
    DialogDriver driver(m_Server->Display());
    PLENX_DRIVER_OR_SKIP(driver);
    // Each Key call syncs with the server, so the state IsOptionKeyHeld reads changes at once.
    EXPECT_FALSE(IsOptionKeyHeld());
    driver.Key(XK_Alt_L, true);
    EXPECT_TRUE(IsOptionKeyHeld());
    driver.Key(XK_Alt_L, false);
    EXPECT_FALSE(IsOptionKeyHeld());
}

TEST_F(ScreenSelectorTest, PlayStoresTheChosenResolutionModeAndQuality)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    InitScreenManager();
    DialogDriver driver(m_Server->Display());
    PLENX_DRIVER_OR_SKIP(driver);
    RouteEventsAsAtStartUp();
    // Starting windowed means the click on "windowed" clears the box and selects full screen.
    PlayerPrefs::SetInt(core::string("Screenmanager Is Fullscreen mode"), 0);
    PlayerPrefs::SetInt(core::string("PlenxGraphicsQuality"), 3);

    // The first resolution, full screen (the windowed box cleared), the second quality level.
    driver.AddClick([](int& x, int& y) {
        ScreenSelector* selector = ScreenSelector::GetRunning();
        return selector != nullptr && selector->Window()->IsVisible() && selector->ResolutionTable().GetCellCenter(0, 0, x, y);
    });
    driver.AddClick([](int& x, int& y) { return ControlCenter("windowed", x, y); });
    // Quality cell 1 is the second level; it is stored as 1.
    driver.AddClick([](int& x, int& y) {
        GtkWidget* cell = ScreenSelector::GetRunning()->GraphicsQuality().GetCell(1);
        return cell != nullptr && ToolkitGetWidgetCenter(cell, x, y);
    });
    driver.AddPause(3);
    driver.AddClick([](int& x, int& y) { return ControlCenter("play", x, y); });
    driver.Start();
    // Blocks in the dialog's modal loop while the timer runs the steps, and returns after Play.
    EXPECT_TRUE(DisplayScreenSelectorIfNecessary());
    EXPECT_TRUE(driver.Finished());

    dynamic_array<Resolution> list;
    GetScreenManager().GetResolutions(list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Resolution Width"), 0), list[0].m_Width);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Resolution Height"), 0), list[0].m_Height);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager Is Fullscreen mode"), 0), 1);
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("PlenxGraphicsQuality"), -1), 1);
    // The box opens cleared, as mode 1 registers it, and Play stores it as 0.
    EXPECT_EQ(PlayerPrefs::GetInt(kPressAlt, 1), 0);
    EXPECT_EQ(Stored("Screenmanager selected gpu name"), core::string("Automatic"));
    // "Automatic" is stored with index -1.
    EXPECT_EQ(PlayerPrefs::GetInt(core::string("Screenmanager selected gpu index"), 0), -1);
    // Written to disk: a second store over the same file reads the choice.
    UserDefaults reread(UserDefaults::Standard().GetApplicationFile(), core::string());
    const PropertyListValue* width = reread.Find(core::string("Screenmanager Resolution Width"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->integer, list[0].m_Width);
}

// With the capture window, and without it (its interface file missing: the capture still
// runs, on the dialog's own events).
TEST_F(ScreenSelectorTest, ReBindingFire1StoresAllFourKeysOfTheAxis)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    InitScreenManager();
    RouteEventsAsAtStartUp();
    // The folder holds only the dialog's interface file, so the capture window's file is missing
    // when it is used.
    plenxtest::TempFolder onlyTheDialog;
    std::filesystem::copy_file(std::string(GetScreenSelectorResourcePath("ScreenSelector.nib").c_str()),
                               onlyTheDialog.Path() + "/ScreenSelector.nib");
    // The first pass runs without the capture window, the second with it.
    for (const bool captureWindow : {false, true})
    {
        DialogDriver driver(m_Server->Display());
        PLENX_DRIVER_OR_SKIP(driver);
        // Preferences and Fire1's binding are reset on each pass, so the second pass does not
        // start from the first pass's "f".
        PlayerPrefs::DeleteAll();
        Axis(0).m_PositiveButton = StringToKey("left ctrl");
        SetScreenSelectorResourceFolderForTests(captureWindow ? core::string() : core::string(onlyTheDialog.Path().c_str()));

        // The input page, then the primary cell of Fire1's row; the capture asks for a key,
        // and "f" is pressed; then Play.
        driver.AddClick(InputPageTab);
        driver.AddClick([](int& x, int& y) { return ScreenSelector::GetRunning()->InputTable().GetCellCenter(1, 0, x, y); });
        // With the capture window, the key is pressed only once it shows, and Play waits until it
        // is gone.
        if (captureWindow)
            driver.Add(CaptureWindowShown);
        driver.AddPause(3);
        driver.AddKey(XK_f);
        if (captureWindow)
            driver.Add([] { return !CaptureWindowShown(); });
        driver.AddPause(3);
        driver.AddClick([](int& x, int& y) { return ControlCenter("play", x, y); });
        driver.Start();
        EXPECT_TRUE(DisplayScreenSelectorIfNecessary());
        EXPECT_TRUE(driver.Finished());
        SetScreenSelectorResourceFolderForTests(core::string());

        EXPECT_EQ(Axis(0).m_PositiveButton, StringToKey("f")) << "capture window " << captureWindow;
        // The whole axis is stored: the captured "f", the kept "mouse 0", and empty strings for
        // both negative keys. The untouched Horizontal stores nothing.
        EXPECT_EQ(Stored("__Input Key PosFire1"), core::string("f"));
        EXPECT_EQ(Stored("__Input Key NegFire1"), core::string(""));
        EXPECT_EQ(Stored("__Input Key Alt PosFire1"), core::string("mouse 0"));
        EXPECT_EQ(Stored("__Input Key Alt NegFire1"), core::string(""));
        EXPECT_EQ(Stored("__Input Key PosHorizontal"), core::string("<none>"));
    }
}

TEST_F(ScreenSelectorTest, EscapeDuringAJoystickCaptureChangesAndStoresNothingAndReturnPlays)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    InitScreenManager();
    DialogDriver driver(m_Server->Display());
    PLENX_DRIVER_OR_SKIP(driver);
    RouteEventsAsAtStartUp();

    driver.AddClick(InputPageTab);
    // Column 1 of row 3 is the joystick axis cell, so this capture is for Stick.
    driver.AddClick([](int& x, int& y) { return ScreenSelector::GetRunning()->InputTable().GetCellCenter(1, 3, x, y); });
    driver.Add(CaptureWindowShown);
    driver.AddPause(2);
    driver.AddKey(XK_Escape);
    driver.Add([] { return !CaptureWindowShown(); });
    // Return in the input table is "Play".
    driver.AddPause(2);
    // Return is pressed and released within one step.
    driver.Add([&driver] {
        driver.Key(XK_Return, true);
        driver.Key(XK_Return, false);
        return true;
    });
    driver.Start();
    EXPECT_TRUE(DisplayScreenSelectorIfNecessary());
    EXPECT_TRUE(driver.Finished());

    // After Escape the axis keeps joystick 1, axis 3, and neither key is stored.
    EXPECT_EQ(Axis(3).m_JoyNum, 1);
    EXPECT_EQ(Axis(3).m_Axis, 3);
    EXPECT_FALSE(PlayerPrefs::HasKey(core::string("__Input Joystick Number Stick")));
    EXPECT_FALSE(PlayerPrefs::HasKey(core::string("__Input Joystick Axis Stick")));
    EXPECT_TRUE(PlayerPrefs::HasKey(core::string("Screenmanager Resolution Width"))); // Play saved
}
// Counts what the toolkit and its libraries complain of (warnings and criticals) while it
// lives.
class ToolkitComplaints
{
public:
    ToolkitComplaints()
    {
        for (const char* domain : kDomains)
            m_Handlers.push_back(g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), OnMessage, this));
    }
    ~ToolkitComplaints()
    {
        for (std::size_t i = 0; i < m_Handlers.size(); ++i)
            g_log_remove_handler(kDomains[i], m_Handlers[i]);
    }
    const std::vector<std::string>& Messages() const { return m_Messages; }

private:
    static void OnMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self)
    {
        static_cast<ToolkitComplaints*>(self)->m_Messages.push_back(std::string(domain) + ": " + message);
    }
    static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO"};
    std::vector<guint> m_Handlers;
    std::vector<std::string> m_Messages;
};

// The quit question on screen, or null.
GtkWidget* ShownQuitQuestion()
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // Returns the first mapped message dialog, or null when none is on screen.
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(windows);
    return found;
}

// The title of the question's button for the answer, when that button is on screen with a
// size; empty otherwise.
std::string ShownButton(GtkWidget* question, int answer)
{
    // A button that is unmapped, not a button, or 1 pixel or less in either dimension counts as
    // not shown, so a question laid out without its buttons gives an empty title.
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(question), answer);
    if (button == nullptr || !gtk_widget_get_mapped(button) || gtk_widget_get_allocated_width(button) <= 1 ||
        gtk_widget_get_allocated_height(button) <= 1 || !GTK_IS_BUTTON(button))
        return std::string();
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    return label != nullptr ? label : "";
}

// The quit question shares the dialog layer: Return takes its default, "Quit"; Escape
// closes it, which is "Cancel". Asked again after another dialog, it still shows both of
// its buttons, and the toolkit has nothing to complain of.
TEST_F(ScreenSelectorTest, TheQuitQuestionAnswersQuitForReturnAndCancelForEscape)
{
    PLENX_START_SERVER_OR_SKIP("640x480x24");
    ToolkitComplaints complaints;
    int asked = 0;
    // The third round asks again after a Return and an Escape, to show that both buttons still
    // appear.
    for (const auto& [key, quits] : {std::pair{XK_Return, true}, std::pair{XK_Escape, false}, std::pair{XK_Return, true}})
    {
        SCOPED_TRACE(++asked);
        DialogDriver driver(m_Server->Display());
        PLENX_DRIVER_OR_SKIP(driver);
        std::string cancel;
        std::string quit;
        // Clicks just inside the question's corner once it is on screen, and records both button
        // titles at that moment.
        driver.AddClick([&](int& x, int& y) {
            GtkWidget* question = ShownQuitQuestion();
            if (question == nullptr || !ToolkitGetWidgetPoint(question, 4, 4, x, y))
                return false;
            cancel = ShownButton(question, 0);
            quit = ShownButton(question, 1);
            return true;
        });
        driver.AddPause(2);
        // Captures a copy of the key so the step holds its own value.
        driver.Add([&driver, key = key] {
            driver.Key(key, true);
            driver.Key(key, false);
            return true;
        });
        driver.Start();
        ToolkitWindow window;
        // PresentQuitSheetDialog blocks until the key answers the question; true means "Quit".
        EXPECT_EQ(PresentQuitSheetDialog(window), quits);
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(cancel, "Cancel");
        EXPECT_EQ(quit, "Quit");
    }
    // Any toolkit warning or critical raised during the rounds fails the test.
    for (const std::string& message : complaints.Messages())
        ADD_FAILURE() << message;
}
#else
// Reports the dialog-driving tests as skipped when the build has no X test extension.
TEST_F(ScreenSelectorTest, DrivingTheDialog)
{
    GTEST_SKIP() << "built without the X test extension (libxtst-dev)";
}
#endif
