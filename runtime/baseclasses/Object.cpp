/*
 * Implements the object base class and the process-wide map from instance IDs to live objects.
 * Objects enter the map through Produce or the allocate and register functions, which cache the
 * type index and insert while holding gCreateObjectMutex. Lookups, type searches and events read
 * that map and each object's flags word. When an ID is not in the map, the lookup helpers fall
 * back to the installed ObjectLoader. The destruction functions here run step 1 (events, removal
 * from the map, wrapper detach) before step 2 (destructor and free), so an object leaves the map
 * before its memory is released.
 */
#include "runtime/baseclasses/Object.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/BaseObjectManager.h"
#include "runtime/baseclasses/ObjectLoader.h"
#include "runtime/containers/QSortInternal.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <climits>
#include <cstdarg>

Mutex gCreateObjectMutex;
Object::IDToPointerMap* Object::ms_IDToPointer = nullptr;

namespace
{
// Holds the last ID handed out, as 64 bits, so that counting past INT_MIN can be detected instead
// of wrapping. Starting at -10, the first allocation yields -12 and the next -14.
std::atomic<std::int64_t> gLowestInstanceID{Object::kInitialLowestInstanceID};
// Ensures the exhaustion error is logged once. It is re-armed only by SetLowestInstanceIDCounter.
std::atomic<bool> s_ReportedExhaustedInstanceIDs{false};
ExecutionRestrictions s_ExecutionRestrictions = kNoRestriction;

// The registry and the type records exist from the ordered start-up on.
RegisterRuntimeInitializeAndCleanup s_BaseObjectManagerCallbacks(BaseObjectManager::StaticInitialize,
                                                                 BaseObjectManager::StaticDestroy, 0);

// A reference's dereference: the registered object, else the persistent manager's read.
Object* DereferenceInstanceID(int instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    // Registered objects are returned directly, and only an unknown ID goes to the loader.
    // Negative run-time IDs never reach it, because ReadObjectFromPersistentManager rejects IDs <=
    // 0.
    return object != nullptr ? object : ReadObjectFromPersistentManager(instanceID);
}

void DestroyLocked(Object* object)
{
    // Both steps run within one hold of the lock, so no other thread can change the map between
    // removing the entry and freeing the memory.
    Mutex::AutoLock lock(gCreateObjectMutex);
    delete_object_internal_step1(object);
    delete_object_internal_step2(object);
}
} // namespace

// ---- Object -------------------------------------------------------------------------------

Object::Object(MemLabelId label, ObjectCreationMode)
    : m_InstanceID(0), m_Bits((static_cast<std::uint32_t>(label.identifier) & kMemLabelMask) | kCachedTypeIndexMask),
      m_EventIndex(nullptr)
{
}

Object::~Object() = default;

void Object::MainThreadCleanup() {}

void Object::AwakeFromLoad(AwakeFromLoadMode) {}

void Object::AwakeFromLoadThreaded() {}

void Object::CheckConsistency() {}

void Object::Reset() {}

void Object::SmartReset() {}

bool Object::IsAScriptedObject() const
{
    return false;
}

const Plenx::Type* Object::GetTypeVirtualInternal() const
{
    return TypeOf<Object>();
}

const char* Object::GetName() const
{
    return "";
}

void Object::SetName(const char*) {}

bool Object::ShouldIgnoreInGarbageDependencyTracking()
{
    return false;
}

void Object::SetHideFlags(HideFlags flags)
{
    // Clears the whole 7-bit field before inserting the new value. For example, flags 0x85 are
    // masked to 0x05 and stored in bits 13 to 19, and the label, persistent bit and type index
    // keep their values.
    m_Bits =
        (m_Bits & ~kHideFlagsFieldMask) | ((static_cast<std::uint32_t>(flags) & kHideFlagsMask) << kHideFlagsShift);
}

std::size_t Object::GetRuntimeMemorySize() const
{
    return 0;
}

void Object::SetCachedScriptingObject(ScriptingObjectPtr wrapper)
{
    if (wrapper != nullptr)
    {
        m_MonoReference.AcquireStrong(wrapper);
        return;
    }
    // With nothing held there is no wrapper to detach.
    if (m_MonoReference.IsEmpty())
        return;
    ScriptingObjectPtr held = m_MonoReference.GetDirectTarget();
    // The direct target can be null even though the handle is set. In that case the wrapper is
    // resolved through the backend handle so that its cached pointer can still be cleared.
    if (held == nullptr)
        held = ScriptingGCHandle::ResolveBackendNativeGCHandle(m_MonoReference.GetHandle());
    // Clearing the wrapper's cached pointer makes Scripting::GetInstanceIDFor return 0 for it from
    // now on.
    Scripting::SetCachedPtrOnScriptingWrapper(held, nullptr);
    m_MonoReference.ReleaseAndClear();
}

bool Object::GetNeedsPerObjectTypeTree() const
{
    return false;
}

void Object::VirtualRedirectTransfer(StreamedBinaryWrite<false>&) {}

void Object::VirtualRedirectTransfer(StreamedBinaryRead<false>&) {}

void Object::VirtualRedirectTransfer(RemapPPtrTransfer&) {}

void Object::VirtualRedirectTransfer(GenerateTypeTreeTransfer&) {}

void Object::VirtualRedirectTransfer(StreamedBinaryRead<true>&) {}

void Object::VirtualRedirectTransfer(SafeBinaryRead&) {}

void Object::VirtualRedirectTransfer(StreamedBinaryWrite<true>&) {}

const Plenx::Type* Object::GetType() const
{
    const std::uint32_t index = GetCachedTypeIndex();
    // The range check makes GetType fall back to the virtual query for the not-cached value 0x7FF.
    // That includes indexes that SetCachedTypeIndex clamped because they do not fit in 11 bits.
    if (index != kTypeIndexNotCached && index < RTTI::GetRuntimeTypeCount())
        return RTTI::GetRuntimeTypeAtIndex(index);
    return GetTypeVirtualInternal();
}

std::size_t Object::GetOffsetOfInstanceIdMember()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Object, m_InstanceID);
#pragma GCC diagnostic pop
}

// ---- Registry -----------------------------------------------------------------------------

void Object::StaticInitializeRegistry()
{
    ms_IDToPointer = PLX_NEW(IDToPointerMap, kMemBaseObject)(kInitialIDMapBuckets, kMemBaseObject);
}

void Object::StaticDestroyRegistry()
{
    // Accepts a registry that was never created, but asserts if any object is still registered at
    // teardown.
    AssertMsg(ms_IDToPointer == nullptr || ms_IDToPointer->empty(),
              "Objects are still registered when the object registry is destroyed");
    plx_delete(ms_IDToPointer, kMemBaseObject);
    ms_IDToPointer = nullptr;
}

Object* Object::CalculateCachedTypeIndex(Object* object)
{
    object->SetCachedTypeIndex(object->GetTypeVirtualInternal()->GetRuntimeTypeIndex());
    return object;
}

void Object::RegisterInstanceIDNoLock(Object* object)
{
    // The type index is cached before the ID check, so even a rejected object can still answer
    // IsDerivedFrom.
    CalculateCachedTypeIndex(object);
    const int instanceID = object->m_InstanceID;
    // Even IDs are the only ones handed out by both sources (run-time and persistent manager), and
    // 0 means no object. For example, -12 is accepted while -11 and 0 are refused.
    if (instanceID == 0 || (instanceID & 1) != 0)
    {
        AssertString("Only objects with an even, non-zero instance ID can be registered");
        return;
    }
    // A failed insert means the key is already present. Registering the same object twice is
    // tolerated, but a different object under the same ID triggers the assert.
    if (!ms_IDToPointer->insert(instanceID, object))
        AssertMsg(ms_IDToPointer->find(instanceID) == object, "An instance ID is registered for two objects at once");
}

void Object::RegisterInstanceID(Object* object)
{
    Mutex::AutoLock lock(gCreateObjectMutex);
    RegisterInstanceIDNoLock(object);
}

void Object::AllocateAndAssignInstanceIDNoLock(Object* object)
{
    const int instanceID = AllocateNextLowestInstanceID();
    // On exhaustion the object keeps ID 0 and is not registered. Produce checks for this
    // afterwards.
    if (instanceID == 0)
        return;
    object->m_InstanceID = instanceID;
    RegisterInstanceIDNoLock(object);
}

Object* Object::AllocateAndAssignInstanceID(Object* object)
{
    Mutex::AutoLock lock(gCreateObjectMutex);
    AllocateAndAssignInstanceIDNoLock(object);
    return object;
}

Object* Object::Produce(const Plenx::Type* castType, const Plenx::Type* produceType, int instanceID, MemLabelId label,
                        ObjectCreationMode mode)
{
    if (produceType == nullptr || produceType->GetFactory() == nullptr)
        return nullptr;
    Object* object = produceType->GetFactory()(label, mode);
    if (object == nullptr)
        return nullptr;

    if (instanceID != 0)
    {
        object->m_InstanceID = instanceID;
        // Cached here in every mode, because the cast test below reads the cached index. Any other
        // mode neither registers the object nor locks.
        CalculateCachedTypeIndex(object);
        if (mode == kProduceLockHeld)
            RegisterInstanceIDNoLock(object);
        else if (mode == kProduceOnMainThread)
            RegisterInstanceID(object);
    }
    else
    {
        if (mode == kProduceLockHeld)
            AllocateAndAssignInstanceIDNoLock(object);
        else
            AllocateAndAssignInstanceID(object);
        // Only the ID allocation can have failed here. The object is freed without Reset or
        // unpersisting, because it was never registered or mapped.
        if (object->m_InstanceID == 0)
        {
            Mutex::AutoLock lock(gCreateObjectMutex);
            delete_object_internal(object);
            return nullptr;
        }
    }

    if (object->IsDerivedFrom(castType))
        return object;

    // A produced object of the wrong type goes through the full destruction path: it is
    // unpersisted if persistent and destroyed under the lock.
    object->Reset();
    DestroySingleObject(object);
    return nullptr;
}

Object* Object::IDToPointerThreadSafe(int instanceID)
{
    Mutex::AutoLock lock(gCreateObjectMutex);
    return IDToPointer(instanceID);
}

void Object::CheckInstanceIDsLoaded(int* instanceIDs, int count)
{
    // Afterwards only the IDs that still need loading remain non-zero. Entries that are already 0
    // are skipped.
    for (int i = 0; i < count; ++i)
        if (instanceIDs[i] != 0 && ms_IDToPointer->contains(instanceIDs[i]))
            instanceIDs[i] = 0;
}

void Object::FindObjectsOfType(const Plenx::Type* type, dynamic_array<Object*>& out, bool sorted)
{
    if (type == nullptr)
        return;
    const std::uint32_t base = type->GetRuntimeTypeIndex();
    const std::uint32_t count = type->GetDescendantCount();
    for (IDToPointerMap::const_iterator it = ms_IDToPointer->begin(); it != ms_IDToPointer->end(); ++it)
        if (it.object()->GetCachedTypeIndex() - base < count)
            out.push_back(it.object());
    // QSort runs over the whole array, so entries the caller appended earlier are sorted together
    // with the new ones.
    if (sorted)
        qsort_internal::QSort(out.begin(), out.end(), static_cast<std::ptrdiff_t>(out.size()),
                              [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

void Object::FindInstanceIDsOfType(const Plenx::Type* type, dynamic_array<int>& out, bool sorted)
{
    if (type == nullptr)
        return;
    const std::uint32_t base = type->GetRuntimeTypeIndex();
    const std::uint32_t count = type->GetDescendantCount();
    // Same descendant-range test as FindObjectsOfType, but it collects the map keys instead of the
    // objects.
    for (IDToPointerMap::const_iterator it = ms_IDToPointer->begin(); it != ms_IDToPointer->end(); ++it)
        if (it.object()->GetCachedTypeIndex() - base < count)
            out.push_back(it.key());
    if (sorted)
        qsort_internal::QSort(out.begin(), out.end(), static_cast<std::ptrdiff_t>(out.size()), std::less<int>());
}

void Object::FindInstanceIDsOfTypes(dynamic_array<int>& out, const Plenx::Type* first, ...)
{
    dynamic_array<const Plenx::Type*> types(kMemTempAlloc);
    va_list args;
    va_start(args, first);
    // Reads type pointers until the first null. A null first argument leaves the list empty and
    // the map is not scanned at all.
    for (const Plenx::Type* type = first; type != nullptr; type = va_arg(args, const Plenx::Type*))
        types.push_back(type);
    va_end(args);
    if (types.empty())
        return;

    for (IDToPointerMap::const_iterator it = ms_IDToPointer->begin(); it != ms_IDToPointer->end(); ++it)
    {
        const std::uint32_t index = it.object()->GetCachedTypeIndex();
        for (const Plenx::Type* type : types)
        {
            if (RTTI::IsDerivedFromIndex(index, type))
            {
                out.push_back(it.key());
                // Stops at the first matching type, so an object that derives from several listed
                // types is appended only once.
                break;
            }
        }
    }
}

// ---- Events -------------------------------------------------------------------------------

void Object::AddEvent(EventCallback callback, void* userData)
{
    EventManager::Get().AddEvent(m_EventIndex, callback, userData);
}

void Object::RemoveEvent(EventCallback callback, void* userData)
{
    // An object that never received an event entry has nothing to remove or invoke, so the event
    // manager is not called.
    if (m_EventIndex != nullptr)
        EventManager::Get().RemoveEvent(m_EventIndex, callback, userData);
}

bool Object::HasEvent(EventCallback callback, const void* userData) const
{
    return EventManager::HasEvent(m_EventIndex, callback, userData);
}

void Object::InvokeEvent(int eventKind)
{
    if (m_EventIndex != nullptr)
        EventManager::Get().InvokeEvent(m_EventIndex, this, eventKind);
}

// ---- Run-time IDs -------------------------------------------------------------------------

std::int64_t Object::GetLowestInstanceIDCounter()
{
    return gLowestInstanceID.load();
}

void Object::SetLowestInstanceIDCounter(std::int64_t value)
{
    gLowestInstanceID.store(value);
    // Re-arms the one-time exhaustion error, so tests that set the counter near the end see the
    // message again.
    s_ReportedExhaustedInstanceIDs.store(false);
}

int AllocateNextLowestInstanceID()
{
    // fetch_sub returns the old value, so subtracting 2 gives the value this call claims. Each
    // thread receives a distinct ID. At -2147483646 the result is INT_MIN, the last valid ID, and
    // the next call yields -2147483650 and returns 0.
    const std::int64_t value = gLowestInstanceID.fetch_sub(2) - 2;
    if (value >= INT_MIN)
        return static_cast<int>(value);
    // The low 32 bits of the counter would now be positive: IDs of file objects.
    if (!s_ReportedExhaustedInstanceIDs.exchange(true))
        ErrorString("Every run-time instance ID has been handed out: no further object can be created at run time.");
    return 0;
}

void LockObjectCreation()
{
    gCreateObjectMutex.Lock();
}

void UnlockObjectCreation()
{
    gCreateObjectMutex.Unlock();
}

// ---- Lookup through the persistent manager -------------------------------------------------

namespace
{
ObjectLoader* s_ObjectLoader = nullptr;
} // namespace

ObjectLoader* GetObjectLoader()
{
    return s_ObjectLoader;
}

void SetObjectLoader(ObjectLoader* loader)
{
    s_ObjectLoader = loader;
}

Object* ReadObjectFromPersistentManager(int instanceID)
{
    // Run-time IDs are negative and never stored in a file, so no read is attempted for them or
    // for 0.
    if (instanceID <= 0)
        return nullptr;
    ObjectLoader* loader = GetObjectLoader();
    return loader != nullptr ? loader->ReadObject(instanceID, kDidLoadFromDisk) : nullptr;
}

bool IsObjectAvailable(int instanceID)
{
    if (instanceID == 0)
        return false;
    // Registered objects count as available without consulting the loader.
    if (Object::IDToPointer(instanceID) != nullptr)
        return true;
    ObjectLoader* loader = GetObjectLoader();
    return loader != nullptr && loader->IsObjectAvailable(instanceID);
}

Object* InstanceIDToObjectPartiallyLoadedThreadSafe(int instanceID, bool threaded)
{
    if (instanceID == 0)
        return nullptr;
    if (!threaded)
        return DereferenceInstanceID(instanceID);
    // Off the main thread, the map is read under the lock. A miss asks the loader for a partially
    // loaded object instead of reading from disk.
    Object* object = Object::IDToPointerThreadSafe(instanceID);
    if (object != nullptr)
        return object;
    ObjectLoader* loader = GetObjectLoader();
    return loader != nullptr ? loader->GetPartiallyLoadedObject(instanceID) : nullptr;
}

Object* PreallocateObjectFromPersistentManager(int instanceID, bool threaded)
{
    if (instanceID == 0)
        return nullptr;
    if (!threaded)
        return DereferenceInstanceID(instanceID);
    ObjectLoader* loader = GetObjectLoader();
    // The threaded path does not look in the map first; the loader's preallocation decides.
    return loader != nullptr ? loader->PreallocateObjectThreaded(instanceID) : nullptr;
}

void InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& out)
{
    // Reset first, so the result is the default identifier when there is no loader or the loader
    // does not fill it.
    out = LocalSerializedObjectIdentifier();
    if (ObjectLoader* loader = GetObjectLoader())
        loader->InstanceIDToLocalSerializedObjectIdentifier(instanceID, out);
}

void LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier, int& instanceID)
{
    // Set to 0 first, so without a loader, or when the loader does not assign it, the caller
    // receives "no object".
    instanceID = 0;
    if (ObjectLoader* loader = GetObjectLoader())
        loader->LocalSerializedObjectIdentifierToInstanceID(identifier, instanceID);
}

// ---- Destruction --------------------------------------------------------------------------

void delete_object_internal_step1(Object* object)
{
    // Subscribers are told while the object still has its ID and is still in the map.
    if (object->m_EventIndex != nullptr)
        EventManager::Get().InvokeDestroyedAndClear(object->m_EventIndex, object);

    // Only this object's own entry: an object that was never registered must not take
    // another object's registration with it.
    Object::ms_IDToPointer->erase(object->m_InstanceID, object);

    // Runs after the object has left the map, so the object can no longer be found by ID here. The
    // ID is cleared only afterwards.
    object->MainThreadCleanup();
    object->m_InstanceID = 0;
    // The wrapper is detached only while a managed runtime exists. Without one, a non-empty handle
    // is left as it is.
    if (GetMonoManagerPtr() != nullptr && !object->m_MonoReference.IsEmpty())
        object->SetCachedScriptingObject(nullptr);
}

void delete_object_internal_step2(Object* object)
{
    // Read before the destructor runs, because the flags word cannot be read once the object's
    // lifetime has ended.
    const MemLabelId label = object->GetMemoryLabel();
    object->~Object();
    free_alloc_internal(object, label);
}

void delete_object_internal(Object* object)
{
    if (object == nullptr)
        return;
    delete_object_internal_step1(object);
    delete_object_internal_step2(object);
}

void DestroySingleObject(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
        if (ObjectLoader* loader = GetObjectLoader())
            loader->MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
    DestroyLocked(object);
}

void UnloadObject(Object* object)
{
    if (object == nullptr)
        return;
    // Unlike DestroySingleObject, this never calls the loader, so the persistent mapping survives.
    DestroyLocked(object);
}

void DestroyWithoutLoadingButDontDestroyFromFile(int instanceID, bool unpersist)
{
    if (unpersist)
        if (ObjectLoader* loader = GetObjectLoader())
            loader->MakeObjectUnpersistent(instanceID, kDontDestroyFromFile);
    Mutex::AutoLock lock(gCreateObjectMutex);
    // Only a registered object is destroyed. An unregistered ID is not loaded, so the call then
    // does nothing beyond the unpersist.
    if (Object* object = Object::IDToPointer(instanceID))
    {
        delete_object_internal_step1(object);
        delete_object_internal_step2(object);
    }
}

// ---- Execution restrictions -----------------------------------------------------------------

ExecutionRestrictions GetExecutionRestrictions()
{
    return s_ExecutionRestrictions;
}

ExecutionRestrictions SetExecutionRestrictions(ExecutionRestrictions restrictions)
{
    const ExecutionRestrictions previous = s_ExecutionRestrictions;
    // Returning the previous word lets callers restore it afterwards.
    s_ExecutionRestrictions = restrictions;
    return previous;
}

// ---- Managed wrappers -----------------------------------------------------------------------

int Scripting::GetInstanceIDFor(ScriptingObjectPtr wrapper)
{
    // A wrapper whose cached pointer was cleared by SetCachedScriptingObject(nullptr) reports 0.
    return wrapper != nullptr && wrapper->cachedPtr != nullptr ? wrapper->cachedPtr->GetInstanceID() : 0;
}

ScriptingObjectPtr Scripting::ScriptingWrapperFor(Object* object)
{
    // Returns only the direct target of the object's handle; no wrapper is created here.
    return object != nullptr ? object->GetScriptingHandle().GetDirectTarget() : nullptr;
}
