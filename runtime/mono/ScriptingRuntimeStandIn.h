#pragma once
// Stand-in for the managed runtime as the engine binds it, until the scripting runtime
// lands; its callers keep these names.
//
// - Whether the managed runtime is up, and its lookup of compiled script methods by code
//   address. Without a managed runtime both say "nothing": not initialised, no lookup.
// - Managed strings, stood in for by native blocks of UTF-16 units made and read with the
//   runtime's names; a raised managed exception by a native one, a handed-back one by a
//   record of its message.
// - Managed wrappers of engine objects and the handles that keep them. A managed object is
//   a small record that holds the native pointer the wrapper caches and counts the strong
//   handles that keep it. The object model's side of a wrapper (the instance ID of its
//   object, the wrapper of an object) is runtime/baseclasses/Object.h's.
// - Managed classes with their base class, their component requirements and their
//   one-instance-per-game-object rule; classes found by assembly and full name, their
//   static methods and calls of them; the managed class that stands for each native type.
//   Without a managed runtime a class is a record made by whoever needs it (tests), and the
//   per-object data the real runtime keeps inside its objects lives in side tables.
// - The string arguments of script calls and the managed exceptions the calls raise.
// - The liveness walk over the managed heap, whether the scripting manager exists, the
//   execution-order table of script types, the marker of the behaviour whose fields are
//   being transferred and the managed runtime generation.
// - The managed runtime's services that the engine start, the housekeeping after a scene
//   load and the shut-down call (the managed class managers, telling script objects that
//   are not alive that they die, collecting the managed heap and unloading the runtime):
//   each does no work but append its name to the stand-ins' call log
//   (runtime/core/callbacks/StandInCallLog.h).
//
// Main thread only unless said otherwise.

#include "runtime/containers/String.h"

#include <cstddef>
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
// of raising it: its message.
struct ScriptingExceptionStandIn
{
    const char* message = "";
};
typedef const ScriptingExceptionStandIn* ScriptingExceptionPtr;

namespace Scripting
{
// Logs the managed exception as an exception report with its message and the context
// instance ID; nothing for null.
void LogException(ScriptingExceptionPtr exception, int instanceID);
// Raise System.ArgumentException, or a plain managed exception, with the printf-style
// message; neither returns (see ManagedExceptionStandIn).
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseMonoException(const char* format, ...) __attribute__((format(printf, 1, 2)));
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

// ---- Managed classes, their methods and calls ---------------------------------------------

struct ScriptingClassStandIn;
typedef const ScriptingClassStandIn* ScriptingClassPtr;

// A static method; its body is user code that may throw by setting the exception. A method
// with integer parameters has the second form of body, which receives the invocation's
// arguments.
struct ScriptingMethodStandIn
{
    const char* name = "";
    int parameterCount = 0;
    void (*body)(ScriptingExceptionPtr& exception) = nullptr;
    void (*bodyWithArguments)(const std::int64_t* arguments, int count, ScriptingExceptionPtr& exception) = nullptr;
};
typedef const ScriptingMethodStandIn* ScriptingMethodPtr;
// A type object of the managed runtime; here the class itself.
typedef const ScriptingClassStandIn* ScriptingSystemTypeObjectPtr;

// A managed array of type objects.
struct ScriptingArrayStandIn
{
    static constexpr int kMaxElements = 8;
    ScriptingSystemTypeObjectPtr elements[kMaxElements] = {};
    int length = 0;
};
typedef const ScriptingArrayStandIn* ScriptingArrayPtr;

struct ScriptingClassStandIn
{
    const char* name = "";
    const char* nameSpace = "";
    ScriptingClassPtr parent = nullptr;
    // Marks the class as allowing one instance per game object (its subclasses inherit it).
    bool disallowMultipleComponent = false;
    // The component types the class requires, in declaration order.
    ScriptingArrayStandIn requiredComponents;
    // Runs as the managed instance of a behaviour bound to the class is built: user code,
    // which may destroy the behaviour.
    void (*constructor)(MonoBehaviour& behaviour) = nullptr;
    // The assembly that holds the class (the file name, "PlenxEngine.dll" say).
    const char* assemblyName = "";
    const ScriptingMethodStandIn* methods = nullptr;
    int methodCount = 0;
};

// The class of that name in the loaded assembly of that name, or null. The stand-in's
// loaded classes are those registered below (names compared exactly).
ScriptingClassPtr scripting_class_from_fullname(const char* assemblyName, const char* nameSpace, const char* name);
void RegisterScriptingClassStandIn(ScriptingClassPtr klass);
void ClearScriptingClassesStandIn();
// The class's method of that name and parameter count (any count for -1), or null.
ScriptingMethodPtr scripting_class_get_method_from_name(ScriptingClassPtr klass, const char* name, int parameterCount);

// A call of a static method from native code. A managed exception does not cross into the
// engine: it is stored, logged (unless asked not to) with the context object's instance
// ID, and the call yields nothing.
class ScriptingInvocation
{
public:
    static constexpr int kMaxArguments = 8;

    explicit ScriptingInvocation(ScriptingMethodPtr method) : m_Method(method) {}
    // Adds the next argument; arguments beyond kMaxArguments are refused with an assertion.
    void AddInt(int value) { AddArgument(value); }
    void AddInt64(std::int64_t value) { AddArgument(value); }
    void Invoke(ScriptingExceptionPtr& exception, bool logException = true);

    int objectInstanceIDContextForException = 0;

private:
    void AddArgument(std::int64_t value);

    ScriptingMethodPtr m_Method;
    std::int64_t m_Arguments[kMaxArguments] = {};
    int m_ArgumentCount = 0;
};

// True also for equal classes.
bool scripting_class_is_subclass_of(ScriptingClassPtr klass, ScriptingClassPtr parent);
const char* scripting_class_get_name(ScriptingClassPtr klass);
const char* scripting_class_get_namespace(ScriptingClassPtr klass);
ScriptingClassPtr scripting_class_from_systemtypeinstance(ScriptingSystemTypeObjectPtr type);
int scripting_array_length_safe(ScriptingArrayPtr array);
ScriptingSystemTypeObjectPtr scripting_array_element(ScriptingArrayPtr array, int index);
// The class of a managed object; null when none was stood in for it.
ScriptingClassPtr scripting_object_get_class(ScriptingObjectPtr object);
void SetScriptingObjectClassStandIn(ScriptingObjectPtr object, ScriptingClassPtr klass);

// The component types the class requires on its game object, or null.
ScriptingArrayPtr RequiredComponentsOf(ScriptingClassPtr klass);

class ManagedAttributeManager
{
public:
    // The nearest class in the class's hierarchy (the class itself first) that allows one
    // instance per game object, or null.
    ScriptingClassPtr GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass) const;
};
ManagedAttributeManager& GetManagedAttributeManager();

// The managed class that stands for a native type (may be null).
ScriptingClassPtr GetManagedClassForNativeType(const Plenx::Type* type);
void SetManagedClassForNativeTypeStandIn(const Plenx::Type* type, ScriptingClassPtr klass);

namespace Scripting
{
// The engine type a managed class stands for: the class or its nearest parent that one
// native type names; null when none does.
const Plenx::Type* GetTypeFromScriptingClass(ScriptingClassPtr klass);
} // namespace Scripting

// ---- Script call arguments ----------------------------------------------------------------

// A string argument of a script call: a managed string, null when the script passed none.
struct ICallString
{
    ScriptingStringPtr str = nullptr;

    bool IsNull() const { return str == nullptr; }
    core::string ToUTF8() const { return scripting_cpp_string_for(str); }
};
// The argument's length in UTF-16 units (0 for null).
int scripting_icall_string_utf16_code_units(const ICallString& string);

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

// ---- The managed runtime's start, housekeeping and shut-down ----------------------------

void InitializeManagedClassManagers();
void CleanupManagedClassManagers();
// A script object that is neither active nor enabled is told it is about to be destroyed.
void WillDestroyScriptableObject();
void UnloadManagedRuntime();
void CollectManagedHeapFully();
