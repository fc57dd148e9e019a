#pragma once
// The player's relation to the user: whether it is paused, whether its window has the
// keyboard focus, whether a quit is under way and whether the game may run while the
// application is inactive. The shell reports activity and focus changes here, scripts and
// the VR device change the pause state; this turns the reports into calls on audio, video,
// the director, time, the screen manager and input, and into the script messages
// "OnApplicationPause", "OnApplicationFocus" and "OnApplicationQuit". Every operation is a
// no-op before the engine's settings exist, so early reports of the shell are harmless.
// Main thread only.

#include "runtime/baseclasses/MessageIdentifier.h"

#include <cstdint>

enum PlayerPause : std::int32_t
{
    kPlayerRunning = 0,
    kPlayerPaused = 1,
    // Paused because the application is inactive; only running may replace it.
    kPlayerPausing = 2,
};

extern MessageIdentifier kPlayerPause;
extern MessageIdentifier kPlayerFocus;
extern MessageIdentifier kPlayerQuit;

// Changes to running or to inactive send the pause events when asked; changes to or from
// paused (1) send nothing.
void SetPlayerPause(PlayerPause pause, bool sendEvents = true);
PlayerPause GetPlayerPause();
// The shut-down's own change of the state, with no effect but the stored value.
void SetPlayerPauseWithoutSideEffects(PlayerPause pause);

void SetPlayerFocus(bool focused);
bool IsPlayerFocused();
// The start state for the scripts: "OnApplicationPause" (false), then the screen manager's
// focus.
void PlayerInitState();

// Asks the game to quit: true when the quit goes ahead, false when the scripts cleared the
// quit request while "OnApplicationQuit" ran (only a quit that is not forced can be
// cancelled).
bool NotifyPlayerQuit(bool forced);

bool GetPlayerShouldRunInBackground();
bool GetPlayerSettingsRunInBackground();
// Turning it on resumes a paused player at once.
void SetPlayerSettingsRunInBackground(bool run);
