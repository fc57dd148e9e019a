#include "runtime/graphics/LightmapSettingsStandIn.h"

#include "runtime/scenemanager/SceneLoadHooks.h"

void LightmapSettingsPostLoadScene(int, AwakeFromLoadQueue&, RuntimeSceneManager::LoadingMode) {}

bool AreRealtimeLightmapsEnabled()
{
    return false;
}

void RegisterLightmapSettingsStandIn()
{
    SceneLightingHooks& hooks = GetSceneLightingHooks();
    hooks.lightmapSettingsPostLoadScene = LightmapSettingsPostLoadScene;
    hooks.areRealtimeLightmapsEnabled = AreRealtimeLightmapsEnabled;
}
