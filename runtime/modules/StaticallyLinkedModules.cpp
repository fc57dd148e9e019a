// The modules of the player in registration order. A module that lands writes its
// RegisterModule_<Name> into its entry, or binds it there when its library sits above
// the registry.
#include "runtime/modules/ModuleManager.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cstring>

// These are defined in EmptyModules.cpp with callbacks that do nothing, and they are the only five
// entries the table fills itself.
void RegisterModule_AR();
void RegisterModule_Baselib();
void RegisterModule_Facebook();
void RegisterModule_HotReload();
void RegisterModule_Jobs();

// An entry's index is its registration position, and s_BoundModules uses the same indices. Each
// null entry here gets its function only through its slot in s_BoundModules.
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
    {"Input", nullptr},
    {"Cloth", nullptr},
    {"ImageConversion", nullptr},
    {"ScreenCapture", nullptr},
    {"GameCenter", nullptr},
    {"AssetBundle", nullptr},
    {"HotReload", RegisterModule_HotReload},
    {"Jobs", RegisterModule_Jobs},
    {"SpriteShape", nullptr},
};

namespace
{
// Link-time facts like the table itself: they outlive any one runtime.
void (*s_BoundModules[kStaticallyLinkedModuleCount])() = {};
} // namespace

// Finds the entry by an exact, case-sensitive name with a linear scan. If the entry already holds
// the same function, whether from the table or bound earlier, the call succeeds again and rewrites
// the slot; a different function is refused. For an entry the table fills (such as Jobs), binding
// its own function writes the bound slot, which the lookup never reads because the table's
// function wins.
bool BindStaticallyLinkedModule(const char* name, void (*registerModule)())
{
    for (int i = 0; i < kStaticallyLinkedModuleCount; ++i)
    {
        if (std::strcmp(kStaticallyLinkedModules[i].name, name) != 0)
            continue;
        void (*current)() = GetStaticallyLinkedModuleRegistration(i);
        if (current != nullptr && current != registerModule)
        {
            ErrorString(Format("The module '%s' is already linked with another registration.", name));
            return false;
        }
        s_BoundModules[i] = registerModule;
        return true;
    }
    // Reached only when no entry's name matched.
    ErrorString(Format("There is no statically linked module named '%s'.", name));
    return false;
}

// An index outside 0..kStaticallyLinkedModuleCount-1, such as -1 or the count itself, gives null
// instead of reading past either array.
void (*GetStaticallyLinkedModuleRegistration(int index))()
{
    if (index < 0 || index >= kStaticallyLinkedModuleCount)
        return nullptr;
    return kStaticallyLinkedModules[index].registerModule != nullptr ? kStaticallyLinkedModules[index].registerModule
                                                                     : s_BoundModules[index];
}

// Runs in table order and skips modules that have no function. Each call hands its callbacks to
// the manager, so the manager's lists follow this order.
void RegisterStaticallyLinkedModules()
{
    for (int i = 0; i < kStaticallyLinkedModuleCount; ++i)
        if (void (*registerModule)() = GetStaticallyLinkedModuleRegistration(i))
            registerModule();
}
