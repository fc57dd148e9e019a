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
