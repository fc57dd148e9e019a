#pragma once
// Stand-in for the realtime GI module's interface as scene loading calls it: the start of a
// scene load, the time-sliced load of a scene's GI data and the updates once the scene's
// lights are known. The interface pointer comes from the module interface registry
// (GetIEnlighten), which stays null until such a module sets it. Replaced when realtime GI
// lands; the callers keep these names.

class LightmapSettings;

class IEnlighten
{
public:
    virtual ~IEnlighten() = default;
    // A scene load starts on the loading thread.
    virtual void BeginLoading() = 0;
    // True once the scene's realtime GI data is loaded. The loading mode is the scene
    // manager's (single, additive or the player's first scene).
    virtual bool LoadDataTimeSliced(int budgetMs, int sceneHandle, LightmapSettings* settings, int loadingMode) = 0;
    virtual void UpdateAllMaterials() = 0;
    virtual void ScheduleEnvironmentUpdate() = 0;
};
