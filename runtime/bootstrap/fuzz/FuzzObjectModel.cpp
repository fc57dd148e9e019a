/*
 * Starts the runtime layer and asynchronous reads, then registers the core classes and
 * FuzzImageUser so that the index build that follows includes it. Finally it initializes the
 * message handler, runs the types' init and post-init callbacks and resolves the message
 * callbacks.
 */
#include "runtime/bootstrap/fuzz/FuzzObjectModel.h"

#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/utilities/RuntimeLayer.h"

namespace fuzzobjectmodel
{
void Start()
{
    RuntimeInitialize();
    InitializeAsyncReadManager();
    RegisterAllClasses();
    RegisterClass<FuzzImageUser>();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
}
} // namespace fuzzobjectmodel
