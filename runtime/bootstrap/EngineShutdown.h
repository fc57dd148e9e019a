#pragma once
// Taking the engine down: the quit sequence the shell runs when the player quits, the
// destruction of every engine object in an order that keeps cross-references valid while
// objects die, the clean-up of modules and graphics, and the runtime layer last
// (RuntimeLayer.h). Also the housekeeping after a scene load, which runs while the game
// plays (destroying the game scene before a single-mode load is scene loading's own:
// runtime/scenemanager/UnloadGameScene.h; unloading bundles the asset bundles':
// runtime/assetbundles/AssetBundleUtility.h). Main thread.

#include "runtime/containers/String.h"
#include "runtime/utilities/RuntimeLayer.h"

class PlenxScene;

// The quit: false (and everything still running) when the scripts cancelled a quit that is
// not forced; otherwise the engine is shut down down to the runtime layer, which the shell
// then stops with RuntimeCleanup before it exits with code 0.
[[nodiscard]] bool PlayerCleanup(bool forcedQuit);
// The player's preferences are written to disk in the quit, once the loading thread has
// stopped: the shell, which keeps them, sets the function when it starts; main thread. Left
// null, nothing is written.
void SetPlayerPreferencesSync(void (*sync)());
// After a start that failed part-way: ends the threads the start made (the loading thread,
// the asynchronous reader, the job workers) before the runtime layer is torn down under
// them. What the start loaded goes with the process; no preferences are written. Safe
// whatever the start reached.
void PlayerAbandonStart();
// Modules, every object, class clean-ups and graphics.
void CleanupEngine();
// Every engine object, in the safe order: scene roots first, then script objects, every
// other object, the settings managers (slot 27 down to 1), the player settings last.
void CleanupAllObjects();

// The housekeeping after a scene finished loading (the scene loads reach it through their
// hooks, runtime/scenemanager/SceneLoadHooks.h).
void CleanupAfterLoad();
// Hooks of scene loading that do nothing in the player.
void PostprocessScene(PlenxScene& scene, const core::string& path);
void VerifyNothingIsPersistentInLoadedScene(PlenxScene& scene, const core::string& path);
// Script execution order of two behaviours: true when the first comes first.
bool SortBehaviourByExecutionOrder(int lhsInstanceID, int rhsInstanceID);
