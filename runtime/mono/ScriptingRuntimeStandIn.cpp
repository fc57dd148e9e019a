#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/logging/Stacktrace.h"
#include "runtime/utilities/AtomicSafetyHandle.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace
{
bool s_MonoInitialized = false;
char* (*s_PmipLookup)(void* address) = nullptr;
} // namespace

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
    int length;
    std::uint16_t* Units() { return reinterpret_cast<std::uint16_t*>(this + 1); }
};

namespace
{
ScriptingStringPtr NewString(int length)
{
    const std::size_t bytes = sizeof(ScriptingStringStandIn) + sizeof(std::uint16_t) * (length + 1);
    ScriptingStringPtr string = new (PLX_MALLOC(kMemMono, bytes)) ScriptingStringStandIn{length};
    string->Units()[length] = 0;
    return string;
}
} // namespace

ScriptingStringPtr scripting_string_new(const char* utf8)
{
    if (utf8 == nullptr)
        return nullptr;
    // The managed runtime keeps characters above U+FFFF as surrogate pairs.
    dynamic_array<UTF32> codePoints(kMemTempAlloc);
    if (!ConvertUTF8toUTF32(core::string(core::kStringBorrow, utf8, kMemTempAlloc), codePoints))
        return nullptr;
    int length = 0;
    for (UTF32 ch : codePoints)
        length += ch > 0xFFFFu ? 2 : 1;
    ScriptingStringPtr string = NewString(length);
    std::uint16_t* out = string->Units();
    for (UTF32 ch : codePoints)
    {
        if (ch > 0xFFFFu)
        {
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
    ScriptingStringPtr string = NewString(length > 0 ? length : 0);
    if (length > 0)
        std::memcpy(string->Units(), units, sizeof(std::uint16_t) * length);
    return string;
}

const std::uint16_t* scripting_string_chars(ScriptingStringPtr string)
{
    return string->Units();
}

int scripting_string_length(ScriptingStringPtr string)
{
    return string->length;
}

core::string scripting_cpp_string_for(ScriptingStringPtr string)
{
    core::string result;
    if (string != nullptr)
        ConvertUTF16toUTF8(string->Units(), string->length, result);
    return result;
}

void scripting_string_release_stand_in(ScriptingStringPtr string)
{
    if (string != nullptr)
        PLX_FREE(kMemMono, string);
}

namespace Scripting
{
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
std::atomic<HandedBackExceptionLogger> s_HandedBackExceptionLogger{nullptr};

void RaiseSafetyException(const char* message)
{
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
RegisterRuntimeInitializeAndCleanup s_SafetyExceptionRaiser(InstallSafetyExceptionRaiser, RemoveSafetyExceptionRaiser);
} // namespace

void SetHandedBackExceptionLogger(HandedBackExceptionLogger logger)
{
    s_HandedBackExceptionLogger.store(logger, std::memory_order_release);
}

void LogHandedBackException(ScriptingExceptionPtr exception, int instanceID)
{
    if (HandedBackExceptionLogger logger = s_HandedBackExceptionLogger.load(std::memory_order_acquire))
        logger(exception, instanceID);
}
} // namespace Scripting

// ---- Managed objects, the managed heap and the scripting manager ----------------------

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
typedef std::pair<ScriptingObjectPtr, ScriptingObjectPtr> ManagedReference;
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
    if (handle == nullptr)
        return;
    handle->onWorldStopped();
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemTempAllocId>> frontier{source};
    std::vector<ScriptingObjectPtr, stl_allocator<ScriptingObjectPtr, kMemTempAllocId>> found;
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
    if (root != nullptr)
        ReportReachable(root, handle);
}

void scripting_liveness_calculation_from_statics(ScriptingLivenessStandIn* handle)
{
    ReportReachable(nullptr, handle);
}

void scripting_liveness_calculation_end(ScriptingLivenessStandIn* handle)
{
    PLX_DELETE(handle, kMemScriptManager);
}

void AddScriptingReferenceStandIn(ScriptingObjectPtr from, ScriptingObjectPtr to)
{
    s_ManagedReferences.emplace_back(from, to);
}

void ClearScriptingReferencesStandIn()
{
    s_ManagedReferences.clear();
    s_ManagedReferences.shrink_to_fit();
}

void WillDestroyScriptableObject(MonoBehaviour& behaviour)
{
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
