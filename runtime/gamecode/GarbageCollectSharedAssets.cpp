/*
 * Runs one mark-and-sweep collection over every live object and destroys the candidates nothing
 * reaches. GarbageCollectSharedAssets gives each live object an entry and drops the kinds that are
 * neither roots nor candidates. It then marks the roots and builds an instance-ID map holding only
 * the unmarked candidates, so MarkCandidate can only reach those. Roots come from the global
 * managers, the loaded-asset function, the registered callbacks and the scripting statics. Each
 * root goes through MarkDependencies, which either follows a fixed set of links or runs a
 * RemapPPtrTransfer whose functor passes every reference through ProcessReference and
 * MarkCandidate. Pushed entries are drained from the work stack before the next root.
 */
#include "runtime/gamecode/GarbageCollectSharedAssets.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TypeByName.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/ScriptBehaviourHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/Format.h"

#include <chrono>

namespace
{
typedef GarbageCollectorState::Entry Entry;

// Null until SetLoadedAssetRootsFunction sets it; while null, a collection adds no loaded-asset
// roots.
LoadedAssetRootsFunction s_LoadedAssetRoots = nullptr;

// The script behaviour's class, which the scripting library registers.
const TypeByName s_MonoBehaviourType("MonoBehaviour");

// Looked up on each call; when no class of that name is registered, it returns
// RTTI::kUndefinedRuntimeTypeIndex, and the script-behaviour branches compare entries against that
// value.
std::uint32_t MonoBehaviourTypeIndex()
{
    const Plenx::Type* type = s_MonoBehaviourType.Get();
    return type != nullptr ? type->GetRuntimeTypeIndex() : RTTI::kUndefinedRuntimeTypeIndex;
}

// A handful of classes: a fixed table, filled at start-up and never freed.
struct DirectReferences
{
    const Plenx::Type* type;
    DirectReferencesFunction function;
};
// Registrations past this count are refused with a logged error, and objects of those classes are
// searched through their transfer.
constexpr int kMaxDirectReferences = 8;
DirectReferences s_DirectReferences[kMaxDirectReferences] = {};
// Slots in use; a slot is never removed, and re-registering a type only replaces its function.
int s_DirectReferenceCount = 0;

// Reference walk only: no data is written back.
constexpr TransferInstructionFlags kMarkingTransferFlags = static_cast<TransferInstructionFlags>(0x2002000);

// Reads the attribute bit for the type index; when it is set, the type's objects are marked but
// never pushed for searching.
bool HasNoReferences(std::uint32_t typeIndex)
{
    return detail::AttributeMapContainer<HasNoReferencesAttribute>::s_Entry.Test(typeIndex);
}

// Uses the object's cached type index when it has one; otherwise it asks the object's type.
std::uint32_t TypeIndexOf(const Object& object)
{
    const std::uint32_t cached = object.GetCachedTypeIndex();
    return cached != Object::kTypeIndexNotCached ? cached : object.GetType()->GetRuntimeTypeIndex();
}

// Marks the candidate under the ID; the entry index when it must still be searched, else -1.
int MarkCandidate(GarbageCollectorState& state, int instanceID)
{
    // ID 0 returns before the map lookup.
    if (instanceID == 0)
        return -1;
    const auto it = state.map.find(instanceID);
    // IDs missing from the map end here: roots marked during the partition, the removed kinds and
    // objects unknown to the pass. So the walk only ever marks candidates.
    if (it == state.map.end())
        return -1;
    Entry& entry = state.entries[it->second];
    // The marked bit lets each entry be pushed at most once, which stops cycles and keeps pushes
    // below the entry count.
    if ((entry.flags & GarbageCollectorState::kMarkedBit) != 0)
        return -1;
    entry.flags |= GarbageCollectorState::kMarkedBit;
    // An entry whose type has HasNoReferencesAttribute is marked and returns -1, so it is kept but
    // never searched.
    return HasNoReferences(entry.flags & GarbageCollectorState::kTypeIndexMask) ? -1 : it->second;
}

// Example: two points 1500 microseconds apart give 1.5.
double MillisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The game object of a component that belongs to a loaded file.
void MarkGameObjectOfComponent(GarbageCollectorThreadState& state, const Plenx::Component& component)
{
    // A component with no game object adds nothing.
    if (const GameObject* go = component.GetGameObjectPtr())
        state.collector.ProcessReference(go->GetInstanceID());
}

// Called by the scripting liveness calculation with batches of managed objects; userData is the
// thread state passed at begin, and each object's instance ID goes onto its work stack.
void RegisterFilteredObjectCallback(ScriptingObjectPtr* objects, int count, void* userData)
{
    GarbageCollectorThreadState& state = *static_cast<GarbageCollectorThreadState*>(userData);
    for (int i = 0; i < count; ++i)
        MarkInstanceIDAsRoot(Scripting::GetInstanceIDFor(objects[i]), state);
}

// Passed to scripting_liveness_calculation_begin: forbids allocation on this thread while the
// scripting world is stopped.
void OnWorldStopped()
{
    GetMemoryManager().DisallowAllocationsOnThisThread();
}

void OnWorldStarted()
{
    GetMemoryManager().ReallowAllocationsOnThisThread();
}

// Pops last-in-first-out, and MarkDependencies may push more entries, so the loop is a depth-first
// walk that ends only when the stack is empty.
void DrainWorkStack(GarbageCollectorThreadState& state)
{
    while (!state.workStack.empty())
    {
        const int index = state.workStack.back();
        state.workStack.pop_back();
        MarkDependencies(state, static_cast<unsigned>(index));
    }
}
} // namespace

// The map starts empty; the collection replaces it once the number of candidates is known.
GarbageCollectorState::GarbageCollectorState()
    : entries(kMemTempAlloc), roots(kMemDynamicArray), rootCounter(0), map(kMemGarbageCollector),
      useScriptingLiveness(false)
{
}

GarbageCollectorThreadState::GarbageCollectorThreadState(GarbageCollectorState& collectorState)
    : livenessHandle(nullptr), state(&collectorState), workStack(kMemDynamicArray),
      transfer(kMarkingTransferFlags, false), collector(*this), searchedObjects(0), followedReferences(0),
      markTimeMs(0.0)
{
    // Because each entry is pushed at most once, pushes never outgrow this reservation. So the
    // stack does not reallocate while marking runs with allocation forbidden.
    workStack.reserve(collectorState.entries.size());
    // Every reference the transfer visits reaches collector.GenerateInstanceID.
    transfer.SetGenerateIDFunctor(&collector);
}

// Returns the ID unchanged, so the walk leaves the object's references as they were.
int GenericSlowGarbageCollector::GenerateInstanceID(int instanceID, TransferMetaFlags)
{
    ProcessReference(instanceID);
    return instanceID;
}

void GenericSlowGarbageCollector::ProcessReference(int instanceID)
{
    // Counts every reference handed over, whether or not it marks anything.
    ++m_State.followedReferences;
    const int index = MarkCandidate(*m_State.state, instanceID);
    if (index >= 0)
        m_State.workStack.push_back(index);
}

void SetLoadedAssetRootsFunction(LoadedAssetRootsFunction function)
{
    s_LoadedAssetRoots = function;
}

void RegisterDirectReferencesFunction(const Plenx::Type* type, DirectReferencesFunction function)
{
    // A type already present keeps its slot and only takes the new function.
    for (int i = 0; i < s_DirectReferenceCount; ++i)
        if (s_DirectReferences[i].type == type)
        {
            s_DirectReferences[i].function = function;
            return;
        }
    if (s_DirectReferenceCount == kMaxDirectReferences)
    {
        ErrorString(Format("%s: no room for the direct references of another class; its objects go through their "
                           "transfer.",
                           type->GetName())
                        .c_str());
        return;
    }
    s_DirectReferences[s_DirectReferenceCount++] = DirectReferences{type, function};
}

void MarkInstanceIDAsRoot(int instanceID, GarbageCollectorState& state)
{
    // The state form is used before marking starts: the entry joins the roots list that the
    // marking loop counts down.
    const int index = MarkCandidate(state, instanceID);
    if (index >= 0)
        state.roots.push_back(index);
}

void MarkInstanceIDAsRoot(int instanceID, GarbageCollectorThreadState& state)
{
    // The thread form is used during marking: the entry goes straight onto the work stack.
    const int index = MarkCandidate(*state.state, instanceID);
    if (index >= 0)
        state.workStack.push_back(index);
}

void MarkObjectAsRoot(const Object& object, GarbageCollectorThreadState& state)
{
    MarkInstanceIDAsRoot(object.GetInstanceID(), state);
}

void MarkObjectAsRoot(const Object* object, GarbageCollectorThreadState& state)
{
    if (object != nullptr)
        MarkInstanceIDAsRoot(object->GetInstanceID(), state);
}

// Dispatches on the entry's type index in a fixed order: game object, transform, direct-reference
// table, script behaviour under scripting liveness, then the generic transfer. The first branch
// that matches returns.
void MarkDependencies(GarbageCollectorThreadState& state, unsigned entryIndex)
{
    const Entry& entry = state.state->entries[entryIndex];
    Object& object = *entry.object;
    const std::uint32_t typeIndex = entry.flags & GarbageCollectorState::kTypeIndexMask;
    const bool persistent = (entry.flags & GarbageCollectorState::kPersistentBit) != 0;
    ++state.searchedObjects;

    if (typeIndex == TypeOf<GameObject>()->GetRuntimeTypeIndex())
    {
        // Reaching a part of a loaded prefab keeps the whole game object.
        if (persistent)
        {
            const GameObject& go = static_cast<const GameObject&>(object);
            for (int i = 0; i < go.GetComponentCount(); ++i)
                if (const Plenx::Component* component = go.GetComponentPtrAtIndex(i))
                    state.collector.ProcessReference(component->GetInstanceID());
        }
        return;
    }
    if (typeIndex == TypeOf<Transform>()->GetRuntimeTypeIndex())
    {
        const Transform& transform = static_cast<const Transform&>(object);
        if (persistent)
            MarkGameObjectOfComponent(state, transform);
        // Both children and parent are followed, so reaching any transform of a persistent
        // hierarchy reaches all of it and, through the game-object branch, every component.
        for (int i = 0; i < transform.GetChildrenCount(); ++i)
            state.collector.ProcessReference(transform.GetChild(i).GetInstanceID());
        if (const Transform* parent = transform.GetParent())
            state.collector.ProcessReference(parent->GetInstanceID());
        return;
    }
    // Frequent components skip the generic transfer.
    for (int i = 0; i < s_DirectReferenceCount; ++i)
        if (typeIndex == s_DirectReferences[i].type->GetRuntimeTypeIndex())
        {
            s_DirectReferences[i].function(object, persistent, state);
            return;
        }
    // Without scripting liveness, script behaviours fall through to the generic transfer like
    // other objects.
    if (state.state->useScriptingLiveness && typeIndex == MonoBehaviourTypeIndex())
    {
        const Plenx::Component& behaviour = static_cast<const Plenx::Component&>(object);
        if (persistent)
            MarkGameObjectOfComponent(state, behaviour);
        // The behaviour's "m_Script" is the runtime script of the class it is bound to.
        if (const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks())
            if (MonoScript* script = hooks->findRuntimeScript(hooks->getClass(behaviour)))
                state.collector.ProcessReference(hooks->scriptAsObject(script)->GetInstanceID());
        const ScriptingGCHandle& handle = behaviour.GetScriptingHandle();
        // Prefers the handle's direct target and otherwise resolves the backend handle; a null
        // result means no managed object to report.
        ScriptingObjectPtr wrapper = handle.GetDirectTarget() != nullptr
                                         ? handle.GetDirectTarget()
                                         : ScriptingGCHandle::ResolveBackendNativeGCHandle(handle.GetHandle());
        if (wrapper != nullptr)
            scripting_liveness_calculation_from_root(wrapper, state.livenessHandle);
        return;
    }
    // Every reference the object serializes reaches the collector.
    object.VirtualRedirectTransfer(state.transfer);
}

void GarbageCollectSharedAssets(bool scriptingLiveness)
{
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point start = Clock::now();
    const Object::IDToPointerMap& liveObjects = Object::GetIDToPointerMap();
    // Kept to detect objects loaded during marking and to compute how many were unloaded.
    const int countAtStart = static_cast<int>(liveObjects.size());

    GarbageCollectorState state;
    state.useScriptingLiveness = scriptingLiveness;

    // Every live object, then the partition into removed objects, roots and candidates.
    state.entries.reserve(liveObjects.size());
    for (auto it = liveObjects.begin(); it != liveObjects.end(); ++it)
    {
        Object* object = it.object();
        // Flags pack the type index into the low 29 bits, with the persistent and don't-unload
        // bits above it.
        std::uint32_t flags = TypeIndexOf(*object) & GarbageCollectorState::kTypeIndexMask;
        if (object->IsPersistent())
            flags |= GarbageCollectorState::kPersistentBit;
        if ((object->GetHideFlags() & kDontUnloadUnusedAsset) != 0)
            flags |= GarbageCollectorState::kDontUnloadBit;
        state.entries.push_back(Entry{object, flags});
    }

    // Asset bundles are found by name: their library lies above this one.
    const Plenx::Type* assetBundleType = RTTI::FindTypeByName("AssetBundle");
    const std::uint32_t assetBundleIndex =
        assetBundleType != nullptr ? assetBundleType->GetRuntimeTypeIndex() : RTTI::kUndefinedRuntimeTypeIndex;
    const std::uint32_t gameObjectIndex = TypeOf<GameObject>()->GetRuntimeTypeIndex();
    const std::uint32_t transformIndex = TypeOf<Transform>()->GetRuntimeTypeIndex();
    const std::uint32_t monoBehaviourIndex = MonoBehaviourTypeIndex();
    const Plenx::Type* componentType = TypeOf<Plenx::Component>();
    std::size_t count = state.entries.size();
    // Removal swaps in the last entry and does not advance i, so the moved entry is examined too.
    // Example: count 5, remove entry 1: entry 4 is copied to slot 1, count becomes 4, and slot 1
    // is checked again.
    for (std::size_t i = 0; i < count;)
    {
        Entry& entry = state.entries[i];
        const std::uint32_t typeIndex = entry.flags & GarbageCollectorState::kTypeIndexMask;
        const bool persistent = (entry.flags & GarbageCollectorState::kPersistentBit) != 0;
        if (typeIndex == assetBundleIndex || (!persistent && (typeIndex == gameObjectIndex || typeIndex == transformIndex)))
        {
            entry = state.entries[count - 1];
            --count;
            continue;
        }
        // Non-persistent components are scene roots; other non-persistent objects stay candidates
        // unless their hide flags keep them.
        bool root = false;
        if (!persistent)
        {
            if (typeIndex == monoBehaviourIndex)
                // A script behaviour without a game object is a scriptable object made at run
                // time: an asset like any other, kept only while something references it.
                root = static_cast<const Plenx::Component*>(entry.object)->GetGameObjectPtr() != nullptr;
            else
                root = RTTI::IsDerivedFromIndex(typeIndex, componentType);
        }
        if (!root && (entry.flags & GarbageCollectorState::kDontUnloadBit) != 0)
            root = true;
        if (root)
        {
            // Roots are marked now, so the map built next leaves them out; roots of types without
            // references are never added to the roots list.
            entry.flags |= GarbageCollectorState::kMarkedBit;
            if (!HasNoReferences(typeIndex))
                state.roots.push_back(static_cast<int>(i));
        }
        ++i;
    }
    // Truncates to the kept entries; everything past count was a removed kind or a duplicate left
    // by the swaps.
    state.entries.resize_uninitialized(count);
    const Clock::time_point liveObjectsFound = Clock::now();

    // The candidates, in a table of at least three buckets per entry.
    std::size_t buckets = 64;
    // Example: 100 candidates need 300, so the count goes 64, 128, 256, 512.
    while (buckets < count * 3)
        buckets *= 2;
    state.map = core::hash_map<int, int>(buckets, kMemGarbageCollector);
    for (std::size_t i = 0; i < count; ++i)
        if ((state.entries[i].flags & GarbageCollectorState::kMarkedBit) == 0)
            state.map.insert(state.entries[i].object->GetInstanceID(), static_cast<int>(i));
    const Clock::time_point mappingCreated = Clock::now();

    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        if (Object* manager = GetManagerPtrFromContext(slot))
            MarkInstanceIDAsRoot(manager->GetInstanceID(), state);

    dynamic_array<int> preloadObjects(kMemTempAlloc);
    if (s_LoadedAssetRoots != nullptr)
        s_LoadedAssetRoots(preloadObjects);
    for (int instanceID : preloadObjects)
        MarkInstanceIDAsRoot(instanceID, state);

    // Constructed after the entries are final, so its work stack reserves the right size.
    GarbageCollectorThreadState threadState(state);
    if (scriptingLiveness)
        threadState.livenessHandle =
            scripting_liveness_calculation_begin(nullptr, static_cast<int>(count), RegisterFilteredObjectCallback,
                                                 &threadState, OnWorldStarted, OnWorldStopped);

    // Set after the last state-form root is added; callbacks and liveness reports from here use
    // the thread form and go to the work stack.
    state.rootCounter.store(static_cast<int>(state.roots.size()));
    if (scriptingLiveness)
        GetMemoryManager().DisallowAllocationsOnThisThread();

    // Callbacks mark into threadState; what they push is drained by the loop below.
    GlobalCallbacks::Get().garbageCollectSharedAssets.Invoke(threadState);

    if (scriptingLiveness)
        scripting_liveness_calculation_from_statics(threadState.livenessHandle);

    for (;;)
    {
        // Counts down from the end. Example: with 3 roots, the loop takes indices 2, 1 and 0, then
        // gets -1 and stops. Each root's reachable set is drained before the next root.
        const int root = state.rootCounter.fetch_sub(1) - 1;
        if (root < 0)
            break;
        MarkDependencies(threadState, static_cast<unsigned>(state.roots[root]));
        DrainWorkStack(threadState);
    }
    // Catches pushes made when there were no roots to take, such as those from callbacks or
    // scripting statics.
    DrainWorkStack(threadState);

    if (scriptingLiveness)
    {
        GetMemoryManager().ReallowAllocationsOnThisThread();
        scripting_liveness_calculation_end(threadState.livenessHandle);
        threadState.livenessHandle = nullptr;
    }
    const Clock::time_point marked = Clock::now();
    threadState.markTimeMs = MillisecondsBetween(mappingCreated, marked);

    // A changed live-object count means objects were loaded while marking.
    if (static_cast<int>(liveObjects.size()) != countAtStart)
        ErrorString("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.");

    // Every unmarked entry is collected by ID before anything is destroyed.
    dynamic_array<int> unused(kMemTempAlloc);
    for (std::size_t i = 0; i < count; ++i)
        if ((state.entries[i].flags & GarbageCollectorState::kMarkedBit) == 0)
            unused.push_back(state.entries[i].object->GetInstanceID());
    // Scriptable objects hear of their destruction before any object of the pass is gone
    // (without the scripting library there are none).
    if (const ScriptBehaviourHooks* hooks = GetScriptBehaviourHooks())
        for (int instanceID : unused)
        {
            // Looked up again by ID; a null result is skipped.
            Object* object = Object::IDToPointer(instanceID);
            if (object != nullptr && TypeIndexOf(*object) == monoBehaviourIndex)
                WillDestroyScriptableObject(*hooks->asBehaviour(static_cast<Plenx::Component*>(object)));
        }
    BatchDeleteObjectInternal(unused.data(), static_cast<int>(unused.size()));
    const Clock::time_point deleted = Clock::now();

    // The difference from the starting count is printed as the number unloaded.
    const int countNow = static_cast<int>(liveObjects.size());
    printf_console("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
                   countAtStart - countNow, countNow);
    printf_console("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: "
                   "%f ms)\n\n",
                   MillisecondsBetween(start, deleted), MillisecondsBetween(start, liveObjectsFound),
                   MillisecondsBetween(liveObjectsFound, mappingCreated), threadState.markTimeMs,
                   MillisecondsBetween(marked, deleted));
}

void CalculateAllObjectReferences(const dynamic_array<Object*>&, dynamic_array<core::string>&)
{
    // Logs the error and leaves names untouched.
    ErrorString("Internal: CalculateAllObjectReferences is not implemented when memory profiler is disabled. Enable "
                "memory profiler for the build");
}
