/*
 * Keeps the player's pause and focus state in file-scope variables and passes changes on to audio,
 * video, director, time, screen, input, VR and scripts. SetPlayerPause is the full transition with
 * side effects; SetPlayerPauseWithoutSideEffects only writes the state, as PlayerCleanup does
 * around the quit. NotifyPlayerQuit sends the quit message and then stops services, unless scripts
 * cancel a quit that is not forced.
 */
#include "runtime/bootstrap/PlayerState.h"

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/director/DirectorStandIn.h"
#include "runtime/gamecode/GameObjectQueries.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/interfaces/AudioModuleStandIn.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/VideoModuleStandIn.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"

// Script messages: pause and focus carry a bool, quit carries none.
MessageIdentifier kPlayerPause("OnApplicationPause", MessageIdentifier::kScriptMessage, TypeOf<bool>());
MessageIdentifier kPlayerFocus("OnApplicationFocus", MessageIdentifier::kScriptMessage, TypeOf<bool>());
MessageIdentifier kPlayerQuit("OnApplicationQuit", MessageIdentifier::kScriptMessage);

namespace
{
PlayerPause s_PlayerPause = kPlayerRunning;
bool g_PlayerIsFocused = false;

void SendBoolToEveryone(const MessageIdentifier& message, bool value)
{
    MessageData data;
    data.SetData(value, TypeOf<bool>());
    SendMessageToEveryone(message, data);
}

void TellGameManagerQuit(int slot)
{
    if (auto* manager = static_cast<GameManager*>(GetManagerPtrFromContext(slot)))
        manager->NetworkOnApplicationQuit();
}
} // namespace

void SetPlayerPause(PlayerPause pause, bool sendEvents)
{
    IVRDevice* vr = GetIVRDevice();
    // The VR device may veto the transition before anything changes.
    if (vr != nullptr && !vr->CanSetPlayerPauseValue(s_PlayerPause, pause))
        return;
    // No-op when the state is unchanged, when asked to go from pausing to paused, or before build
    // settings exist.
    if (pause == s_PlayerPause || (pause == kPlayerPaused && s_PlayerPause == kPlayerPausing) ||
        GetBuildSettingsPtr() == nullptr)
        return;

    // Audio, video and director are paused for both pausing and paused, while time is paused only
    // for pausing.
    const bool paused = pause != kPlayerRunning;
    if (IAudio* audio = GetIAudio())
        audio->SetApplicationPause(paused);
    if (IVideo* video = GetIVideo())
        video->SetPause(paused);
    DirectorManagerSetApplicationPause(paused);

    if (TimeManager* time = GetTimeManagerPtr())
        time->SetPause(pause == kPlayerPausing);

    if (pause == kPlayerPausing)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            screen->SetCursorInsideWindow(false);
            screen->SetAllowCursorLock(false);
        }
    }
    else if (pause == kPlayerRunning)
        ResetInputAfterPause();

    // Stored before the events, so listeners read the new state.
    s_PlayerPause = pause;

    // Paused updates subsystems silently: no callbacks, messages or VR pause.
    if (pause == kPlayerPaused)
        return;
    const bool inactive = pause == kPlayerPausing;
    if (sendEvents)
    {
        GlobalCallbacks::Get().playerPauseChanged.Invoke(inactive);
        SendBoolToEveryone(kPlayerPause, inactive);
    }
    if (vr != nullptr)
        vr->SetPause(inactive);
}

PlayerPause GetPlayerPause()
{
    return s_PlayerPause;
}

void SetPlayerPauseWithoutSideEffects(PlayerPause pause)
{
    s_PlayerPause = pause;
}

void SetPlayerFocus(bool focused)
{
    if (GetBuildSettingsPtr() == nullptr)
        return;
    // Stored before the message; losing focus clears input first.
    g_PlayerIsFocused = focused;
    if (!focused)
        ResetInput();
    SendBoolToEveryone(kPlayerFocus, focused);
}

bool IsPlayerFocused()
{
    return g_PlayerIsFocused;
}

void PlayerInitState()
{
    SendBoolToEveryone(kPlayerPause, s_PlayerPause == kPlayerPausing);
    const ScreenManager* screen = GetScreenManagerPtr();
    // Counts as focused when no screen manager exists.
    SetPlayerFocus(screen == nullptr || screen->GetIsFocused());
}

bool NotifyPlayerQuit(bool forced)
{
    if (GetPlayerSettingsPtr() == nullptr)
        return true;

    // The quit request lives in the input manager; without one nothing can cancel it.
    InputManager* input = GetInputManagerPtr();
    // The quit flag is set first so scripts handling the message can clear it. A non-forced quit
    // is cancelled only when an input manager exists and both of its quit flags end up false.
    if (input != nullptr)
        input->SetShouldQuit(true);
    SendMessageToEveryone(kPlayerQuit, MessageData());
    if (!forced && input != nullptr && !input->GetShouldQuit() && !input->GetQuitRequested())
        return false;

    // From here the quit is committed: video textures, network managers, cursor, preload and
    // waiting scenes are stopped.
    if (IAudio* audio = GetIAudio())
        audio->StopVideoTextures();
    TellGameManagerQuit(ManagerContext::kNetworkManager);
    TellGameManagerQuit(ManagerContext::kMasterServerInterface);

    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        screen->SetShowCursor(true);
        screen->SetCursorInsideWindow(false);
        screen->SetLockCursor(kCursorLockNone);
        screen->SetAllowCursorLock(false);
    }

    StopPreloadManager();
    GetSceneManager().ClearAndUnloadWaitingForLoadingScenes();
    return true;
}

bool GetPlayerSettingsRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->runInBackground;
}

bool GetPlayerShouldRunInBackground()
{
    if (GetPlayerSettingsPtr() == nullptr)
        return false;
    IVRDevice* vr = GetIVRDevice();
    // The VR device can force running in the background even when the setting is off.
    if (vr != nullptr && vr->GetPlayerShouldRunInBackground())
        return true;
    return GetPlayerSettingsRunInBackground();
}

void SetPlayerSettingsRunInBackground(bool run)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || settings->runInBackground == run)
        return;
    settings->runInBackground = run;
    // Turning it on resumes the player with events; turning it off does not pause.
    if (run)
        SetPlayerPause(kPlayerRunning, true);
}
