/*
 * Keeps one module registry. Get makes it on demand, and Load registers the table's modules once
 * before running the ordered start-up and manager-init lists. RegisterModule files a module's
 * three callbacks into parallel lists.
 */
#include "runtime/modules/ModuleManager.h"

#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

ModuleManager& ModuleManager::Get()
{
    // A function-local holder: modules may ask for the manager from any start-up code.
    static RuntimeStatic<ModuleManager> s_Manager(kMemManager, 16, "ModuleManager", "Manager");
    if (s_Manager.IsNull())
        s_Manager.Initialize();
    return *s_Manager;
}

void ModuleManager::Load()
{
    if (m_Loaded)
        return;
    // Set before the work starts, so a nested Load reached from inside it returns at once.
    m_Loaded = true;
    RegisterStaticallyLinkedModules();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    m_InitCallbacks.Invoke(*this);
}

void ModuleManager::RegisterModule(ModuleCallback registerICalls, ModuleCallback initialize, ModuleCallback cleanup)
{
    m_RegisterICallsCallbacks.Register(registerICalls);
    m_InitializeCallbacks.Register(initialize);
    m_CleanupCallbacks.Register(cleanup);
}
