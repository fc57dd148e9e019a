#pragma once
// Bringing the engine up, in the order the player shell drives it: the runtime layer
// (RuntimeLayer.h), the choice of the data folder, the engine without graphics (classes,
// managers, modules, the player-loop steps and the settings managers of the data folder),
// then, once the shell has chosen the rendering API, the engine with graphics (device, job
// system, shader runtime, built-in resources, the remaining global managers), and at last
// the first scene. Each half reports success as a bool after printing its own console line;
// the shell prints its line and ends the process with its exit code. Main thread only.

#include "runtime/containers/String.h"
#include "runtime/utilities/RuntimeLayer.h"

class AsyncOperation;

// Data folder file names.
inline constexpr const char* kGlobalGameManagersPath = "globalgamemanagers";
inline constexpr const char* kGlobalGameManagersAssetPath = "globalgamemanagers.assets";
inline constexpr const char* kPlayerDataBundleFilename = "data.plenx3d";

// The data folder: the first of the bundle's "Contents/Resources/Data", the bundle's
// "Contents/Data" and "Data" beside the bundle that holds "globalgamemanagers" (or else
// "data.plenx3d"). Chosen on the first call and kept until the runtime shuts down; empty
// when no candidate qualifies.
const core::string& SelectDataFolder();
// The data folder's "StreamingAssets".
core::string GetStreamingAssetsPath();
// Where the managed runtime loader looks for its native libraries.
core::string GetApplicationNativeLibsPath();

// Makes the data folder the current directory, starts the engine without graphics, mounts
// the data folder with its archive and loads the settings managers, then starts the
// preloaded plug-ins. False, after its console line, when the folder holds no global
// managers or a settings manager cannot be loaded.
[[nodiscard]] bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& contentsFolder);
// Makes serialized references to the built-in resource files resolve inside the bundle.
void AddPathRemapsForBuiltinResources(const core::string& contentsFolder);
// The classes, managers, modules and player-loop steps; none of its steps can fail.
bool InitializeEngineNoGraphics();
// The first step of InitializeEngineNoGraphics: connects the subsystems above the layers that
// call them through hooks and interfaces (the device's textures, GPU fences, compute shaders,
// render thread and back ends; scene loading's lighting and housekeeping; the software
// cursor's drawing; the plug-ins; the bundles' hot reload). A second call changes nothing.
void ConnectEngineSubsystems();

// Starts the engine graphics, checks the GPU and loads the remaining global managers and the
// preload data. False, after its console line, on any failure.
[[nodiscard]] bool PlayerInitEngineGraphics(bool batchMode);
// Once: the graphics device and what is built on it. False only when no graphics device can
// be created; a second call returns true at once.
[[nodiscard]] bool InitializeEngineGraphics(bool batchMode);
bool IsEngineGraphicsInitialized();
// The graphics clean-up of the shut-down marks the engine graphics as down again.
void MarkEngineGraphicsCleanedUp();

// Prepares the bootstrap scene and loads the first scene of the build settings (unless the
// VR device shows its own splash screen first, which starts the scene itself). The load
// operation when asynchronous, else null.
AsyncOperation* PlayerLoadFirstScene(bool async);
// The load itself, without the preparation.
AsyncOperation* PlayerStartFirstScene(bool async);
