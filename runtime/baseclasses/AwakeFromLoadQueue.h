#pragma once
// The queue that tells objects they were loaded, cloned or activated (AwakeFromLoad) in
// an order in which each can rely on what it depends on: settings managers first, game
// objects and transforms before components, textures and shaders before materials, rigid
// bodies before colliders, animators and sorting groups late, scripts last in their
// execution order. Objects are sorted into 18 type groups as they are added and the
// groups are awakened in a fixed order.
//
// Every object is looked up again by its instance ID when its turn comes, so an object
// destroyed by an earlier object's awake is skipped; objects that came from the loading
// thread's activation queue must therefore be registered before they are awakened.
// Main thread only; the queue has no lock.

#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class TypeTree;

class AwakeFromLoadQueue
{
public:
    enum
    {
        kManagersQueue = 0,
        kGameObjectQueue = 1,
        kTransformQueue = 2,
        kTextureQueue = 3,
        kShaderQueue = 4,
        kMaterialQueue = 5,
        kTerrainDataQueue = 6,
        kOtherAssetsQueue = 7,
        kCanvasQueue = 8,
        kGridQueue = 9,
        kTilemapQueue = 10,
        kRigidbodyQueue = 11,
        kCompositeCollider2DQueue = 12,
        kCollider2DQueue = 13,
        kComponentsQueue = 14,
        kAnimatorQueue = 15,
        kSortingGroupQueue = 16,
        kMonoBehaviourQueue = 17,
        kMaxQueues = 18,
    };

    struct Item
    {
        Object* object;
        PPtr<Object> objectPPtr;
        const Plenx::Type* objectType;
    };
    typedef dynamic_array<Item> ItemArray;

    explicit AwakeFromLoadQueue(MemLabelId label);
    AwakeFromLoadQueue(const AwakeFromLoadQueue&) = delete;
    AwakeFromLoadQueue& operator=(const AwakeFromLoadQueue&) = delete;

    // Appends the object to the group of its type; the type tree, flag and mode are not kept.
    void Add(Object& object, const TypeTree* oldType = nullptr, bool safeLoaded = false,
             AwakeFromLoadMode mode = kDefaultAwakeFromLoad);
    // Room for count items in each of the groups 1 to 17.
    void Reserve(std::size_t count);
    // The group of a type (the object is not consulted).
    static int DetermineQueueIndex(const Plenx::Type* type, Object& object);

    // Under the object-creation lock, registers the object of every item.
    void RegisterObjectInstanceIDs();

    // Load-time awakening: groups 0 to 17, each sorted by instance ID, with mode 3.
    void PersistentManagerAwakeFromLoad();
    void PersistentManagerAwakeFromLoad(int group, AwakeFromLoadMode mode);
    // Activation-time awakening: groups in insertion order, except the script group, which
    // goes by execution order (equal orders: higher instance ID first). Callers pass false.
    void AwakeFromLoad(AwakeFromLoadMode mode, bool unused = false);

    static void InvokePersistentManagerAwake(Item* items, std::size_t count, AwakeFromLoadMode mode);
    static void InvokeAwakeFromLoad(Item* items, std::size_t count, AwakeFromLoadMode mode);

    // Frees the storage of every group.
    void Clear();

    const ItemArray& GetItemArray(int group) const { return m_ItemArrays[group]; }
    ItemArray& GetItemArray(int group) { return m_ItemArrays[group]; }

private:
    ItemArray m_ItemArrays[kMaxQueues];
};
