#pragma once
// Stand-in for the managed runtime as the engine binds it, until the scripting runtime
// lands; its callers keep these names.
//
// - Whether the managed runtime is up, and its lookup of compiled script methods by code
//   address. Without a managed runtime both say "nothing": not initialised, no lookup.
// - Managed strings, stood in for by native blocks of UTF-16 units made and read with the
//   runtime's names; a raised managed exception by a native one.
// - Managed wrappers of engine objects and the handles that keep them. A managed object is
//   a small record that holds the native pointer the wrapper caches and counts the strong
//   handles that keep it. The object model's side of a wrapper (the instance ID of its
//   object) is runtime/baseclasses/Object.h's.
// - The liveness walk over the managed heap, whether the scripting manager exists, the
//   execution-order table of script types, the marker of the behaviour whose fields are
//   being transferred and the managed runtime generation.

#include "runtime/containers/String.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class MonoBehaviour;
class MonoManager;
class Object;
struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

// Whether the managed runtime has been loaded and initialised.
bool IsMonoInitialized();
// Lets tests stand in for a loaded runtime. While it stands initialised, the stack traces
// name the frames of compiled script methods through mono_pmip.
void SetMonoInitializedStandIn(bool initialized);

// Names the managed method whose compiled code contains the address, or returns null;
// always null while no managed runtime is bound.
char* mono_pmip(void* address);
// Lets tests stand in for the runtime's lookup (null removes it).
void SetMonoPmipStandIn(char* (*lookup)(void* address));

// ---- Managed strings ------------------------------------------------------------------

// A managed string: its UTF-16 units as the managed runtime holds them (characters
// above U+FFFF as surrogate pairs).
struct ScriptingStringStandIn;
typedef ScriptingStringStandIn* ScriptingStringPtr;

// A new managed string from zero-terminated UTF-8; null for a null or malformed text.
ScriptingStringPtr scripting_string_new(const char* utf8);
// A new managed string holding these units (for tests: any units, lone surrogates too).
ScriptingStringPtr scripting_string_new_utf16(const std::uint16_t* units, int length);
// The string's UTF-16 units, valid while the string lives.
const std::uint16_t* scripting_string_chars(ScriptingStringPtr string);
// The number of UTF-16 units.
int scripting_string_length(ScriptingStringPtr string);
// The text in UTF-8 as a new string; empty for null.
core::string scripting_cpp_string_for(ScriptingStringPtr string);
// Stands in for the collector: frees a string made above (null does nothing).
void scripting_string_release_stand_in(ScriptingStringPtr string);

// ---- Managed exceptions ---------------------------------------------------------------

namespace Scripting
{
// Without a managed runtime there is no script frame to unwind to: a raise throws a native
// exception that carries the managed exception's class and message, so the native caller
// never resumes, as with a real raise, and tests can catch it.
class ManagedExceptionStandIn : public std::runtime_error
{
public:
    ManagedExceptionStandIn(const char* className, const std::string& message)
        : std::runtime_error(message), m_ClassName(className)
    {
    }
    // The managed exception class, e.g. "System.InvalidOperationException".
    const char* GetClassName() const { return m_ClassName; }

private:
    const char* m_ClassName;
};

// Raises System.InvalidOperationException with the printf-style formatted message; does
// not return. The safety handles of native buffers raise through it.
[[noreturn]] void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace Scripting

// A managed exception that a managed method hands back through its out parameter instead
// of raising it. Opaque here: the script bindings' stand-in defines it.
struct ScriptingExceptionStandIn;
typedef const ScriptingExceptionStandIn* ScriptingExceptionPtr;

namespace Scripting
{
// Logs a handed-back exception as an exception report with the instance ID as its
// context. Only who makes the exceptions knows their contents, so it sets the logger: the
// managed runtime when it lands, the fakes of tests until then (main thread, before the
// first managed call). Without a logger nothing is logged.
typedef void (*HandedBackExceptionLogger)(ScriptingExceptionPtr exception, int instanceID);
void SetHandedBackExceptionLogger(HandedBackExceptionLogger logger);
void LogHandedBackException(ScriptingExceptionPtr exception, int instanceID);
} // namespace Scripting

// ---- Managed objects and their handles --------------------------------------------------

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

// ---- The scripting manager's services ---------------------------------------------------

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

// ---- Managed runtime generation ---------------------------------------------------------

// The managed runtime generation the player runs: 0 the legacy runtime ("Mono" folders),
// 1 the newer one ("MonoBleedingEdge" folders). 0 until the scripting runtime sets it.
struct ScriptingManager
{
    static int GetScriptingRuntimeVersion();
    static void SetScriptingRuntimeVersion(int version);
};
