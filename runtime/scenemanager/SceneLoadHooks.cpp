/*
 * Returns the two hook tables, each a function-local static made on first call.
 */
#include "runtime/scenemanager/SceneLoadHooks.h"

SceneLoadHooks& GetSceneLoadHooks()
{
    static SceneLoadHooks s_Hooks;
    return s_Hooks;
}

SceneLightingHooks& GetSceneLightingHooks()
{
    static SceneLightingHooks s_Hooks;
    return s_Hooks;
}
