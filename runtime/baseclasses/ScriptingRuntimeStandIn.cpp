#include "runtime/baseclasses/ScriptingRuntimeStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace
{
// `types` maps a type to its awake group and default order. `scripts` maps an instance ID to an
// order that overrides the type default.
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

// The execution-order tables live in this `RuntimeStatic`. While it is null,
// `GetExecutionOrderManager` returns null.
RuntimeStatic<ExecutionOrderTables> s_ExecutionOrders(kMemScriptManager);
// Carries no state; every method of it reads or writes `s_ExecutionOrders`.
ExecutionOrderManager s_ExecutionOrderManager;
MonoManager* s_MonoManager = nullptr;
MonoBehaviour* s_BehaviourBeingTransferred = nullptr;
typedef std::pair<ScriptingObjectPtr, ScriptingObjectPtr> ManagedReference;
// Each pair is a reference (from, to). A null `from` stands for a managed static field.
std::vector<ManagedReference, stl_allocator<ManagedReference, kMemScriptManagerId>> s_ManagedReferences;
void (*s_WillDestroyScriptableObjectHook)(MonoBehaviour&) = nullptr;
} // namespace

// Walk state: the report and world callbacks, the caller's user data, and every wrapper already
// reported since begin.
struct ScriptingLivenessStandIn
{
    ScriptingLivenessReport report;
    void* userData;
    ScriptingWorldCallback onWorldStarted;
    ScriptingWorldCallback onWorldStopped;
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemScriptManagerId>> reported;
};

// Releasing first keeps a re-acquire from leaving a stale strong count behind. A null object
// leaves the handle empty. The handle value is the record's address. Only a strong handle stores
// the target and raises `strongHandles`, so a weak handle's `GetDirectTarget` is null.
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

// Decrements only when a strong target is held. Because `m_Object` is then cleared, a second call
// changes no count.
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
    // Turns a handle value back into the record's address; the empty value -1 gives null.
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
    // An unregistered type gets `kNoCustomAwakeQueue`, which is 18.
    return it != s_ExecutionOrders->types.end() ? it->second.group : kNoCustomAwakeQueue;
}

// The per-instance order wins over the type default. Example: a type with default 100 and instance
// 7 set to -50 gives -50 for instance 7 and 100 for instance 8. An unregistered type with no
// override gives 0.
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
    // `operator[]` inserts or overwrites, so a later call for the same type replaces both the
    // group and the order.
    s_ExecutionOrders->types[type] = ExecutionOrderTables::TypeEntry{group, order};
}

void ExecutionOrderManager::SetScriptExecutionOrderStandIn(int instanceID, int order)
{
    s_ExecutionOrders->scripts[instanceID] = order;
}

ExecutionOrderManager* GetExecutionOrderManager()
{
    // Null exactly while the `RuntimeStatic` holds no tables.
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

int Scripting::GetInstanceIDFor(ScriptingObjectPtr wrapper)
{
    // Returns 0 for a null wrapper and for one whose cached pointer was cleared.
    return wrapper != nullptr && wrapper->cachedPtr != nullptr ? wrapper->cachedPtr->GetInstanceID() : 0;
}

ScriptingLivenessStandIn* scripting_liveness_calculation_begin(const void*, int, ScriptingLivenessReport report,
                                                               void* userData, ScriptingWorldCallback onWorldStarted,
                                                               ScriptingWorldCallback onWorldStopped)
{
    // Allocated under `kMemScriptManager` with an empty reported list.
    // `scripting_liveness_calculation_end` frees it under the same label.
    return PLX_NEW(ScriptingLivenessStandIn, kMemScriptManager){report, userData, onWorldStarted, onWorldStopped, {}};
}

namespace
{
// Reports, once per walk, every wrapper reachable from the source, breadth first.
void ReportReachable(ScriptingObjectPtr source, ScriptingLivenessStandIn* handle)
{
    // A null handle does nothing, not even the world callbacks. `onWorldStopped` runs before the
    // search and `onWorldStarted` after it. The report is made after both, and only when something
    // new was found.
    if (handle == nullptr)
        return;
    handle->onWorldStopped();
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemTempAllocId>> frontier{source};
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemTempAllocId>> found;
    // Breadth-first search: `frontier` grows while it is read, hence the index loop, since
    // `push_back` may reallocate. Every frontier entry scans the whole reference table. Example:
    // with references null→A, A→B and B→A, a statics walk finds A, then B; B→A adds nothing
    // because A is already reported; one report of [A, B] follows.
    for (std::size_t i = 0; i < frontier.size(); ++i)
        for (const auto& reference : s_ManagedReferences)
            if (reference.first == frontier[i] && reference.second != nullptr &&
                std::find(handle->reported.begin(), handle->reported.end(), reference.second) == handle->reported.end())
            {
                handle->reported.push_back(reference.second);
                found.push_back(reference.second);
                frontier.push_back(reference.second);
            }
    handle->onWorldStarted();
    if (!found.empty())
        handle->report(found.data(), static_cast<int>(found.size()), handle->userData);
}
} // namespace

void scripting_liveness_calculation_from_root(ScriptingObjectPtr root, ScriptingLivenessStandIn* handle)
{
    // A null root is skipped, because a null source would walk the static-field references
    // instead.
    if (root != nullptr)
        ReportReachable(root, handle);
}

void scripting_liveness_calculation_from_statics(ScriptingLivenessStandIn* handle)
{
    // A null source matches exactly the references whose `from` is null.
    ReportReachable(nullptr, handle);
}

void scripting_liveness_calculation_end(ScriptingLivenessStandIn* handle)
{
    // The handle must not be used after this call.
    PLX_DELETE(handle, kMemScriptManager);
}

void AddScriptingReferenceStandIn(ScriptingObjectPtr from, ScriptingObjectPtr to)
{
    s_ManagedReferences.emplace_back(from, to);
}

void ClearScriptingReferencesStandIn()
{
    s_ManagedReferences.clear();
    // `shrink_to_fit` also gives back the table's memory, not just its entries.
    s_ManagedReferences.shrink_to_fit();
}

void WillDestroyScriptableObject(MonoBehaviour& behaviour)
{
    // With no hook set the notification does nothing.
    if (s_WillDestroyScriptableObjectHook != nullptr)
        s_WillDestroyScriptableObjectHook(behaviour);
}

void SetWillDestroyScriptableObjectHookStandIn(void (*hook)(MonoBehaviour& behaviour))
{
    s_WillDestroyScriptableObjectHook = hook;
}
