/*
 * Provides the global callback registry, a lazily built module manager whose register call files
 * three callbacks into separate lists, a load step that runs the runtime's registered start-up
 * callbacks, and the fatal log entry for a full callback list.
 */
#include "runtime/misc/PlayerLifecycleStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
// Constant-initialised: static constructors may log before main.
constinit GlobalCallbacks gGlobalCallback;
} // namespace

void ReportCallbackRegistrationFailed()
{
    DebugStringToFile("Callback registration failed. Increase kMaxCallback.", 0, "", 172,
                      kLogFlagError | kLogFlagFatal);
}

GlobalCallbacks& GlobalCallbacks::Get()
{
    return gGlobalCallback;
}

ModuleManager& ModuleManager::Get()
{
    // Built on the first call, in memory from the internal allocator under the manager label; only
    // the pointer is static, so no destructor runs at program exit.
    static ModuleManager* s_Manager = new (malloc_internal(sizeof(ModuleManager), alignof(ModuleManager), kMemManager,
                                                           kAllocateOptionNone, __FILE__, __LINE__)) ModuleManager();
    return *s_Manager;
}

void ModuleManager::RegisterModule(ModuleCallback registerICalls, ModuleCallback initialize, ModuleCallback cleanup)
{
    m_RegisterICallsCallbacks.Register(registerICalls);
    m_InitializeCallbacks.Register(initialize);
    m_CleanupCallbacks.Register(cleanup);
}

void ModuleManager::Load()
{
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}
