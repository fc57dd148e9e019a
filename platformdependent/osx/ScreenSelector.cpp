/*
 * Runs the start-up configuration dialog: it loads the interface, fills its controls from the
 * stored preferences and shows it as a modal session. The chosen resolution, window mode, quality
 * level, Option-key setting and GPU are written back to the preferences.
 * DisplayScreenSelectorIfNecessary is the entry point: it registers defaults from the player
 * settings, loads the input configuration and decides whether to show the dialog at all. The
 * resolution list comes from the screen manager and is rebuilt when the windowed box or the
 * window's screen changes, keeping the row closest to the previous choice. While the session runs,
 * events are routed to the application delegate and s_Running points at the dialog.
 */
#include "platformdependent/osx/ScreenSelector.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/foundation/UserDefaults.h"
#include "platformdependent/osx/GpuDeviceManager.h"
#include "platformdependent/osx/InputListDelegate.h"
#include "platformdependent/osx/KeyConfig.h"
#include "platformdependent/osx/PlayerAppDelegate.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "platformdependent/osx/ScreenManagerOSX.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

namespace
{
// The size and window-mode keys are the ones ScreenManagerOSXStandalone writes after every mode
// change.
const char* const kWidthKey = "Screenmanager Resolution Width";
const char* const kHeightKey = "Screenmanager Resolution Height";
const char* const kFullscreenKey = "Screenmanager Is Fullscreen mode";
const char* const kRetinaKey = "Screenmanager Is Retina Ready";
const char* const kQualityKey = "PlenxGraphicsQuality";
const char* const kPressAltKey = "Screenmanager Press alt to display";
const char* const kGpuNameKey = "Screenmanager selected gpu name";
const char* const kGpuIndexKey = "Screenmanager selected gpu index";
// The size used when neither a stored size nor a selected row can be used.
const Resolution kDefaultWish{640, 480, 0};
// Non-null only for the length of RunModal.
ScreenSelector* s_Running = nullptr;

// The dialog's own values, read in the store as they lie there: an integer (a boolean
// counts) or the default.
int ReadInt(const char* key, int defaultValue)
{
    const PropertyListValue* value = UserDefaults::Standard().Find(core::string(key));
    return value != nullptr && value->IsInteger() ? static_cast<int>(value->integer) : defaultValue;
}

core::string ReadText(const char* key)
{
    const PropertyListValue* value = UserDefaults::Standard().Find(core::string(key));
    return value != nullptr && value->IsString() ? value->text : core::string();
}

void WriteValue(const char* key, const PropertyListValue& value)
{
    UserDefaults::Standard().Set(core::string(key), value);
}

// Null when there is no screen manager or it is not the desktop one.
ScreenManagerOSX* GetDesktopScreenManager()
{
    return dynamic_cast<ScreenManagerOSX*>(GetScreenManagerPtr());
}

// The dialog's key and button presses reach the input manager the way the player
// window's do, while the player is configuring.
bool RouteToApplicationDelegate(const ToolkitEvent& event, void*)
{
    PlayerAppDelegate* delegate = dynamic_cast<PlayerAppDelegate*>(Application::Shared().GetDelegate());
    return delegate != nullptr && delegate->DidSendEvent(event, PlayerEventContext());
}
} // namespace

ScreenSelector::ScreenSelector() = default;

// The session goes first, and the window, whose controls the other members wrap, goes last.
ScreenSelector::~ScreenSelector()
{
    m_Session.reset();
    m_Input.reset();
    m_ScreenResolution.reset();
    m_Windowed.reset();
    m_OptionKey.reset();
    m_GraphicsQuality.reset();
    m_GpuDevice.reset();
    m_Window.reset();
}

// Returns false only when the interface cannot be loaded. Every callback captures this, so the
// selector must outlive its window, and the controls are wrapped before AwakeFromNib fills them.
bool ScreenSelector::Load()
{
    m_Window = LoadScreenSelectorInterface("ScreenSelector.nib");
    if (m_Window == nullptr)
        return false;
    m_Windowed = std::make_unique<ToolkitCheckBox>(m_Window->FindControl("windowed"));
    m_OptionKey = std::make_unique<ToolkitCheckBox>(m_Window->FindControl("optionKey"));
    m_ScreenResolution = std::make_unique<ToolkitTableView>(m_Window->FindControl("screenResolution"));
    m_Input = std::make_unique<ScreenSelectorTableView>(m_Window->FindControl("input"));
    m_GraphicsQuality = std::make_unique<ToolkitRadioGroup>(m_Window->FindControl("graphicsQuality"));
    m_GpuDevice = std::make_unique<ToolkitPopUpButton>(m_Window->FindControl("gpuDevice"));

    m_ScreenResolution->SetDataSource(
        {[this] { return NumberOfRowsInTableView(kResolutionTable); },
         [this](int column, int row) { return ObjectValue(kResolutionTable, column, row); }});
    m_Input->SetDataSource({[this] { return NumberOfRowsInTableView(kInputTable); },
                            [this](int column, int row) { return ObjectValue(kInputTable, column, row); }});
    (void)m_Window->SetAction("play", [this] { Play(); });
    (void)m_Window->SetAction("save", [this] { Save(); });
    (void)m_Window->SetAction("saveAndQuit", [this] { SaveAndQuit(); });
    (void)m_Window->SetAction("quit", [this] { Quit(); });
    m_Window->SetWindowWillClose([this] { WindowWillClose(); });
    m_Window->SetWindowDidChangeScreen([this] { WindowDidChangeScreen(); });
    AwakeFromNib();
    return true;
}

void ScreenSelector::AwakeFromNib()
{
    m_PlayPressed = false;
    // The windowed box is checked when the stored full-screen flag is 0.
    m_Windowed->SetState(PlayerPrefs::GetInt(core::string(kFullscreenKey), 0) == 0);
    m_OptionKey->SetState(ReadInt(kPressAltKey, 0) != 0);
    m_Windowed->SetAction([this] { WindowedClick(); });

    int width = PlayerPrefs::GetInt(core::string(kWidthKey), kDefaultWish.m_Width);
    int height = PlayerPrefs::GetInt(core::string(kHeightKey), kDefaultWish.m_Height);
    // A stored size that IsStoredScreenSize rejects falls back to 640 × 480 before the closest
    // listed resolution is selected.
    if (!IsStoredScreenSize(width, height))
    {
        width = kDefaultWish.m_Width;
        height = kDefaultWish.m_Height;
    }
    ReloadScreenResolutions(width, height);

    m_Input->SetScreenSelector(this);
    m_Input->SetInputListDelegate(std::make_unique<InputListDelegate>());
    m_Input->ReloadData();

    m_GraphicsQuality->RemoveAllCells();
    const int levels = GetQualityLevelCount();
    for (int level = 0; level < levels; ++level)
        m_GraphicsQuality->AddCell(GetQualityLevelName(level), level);
    // The stored quality, defaulting to the current level, is clamped into range: a stored 7 with
    // 4 levels selects 3.
    if (levels > 0)
        (void)m_GraphicsQuality->SelectCellWithTag(std::clamp(ReadInt(kQualityKey, GetCurrentQualityLevel()), 0, levels - 1));

    m_GpuDevice->RemoveAllItems();
    // Item 0 is Automatic, so device i sits at item i + 1, and index −1 means automatic.
    m_GpuDevice->AddItem(core::string("Automatic"));
    m_GpuDevice->SetToolTip(core::string("Supported only on metal api"));
    GpuDeviceManagerOSX& gpus = GetGpuDeviceManager();
    if (gpus.IsSupported())
    {
        const dynamic_array<GpuDevice>& devices = gpus.GetDevices();
        const int count = static_cast<int>(devices.size());
        for (const GpuDevice& device : devices)
            m_GpuDevice->AddItem(device.name);
        const core::string name = ReadText(kGpuNameKey);
        int index = ReadInt(kGpuIndexKey, -1);
        // An index outside −1 … count − 1 becomes −1.
        if (index < -1 || index >= count)
            index = -1;
        gpus.SetDevice(index, name);
        // The device the manager took (the stored name wins over a stale index).
        if (!m_GpuDevice->SelectItem(gpus.GetDeviceIndex() + 1))
            (void)m_GpuDevice->SelectItem(0);
    }
    else
        m_GpuDevice->SetEnabled(false);
}

// Blocks until Play stops the session; the session is dropped afterwards, so Play only stops it
// during the run.
void ScreenSelector::RunModal()
{
    m_Window->Present();
    m_Session = std::make_unique<ToolkitModalSession>(*m_Window);
    s_Running = this;
    m_Session->RunModal();
    s_Running = nullptr;
    m_Session.reset();
}

ScreenSelector* ScreenSelector::GetRunning()
{
    return s_Running;
}

void ScreenSelector::Play()
{
    // m_PlayPressed keeps WindowWillClose from ending the player when the window closes later.
    m_PlayPressed = true;
    Save();
    if (m_Session != nullptr)
        m_Session->Stop();
}

// The size is written only for a valid selected row; otherwise the stored size stays. The GPU
// index is the pop-up position minus one. The dialog's screen becomes the display the player uses,
// and the preferences are synced last.
void ScreenSelector::Save()
{
    const int row = m_ScreenResolution->GetSelectedRow();
    if (row >= 0 && static_cast<std::size_t>(row) < m_ResolutionList.size())
    {
        PlayerPrefs::SetInt(core::string(kWidthKey), m_ResolutionList[static_cast<std::size_t>(row)].m_Width);
        PlayerPrefs::SetInt(core::string(kHeightKey), m_ResolutionList[static_cast<std::size_t>(row)].m_Height);
    }
    PlayerPrefs::SetInt(core::string(kFullscreenKey), m_Windowed->GetState() ? 0 : 1);
    WriteValue(kQualityKey, PropertyListValue::Int32(m_GraphicsQuality->GetSelectedTag()));
    WriteValue(kPressAltKey, PropertyListValue::Boolean(m_OptionKey->GetState()));
    const core::string gpuName = m_GpuDevice->GetSelectedTitle();
    const int gpuIndex = m_GpuDevice->GetSelectedIndex() - 1;
    WriteValue(kGpuNameKey, PropertyListValue::String(gpuName));
    WriteValue(kGpuIndexKey, PropertyListValue::Int32(gpuIndex));
    GetGpuDeviceManager().SetDevice(gpuIndex, gpuName);
    SetDisplayIDFromScreen(m_Window->GetScreenNumber());
    PlayerPrefs::Sync();
}

void ScreenSelector::SaveAndQuit()
{
    Save();
    // The choices are saved, then the player ends with the start-failed code.
    ExitPlayer(kExitStartFailed);
}

// Ends the player without saving anything.
void ScreenSelector::Quit()
{
    ExitPlayer(kExitStartFailed);
}

void ScreenSelector::WindowWillClose()
{
    // Closing the window in any way other than through Play ends the player.
    if (!m_PlayPressed)
        ExitPlayer(kExitStartFailed);
}

void ScreenSelector::WindowedClick()
{
    // The window mode is stored at once, before the list for it is rebuilt.
    PlayerPrefs::SetInt(core::string(kFullscreenKey), m_Windowed->GetState() ? 0 : 1);
    ReloadScreenResolutions();
}

void ScreenSelector::WindowDidChangeScreen()
{
    SetDisplayIDFromScreen(m_Window->GetScreenNumber());
    ReloadScreenResolutions();
}

void ScreenSelector::ReloadScreenResolutions()
{
    // The wish is the selected row's size, or 640 × 480 with no valid selection.
    const int row = m_ScreenResolution->GetSelectedRow();
    const Resolution wish =
        row >= 0 && static_cast<std::size_t>(row) < m_ResolutionList.size() ? m_ResolutionList[static_cast<std::size_t>(row)] : kDefaultWish;
    ReloadScreenResolutions(wish.m_Width, wish.m_Height);
}

void ScreenSelector::ReloadScreenResolutions(int wishWidth, int wishHeight)
{
    // Rebuilds the list from the screen manager (empty without one), then selects and scrolls to
    // the row FindClosestResolution returns for the wish.
    m_ResolutionList.clear();
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->GetResolutions(m_ResolutionList);
    m_ScreenResolution->ReloadData();
    const int closest = ScreenManager::FindClosestResolution(m_ResolutionList, wishWidth, wishHeight);
    m_ScreenResolution->SelectRow(closest);
    m_ScreenResolution->ScrollRowToVisible(closest);
}

void ScreenSelector::SetDisplayIDFromScreen(std::uint32_t screenNumber)
{
    // A screen number of 0 is ignored.
    if (ScreenManagerOSX* screen = GetDesktopScreenManager(); screen != nullptr && screenNumber != 0)
        screen->SetDisplayID(screenNumber);
}

int ScreenSelector::NumberOfRowsInTableView(int tag) const
{
    if (tag == kResolutionTable)
        return static_cast<int>(m_ResolutionList.size());
    if (tag == kInputTable)
        return static_cast<int>(InputListDelegate::GetRows().size());
    return 0;
}

core::string ScreenSelector::ObjectValue(int tag, int column, int row) const
{
    if (tag == kResolutionTable && row >= 0 && static_cast<std::size_t>(row) < m_ResolutionList.size())
    {
        const Resolution& resolution = m_ResolutionList[static_cast<std::size_t>(row)];
        // A resolution row reads like "1920 x 1080"; any other tag or an out-of-range row yields
        // the text "null".
        return Format("%d x %d", resolution.m_Width, resolution.m_Height);
    }
    if (tag == kInputTable)
    {
        // The input rows are fetched anew for every cell asked for.
        const dynamic_array<InputTableRow> rows = InputListDelegate::GetRows();
        if (row >= 0 && static_cast<std::size_t>(row) < rows.size())
            return InputListDelegate::GetCellValue(rows[static_cast<std::size_t>(row)], m_Input->IsColumnEditable(column),
                                                   !m_Input->GetColumnIdentifier(column).empty());
    }
    return core::string("null");
}

// Mode 0 never shows the dialog. Otherwise it shows when Option is held or the press-alt setting
// is off; with the setting on and no Option, only mode 2 with the command-line option shows it.
// The registered default turns the setting off for mode 1, so mode 1 shows by default.
bool ScreenSelectorShouldShow(int mode, bool optionKeyHeld, bool showScreenSelectorOption)
{
    if (mode == 0)
        return false;
    if (optionKeyHeld || ReadInt(kPressAltKey, 0) == 0)
        return true;
    return mode == 2 && showScreenSelectorOption;
}

bool IsOptionKeyHeld()
{
    return (ToolkitQueryModifierFlags() & kToolkitModifierOption) != 0;
}

void RegisterScreenSelectorDefaults(int mode)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    Resolution size = kDefaultWish;
    bool fullscreen = false;
    if (settings != nullptr)
    {
        size.m_Width = settings->defaultScreenWidth;
        size.m_Height = settings->defaultScreenHeight;
        fullscreen = settings->defaultIsFullScreen;
        // Native resolution counts only together with full screen, and then the display's
        // resolution replaces the configured size.
        if (settings->defaultIsNativeResolution && settings->defaultIsFullScreen)
        {
            const ScreenManagerOSX* screen = GetDesktopScreenManager();
            size = ScreenManagerOSX::GetDisplayResolution(screen != nullptr ? screen->GetDisplayID() : ScreenManagerOSXGetDisplayID());
        }
    }
    PropertyListDictionary defaults;
    defaults[core::string(kWidthKey)] = PropertyListValue::Int32(size.m_Width);
    defaults[core::string(kHeightKey)] = PropertyListValue::Int32(size.m_Height);
    defaults[core::string(kFullscreenKey)] = PropertyListValue::Int32(fullscreen ? 1 : 0);
    defaults[core::string(kRetinaKey)] = PropertyListValue::Int32(1);
    defaults[core::string(kQualityKey)] = PropertyListValue::Int32(GetCurrentQualityLevel());
    // Press-alt defaults to on for every mode except 1.
    defaults[core::string(kPressAltKey)] = PropertyListValue::Boolean(mode != 1);
    UserDefaults::Standard().RegisterDefaults(defaults);
}

bool DisplayScreenSelectorIfNecessary()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const core::string title = (settings != nullptr ? settings->productName : core::string()) + kWindowTitleAppend;
    const int mode = settings != nullptr ? settings->displayResolutionDialog : 0;
    // Always returns true: a hidden dialog or a missing interface lets the start go on, and only
    // the dialog's own actions end the player.
    if (mode == 0)
        return true;
    RegisterScreenSelectorDefaults(mode);
    LoadUserConfiguredInput();
    if (!ScreenSelectorShouldShow(mode, IsOptionKeyHeld(), HasARGV("show-screen-selector")))
        return true;

    ScreenSelector selector;
    if (!selector.Load())
    {
        printf_console("Couldn't load Screen selector nib!\n");
        return true;
    }
    selector.Window()->SetTitle(title);
    // The event monitor is in place only for the session and is removed after the window is
    // closed.
    ToolkitModalSession::SetEventMonitor(RouteToApplicationDelegate, nullptr);
    selector.RunModal();
    selector.Window()->Close();
    ToolkitModalSession::SetEventMonitor(nullptr, nullptr);
    return true;
}
