/*
 * Sets up and tears down the object model's global state. Start-up switches the registry label,
 * creates the type manager and instance-ID registry, then registers Object as abstract with
 * persistent ID 0. Shut-down undoes these in reverse order and restores kMemDefault.
 */
#include "runtime/baseclasses/BaseObjectManager.h"

#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeManager.h"

MemLabelId BaseObjectManager::s_Label = kMemDefault;

void BaseObjectManager::StaticInitialize(void*)
{
    s_Label = kMemBaseObject;
    TypeManager::InitializeGlobalInstance();
    Object::StaticInitializeRegistry();

    TypeRegistrationDesc desc;
    desc.init.className = "Object";
    desc.init.classNamespace = "";
    desc.init.module = "Core";
    desc.init.persistentTypeID = 0;
    desc.init.size = static_cast<std::int32_t>(sizeof(Object));
    desc.init.isAbstract = true;
    desc.type = &detail::TypeContainer<Object>::rtti;
    GlobalRegisterType(desc);
}

void BaseObjectManager::StaticDestroy(void*)
{
    Object::StaticDestroyRegistry();
    TypeManager::CleanupGlobalInstance();
    s_Label = kMemDefault;
}
