/*
 * Brings up the object model for the fuzz targets in a fixed order: runtime, async reads and class
 * registration (FuzzImageUser included) come before type initialisation, and the message handler
 * is set up on Object before the init, post-init and callback steps.
 */
#include "runtime/serialize/fuzz/FuzzObjectModel.h"

#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/serialize/fuzz/FuzzImageUser.h"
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
