#pragma once
// The classes of the libraries up to the player lifecycle's settings, for tests that read
// or make the settings managers: the object model's test classes, the transform and game
// code classes, and the settings managers, then the module table loaded as the engine start
// does after its list (which runs the runtime's registered initialisations). Classes of the
// subsystems above come from the tests of those subsystems.

#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/misc/ResourceManager.h"
#include "runtime/misc/RuntimeInitializeOnLoadManager.h"
#include "runtime/modules/ModuleManager.h"

namespace plenxtest
{
inline void RegisterLifecycleClassesForTests()
{
    RegisterObjectModelClassesForTests();
    RegisterGameCodeClassesForTests();
    RegisterClass<PlayerSettings>();
    RegisterClass<BuildSettings>();
    RegisterClass<ResourceManager>();
    RegisterClass<RuntimeInitializeOnLoadManager>();
}

// After the classes, as the engine start loads the module table.
inline void LoadModulesForTests()
{
    ModuleManager::Get().Load();
}
} // namespace plenxtest
