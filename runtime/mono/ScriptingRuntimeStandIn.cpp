/*
 * Emulates the parts of the scripting runtime the engine calls. These include managed strings laid
 * out as a length header followed by UTF-16 units, exceptions thrown as C++ exceptions, and
 * reference-counted strong GC handles. They also include execution-order and class tables, a
 * liveness walk over references that tests add, and method invocation through native bodies. The
 * tables live in RuntimeStatic holders or namespace statics filled by the Set…StandIn functions,
 * and queries return null, zero or an empty name for anything never set.
 */
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/logging/Stacktrace.h"
#include "runtime/utilities/AtomicSafetyHandle.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace
{
// Starts false and changes only through SetMonoInitializedStandIn.
bool s_MonoInitialized = false;
// Null unless a test installs a lookup, so by default mono_pmip names no frame.
char* (*s_PmipLookup)(void* address) = nullptr;
} // namespace

// Returns whatever the installed lookup returns; with no lookup installed, every address gives
// null.
char* mono_pmip(void* address)
{
    return s_PmipLookup != nullptr ? s_PmipLookup(address) : nullptr;
}

void SetMonoPmipStandIn(char* (*lookup)(void* address))
{
    s_PmipLookup = lookup;
}

bool IsMonoInitialized()
{
    return s_MonoInitialized;
}

void SetMonoInitializedStandIn(bool initialized)
{
    s_MonoInitialized = initialized;
    // An initialised runtime names the frames of its compiled methods in stack traces.
    SetManagedFrameLookup(initialized ? mono_pmip : nullptr);
}

// ---- Managed strings ------------------------------------------------------------------

// The units (and a terminating zero) follow the header in the same block.
struct ScriptingStringStandIn
{
    // The number of UTF-16 code units, not code points, excluding the terminating zero.
    int length;
    // Valid only for blocks made by NewString, which reserves room for length+1 units right after
    // the header.
    std::uint16_t* Units() { return reinterpret_cast<std::uint16_t*>(this + 1); }
};

namespace
{
// Allocates the header and units as one block from kMemMono and constructs the header in place; a
// length of 3 takes the header size plus 8 bytes. The units before the terminator are left for the
// caller to fill, and scripting_string_release_stand_in frees the whole block.
ScriptingStringPtr NewString(int length)
{
    const std::size_t bytes = sizeof(ScriptingStringStandIn) + sizeof(std::uint16_t) * (length + 1);
    ScriptingStringPtr string = new (PLX_MALLOC(kMemMono, bytes)) ScriptingStringStandIn{length};
    // Zero-terminated so the units can also be read as a C-style UTF-16 string.
    string->Units()[length] = 0;
    return string;
}
} // namespace

ScriptingStringPtr scripting_string_new(const char* utf8)
{
    // A null input, or UTF-8 that fails to convert, gives a null string rather than an empty one.
    if (utf8 == nullptr)
        return nullptr;
    // The managed runtime keeps characters above U+FFFF as surrogate pairs.
    dynamic_array<UTF32> codePoints(kMemTempAlloc);
    if (!ConvertUTF8toUTF32(core::string(core::kStringBorrow, utf8, kMemTempAlloc), codePoints))
        return nullptr;
    // Counts the units first so the block is sized exactly, with two units for each code point
    // above U+FFFF. For example, U+0061 followed by U+1F600 gives a length of 3.
    int length = 0;
    for (UTF32 ch : codePoints)
        length += ch > 0xFFFFu ? 2 : 1;
    ScriptingStringPtr string = NewString(length);
    std::uint16_t* out = string->Units();
    for (UTF32 ch : codePoints)
    {
        if (ch > 0xFFFFu)
        {
            // This is the UTF-16 surrogate split. For U+1F600, subtracting 0x10000 leaves 0xF600;
            // its high ten bits 0x3D give 0xD83D, and its low ten bits 0x200 give 0xDE00.
            ch -= 0x10000u;
            *out++ = static_cast<std::uint16_t>(0xD800u + (ch >> 10));
            *out++ = static_cast<std::uint16_t>(0xDC00u + (ch & 0x3FFu));
        }
        else
        {
            *out++ = static_cast<std::uint16_t>(ch);
        }
    }
    return string;
}

ScriptingStringPtr scripting_string_new_utf16(const std::uint16_t* units, int length)
{
    // A zero or negative length gives an empty, zero-terminated string, and units is then not
    // read. Otherwise units must hold at least length entries.
    ScriptingStringPtr string = NewString(length > 0 ? length : 0);
    if (length > 0)
        std::memcpy(string->Units(), units, sizeof(std::uint16_t) * length);
    return string;
}

const std::uint16_t* scripting_string_chars(ScriptingStringPtr string)
{
    // Needs a non-null string made here, and the pointer stays valid until that string is
    // released.
    return string->Units();
}

int scripting_string_length(ScriptingStringPtr string)
{
    return string->length;
}

core::string scripting_cpp_string_for(ScriptingStringPtr string)
{
    core::string result;
    // A null string converts to an empty result.
    if (string != nullptr)
        ConvertUTF16toUTF8(string->Units(), string->length, result);
    return result;
}

void scripting_string_release_stand_in(ScriptingStringPtr string)
{
    // Frees the header and its units together, since they share one block.
    if (string != nullptr)
        PLX_FREE(kMemMono, string);
}

namespace Scripting
{
// Formats the message, closes the argument list, then throws, so this never returns normally.
void RaiseInvalidOperationException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    throw ManagedExceptionStandIn("System.InvalidOperationException", std::string(message.c_str()));
}

namespace
{
void RaiseSafetyException(const char* message)
{
    // Passes the message through %s so that percent signs in it are not read as format directives.
    RaiseInvalidOperationException("%s", message);
}

// The safety handles' failed checks raise this runtime's exception while it runs.
void InstallSafetyExceptionRaiser(void*)
{
    AtomicSafetyHandle::SetExceptionRaiser(RaiseSafetyException);
}
void RemoveSafetyExceptionRaiser(void*)
{
    AtomicSafetyHandle::SetExceptionRaiser(nullptr);
}
// A namespace-scope registration whose install runs with the ordered start-up callbacks and whose
// removal runs with their clean-up.
RegisterRuntimeInitializeAndCleanup s_SafetyExceptionRaiser(InstallSafetyExceptionRaiser, RemoveSafetyExceptionRaiser);
} // namespace

void LogException(ScriptingExceptionPtr exception, int instanceID)
{
    // A null exception means there is nothing to log.
    if (exception == nullptr)
        return;
    // Logged with the exception flag and the given instance ID as context. The file and line
    // recorded are this function's, not the throw site's.
    DebugStringToFile(exception->message, 0, __FILE__, __LINE__, kLogFlagException, instanceID);
}

void RaiseArgumentException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    // Follows the same path as RaiseInvalidOperationException, with System.ArgumentException as
    // the class.
    throw ManagedExceptionStandIn("System.ArgumentException", message.c_str());
}

void RaiseMonoException(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const core::string message = VFormat(format, arguments);
    va_end(arguments);
    // Uses the generic System.Exception class and, like the others, never returns normally.
    throw ManagedExceptionStandIn("System.Exception", message.c_str());
}
} // namespace Scripting

// ---- Managed objects, the managed heap and the scripting manager ----------------------

namespace
{
// A per-type default holds both an awake-queue group and an order, while a per-script entry, keyed
// by instance ID, holds only an order.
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
// Its methods shown here read and write s_ExecutionOrders rather than members of their own.
ExecutionOrderManager s_ExecutionOrderManager;
MonoManager* s_MonoManager = nullptr;
MonoBehaviour* s_BehaviourBeingTransferred = nullptr;
typedef std::pair<ScriptingObjectPtr, ScriptingObjectPtr> ManagedReference;
// Directed edges from one managed object to another, as tests add them. The liveness walk follows
// these edges, and a null source marks a static root.
std::vector<ManagedReference, stl_allocator<ManagedReference, kMemScriptManagerId>> s_ManagedReferences;
void (*s_WillDestroyScriptableObjectHook)(MonoBehaviour&) = nullptr;
} // namespace

struct ScriptingLivenessStandIn
{
    ScriptingLivenessReport report;
    void* userData;
    ScriptingWorldCallback onWorldStarted;
    ScriptingWorldCallback onWorldStopped;
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemScriptManagerId>> reported;
};

// Releases any earlier hold first, so re-acquiring never leaves a strong count raised, and a null
// object leaves the handle empty. The handle value is the object's address for every weakness.
// Only a strong handle keeps m_Object and raises the object's strongHandles count, which
// ReleaseAndClear lowers again.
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

// Lowers the count only for strong handles, since weak ones never set m_Object. A second call
// finds m_Object null and changes no count.
void ScriptingGCHandle::ReleaseAndClear()
{
    if (m_Object != nullptr)
        --m_Object->strongHandles;
    m_Handle = kEmptyHandle;
    m_Weakness = GCHANDLE_INVALID;
    m_Object = nullptr;
}

// Turns a handle value back into the object's address, and the empty value gives null.
ScriptingObjectPtr ScriptingGCHandle::ResolveBackendNativeGCHandle(HandleValue handle)
{
    return handle == kEmptyHandle ? nullptr : reinterpret_cast<ScriptingObjectPtr>(handle);
}

void Scripting::SetCachedPtrOnScriptingWrapper(ScriptingObjectPtr wrapper, Object* native)
{
    // A null wrapper is ignored.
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
    // The group is the custom awake-from-load queue, and a type with no entry gives
    // kNoCustomAwakeQueue.
    auto it = s_ExecutionOrders->types.find(type);
    return it != s_ExecutionOrders->types.end() ? it->second.group : kNoCustomAwakeQueue;
}

// A per-script order wins over its type's default, and with neither the order is 0. For example,
// script 12 set to 5 gives 5 whatever its type, and another script of a type set to group 1, order
// -3 gives -3.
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
    // Overwrites any earlier entry for the type.
    s_ExecutionOrders->types[type] = ExecutionOrderTables::TypeEntry{group, order};
}

void ExecutionOrderManager::SetScriptExecutionOrderStandIn(int instanceID, int order)
{
    // Overwrites any earlier order for the instance ID.
    s_ExecutionOrders->scripts[instanceID] = order;
}

ExecutionOrderManager* GetExecutionOrderManager()
{
    // Null while the tables' holder is empty, so callers must check before use.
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

// Allocates one walk state per calculation, starting with an empty reported list, and
// scripting_liveness_calculation_end frees it. The two leading arguments are ignored.
ScriptingLivenessStandIn* scripting_liveness_calculation_begin(const void*, int, ScriptingLivenessReport report,
                                                               void* userData, ScriptingWorldCallback onWorldStarted,
                                                               ScriptingWorldCallback onWorldStopped)
{
    return PLX_NEW(ScriptingLivenessStandIn, kMemScriptManager){report, userData, onWorldStarted, onWorldStopped, {}};
}

namespace
{
// Reports, once per walk, every wrapper reachable from the source, breadth first.
void ReportReachable(ScriptingObjectPtr source, ScriptingLivenessStandIn* handle)
{
    // A null handle reports nothing and calls neither world callback.
    if (handle == nullptr)
        return;
    // onWorldStopped runs before each walk and onWorldStarted after it, so they bracket every walk
    // rather than the whole calculation.
    handle->onWorldStopped();
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemTempAllocId>> frontier{source};
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemTempAllocId>> found;
    // Breadth-first over a frontier that grows while it is read, skipping null targets; the source
    // itself is never reported. Each target is pushed at most once per calculation, because
    // reported persists across walks of the same handle. For example, edges A→B, B→C and A→C from
    // root A report B and then C.
    for (std::size_t i = 0; i < frontier.size(); ++i)
        for (const auto& reference : s_ManagedReferences)
            if (reference.first == frontier[i] && reference.second != nullptr &&
                std::find(handle->reported.begin(), handle->reported.end(), reference.second) == handle->reported.end())
            {
                handle->reported.push_back(reference.second);
                found.push_back(reference.second);
                frontier.push_back(reference.second);
            }
    // The report callback runs after onWorldStarted, and only when something new was found, so a
    // walk whose targets were all reported earlier stays silent.
    handle->onWorldStarted();
    if (!found.empty())
        handle->report(found.data(), static_cast<int>(found.size()), handle->userData);
}
} // namespace

void scripting_liveness_calculation_from_root(ScriptingObjectPtr root, ScriptingLivenessStandIn* handle)
{
    // A null root is skipped, unlike the statics walk, which uses null as its source.
    if (root != nullptr)
        ReportReachable(root, handle);
}

void scripting_liveness_calculation_from_statics(ScriptingLivenessStandIn* handle)
{
    // Follows the edges that were recorded with a null source.
    ReportReachable(nullptr, handle);
}

void scripting_liveness_calculation_end(ScriptingLivenessStandIn* handle)
{
    PLX_DELETE(handle, kMemScriptManager);
}

void AddScriptingReferenceStandIn(ScriptingObjectPtr from, ScriptingObjectPtr to)
{
    // Edges are kept in insertion order and duplicates are allowed; the walk's reported list stops
    // a target from being reported twice.
    s_ManagedReferences.emplace_back(from, to);
}

void ClearScriptingReferencesStandIn()
{
    s_ManagedReferences.clear();
    // Also asks the vector to give back its storage, not just to drop its elements.
    s_ManagedReferences.shrink_to_fit();
}

void WillDestroyScriptableObject(MonoBehaviour& behaviour)
{
    // Does nothing until a hook has been set.
    if (s_WillDestroyScriptableObjectHook != nullptr)
        s_WillDestroyScriptableObjectHook(behaviour);
}

void SetWillDestroyScriptableObjectHookStandIn(void (*hook)(MonoBehaviour& behaviour))
{
    s_WillDestroyScriptableObjectHook = hook;
}

// ---- Managed runtime generation ---------------------------------------------------------

namespace
{
// Starts at 0 and changes only through SetScriptingRuntimeVersion.
int s_ScriptingRuntimeVersion = 0;
}

int ScriptingManager::GetScriptingRuntimeVersion()
{
    return s_ScriptingRuntimeVersion;
}

void ScriptingManager::SetScriptingRuntimeVersion(int version)
{
    s_ScriptingRuntimeVersion = version;
}

// ---- Managed classes, their methods and calls ---------------------------------------------

namespace
{
template <typename K, typename V>
using ClassTableMap = vector_map<K, V, std::less<K>, stl_allocator<std::pair<K, V>, kMemScriptManagerId>>;

// What the real runtime keeps inside its classes and objects. Emptied by the runtime's
// shut-down.
struct ClassTables
{
    ClassTableMap<const Plenx::Type*, ScriptingClassPtr> nativeClasses;
    ClassTableMap<ScriptingObjectPtr, ScriptingClassPtr> objectClasses;
    // Searched in registration order, so if two classes share a full name, the first one
    // registered wins.
    dynamic_array<ScriptingClassPtr> loadedClasses{kMemScriptManager};
};

RuntimeStatic<ClassTables> s_ClassTables(kMemScriptManager);
ManagedAttributeManager s_AttributeManager;

// A missing key gives a value-initialised result, which is null for these pointer maps.
template <typename Map, typename K> typename Map::mapped_type Lookup(const Map& map, const K& key)
{
    auto it = map.find(key);
    return it != map.end() ? it->second : typename Map::mapped_type{};
}
} // namespace

bool scripting_class_is_subclass_of(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    // A null parent never matches, a null klass gives false, and a class counts as a subclass of
    // itself.
    if (parent == nullptr)
        return false;
    // Bounded by the depth of the class chain, which the runtime keeps acyclic.
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
        if (c == parent)
            return true;
    return false;
}

const char* scripting_class_get_name(ScriptingClassPtr klass)
{
    // A null class gives an empty name rather than null.
    return klass != nullptr ? klass->name : "";
}

const char* scripting_class_get_namespace(ScriptingClassPtr klass)
{
    return klass != nullptr ? klass->nameSpace : "";
}

ScriptingClassPtr scripting_class_from_systemtypeinstance(ScriptingSystemTypeObjectPtr type)
{
    // The system type object and the class share one representation, so the value is returned
    // unchanged.
    return type;
}

int scripting_array_length_safe(ScriptingArrayPtr array)
{
    // A null array counts as empty.
    return array != nullptr ? array->length : 0;
}

ScriptingSystemTypeObjectPtr scripting_array_element(ScriptingArrayPtr array, int index)
{
    // Needs a non-null array and an index from 0 to length-1.
    return array->elements[index];
}

ScriptingClassPtr scripting_object_get_class(ScriptingObjectPtr object)
{
    // An object with no recorded class gives null.
    return Lookup(s_ClassTables->objectClasses, object);
}

void SetScriptingObjectClassStandIn(ScriptingObjectPtr object, ScriptingClassPtr klass)
{
    // Replaces any class recorded earlier for the object.
    s_ClassTables->objectClasses[object] = klass;
}

ScriptingArrayPtr RequiredComponentsOf(ScriptingClassPtr klass)
{
    // An empty list is reported as null, so callers need only one check.
    return klass != nullptr && klass->requiredComponents.length > 0 ? &klass->requiredComponents : nullptr;
}

ScriptingClassPtr ManagedAttributeManager::GetParentTypeDisallowingMultipleInclusion(ScriptingClassPtr klass) const
{
    // Walks from the class itself up through its parents and returns the nearest class flagged as
    // disallowing multiple components, or null.
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
        if (c->disallowMultipleComponent)
            return c;
    return nullptr;
}

ManagedAttributeManager& GetManagedAttributeManager()
{
    return s_AttributeManager;
}

ScriptingClassPtr GetManagedClassForNativeType(const Plenx::Type* type)
{
    return Lookup(s_ClassTables->nativeClasses, type);
}

void SetManagedClassForNativeTypeStandIn(const Plenx::Type* type, ScriptingClassPtr klass)
{
    // Replaces any class recorded earlier for the type.
    s_ClassTables->nativeClasses[type] = klass;
}

const Plenx::Type* Scripting::GetTypeFromScriptingClass(ScriptingClassPtr klass)
{
    // For each class from klass upward, scans every native-to-class entry, so the nearest ancestor
    // bound to a native type decides. The cost is the chain depth times the table size.
    for (ScriptingClassPtr c = klass; c != nullptr; c = c->parent)
        for (const auto& entry : s_ClassTables->nativeClasses)
            if (entry.second == c)
                return entry.first;
    return nullptr;
}

ScriptingClassPtr scripting_class_from_fullname(const char* assemblyName, const char* nameSpace, const char* name)
{
    // Needs an exact, case-sensitive match on the assembly, namespace and class name, and reads
    // all three fields of every registered class.
    for (ScriptingClassPtr klass : s_ClassTables->loadedClasses)
        if (std::strcmp(klass->assemblyName, assemblyName) == 0 && std::strcmp(klass->nameSpace, nameSpace) == 0 &&
            std::strcmp(klass->name, name) == 0)
            return klass;
    return nullptr;
}

void RegisterScriptingClassStandIn(ScriptingClassPtr klass)
{
    s_ClassTables->loadedClasses.push_back(klass);
}

void ClearScriptingClassesStandIn()
{
    // Empties only the loaded-class list, so the native-type and object mappings stay.
    s_ClassTables->loadedClasses.clear();
}

ScriptingMethodPtr scripting_class_get_method_from_name(ScriptingClassPtr klass, const char* name, int parameterCount)
{
    if (klass == nullptr || name == nullptr)
        return nullptr;
    for (int i = 0; i < klass->methodCount; ++i)
    {
        const ScriptingMethodStandIn& method = klass->methods[i];
        // A parameterCount of -1 matches any count, so the first method with that name is
        // returned.
        if (std::strcmp(method.name, name) == 0 && (parameterCount == -1 || method.parameterCount == parameterCount))
            return &method;
    }
    return nullptr;
}

void ScriptingInvocation::AddArgument(std::int64_t value)
{
    // A surplus argument triggers the assert and is dropped, so the count never passes
    // kMaxArguments.
    AssertMsg(m_ArgumentCount < kMaxArguments, "Too many arguments for a scripting invocation");
    if (m_ArgumentCount < kMaxArguments)
        m_Arguments[m_ArgumentCount++] = value;
}

void ScriptingInvocation::Invoke(ScriptingExceptionPtr& exception, bool logException)
{
    // Cleared first, so a missing method or body leaves no stale exception from an earlier call.
    exception = nullptr;
    if (m_Method == nullptr)
        return;
    // The argument-taking body is preferred, and with neither body set the call does nothing and
    // logs nothing.
    if (m_Method->bodyWithArguments != nullptr)
        m_Method->bodyWithArguments(m_Arguments, m_ArgumentCount, exception);
    else if (m_Method->body != nullptr)
        m_Method->body(exception);
    else
        return;
    // A raised exception stays in the out parameter either way; logException only decides whether
    // it is also logged against the context instance ID.
    if (exception != nullptr && logException)
        Scripting::LogException(exception, objectInstanceIDContextForException);
}

// ---- Script call arguments ----------------------------------------------------------------

int scripting_icall_string_utf16_code_units(const ICallString& string)
{
    // Counts UTF-16 units, not code points, and a null string gives 0.
    return string.str != nullptr ? scripting_string_length(string.str) : 0;
}

// ---- The managed runtime's start, housekeeping and shut-down ----------------------------

void InitializeManagedClassManagers()
{
    // Each of these services only appends its name to the shared call log.
    GetStandInCallLog().Record("InitializeManagedClassManagers");
}

void CleanupManagedClassManagers()
{
    GetStandInCallLog().Record("CleanupManagedClassManagers");
}

void WillDestroyScriptableObject()
{
    // This argument-less form only records the call, whereas the form taking a behaviour calls the
    // installed hook instead.
    GetStandInCallLog().Record("WillDestroyScriptableObject");
}

void UnloadManagedRuntime()
{
    GetStandInCallLog().Record("UnloadManagedRuntime");
}

void CollectManagedHeapFully()
{
    GetStandInCallLog().Record("CollectManagedHeapFully");
}
