#include "runtime/misc/PlayerLifecycleStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
PlayerSettings* s_PlayerSettings = nullptr;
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

PlayerSettings* GetPlayerSettingsPtr()
{
    return s_PlayerSettings;
}

PlayerSettings& GetPlayerSettings()
{
    return *s_PlayerSettings;
}

void SetPlayerSettingsStandIn(PlayerSettings* settings)
{
    s_PlayerSettings = settings;
    if (settings == nullptr)
        return;
    for (int type = 0; type < kLogTypeNumLevels; ++type)
        SetStackTraceLogType(static_cast<LogType>(type), settings->m_StackTraceTypes[type]);
}

ModuleManager& ModuleManager::Get()
{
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
