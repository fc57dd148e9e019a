#include "runtime/baseclasses/EngineStartStandIn.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/file/AsyncReadManager.h"

void InitializeEngineNoGraphicsStandIn()
{
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    ManagerContextInitializeClasses();
    InitializeAsyncReadManager();
    TypeManager::Get().CallInitializeTypes();
}

void InitializeEngineGraphicsStandIn()
{
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
}

void CleanupEngineStandIn()
{
    MessageHandler::Get().Cleanup();
    TypeManager::Get().CleanupAllTypes();
    CleanupAsyncReadManager();
}
