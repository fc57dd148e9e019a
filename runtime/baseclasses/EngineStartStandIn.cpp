/*
 * Runs the object-model start and shut-down steps in a fixed order; each call expects the ones
 * before it to have run.
 */
#include "runtime/baseclasses/EngineStartStandIn.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/logging/LogAssert.h"

void InitializeEngineNoGraphicsStandIn()
{
    RegisterAllClasses();
    // After RegisterAllClasses, so every registered class gets its runtime type index.
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    ManagerContextInitializeClasses();
    InitializeAsyncReadManager();
    // The classes' initialise hooks run last, once the message handler, manager context and read
    // manager exist.
    TypeManager::Get().CallInitializeTypes();
}

int PlayerLoadSettingsManagersStandIn(const core::string& globalManagersPath)
{
    const core::string error = PlayerLoadSettingsAndInput(globalManagersPath);
    if (!error.empty())
    {
        printf_console("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return kEngineStartFailedExitCode;
    }
    // Reached only when the settings loaded.
    GlobalCallbacks::Get().initializedPreloadedPlugins.Invoke();
    return 0;
}

void InitializeEngineGraphicsStandIn()
{
    TypeManager::Get().CallPostInitializeTypes();
    // Callbacks are resolved only after the post-initialise hooks have run.
    MessageHandler::Get().ResolveCallbacks();
}

void CleanupEngineStandIn()
{
    MessageHandler::Get().Cleanup();
    TypeManager::Get().CleanupAllTypes();
    CleanupAsyncReadManager();
}
