#pragma once
// Stand-in for the services of the scripting runtime that the object model calls: managed
// wrappers of engine objects and the handles that keep them, whether the scripting
// manager exists, the execution-order table of script types, and the marker of the
// behaviour whose fields are being transferred. Replaced when the scripting runtime lands;
// its callers keep these names.
//
// A managed object is stood in for by a small record that holds the native pointer the
// wrapper caches and counts the strong handles that keep it.

#include "runtime/baseclasses/RTTI.h"

#include <cstdint>

class Object;
class MonoBehaviour;
class MonoManager;

struct ScriptingObjectStandIn
{
    Object* cachedPtr = nullptr;
    int strongHandles = 0;
};
typedef ScriptingObjectStandIn* ScriptingObjectPtr;

enum ScriptingGCHandleWeakness : std::int32_t
{
    GCHANDLE_INVALID = 0,
    GCHANDLE_WEAK = 1,
    GCHANDLE_STRONG = 2,
};

// A handle to a managed object; empty (handle value -1) when it holds none. Strong handles
// keep their target directly; a weak handle's target is resolved through the runtime.
class ScriptingGCHandle
{
public:
    typedef std::intptr_t HandleValue;
    static constexpr HandleValue kEmptyHandle = -1;

    ScriptingGCHandle() = default;

    void Acquire(ScriptingObjectPtr object, ScriptingGCHandleWeakness weakness);
    void AcquireStrong(ScriptingObjectPtr object) { Acquire(object, GCHANDLE_STRONG); }
    void ReleaseAndClear();

    bool IsEmpty() const { return m_Handle == kEmptyHandle; }
    HandleValue GetHandle() const { return m_Handle; }
    ScriptingGCHandleWeakness GetWeakness() const { return m_Weakness; }
    // The target when the handle keeps it directly, else null.
    ScriptingObjectPtr GetDirectTarget() const { return m_Object; }

    // The managed object of a handle value.
    static ScriptingObjectPtr ResolveBackendNativeGCHandle(HandleValue handle);

private:
    HandleValue m_Handle = kEmptyHandle;
    ScriptingGCHandleWeakness m_Weakness = GCHANDLE_INVALID;
    ScriptingObjectPtr m_Object = nullptr;
};

namespace Scripting
{
// Stores the native object in the managed wrapper (null detaches it).
void SetCachedPtrOnScriptingWrapper(ScriptingObjectPtr wrapper, Object* native);
// The instance ID of the wrapper's native object; 0 for null or a detached wrapper.
int GetInstanceIDFor(ScriptingObjectPtr wrapper);
} // namespace Scripting

// ---- Liveness of the managed heap ---------------------------------------------------
// A walk that reports the managed objects reachable from given roots, in groups, to the
// caller's callback. The stand-in's managed heap is a table of references between
// wrappers that tests fill; a reference from null stands for a managed static field.

struct ScriptingLivenessStandIn;
typedef void (*ScriptingLivenessReport)(ScriptingObjectPtr* objects, int count, void* userData);
typedef void (*ScriptingWorldCallback)();

// Starts a walk over instances of the managed class (unused by the stand-in). The world
// callbacks bracket the time the runtime's own threads are stopped.
ScriptingLivenessStandIn* scripting_liveness_calculation_begin(const void* managedClass, int expectedCount,
                                                               ScriptingLivenessReport report, void* userData,
                                                               ScriptingWorldCallback onWorldStarted,
                                                               ScriptingWorldCallback onWorldStopped);
// Reports everything reachable from the object (the object itself not included).
void scripting_liveness_calculation_from_root(ScriptingObjectPtr root, ScriptingLivenessStandIn* handle);
// Reports everything reachable from managed static fields.
void scripting_liveness_calculation_from_statics(ScriptingLivenessStandIn* handle);
void scripting_liveness_calculation_end(ScriptingLivenessStandIn* handle);
// Stands in for a managed reference from one wrapper (null: a static field) to another.
void AddScriptingReferenceStandIn(ScriptingObjectPtr from, ScriptingObjectPtr to);
void ClearScriptingReferencesStandIn();

// The destroy notification of a script behaviour attached to no game object (a scriptable
// object), before it is destroyed. The stand-in calls the hook tests set (null: none).
void WillDestroyScriptableObject(MonoBehaviour& behaviour);
void SetWillDestroyScriptableObjectHookStandIn(void (*hook)(MonoBehaviour& behaviour));

// The scripting manager, or null when no managed runtime is active (always, unless a test
// stands one in).
MonoManager* GetMonoManagerPtr();
void SetMonoManagerPtrStandIn(MonoManager* manager);

// The awake group and default execution order registered per type, and the execution
// order of a live script behaviour.
class ExecutionOrderManager
{
public:
    static constexpr int kNoCustomAwakeQueue = 18;

    // The awake group registered for the type, 18 when none.
    int GetCustomAwakeFromLoadQueueFor(const Plenx::Type* type) const;
    // The behaviour's own script order when one is stood in for its instance ID, else the
    // default order registered for the type (0 when none).
    int GetScriptExecutionOrder(int instanceID, const Plenx::Type* type) const;
    void SetDefaultExecutionOrderFor(const Plenx::Type* type, int group, int order);

    // Stands in for the execution order of a behaviour's script.
    void SetScriptExecutionOrderStandIn(int instanceID, int order);
};

// Null outside the runtime's lifetime.
ExecutionOrderManager* GetExecutionOrderManager();

// The behaviour whose fields are being transferred, or null.
MonoBehaviour* ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred();
void ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(MonoBehaviour* behaviour);
