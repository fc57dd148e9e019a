#pragma once
// Stand-in for the object-model steps of the engine start and shut-down until the player
// lifecycle runs them: without graphics the classes are registered, the runtime type
// indices built, the messages numbered, the manager context's slot classes looked up, the
// asynchronous read manager made and the classes' initialise hooks run; with graphics the
// post-initialise hooks run and the message callbacks are resolved; the clean-up runs the
// message handler's clean-up, then the classes' clean-up hooks, and destroys the read
// manager. The runtime itself (RuntimeInitialize) must be started first; every object must
// be destroyed before the clean-up.

#include "runtime/containers/String.h"

void InitializeEngineNoGraphicsStandIn();
// The end of engine start without graphics: the settings managers from the global managers
// file (PlayerLoadSettingsAndInput), then the initializedPreloadedPlugins callbacks. A
// loader failure prints "PlayerInitEngineNoGraphics settings: <reason>" on the console
// and returns kEngineStartFailedExitCode, the exit code the shell then ends the process
// with; 0 on success. Needs the persistent manager.
int PlayerLoadSettingsManagersStandIn(const core::string& globalManagersPath);
inline constexpr int kEngineStartFailedExitCode = 1;
void InitializeEngineGraphicsStandIn();
void CleanupEngineStandIn();
