#pragma once
// Stand-in for the lightmap settings and the baked lighting data until lighting lands: the
// registered classes of the lightmap settings and of the light probes they hold, each the
// least the type registry needs; and what scene loading uses of the lightmap settings: the
// scene hand-over of the lightmap data, which does nothing, and the GI settings' answer that
// realtime lightmaps are off. Scene loading reaches them through its lighting hooks
// (runtime/scenemanager/SceneLoadHooks.h), which RegisterLightmapSettingsStandIn sets.
// Replaced as lighting lands; the calls keep these names.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"

class LightmapSettings : public LevelGameManager
{
    PLX_DECLARE_OBJECT(LightmapSettings, LevelGameManager)
    LightmapSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
};

class LightProbes : public NamedObject
{
    PLX_DECLARE_OBJECT(LightProbes, NamedObject)
    LightProbes(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

class AwakeFromLoadQueue;

// Makes the scene's lightmap data the main data (single and first loads) or merges it.
void LightmapSettingsPostLoadScene(int sceneHandle, AwakeFromLoadQueue& queue, RuntimeSceneManager::LoadingMode mode);
// Whether the GI settings enable realtime lightmaps; none do until lighting lands.
bool AreRealtimeLightmapsEnabled();

// Points scene loading's lighting hooks at these (the engine start, before anything loads).
void RegisterLightmapSettingsStandIn();
