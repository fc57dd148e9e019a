#pragma once
// The collection of unused assets. Assets are not reference counted: when a scene unloads
// or a script asks to unload unused assets, one mark-and-sweep pass over every live object
// decides which objects may be collected at all, marks everything reachable from a fixed
// set of roots by following the objects' serialized references, and destroys every
// unreached candidate through batched deletion.
//
// Roots: the components of the loaded scenes (script behaviours only when attached to a
// game object: run-time scriptable objects are candidates like any asset), objects whose
// hide flags keep them from unloading, the global managers, what running asset-bundle
// loads hold, and what the registered garbage-collection callbacks mark (asset
// references among them). Scene game objects, plain scene transforms and asset bundles
// are neither roots nor candidates.
//
// Marking uses an explicit work stack reserved to the number of objects, never recursion,
// so a chain of any length costs no native stack; each reference is one hash-map probe,
// and objects of types without references are marked but never searched. Main thread
// only; the whole state lives for one call.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/RemapPPtrTransfer.h"

#include <atomic>
#include <cstdint>

class Object;
struct GarbageCollectorThreadState;
struct ScriptingLivenessStandIn;

// Hands every reference an object serializes to the marking.
class GenericSlowGarbageCollector : public InstanceIDRemapFunctor
{
public:
    explicit GenericSlowGarbageCollector(GarbageCollectorThreadState& state) : m_State(state) {}
    // Marks the referenced object and returns the ID unchanged.
    int GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags) override;
    void ProcessReference(int instanceID);

private:
    GarbageCollectorThreadState& m_State;
};

struct GarbageCollectorState
{
    // Entry flags: the object's runtime type index, then three bits.
    static constexpr std::uint32_t kTypeIndexMask = (1u << 29) - 1;
    static constexpr std::uint32_t kMarkedBit = 1u << 29;
    static constexpr std::uint32_t kPersistentBit = 1u << 30;
    static constexpr std::uint32_t kDontUnloadBit = 1u << 31;

    struct Entry
    {
        Object* object;
        std::uint32_t flags;
    };

    GarbageCollectorState();

    dynamic_array<Entry> entries;
    // Entry indices of the roots whose references are still to be followed.
    dynamic_array<int> roots;
    // Roots not taken yet by the marking loop.
    std::atomic<int> rootCounter;
    // Instance ID to entry index, for the candidates unmarked when it was built.
    core::hash_map<int, int> map;
    // Whether the scripting runtime reports what managed code keeps alive.
    bool useScriptingLiveness;
};

struct GarbageCollectorThreadState
{
    explicit GarbageCollectorThreadState(GarbageCollectorState& collectorState);
    GarbageCollectorThreadState(const GarbageCollectorThreadState&) = delete;
    GarbageCollectorThreadState& operator=(const GarbageCollectorThreadState&) = delete;

    ScriptingLivenessStandIn* livenessHandle;
    GarbageCollectorState* state;
    // Entry indices whose references are still to be followed; never grows past the
    // entry count, so marking allocates nothing.
    dynamic_array<int> workStack;
    RemapPPtrTransfer transfer;
    GenericSlowGarbageCollector collector;
    // Statistics.
    std::uint64_t searchedObjects;
    std::uint64_t followedReferences;
    double markTimeMs;
};

// Collects the unused assets; with scriptingLiveness the scripting runtime reports what
// managed code holds. Prints the collection's two console lines.
void GarbageCollectSharedAssets(bool scriptingLiveness);

// Marks a candidate and adds it to the roots (state form, before marking) or to the work
// stack (thread-state form, during marking). ID 0, IDs of non-candidates and marked
// entries do nothing. The object forms take the object's ID; null is ignored.
void MarkInstanceIDAsRoot(int instanceID, GarbageCollectorState& state);
void MarkInstanceIDAsRoot(int instanceID, GarbageCollectorThreadState& state);
void MarkObjectAsRoot(const Object& object, GarbageCollectorThreadState& state);
void MarkObjectAsRoot(const Object* object, GarbageCollectorThreadState& state);
// Marks what one reachable object references.
void MarkDependencies(GarbageCollectorThreadState& state, unsigned entryIndex);

// The instance IDs that the finished loads of assets hold until their results are taken
// (the asset-bundle loads of runtime/assetbundles, whose manager installs the function when
// its code is linked into the program); each collection adds them to its roots. Main
// thread; without it no load holds anything.
typedef void (*LoadedAssetRootsFunction)(dynamic_array<int>& instanceIDs);
void SetLoadedAssetRootsFunction(LoadedAssetRootsFunction function);

// A frequent component class whose references the marking reads straight from its fields
// instead of through its transfer: the function hands every reference of the object to
// state.collector, and for a persistent component its game object's as well. The library of
// the class registers it with its classes (the 3D physics colliders); main thread, before
// collections run. Registering a class again replaces its function.
typedef void (*DirectReferencesFunction)(const Object& object, bool persistent, GarbageCollectorThreadState& state);
void RegisterDirectReferencesFunction(const Plenx::Type* type, DirectReferencesFunction function);

// Reference listings need the memory profiler, which this player does not carry: logs
// the error and fills nothing.
void CalculateAllObjectReferences(const dynamic_array<Object*>& objects, dynamic_array<core::string>& names);
