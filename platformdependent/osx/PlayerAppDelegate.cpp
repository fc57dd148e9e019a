/*
 * Runs the player's application life cycle. When launching finishes, it sets up the player,
 * watches the display connection and the window's events, and starts a run-loop timer whose ticks
 * run the player loop. Window events pass through a file-level delegate pointer into DidSendEvent,
 * which updates the input manager's key states, text and scroll deltas and queues GUI events.
 * Activation changes resume the player, re-apply vsync and the timer, and allow or forbid cursor
 * lock. Inactivity without background running pauses the player, whose ticks then only run the
 * pause callbacks. PlayerApplicationMain keeps the delegate on its stack for the whole run.
 */
#include "platformdependent/osx/PlayerAppDelegate.h"

#include "modules/input/HIDInputBackEnd.h"
#include "platform/appkit/ToolkitDisplay.h"
#include "platform/appkit/ToolkitWindow.h"
#include "platform/foundation/Bundle.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/MetalSurface.h"
#include "platformdependent/osx/OpenGLContextOSX.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "platformdependent/osx/PlayerWindowDelegate.h"
#include "platformdependent/osx/PlayerWindowView.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/bootstrap/PlayerState.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputEvent.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/input/UnicodeInputView.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
// The one delegate of the running application, which the window's events reach.
PlayerAppDelegate* s_WindowEventDelegate = nullptr;
} // namespace

PlayerAppDelegate::PlayerAppDelegate(Application& application)
    : m_Application(application), m_RunLoop(RunLoop::GetCurrent())
{
}

// Unhooks the event handler only when this delegate is the registered one, so a delegate that
// never watched events leaves another's hook in place.
PlayerAppDelegate::~PlayerAppDelegate()
{
    if (m_RunLoop != nullptr)
    {
        m_RunLoop->RemoveTimer(m_UpdateTimer);
        if (m_DisplayDescriptor >= 0)
            m_RunLoop->RemoveDescriptor(m_DisplayDescriptor);
    }
    if (s_WindowEventDelegate == this)
    {
        s_WindowEventDelegate = nullptr;
        SetPlayerEventHandler(nullptr);
    }
}

// The handler is installed even without a display. The descriptor check stops a second call from
// adding the descriptor twice.
void PlayerAppDelegate::WatchDisplayEvents()
{
    s_WindowEventDelegate = this;
    SetPlayerEventHandler(OnWindowEvent);
    Display* display = ToolkitGetDisplay();
    if (display == nullptr || m_RunLoop == nullptr || m_DisplayDescriptor >= 0)
        return;
    // Xlib's connection socket; when it becomes readable, the run loop calls OnDisplayEvents to
    // pump the toolkit's queue.
    m_DisplayDescriptor = ConnectionNumber(display);
    m_RunLoop->AddDescriptor(m_DisplayDescriptor, OnDisplayEvents, this);
}

void PlayerAppDelegate::OnDisplayEvents(int, void*)
{
    ToolkitPumpEvents();
}

// Static so the toolkit can take it as a plain function. It reaches the delegate through the
// file-level pointer and returns false while none is set.
bool PlayerAppDelegate::OnWindowEvent(const ToolkitEvent& event)
{
    if (s_WindowEventDelegate == nullptr)
        return false;
    PlayerEventContext context;
    const ScreenManagerOSXStandalone* screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr());
    const ToolkitWindow* window = screen != nullptr ? screen->GetWindow() : nullptr;
    // IsKey is asked only of a window that exists and has been created.
    context.playerWindowExists = window != nullptr && window->IsCreated();
    context.playerWindowIsKey = context.playerWindowExists && window->IsKey();
    context.playerWindowHasSheet = screen != nullptr && screen->GetWindowDelegate() != nullptr &&
                                   screen->GetWindowDelegate()->IsSheetAttached();
    // The window hands over only its own events.
    context.eventBelongsToPlayerWindow = true;
    return s_WindowEventDelegate->DidSendEvent(event, context);
}

void PlayerAppDelegate::SetMenuTitles(const core::string& productName)
{
    const char* name = productName.c_str();
    m_AboutMenuItem.title = Format("About %s\xE2\x80\xA6", name);
    m_HideMenuItem.title = Format("Hide %s", name);
    m_QuitMenuItem.title = Format("Quit %s", name);
    m_AboutBoxTitle = Format("About %s", name);
}

void PlayerAppDelegate::ApplicationDidFinishLaunching()
{
    PlayerPrefs::RegisterBundleDefaults();
    // With the hideWindow argument, the activation policy is set to prohibited before the player
    // is set up.
    if (HasARGV("hideWindow"))
        m_Application.SetActivationPolicy(Application::kActivationPolicyProhibited);
    core::string productName = Bundle::Main().GetInfoString("CFBundleName");
    if (productName.empty())
        productName = "Plenx Player";
    SetMenuTitles(productName);

    // The fullscreen item stays disabled while the player is set up, which may show the start-up
    // dialog. It is enabled only after m_DidStart is set, the same flag ToggleFullscreen checks.
    m_FullscreenMenuItem.enabled = false;
    SetupPlenxPlayer(false, s_ArgC, s_ArgV);
    WatchDisplayEvents();
    m_DidStart = true;
    m_FullscreenMenuItem.enabled = true;
    // The first timer is made here, because UpdateTimer does nothing before m_DidStart is true.
    UpdateTimer();
}

bool PlayerAppDelegate::ApplicationShouldTerminate()
{
    // Before the start has finished (the start-up dialog shows) there is no game to ask:
    // the player ends at once with a normal exit, its engine threads stopped first.
    if (!m_DidStart)
        ExitPlayer(kExitNormal);
    return DoQuit(true);
}

void PlayerAppDelegate::ApplicationDidBecomeActive()
{
    // Rebuilding the timer on activation also resumes a paused player and re-applies vsync.
    UpdateTimer();
    SetPlayerFocus(true);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetAllowCursorLock(true);
}

void PlayerAppDelegate::ApplicationDidResignActive()
{
    SetPlayerFocus(false);
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetAllowCursorLock(false);
}

void PlayerAppDelegate::ToggleFullscreen()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (!m_DidStart || settings == nullptr || !settings->allowFullscreenSwitch)
        return;
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetIsFullScreenImmediate(!screen->IsFullScreen());
}

bool PlayerAppDelegate::HasUpdateTimer() const
{
    return m_RunLoop != nullptr && m_UpdateTimer != 0 && m_RunLoop->HasTimer(m_UpdateTimer);
}

void PlayerAppDelegate::UpdateTimer()
{
    if (!m_DidStart || m_RunLoop == nullptr)
        return;
    // Only an active application resumes here. The pause itself is set in UpdatePlayer when the
    // application is inactive and not running in the background.
    if (m_Application.IsActive() && GetPlayerPause() != kPlayerRunning)
        SetPlayerPause(kPlayerRunning, true);

    if (g_Renderer == kGfxRendererMetal)
        MetalUpdateDisplaySync();
    else
    {
        const QualitySettings* quality = GetQualitySettingsPtr();
        // Without quality settings, a vsync count of 0 is passed. A null main context makes
        // SetSyncToVBL return without change.
        SetSyncToVBL(GetMainGraphicsContext(), quality != nullptr ? quality->GetCurrentVSyncCount() : 0);
    }

    m_TargetFrameRate = static_cast<int>(GetActualTargetFrameRate());
    // While paused for inactivity the timer is not re-created, but a timer already running
    // is kept (and one is made when there is none): the paused ticks must go on calling
    // the whilePaused callbacks, or a frame-rate change in the tick that paused the player
    // would leave it without any tick at all.
    if (GetPlayerPause() == kPlayerPausing && HasUpdateTimer())
        return;
    m_RunLoop->RemoveTimer(m_UpdateTimer);
    // A rate of -1 gives a negative interval, which the run loop raises to its minimum.
    m_TimerInterval = static_cast<double>(static_cast<float>(1.0 / static_cast<double>(m_TargetFrameRate)));
    m_UpdateTimer = m_RunLoop->AddTimer(m_TimerInterval, OnTimer, this);
}

void PlayerAppDelegate::UpdatePlayer()
{
    // Events the connection read ahead while the engine talked to the server wait in its
    // queue, where the descriptor's readiness no longer shows them.
    if (m_DisplayDescriptor >= 0)
        ToolkitPumpEvents();
    // Only a Metal layer has a surface to rebuild (without one this does nothing); the
    // splash screen belongs to the renderer components, which this player does not have yet.
    RecreateSurfaceIfNeeded();
    Cursors::ResetCursor();
    // While pausing, a tick only runs the pause callbacks: no input is read, the player loop does
    // not run and no quit is checked.
    if (GetPlayerPause() == kPlayerPausing)
    {
        GlobalCallbacks::Get().whilePaused.Invoke();
        return;
    }
    // For example, an inactive application that is not set to run in the background and is
    // currently running switches to pausing below; the next tick takes the early return above.
    const bool active = m_Application.IsActive();
    // A game being played keeps the screen from blanking, as the user's input would.
    if (active || GetPlayerShouldRunInBackground() || GetPlayerPause() != kPlayerRunning)
        ToolkitUpdateSystemActivity();
    else
        SetPlayerPause(kPlayerPausing, true);

    // A change of the target rate since the timer was made rebuilds the timer with the new
    // interval.
    if (static_cast<float>(m_TargetFrameRate) != GetActualTargetFrameRate())
        UpdateTimer();

    InputReadMouseState();
    InputReadMousePosition();
    // Joysticks are read only while active; the mouse is read on every running tick.
    if (active)
        InputReadJoysticks();
    PlayerLoop();
    const InputManager* input = GetInputManagerPtr();
    // The quit request is checked after the loop, so the frame that set it runs to its end.
    if (input != nullptr && input->GetShouldQuit())
        DoQuit(true);
}

namespace
{
// The key of the left mouse button; the other buttons follow it.
constexpr int kMouseButtonKey0 = 323;

// down is set only for button events, so callers must check the return value before reading it.
bool IsMouseButtonEvent(ToolkitEventType type, bool& down)
{
    switch (type)
    {
    case kToolkitEventLeftMouseDown:
    case kToolkitEventRightMouseDown:
    case kToolkitEventOtherMouseDown: down = true; return true;
    case kToolkitEventLeftMouseUp:
    case kToolkitEventRightMouseUp:
    case kToolkitEventOtherMouseUp: down = false; return true;
    default: return false;
    }
}

bool IsMouseMotionEvent(ToolkitEventType type)
{
    return type == kToolkitEventMouseMoved || type == kToolkitEventLeftMouseDragged ||
           type == kToolkitEventRightMouseDragged || type == kToolkitEventOtherMouseDragged;
}

// The raw key states the start-up dialog's key re-binding reads.
void RecordConfiguringKeyState(const ToolkitEvent& event, InputManager& input)
{
    bool down = false;
    if (IsMouseButtonEvent(event.type, down))
        input.SetKeyState(kMouseButtonKey0 + event.buttonNumber, down);
    else if (event.type == kToolkitEventKeyDown || event.type == kToolkitEventKeyUp)
        input.SetKeyState(MapCocoaScancodeToSDL(event.keyCode), event.type == kToolkitEventKeyDown);
    else if (event.type == kToolkitEventFlagsChanged)
        GetKeyStateFromFlagsChangedEvent(event.modifierFlags);
}
} // namespace

// Capture needs all of these: the player has started, the event is a key-up with Command, and the
// player window exists, is key and has no sheet.
bool PlayerAppDelegate::ShouldCaptureEvent(const ToolkitEvent& event, const PlayerEventContext& context) const
{
    return m_DidStart && event.type == kToolkitEventKeyUp && (event.modifierFlags & kToolkitModifierCommand) != 0 &&
           context.playerWindowExists && context.playerWindowIsKey && !context.playerWindowHasSheet;
}

bool PlayerAppDelegate::DidSendEvent(const ToolkitEvent& event, const PlayerEventContext& context)
{
    InputManager* input = GetInputManagerPtr();
    // While the start-up dialog is configuring, events only feed the raw key states and are
    // reported as not handled.
    if (gIsConfiguring)
    {
        ProcessEventForInput(event);
        if (input != nullptr)
            RecordConfiguringKeyState(event, *input);
        return false;
    }
    if (!m_DidStart)
        return false;

    ProcessEventForInput(event);
    bool down = false;
    const bool mouseButton = IsMouseButtonEvent(event.type, down);
    // Mouse, modifier and scroll events are queued for the GUI before any input-manager handling;
    // key events are not queued here.
    if (mouseButton || IsMouseMotionEvent(event.type) || event.type == kToolkitEventFlagsChanged ||
        event.type == kToolkitEventScrollWheel)
    {
        if (GUIEventManager* events = GetGUIEventManagerPtr())
            events->QueueEvent(InputEvent(event));
    }
    if (IsMouseMotionEvent(event.type))
    {
        InputProcessMouseMove(event.deltaX, event.deltaY);
        return false;
    }
    if (input == nullptr)
        return false;

    // When a focused text field eats key presses, key-down, key-up and modifier changes leave the
    // key states untouched, while typed text still reaches the input string.
    const bool eatsKeys = input->GetTextFieldInput() && input->GetEatKeyPressOnTextFieldFocus();
    if (mouseButton)
    {
        if (context.eventBelongsToPlayerWindow)
            input->SetKeyState(kMouseButtonKey0 + event.buttonNumber, down);
        return false;
    }
    switch (event.type)
    {
    case kToolkitEventKeyDown:
    {
        if (!eatsKeys)
            input->SetKeyState(MapCocoaScancodeToSDL(event.keyCode), true);
        // Command combinations are returned unhandled, except Command with a, c or v while a text
        // field takes input; those go on to the view and the text.
        if ((event.modifierFlags & kToolkitModifierCommand) != 0)
        {
            const char16_t first = event.characterCount > 0 ? event.characters[0] : u'\0';
            if (!(input->GetTextFieldInput() && (first == u'a' || first == u'c' || first == u'v')))
                return false;
        }
        if (context.view != nullptr)
            context.view->KeyDownImpl(event);
        // When the player's window is open, events of another window are reported as handled
        // without adding text.
        if (context.playerWindowExists && !context.eventBelongsToPlayerWindow)
            return true;
        for (int i = 0; i < event.characterCount; ++i)
        {
            // Units that normalize to zero are dropped. Each other UTF-16 unit is converted alone
            // into the 4-byte buffer, and its bytes are appended.
            const UTF16 unit = NormalizeInputCharacter(static_cast<std::uint16_t>(event.characters[i]));
            if (unit == 0)
                continue;
            char bytes[4];
            int length = 0;
            ConvertUTF16toUTF8(&unit, 1, bytes, length);
            input->m_InputString.append(bytes, static_cast<std::size_t>(length));
        }
        return true;
    }
    case kToolkitEventKeyUp:
        if (!eatsKeys)
            input->SetKeyState(MapCocoaScancodeToSDL(event.keyCode), false);
        if (context.view != nullptr)
            context.view->KeyUpImpl(event);
        return false;
    case kToolkitEventFlagsChanged:
        if (!eatsKeys)
            GetKeyStateFromFlagsChangedEvent(event.modifierFlags);
        return false;
    case kToolkitEventScrollWheel:
        // Deltas are added rather than replaced, so several wheel events sum up.
        input->m_ScrollDelta.x += event.deltaX;
        input->m_ScrollDelta.y += event.deltaY;
        return false;
    default: return false;
    }
}

// Run-loop callback; self is the delegate that UpdateTimer passed to AddTimer.
void PlayerAppDelegate::OnTimer(void* self)
{
    static_cast<PlayerAppDelegate*>(self)->UpdatePlayer();
}

int PlayerApplicationMain(int, const char* const*)
{
    Application& application = Application::Shared();
    // The delegate lives in this stack frame, so it is unregistered after Run returns and before
    // it is destroyed.
    PlayerAppDelegate delegate(application);
    application.SetDelegate(&delegate);
    application.Run();
    application.SetDelegate(nullptr);
    return 0;
}
