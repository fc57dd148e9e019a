#pragma once
// Stand-in for the lightmap settings and the baked lighting data until lighting lands: the
// registered classes of the lightmap settings and of the light probes they hold, each the
// least the type registry needs, the settings with only their stored GI scene mapping (the
// first of their stored fields; the rest is skipped); and what scene loading uses of them:
// the scene hand-over, which makes a single or first scene's mapping the main one and
// appends an additively loaded scene's, the unload that cuts a scene's systems out of the
// active mapping again (renderer indices do not move: there are no lightmaps), and the GI
// settings' answer that realtime lightmaps are off. There are no lightmaps and no light
// probes. Scene loading reaches the hand-over through its lighting hooks
// (runtime/scenemanager/SceneLoadHooks.h), which RegisterLightmapSettingsStandIn sets with
// the unload callback. Replaced as lighting lands; the calls keep these names. Main thread.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/graphics/EnlightenSceneMapping.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/serialize/SerializeMacros.h"

class LightmapSettings : public LevelGameManager
{
    PLX_DECLARE_OBJECT(LightmapSettings, LevelGameManager)
    PLX_DECLARE_SERIALIZE()
    LightmapSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}

    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    const EnlightenSceneMapping& GetEnlightenSceneMapping() const { return m_EnlightenSceneMapping; }

private:
    EnlightenSceneMapping m_EnlightenSceneMapping;
};

// The active scene's lightmap settings (manager slot 26), or null.
LightmapSettings* GetLightmapSettingsPtr();

class LightProbes : public NamedObject
{
    PLX_DECLARE_OBJECT(LightProbes, NamedObject)
    LightProbes(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

class AwakeFromLoadQueue;

// Makes the scene's lightmap data the main data (single and first loads) or merges it.
void LightmapSettingsPostLoadScene(int sceneHandle, AwakeFromLoadQueue& queue, RuntimeSceneManager::LoadingMode mode);
// Cuts the unloaded scene's GI systems out of the active mapping.
void LightmapSettingsDidUnloadScene(int sceneHandle);
// Whether the GI settings enable realtime lightmaps; none do until lighting lands.
bool AreRealtimeLightmapsEnabled();

// Points scene loading's lighting hooks at these and registers the unload callback (the
// engine start, before anything loads); the second removes the callback.
void RegisterLightmapSettingsStandIn();
void UnregisterLightmapSettingsStandIn();
