// Modules whose initialisation and clean-up have nothing to do on this player; they are
// registered so that the module lists hold every module of the table.
#include "runtime/modules/ModuleManager.h"

#define PLENX_EMPTY_MODULE(NAME)                                                                                       \
    void RegisterModuleICalls_##NAME() {}                                                                              \
    void InitializeModule_##NAME() {}                                                                                  \
    void CleanupModule_##NAME() {}                                                                                     \
    void RegisterModule_##NAME()                                                                                       \
    {                                                                                                                  \
        ModuleManager::Get().RegisterModule(RegisterModuleICalls_##NAME, InitializeModule_##NAME,                      \
                                            CleanupModule_##NAME);                                                     \
    }

PLENX_EMPTY_MODULE(AR)
PLENX_EMPTY_MODULE(Baselib)
PLENX_EMPTY_MODULE(Facebook)
PLENX_EMPTY_MODULE(HotReload)

namespace
{
void JobsRegisterICalls()
{
}
void JobsInitialize()
{
}
void JobsCleanup()
{
}
} // namespace

// The job system's module: three callbacks that do nothing, registered once per process.
void RegisterModule_Jobs()
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    ModuleManager::Get().RegisterModule(JobsRegisterICalls, JobsInitialize, JobsCleanup);
}
