#include "runtime/graphics/LightmapSettingsStandIn.h"

#include "runtime/scenemanager/SceneLoadHooks.h"

PLX_IMPLEMENT_CLASS(LightmapSettings, 157, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LightProbes, 258, kClassNoFlags)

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
