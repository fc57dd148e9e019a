/*
 * Gives the lightmap hand-over an empty body and always reports realtime lightmaps as off.
 */
#include "runtime/scenemanager/SceneNeighboursStandIn.h"

void LightmapSettingsPostLoadScene(int, AwakeFromLoadQueue&, RuntimeSceneManager::LoadingMode) {}

bool AreRealtimeLightmapsEnabled()
{
    return false;
}
