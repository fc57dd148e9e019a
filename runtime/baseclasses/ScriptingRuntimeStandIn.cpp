#include "runtime/baseclasses/ScriptingRuntimeStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <functional>
#include <utility>

namespace
{
struct ExecutionOrderTables
{
    struct TypeEntry
    {
        int group;
        int order;
    };
    vector_map<const Plenx::Type*, TypeEntry, std::less<const Plenx::Type*>,
               stl_allocator<std::pair<const Plenx::Type*, TypeEntry>, kMemScriptManagerId>>
        types;
    vector_map<int, int, std::less<int>, stl_allocator<std::pair<int, int>, kMemScriptManagerId>> scripts;
};

RuntimeStatic<ExecutionOrderTables> s_ExecutionOrders(kMemScriptManager);
ExecutionOrderManager s_ExecutionOrderManager;
MonoManager* s_MonoManager = nullptr;
MonoBehaviour* s_BehaviourBeingTransferred = nullptr;
} // namespace

void ScriptingGCHandle::Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness)
{
    ReleaseAndClear();
    if (object == nullptr)
        return;
    m_Handle = reinterpret_cast<HandleValue>(object);
    m_Weakness = weakness;
    if (weakness == GCHANDLE_STRONG)
    {
        m_Object = object;
        ++object->strongHandles;
    }
}

void ScriptingGCHandle::ReleaseAndClear()
{
    if (m_Object != nullptr)
        --m_Object->strongHandles;
    m_Handle = kEmptyHandle;
    m_Weakness = GCHANDLE_INVALID;
    m_Object = nullptr;
}

ScriptingObjectPtr ScriptingGCHandle::ResolveBackendNativeGCHandle(HandleValue handle)
{
    return handle == kEmptyHandle ? nullptr : reinterpret_cast<ScriptingObjectPtr>(handle);
}

void Scripting::SetCachedPtrOnScriptingWrapper(ScriptingObjectPtr wrapper, Object* native)
{
    if (wrapper != nullptr)
        wrapper->cachedPtr = native;
}

MonoManager* GetMonoManagerPtr()
{
    return s_MonoManager;
}

void SetMonoManagerPtrStandIn(MonoManager* manager)
{
    s_MonoManager = manager;
}

int ExecutionOrderManager::GetCustomAwakeFromLoadQueueFor(const Plenx::Type* type) const
{
    auto it = s_ExecutionOrders->types.find(type);
    return it != s_ExecutionOrders->types.end() ? it->second.group : kNoCustomAwakeQueue;
}

int ExecutionOrderManager::GetScriptExecutionOrder(int instanceID, const Plenx::Type* type) const
{
    auto script = s_ExecutionOrders->scripts.find(instanceID);
    if (script != s_ExecutionOrders->scripts.end())
        return script->second;
    auto it = s_ExecutionOrders->types.find(type);
    return it != s_ExecutionOrders->types.end() ? it->second.order : 0;
}

void ExecutionOrderManager::SetDefaultExecutionOrderFor(const Plenx::Type* type, int group, int order)
{
    s_ExecutionOrders->types[type] = ExecutionOrderTables::TypeEntry{group, order};
}

void ExecutionOrderManager::SetScriptExecutionOrderStandIn(int instanceID, int order)
{
    s_ExecutionOrders->scripts[instanceID] = order;
}

ExecutionOrderManager* GetExecutionOrderManager()
{
    return s_ExecutionOrders.IsNull() ? nullptr : &s_ExecutionOrderManager;
}

MonoBehaviour* ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred()
{
    return s_BehaviourBeingTransferred;
}

void ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(MonoBehaviour* behaviour)
{
    s_BehaviourBeingTransferred = behaviour;
}
