// The modules of the player in registration order. A module that lands writes its
// RegisterModule_<Name> into its entry.
#include "runtime/modules/ModuleManager.h"

void RegisterModule_AR();
void RegisterModule_Baselib();
void RegisterModule_Facebook();
void RegisterModule_HotReload();
void RegisterModule_Input();
void RegisterModule_Jobs();

const StaticallyLinkedModule kStaticallyLinkedModules[kStaticallyLinkedModuleCount] = {
    {"ClusterRenderer", nullptr},
    {"ClusterInput", nullptr},
    {"UI", nullptr},
    {"Baselib", RegisterModule_Baselib},
    {"PNET", nullptr},
    {"Timeline", nullptr},
    {"Grid", nullptr},
    {"Tilemap", nullptr},
    {"PlenxWebRequest", nullptr},
    {"PlenxWebRequestAudio", nullptr},
    {"PlenxWebRequestTexture", nullptr},
    {"PlenxWebRequestWWW", nullptr},
    {"Animation", nullptr},
    {"ParticleSystem", nullptr},
    {"ParticlesLegacy", nullptr},
    {"Terrain", nullptr},
    {"Wind", nullptr},
    {"AI", nullptr},
    {"TerrainPhysics", nullptr},
    {"Physics", nullptr},
    {"Physics2D", nullptr},
    {"SpriteMask", nullptr},
    {"PlenxConnect", nullptr},
    {"CloudWebServices", nullptr},
    {"PlenxAnalytics", nullptr},
    {"CrashReporting", nullptr},
    {"PerformanceReporting", nullptr},
    {"Audio", nullptr},
    {"Director", nullptr},
    {"TextRendering", nullptr},
    {"Umbra", nullptr},
    {"VR", nullptr},
    {"AR", RegisterModule_AR},
    {"SpatialTracking", nullptr},
    {"IMGUI", nullptr},
    {"JSONSerialize", nullptr},
    {"Video", nullptr},
    {"Facebook", RegisterModule_Facebook},
    {"Vehicles", nullptr},
    {"Input", RegisterModule_Input},
    {"Cloth", nullptr},
    {"ImageConversion", nullptr},
    {"ScreenCapture", nullptr},
    {"GameCenter", nullptr},
    {"AssetBundle", nullptr},
    {"HotReload", RegisterModule_HotReload},
    {"Jobs", RegisterModule_Jobs},
    {"SpriteShape", nullptr},
};

void RegisterStaticallyLinkedModules()
{
    for (const StaticallyLinkedModule& module : kStaticallyLinkedModules)
        if (module.registerModule != nullptr)
            module.registerModule();
}
