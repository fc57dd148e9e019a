#pragma once
// Stand-in for what scene loading uses of subsystems not built yet: the lightmap settings'
// scene hand-over, and the realtime GI module's interface (the registry's GetIEnlighten
// stays null until such a module sets it). Replaced as those subsystems land; the calls keep these names.

#include "runtime/scenemanager/RuntimeSceneManager.h"

class AwakeFromLoadQueue;
class LightmapSettings;

class IEnlighten
{
public:
    virtual ~IEnlighten() = default;
    // A scene load starts on the loading thread.
    virtual void BeginLoading() = 0;
    // True once the scene's realtime GI data is loaded.
    virtual bool LoadDataTimeSliced(int budgetMs, int sceneHandle, LightmapSettings* settings,
                                    RuntimeSceneManager::LoadingMode mode) = 0;
    virtual void UpdateAllMaterials() = 0;
    virtual void ScheduleEnvironmentUpdate() = 0;
};

// Makes the scene's lightmap data the main data (single and first loads) or merges it.
void LightmapSettingsPostLoadScene(int sceneHandle, AwakeFromLoadQueue& queue, RuntimeSceneManager::LoadingMode mode);
// Whether the GI settings enable realtime lightmaps; none do until lighting lands.
bool AreRealtimeLightmapsEnabled();
