#pragma once
// Stand-in for the engine start, the player state and the engine shut-down of the player
// lifecycle, under the names the lifecycle gives them, so that the shell starts and stops
// a real engine until that work lands: it forwards onto the object-model start-up
// stand-in, the settings and global-manager loaders, the graphics device creation and the
// runtime's own start and shut-down. The first scene is left to scene loading: this
// stand-in loads none. Main thread.

#include "runtime/containers/String.h"

#include <cstdint>

class PreloadManagerOperation;

enum PlayerPause : std::int32_t
{
    kPlayerRunning = 0,
    kPlayerPaused = 1,
    kPlayerPausing = 2, // paused because the application is inactive
};

// The first of "Contents/Resources/Data", "Contents/Data" in the application bundle and
// "Data" beside it that holds "globalgamemanagers" (or else "data.plenx3d"); empty when
// none does. Computed once.
core::string SelectDataFolder();
// Makes the data folder current, starts the object model, the persistent manager and the
// player loop's steps, and loads the settings managers; false after printing the reason.
[[nodiscard]] bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& contentsPath);
// Creates the graphics device and loads the remaining global managers; false after
// printing the reason.
[[nodiscard]] bool PlayerInitEngineGraphics(bool batchMode);
// Starts the first scene; null when nothing is loading asynchronously.
PreloadManagerOperation* PlayerLoadFirstScene(bool async);
void PlayerInitState();
// Pauses the player (inactive) and shuts the engine down: the preferences are written,
// every object and the persistent manager released, the device destroyed. Without
// scripts a quit is never cancelled: true.
bool PlayerCleanup(bool forcedQuit);

void SetPlayerPause(PlayerPause pause, bool sendEvents);
PlayerPause GetPlayerPause();
void SetPlayerFocus(bool focused);
bool IsPlayerFocused();
// The player settings' "runInBackground"; false without player settings.
bool GetPlayerShouldRunInBackground();
