#pragma once
// Object: the base of every engine object (game objects, components, assets, settings
// managers), and the process-wide registry that maps instance IDs to live objects.
//
// Objects are made only through their class's factory (Object::Produce, or the
// persistent manager), or constructed by engine code and then given a run-time ID with
// AllocateAndAssignInstanceID; they die only through the destruction functions below,
// which take them out of the registry before their destructor runs. Nothing else inserts
// into or erases from the registry.
//
// Instance IDs: 0 names no object; objects made at run time take negative even IDs from
// one counter lowered atomically by 2 (the first receives -12); objects known to a
// serialized file take positive even IDs from the persistent manager. Every change of the
// map happens under the object-creation lock gCreateObjectMutex (recursive, so
// destructors may create and destroy further objects); lookups from the main thread take
// no lock, other threads use the thread-safe variants.
//
// Each object packs its memory label, hide flags, persistent bit and cached runtime type
// index into one 32-bit word; the derived-type test on an object reads the cached index,
// so it is one subtraction and one comparison with no virtual call.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/EventManager.h"
#include "runtime/baseclasses/InstanceIDToObjectMap.h"
#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/serialize/SerializedObjectIdentifier.h"
#include "runtime/threads/Mutex.h"

#include <cstddef>
#include <cstdint>

// The transfer back ends that objects redirect their serialization to (serialization).
template <bool kSwap> class StreamedBinaryRead;
template <bool kSwap> class StreamedBinaryWrite;
class SafeBinaryRead;
class RemapPPtrTransfer;
class GenerateTypeTreeTransfer;

class Object
{
public:
    typedef InstanceIDToObjectMap IDToPointerMap;

    // Layout of the flags word.
    static constexpr std::uint32_t kMemLabelBits = 12;
    static constexpr std::uint32_t kMemLabelMask = (1u << kMemLabelBits) - 1;
    static constexpr std::uint32_t kTemporaryMarkBit = 1u << 12;
    static constexpr std::uint32_t kHideFlagsShift = 13;
    static constexpr std::uint32_t kHideFlagsFieldMask = 0x7Fu << kHideFlagsShift;
    static constexpr std::uint32_t kPersistentBit = 1u << 20;
    static constexpr std::uint32_t kCachedTypeIndexShift = 21;
    static constexpr std::uint32_t kCachedTypeIndexMask = 0x7FFu << kCachedTypeIndexShift;
    // The cached type index before it is computed.
    static constexpr std::uint32_t kTypeIndexNotCached = 0x7FF;
    // The number of buckets the instance-ID map starts with.
    static constexpr std::size_t kInitialIDMapBuckets = 262144;

    Object(MemLabelId label, ObjectCreationMode mode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Every class's destructor first calls its own non-virtual ThreadedCleanup. Destructors
    // may run on the batch-delete thread: main-thread work belongs in MainThreadCleanup.
    virtual ~Object();
    virtual void MainThreadCleanup();
    virtual void AwakeFromLoad(AwakeFromLoadMode mode);
    virtual void AwakeFromLoadThreaded();
    virtual void CheckConsistency();
    virtual void Reset();
    virtual void SmartReset();
    virtual bool IsAScriptedObject() const;
    virtual const Plenx::Type* GetTypeVirtualInternal() const;
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual bool ShouldIgnoreInGarbageDependencyTracking();
    // Stores the low 7 bits of the value as the hide flags; nothing else changes.
    virtual void SetHideFlags(HideFlags flags);
    virtual std::size_t GetRuntimeMemorySize() const;
    // With a wrapper: keeps it through a strong handle. With null: detaches the wrapper
    // held so far from this object and releases the handle.
    virtual void SetCachedScriptingObject(ScriptingObjectPtr wrapper);
    virtual bool GetNeedsPerObjectTypeTree() const;
    // One per transfer back end; serialisable classes forward them to their Transfer.
    virtual void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer);
    virtual void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer);
    virtual void VirtualRedirectTransfer(RemapPPtrTransfer& transfer);
    virtual void VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer);
    virtual void VirtualRedirectTransfer(StreamedBinaryRead<true>& transfer);
    virtual void VirtualRedirectTransfer(SafeBinaryRead& transfer);
    virtual void VirtualRedirectTransfer(StreamedBinaryWrite<true>& transfer);

    // Transfers no field: an object's serialized form begins with its subclasses' fields.
    template <typename TransferFunction> void Transfer(TransferFunction&) {}

    // ---- Fields -------------------------------------------------------------------------

    int GetInstanceID() const { return m_InstanceID; }
    // For the persistent manager, which gives objects of files their IDs.
    void SetInstanceID(int instanceID) { m_InstanceID = instanceID; }

    MemLabelId GetMemoryLabel() const { return MakeMemLabel(static_cast<std::int32_t>(m_Bits & kMemLabelMask)); }
    HideFlags GetHideFlags() const { return static_cast<HideFlags>((m_Bits & kHideFlagsFieldMask) >> kHideFlagsShift); }
    bool IsPersistent() const { return (m_Bits & kPersistentBit) != 0; }
    // Set while the persistent manager maps the object to an object of a serialized file.
    void SetIsPersistent(bool persistent) { SetBits(kPersistentBit, persistent); }
    // Scratch bit for traversals; they set and clear it.
    bool GetTemporaryMark() const { return (m_Bits & kTemporaryMarkBit) != 0; }
    void SetTemporaryMark(bool mark) { SetBits(kTemporaryMarkBit, mark); }
    // The runtime type index of the object's class; kTypeIndexNotCached until computed.
    std::uint32_t GetCachedTypeIndex() const { return (m_Bits & kCachedTypeIndexMask) >> kCachedTypeIndexShift; }
    std::uint32_t GetFlagsWord() const { return m_Bits; }

    // The object's type: the cached index once computed, else the virtual query.
    const Plenx::Type* GetType() const;
    // The derived-type test on the cached type index.
    bool IsDerivedFrom(const Plenx::Type* type) const { return RTTI::IsDerivedFromIndex(GetCachedTypeIndex(), type); }
    template <typename T> bool Is() const { return IsDerivedFrom(TypeOf<T>()); }

    const ScriptingGCHandle& GetScriptingHandle() const { return m_MonoReference; }

    // The position of the instance-ID field inside an object, for the scripting layer.
    static std::size_t GetOffsetOfInstanceIdMember();

    // ---- Creation and registration ---------------------------------------------------

    // Produces an object of produceType through its factory and registers it (see
    // ObjectCreationMode); with instanceID 0 a run-time ID is allocated. Null, without a
    // message, for a null or abstract type, a failed factory, exhausted run-time IDs, or an
    // object that does not derive from castType (which is then reset and destroyed).
    static Object* Produce(const Plenx::Type* castType, const Plenx::Type* produceType, int instanceID,
                           MemLabelId label, ObjectCreationMode mode);
    template <typename T>
    static T* Produce(int instanceID = 0, MemLabelId label = kMemBaseObject,
                      ObjectCreationMode mode = kProduceOnMainThread)
    {
        return static_cast<T*>(Produce(TypeOf<T>(), TypeOf<T>(), instanceID, label, mode));
    }

    // Under the lock: a new run-time ID, the cached type index and the registration. When
    // the run-time IDs are exhausted the object keeps ID 0 and stays unregistered (the
    // exhaustion is logged). Returns the object.
    static Object* AllocateAndAssignInstanceID(Object* object);
    // Under the lock: registers the object under its current ID (type index already cached).
    static void RegisterInstanceID(Object* object);
    // Caches the type index and registers; the caller holds the lock.
    static void RegisterInstanceIDNoLock(Object* object);
    static Object* CalculateCachedTypeIndex(Object* object);

    // ---- Lookup ----------------------------------------------------------------------

    // The registered object under the ID, or null. Main thread; takes no lock.
    static Object* IDToPointer(int instanceID) { return ms_IDToPointer->find(instanceID); }
    // The same under the object-creation lock, for other threads.
    static Object* IDToPointerThreadSafe(int instanceID);
    // Sets to 0 every ID of the array that the map holds.
    static void CheckInstanceIDsLoaded(int* instanceIDs, int count);
    static std::size_t GetLoadedObjectCount() { return ms_IDToPointer->size(); }
    static const IDToPointerMap& GetIDToPointerMap() { return *ms_IDToPointer; }

    // Finding by type (main thread; no lock). Unsorted results come in bucket order; with
    // sorted, the whole output array is sorted by instance ID. A null type finds nothing.
    static void FindObjectsOfType(const Plenx::Type* type, dynamic_array<Object*>& out, bool sorted = false);
    static void FindInstanceIDsOfType(const Plenx::Type* type, dynamic_array<int>& out, bool sorted = false);
    // The types are a null-terminated argument list; each object is appended once when it
    // derives from any of them. Never sorted.
    static void FindInstanceIDsOfTypes(dynamic_array<int>& out, const Plenx::Type* first, ...);

    // ---- Events ----------------------------------------------------------------------

    void AddEvent(EventCallback callback, void* userData);
    void RemoveEvent(EventCallback callback, void* userData);
    bool HasEvent(EventCallback callback, const void* userData) const;
    void InvokeEvent(int eventKind);

    // ---- The run-time ID counter -------------------------------------------------------

    // The counter starts at -10; each allocation lowers it by 2 and uses the new value.
    static constexpr std::int64_t kInitialLowestInstanceID = -10;
    static std::int64_t GetLowestInstanceIDCounter();
    // Sets the counter (tests: to start from a known ID, or near the end of the range).
    static void SetLowestInstanceIDCounter(std::int64_t value);

    static void StaticInitializeRegistry();
    static void StaticDestroyRegistry();

private:
    friend void delete_object_internal_step1(Object* object);

    void SetBits(std::uint32_t bits, bool value) { m_Bits = value ? (m_Bits | bits) : (m_Bits & ~bits); }
    void SetCachedTypeIndex(std::uint32_t index)
    {
        m_Bits = (m_Bits & ~kCachedTypeIndexMask) |
                 ((index > kTypeIndexNotCached ? kTypeIndexNotCached : index) << kCachedTypeIndexShift);
    }
    static void AllocateAndAssignInstanceIDNoLock(Object* object);

    int m_InstanceID;
    std::uint32_t m_Bits;
    EventEntry* m_EventIndex;
    ScriptingGCHandle m_MonoReference;

    static IDToPointerMap* ms_IDToPointer;
};

// The object-creation lock: guards every change of the instance-ID map and every lookup
// from threads other than the main thread.
extern Mutex gCreateObjectMutex;
void LockObjectCreation();
void UnlockObjectCreation();

// A new run-time ID: negative and even, never handed out twice. 0, with the exhaustion
// logged, once the counter has passed -2^31: later IDs would collide with the positive
// IDs of file objects. Any thread.
int AllocateNextLowestInstanceID();

// ---- Lookup through the persistent manager -----------------------------------------------
// The persistent manager is reached through the object loader it installs (ObjectLoader.h);
// without one these find only registered objects.

// Null for IDs <= 0; otherwise the persistent manager's read of the object.
Object* ReadObjectFromPersistentManager(int instanceID);
// True when the map holds the ID, else whether the persistent manager's file can supply it.
bool IsObjectAvailable(int instanceID);
// Not threaded: the object, loaded when needed. Threaded: the registered object (under
// the lock), else the persistent manager's partially loaded object.
Object* InstanceIDToObjectPartiallyLoadedThreadSafe(int instanceID, bool threaded);
// Threaded: the persistent manager's preallocation; otherwise the object, loaded when needed.
Object* PreallocateObjectFromPersistentManager(int instanceID, bool threaded);
void InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& out);
void LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier, int& instanceID);

// ---- Destruction ----------------------------------------------------------------------
// Step 1 (main thread): the destroyed event to every subscriber, the events cleared, the
// ID removed from the map, MainThreadCleanup, the ID set to 0, the managed wrapper
// detached. Step 2 (any thread): the destructor and the release of the memory under the
// label the object carries. The functions accept null and do nothing.

// A persistent object is first recorded as destroyed in its file; then both steps under
// the lock.
void DestroySingleObject(Object* object);
// Both steps under the lock; the file mapping stays, so the ID can load the object again.
void UnloadObject(Object* object);
// With unpersist the mapping is forgotten (the file keeps the object); then, only when an
// object is registered under the ID, both steps under the lock. Loads nothing.
void DestroyWithoutLoadingButDontDestroyFromFile(int instanceID, bool unpersist);
// Both steps; the caller holds the lock.
void delete_object_internal(Object* object);
void delete_object_internal_step1(Object* object);
void delete_object_internal_step2(Object* object);

// ---- Execution restrictions -------------------------------------------------------------

// Main thread.
ExecutionRestrictions GetExecutionRestrictions();
// Stores the word and returns the previous one, which callers restore afterwards.
ExecutionRestrictions SetExecutionRestrictions(ExecutionRestrictions restrictions);

// ---- Managed wrappers -------------------------------------------------------------------

namespace Scripting
{
// The instance ID of the wrapper's native object; 0 for null or a detached wrapper. The
// object model's side of the managed runtime's wrapper, which caches the object.
int GetInstanceIDFor(ScriptingObjectPtr wrapper);
// The managed wrapper of an engine object: the one the object holds (without a managed
// runtime none is made); null for null.
ScriptingObjectPtr ScriptingWrapperFor(Object* object);
} // namespace Scripting
