#pragma once
// What a scene load asks of the engine above scene loading. A single-mode load waits for the
// frame's render jobs before it destroys the game scene, and every load that replaces the
// world runs the housekeeping after it (render buffers, the device state, the managed heap,
// renderers, physics, delayed calls, the quality settings): the engine start
// (runtime/bootstrap) sets both. The lightmap settings hand a loaded scene's lightmap data
// over and say whether the GI settings enable realtime lightmaps: the lightmap settings
// (runtime/graphics) set those at the engine start. Main thread, except the realtime-lightmaps
// question, which the loading thread asks. An entry left null does nothing: nothing waits, no
// housekeeping runs, nothing is handed over, realtime lightmaps are off.

#include "runtime/scenemanager/RuntimeSceneManager.h"

class AwakeFromLoadQueue;

struct SceneLoadHooks
{
    void (*waitForRenderJobs)() = nullptr;
    void (*cleanupAfterLoad)() = nullptr;
};
SceneLoadHooks& GetSceneLoadHooks();

struct SceneLightingHooks
{
    // Makes the scene's lightmap data the main data (single and first loads) or merges it.
    void (*lightmapSettingsPostLoadScene)(int sceneHandle, AwakeFromLoadQueue& queue,
                                          RuntimeSceneManager::LoadingMode mode) = nullptr;
    bool (*areRealtimeLightmapsEnabled)() = nullptr;
};
SceneLightingHooks& GetSceneLightingHooks();
