#pragma once
// Taking the engine down: the quit sequence the shell runs when the player quits, the
// destruction of every engine object in an order that keeps cross-references valid while
// objects die, the clean-up of modules and graphics, and the runtime layer last
// (RuntimeLayer.h). Also the destruction paths that run while the game plays: unloading the
// game scene before a single-mode scene load and the housekeeping after a load. Main thread.

#include "runtime/containers/String.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <map>

class AssetBundle;
class PlenxScene;

// The quit: false (and everything still running) when the scripts cancelled a quit that is
// not forced; otherwise the engine is shut down down to the runtime layer, which the shell
// then stops with RuntimeCleanup before it exits with code 0.
[[nodiscard]] bool PlayerCleanup(bool forcedQuit);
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

// Destroys every scene game object before a single-mode scene load replaces the world.
void UnloadGameScene();
// The housekeeping after a scene finished loading.
void CleanupAfterLoad();
// Hooks of scene loading that do nothing in the player.
void PostprocessScene(PlenxScene& scene, const core::string& path);
void VerifyNothingIsPersistentInLoadedScene(PlenxScene& scene, const core::string& path);
// Script execution order of two behaviours: true when the first comes first.
bool SortBehaviourByExecutionOrder(int lhsInstanceID, int rhsInstanceID);

// Every loaded asset bundle by name.
void GetAllAssetBundles(std::map<core::string, AssetBundle*>& bundles);
// Unloads every loaded bundle, forgetting the paths of their files.
void UnloadAllAssetBundles(bool unloadObjects);
// Unloads one bundle: with unloadObjects every object loaded from its files dies (the
// components added at run time first), otherwise those objects stay alive; its files are
// closed, their streams unloaded and its archive dropped either way, and its temporary
// storage is given back. A bundle already unloaded logs an error and changes nothing.
void UnloadAssetBundle(AssetBundle& bundle, bool unloadObjects, bool removeFromPath);
