#pragma once
// The engine start the loading benchmarks share: the runtime, every class (and any the
// benchmark adds), the type hooks and message callbacks, the asynchronous reader, the
// manager context and the persistent manager. Once per process; later calls do nothing.
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

namespace bench
{
// The registered classes indexed, their type hooks run and the message callbacks resolved.
inline void InitializeTypes()
{
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
}

// registerClasses registers the benchmark's own classes before the types are indexed.
inline void StartEngine(void (*registerClasses)() = nullptr)
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    RuntimeInitialize();
    RegisterAllClasses();
    if (registerClasses != nullptr)
        registerClasses();
    InitializeTypes();
    InitializeAsyncReadManager();
    ManagerContextInitializeClasses();
    InitPathNamePersistentManager();
}
} // namespace bench
