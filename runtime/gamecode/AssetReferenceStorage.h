#pragma once
// The counts behind asset references: one process-wide map from instance ID to the number
// of AssetReference values that hold it; an ID is present exactly while its count is above
// 0. Every collection of unused assets marks each present ID as a root. Created by the
// ordered start-up, destroyed by the ordered shut-down. Main thread only.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/HashMap.h"

struct GarbageCollectorThreadState;

class AssetReferenceStorage
{
public:
    // Registers with the garbage-collection callbacks.
    explicit AssetReferenceStorage(MemLabelId label);
    // Leaves the garbage-collection callbacks and frees the map.
    ~AssetReferenceStorage();
    AssetReferenceStorage(const AssetReferenceStorage&) = delete;
    AssetReferenceStorage& operator=(const AssetReferenceStorage&) = delete;

    void AddReference(int instanceID);
    // Every release matches an earlier add; an ID that holds no count is reported and
    // left alone.
    void ReleaseReference(int instanceID);
    // The number of references that hold the ID.
    int GetReferenceCount(int instanceID) const;

    // Marks every held ID as a root of the collection.
    static void GarbageCollectCallback(void* storage, GarbageCollectorThreadState& state);

private:
    core::hash_map<int, int> m_References;
};

// Null outside the runtime's lifetime.
AssetReferenceStorage* GetAssetReferenceStoragePtr();
AssetReferenceStorage& GetAssetReferenceStorage();
