/*
 * Sorts objects into awake groups by type and awakens them group by group. Types of the upper
 * libraries and modules are looked up by name and namespace and cached in a static record. The
 * record is refreshed whenever TypeManager's initialization count changes, so an unlinked module
 * leaves a null entry that never matches. DetermineQueueIndex first takes a custom group from the
 * execution order manager, then tests types in a fixed order, so a class lands in the first group
 * that matches. Both awakening passes look each item up again through its PPtr. Both run with the
 * scripting runtime's being-transferred marker cleared.
 */
#include "runtime/baseclasses/AwakeFromLoadQueue.h"

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/containers/QSortInternal.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstring>
#include <limits>

namespace
{
// The types that the libraries above the object model and the modules register, found by
// name: a library or module that is not linked has no record, and its group simply stays
// empty. Refreshed whenever the registry rebuilds.
struct ModuleTypes
{
    // Starts at the largest uint32 so that the first call, with any ordinary initialization count,
    // fills the records.
    std::uint32_t generation = std::numeric_limits<std::uint32_t>::max();
    const Plenx::Type* monoBehaviour = nullptr;
    const Plenx::Type* sortingGroup = nullptr;
    const Plenx::Type* material = nullptr;
    const Plenx::Type* shader = nullptr;
    const Plenx::Type* texture = nullptr;
    const Plenx::Type* terrainData = nullptr;
    const Plenx::Type* animator = nullptr;
    const Plenx::Type* rigidbody = nullptr;
    const Plenx::Type* rigidbody2D = nullptr;
    const Plenx::Type* compositeCollider2D = nullptr;
    const Plenx::Type* collider2D = nullptr;
    const Plenx::Type* canvas = nullptr;
    const Plenx::Type* grid = nullptr;
    const Plenx::Type* tilemap = nullptr;
};
ModuleTypes s_ModuleTypes;

// Gives null when the name is unknown or its namespace differs; for example, Canvas matches only
// in "UI", so a Canvas registered in "" yields null.
const Plenx::Type* FindModuleType(const char* name, const char* nameSpace)
{
    const Plenx::Type* type = RTTI::FindTypeByName(name);
    return type != nullptr && std::strcmp(type->GetNamespace(), nameSpace) == 0 ? type : nullptr;
}

// Redoes all fourteen lookups only when the count has moved since the last call; the returned
// reference is the static record that the next refresh overwrites.
const ModuleTypes& GetModuleTypes()
{
    const std::uint32_t generation = TypeManager::GetInitializationCount();
    if (s_ModuleTypes.generation != generation)
    {
        s_ModuleTypes.generation = generation;
        s_ModuleTypes.monoBehaviour = FindModuleType("MonoBehaviour", "");
        s_ModuleTypes.sortingGroup = FindModuleType("SortingGroup", "");
        s_ModuleTypes.material = FindModuleType("Material", "");
        s_ModuleTypes.shader = FindModuleType("Shader", "");
        s_ModuleTypes.texture = FindModuleType("Texture", "");
        s_ModuleTypes.terrainData = FindModuleType("TerrainData", "");
        s_ModuleTypes.animator = FindModuleType("Animator", "");
        s_ModuleTypes.rigidbody = FindModuleType("Rigidbody", "");
        s_ModuleTypes.rigidbody2D = FindModuleType("Rigidbody2D", "");
        s_ModuleTypes.compositeCollider2D = FindModuleType("CompositeCollider2D", "");
        s_ModuleTypes.collider2D = FindModuleType("Collider2D", "");
        s_ModuleTypes.canvas = FindModuleType("Canvas", "UI");
        s_ModuleTypes.grid = FindModuleType("Grid", "");
        s_ModuleTypes.tilemap = FindModuleType("Tilemap", "");
    }
    return s_ModuleTypes;
}

// A null base gives false, so an absent module's group is skipped; Texture and Collider2D use this
// to catch subclasses, while the other module types match only by equality.
bool Derives(const Plenx::Type* type, const Plenx::Type* base)
{
    return base != nullptr && type->IsDerivedFrom(base);
}

// Clears the scripting runtime's marker of the behaviour being transferred for a scope.
class ClearBehaviourBeingTransferred
{
public:
    // Saves and clears the marker only when it is set, and the destructor restores it only in that
    // case, so a null marker is never written.
    ClearBehaviourBeingTransferred() : m_Saved(ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred())
    {
        if (m_Saved != nullptr)
            ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(nullptr);
    }
    ~ClearBehaviourBeingTransferred()
    {
        if (m_Saved != nullptr)
            ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(m_Saved);
    }
    ClearBehaviourBeingTransferred(const ClearBehaviourBeingTransferred&) = delete;
    ClearBehaviourBeingTransferred& operator=(const ClearBehaviourBeingTransferred&) = delete;

private:
    MonoBehaviour* m_Saved;
};
} // namespace

// Gives all eighteen group arrays the caller's memory label.
AwakeFromLoadQueue::AwakeFromLoadQueue(MemLabelId label)
{
    for (ItemArray& items : m_ItemArrays)
        items.set_memory_label(label);
}

// Order of the tests matters. Transform is checked before Component, and the rigid body, collider,
// canvas, grid and tilemap types also come before Component, so each gets its own group. A class
// equal to none of the exact types and deriving from Component falls to kComponentsQueue. A type
// matching nothing ends in kOtherAssetsQueue.
int AwakeFromLoadQueue::DetermineQueueIndex(const Plenx::Type* type, Object&)
{
    if (const ExecutionOrderManager* orders = GetExecutionOrderManager())
    {
        // A custom group overrides every type test below, Transform's included.
        const int custom = orders->GetCustomAwakeFromLoadQueueFor(type);
        if (custom != ExecutionOrderManager::kNoCustomAwakeQueue)
            return custom;
    }
    const ModuleTypes& modules = GetModuleTypes();
    if (type->IsDerivedFrom<Transform>())
        return kTransformQueue;
    if (type == modules.monoBehaviour)
        return kMonoBehaviourQueue;
    if (type == TypeOf<GameObject>())
        return kGameObjectQueue;
    if (type == modules.terrainData)
        return kTerrainDataQueue;
    if (type == modules.animator)
        return kAnimatorQueue;
    if (type == modules.rigidbody || type == modules.rigidbody2D)
        return kRigidbodyQueue;
    if (type == modules.compositeCollider2D)
        return kCompositeCollider2DQueue;
    if (Derives(type, modules.collider2D))
        return kCollider2DQueue;
    if (type == modules.canvas)
        return kCanvasQueue;
    if (type == modules.sortingGroup)
        return kSortingGroupQueue;
    if (type == modules.grid)
        return kGridQueue;
    if (type == modules.tilemap)
        return kTilemapQueue;
    if (type->IsDerivedFrom<Plenx::Component>())
        return kComponentsQueue;
    if (type->IsDerivedFrom<GameManager>())
        return kManagersQueue;
    // Assets are tested after components and managers; a Texture subclass reaches kTextureQueue
    // through Derives.
    if (type == modules.material)
        return kMaterialQueue;
    if (type == modules.shader)
        return kShaderQueue;
    if (Derives(type, modules.texture))
        return kTextureQueue;
    return kOtherAssetsQueue;
}

void AwakeFromLoadQueue::Add(Object& object, const TypeTree*, bool, AwakeFromLoadMode)
{
    const Plenx::Type* type = object.GetType();
    const int group = DetermineQueueIndex(type, object);
    // Keeps the raw pointer, a PPtr built from the instance ID and the type; awakening later goes
    // through the PPtr, not the raw pointer.
    m_ItemArrays[group].push_back(Item{&object, PPtr<Object>(object.GetInstanceID()), type});
}

// Starts at group 1, so kManagersQueue is not reserved; with count 100 the seventeen other groups
// each get room for 100 items.
void AwakeFromLoadQueue::Reserve(std::size_t count)
{
    for (int group = 1; group < kMaxQueues; ++group)
        m_ItemArrays[group].reserve(count);
}

void AwakeFromLoadQueue::RegisterObjectInstanceIDs()
{
    // The lock is held over every group, as RegisterInstanceIDNoLock expects its caller to hold
    // it.
    Mutex::AutoLock lock(gCreateObjectMutex);
    for (ItemArray& items : m_ItemArrays)
        for (Item& item : items)
            Object::RegisterInstanceIDNoLock(item.object);
}

void AwakeFromLoadQueue::PersistentManagerAwakeFromLoad()
{
    // Awakens groups 0 to 17 in index order with kDidLoadFromDisk.
    for (int group = 0; group < kMaxQueues; ++group)
        PersistentManagerAwakeFromLoad(group, kDidLoadFromDisk);
}

void AwakeFromLoadQueue::PersistentManagerAwakeFromLoad(int group, AwakeFromLoadMode mode)
{
    ItemArray& items = m_ItemArrays[group];
    // Sorts ascending by instance ID; QSort takes the element count as a signed length.
    qsort_internal::QSort(items.begin(), items.end(), static_cast<std::ptrdiff_t>(items.size()),
                          [](const Item& a, const Item& b)
                          { return a.objectPPtr.GetInstanceID() < b.objectPPtr.GetInstanceID(); });

    // Game objects awaken with messages restricted to a warning.
    const bool restrict = group == kGameObjectQueue;
    // The previous restriction is saved only for the game object group and put back after its
    // awakening.
    ExecutionRestrictions previous = kNoRestriction;
    if (restrict)
        previous = SetExecutionRestrictions(kForbidSendMessage);
    {
        ClearBehaviourBeingTransferred cleared;
        InvokePersistentManagerAwake(items.data(), items.size(), mode);
    }
    if (restrict)
        SetExecutionRestrictions(previous);
}

void AwakeFromLoadQueue::AwakeFromLoad(AwakeFromLoadMode mode, bool)
{
    for (int group = 0; group < kMaxQueues; ++group)
    {
        ItemArray& items = m_ItemArrays[group];
        // Only the script group is reordered; every other group awakens in the order its items
        // were added.
        if (group == kMonoBehaviourQueue)
        {
            const ExecutionOrderManager* orders = GetExecutionOrderManager();
            // Without an execution order manager every order is 0, so scripts sort only by
            // descending instance ID.
            auto orderOf = [orders](const Item& item) {
                return orders != nullptr
                           ? orders->GetScriptExecutionOrder(item.objectPPtr.GetInstanceID(), item.objectType)
                           : 0;
            };
            // Lower execution order first; for example orders -10 and 0 put the -10 script first,
            // and two scripts with equal order and IDs 5 and 8 run 8 first.
            qsort_internal::QSort(items.begin(), items.end(), static_cast<std::ptrdiff_t>(items.size()),
                                  [&orderOf](const Item& a, const Item& b)
                                  {
                                      const int orderA = orderOf(a);
                                      const int orderB = orderOf(b);
                                      if (orderA != orderB)
                                          return orderA < orderB;
                                      return a.objectPPtr.GetInstanceID() > b.objectPPtr.GetInstanceID();
                                  });
        }
        // The marker is cleared for each group's awakening and restored when the iteration ends.
        ClearBehaviourBeingTransferred cleared;
        InvokeAwakeFromLoad(items.data(), items.size(), mode);
    }
}

void AwakeFromLoadQueue::InvokePersistentManagerAwake(Item* items, std::size_t count, AwakeFromLoadMode mode)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        // The PPtr yields null for an object destroyed since it was added, for example by an
        // earlier awake, and that item is skipped.
        Object* object = items[i].objectPPtr;
        if (object != nullptr)
            object->AwakeFromLoad(mode);
    }
}

void AwakeFromLoadQueue::InvokeAwakeFromLoad(Item* items, std::size_t count, AwakeFromLoadMode mode)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        // Same lookup as the load-time pass: a destroyed object resolves to null and is not
        // awakened.
        Object* object = items[i].objectPPtr;
        if (object != nullptr)
            object->AwakeFromLoad(mode);
    }
}

void AwakeFromLoadQueue::Clear()
{
    for (ItemArray& items : m_ItemArrays)
        items.clear();
}
