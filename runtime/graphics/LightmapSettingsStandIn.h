#pragma once
// Stand-in for what scene loading uses of the lightmap settings until lighting lands: the
// scene hand-over of the lightmap data, which does nothing, and the GI settings' answer that
// realtime lightmaps are off. Scene loading reaches them through its lighting hooks
// (runtime/scenemanager/SceneLoadHooks.h), which RegisterLightmapSettingsStandIn sets.
// Replaced as lighting lands; the calls keep these names.

#include "runtime/scenemanager/RuntimeSceneManager.h"

class AwakeFromLoadQueue;

// Makes the scene's lightmap data the main data (single and first loads) or merges it.
void LightmapSettingsPostLoadScene(int sceneHandle, AwakeFromLoadQueue& queue, RuntimeSceneManager::LoadingMode mode);
// Whether the GI settings enable realtime lightmaps; none do until lighting lands.
bool AreRealtimeLightmapsEnabled();

// Points scene loading's lighting hooks at these (the engine start, before anything loads).
void RegisterLightmapSettingsStandIn();
