#include "platformdependent/osx/PlayerAppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platformdependent/osx/BatchModePlayerApplication.h"
#include "platformdependent/osx/PlayerMain.h"
#include "platformdependent/osx/PlayerPrefs.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/misc/EngineLifecycleStandIn.h"
#include "runtime/misc/PlayerLoop.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Format.h"

#include <cstdlib>

PlayerAppDelegate::PlayerAppDelegate(Application& application)
    : m_Application(application), m_RunLoop(RunLoop::GetCurrent())
{
}

PlayerAppDelegate::~PlayerAppDelegate()
{
    if (m_RunLoop != nullptr)
        m_RunLoop->RemoveTimer(m_UpdateTimer);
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
    if (HasARGV("hideWindow"))
        m_Application.SetActivationPolicy(Application::kActivationPolicyProhibited);
    core::string productName = Bundle::Main().GetInfoString("CFBundleName");
    if (productName.empty())
        productName = "Plenx Player";
    SetMenuTitles(productName);

    m_FullscreenMenuItem.enabled = false;
    SetupPlenxPlayer(false, s_ArgC, s_ArgV);
    m_DidStart = true;
    m_FullscreenMenuItem.enabled = true;
    UpdateTimer();
}

bool PlayerAppDelegate::ApplicationShouldTerminate()
{
    if (!m_DidStart)
    {
        std::fflush(nullptr);
        std::exit(kExitNormal);
    }
    return DoQuit(true);
}

void PlayerAppDelegate::ApplicationDidBecomeActive()
{
    UpdateTimer();
    SetPlayerFocus(true);
}

void PlayerAppDelegate::ApplicationDidResignActive()
{
    SetPlayerFocus(false);
}

bool PlayerAppDelegate::HasUpdateTimer() const
{
    return m_RunLoop != nullptr && m_UpdateTimer != 0 && m_RunLoop->HasTimer(m_UpdateTimer);
}

void PlayerAppDelegate::UpdateTimer()
{
    if (!m_DidStart || m_RunLoop == nullptr)
        return;
    if (m_Application.IsActive() && GetPlayerPause() != kPlayerRunning)
        SetPlayerPause(kPlayerRunning, true);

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
    // The drawing surface, the splash screen and the cursor belong to the window and the
    // renderer, which this player does not have yet: nothing to recreate, show or reset.
    if (GetPlayerPause() == kPlayerPausing)
    {
        GlobalCallbacks::Get().whilePaused.Invoke();
        return;
    }
    const bool active = m_Application.IsActive();
    if (!active && !GetPlayerShouldRunInBackground() && GetPlayerPause() == kPlayerRunning)
        SetPlayerPause(kPlayerPausing, true);

    if (static_cast<float>(m_TargetFrameRate) != GetActualTargetFrameRate())
        UpdateTimer();

    InputReadMouseState();
    InputReadMousePosition();
    if (active)
        InputReadJoysticks();
    PlayerLoop();
    const InputManager* input = GetInputManagerPtr();
    if (input != nullptr && input->GetShouldQuit())
        DoQuit(true);
}

void PlayerAppDelegate::OnTimer(void* self)
{
    static_cast<PlayerAppDelegate*>(self)->UpdatePlayer();
}

int PlayerApplicationMain(int, const char* const*)
{
    Application& application = Application::Shared();
    PlayerAppDelegate delegate(application);
    application.SetDelegate(&delegate);
    application.Run();
    application.SetDelegate(nullptr);
    return 0;
}
