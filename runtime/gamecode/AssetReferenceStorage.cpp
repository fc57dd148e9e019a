/*
 * Keeps the process-wide storage in a RuntimeStatic. The runtime's ordered start-up and shut-down
 * create and destroy it. The constructor registers a callback with the shared-asset garbage
 * collection and the destructor unregisters it, so while the storage exists each collection marks
 * every counted instance ID as a root. Adding and releasing keep a map in which an ID is present
 * only while its count is above zero.
 */
#include "runtime/gamecode/AssetReferenceStorage.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<AssetReferenceStorage, true> s_AssetReferenceStorage(kMemAssetReference, 16, "AssetReference",
                                                                    "AssetReferenceStorage", 0);
}

AssetReferenceStorage::AssetReferenceStorage(MemLabelId label) : m_References(label)
{
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(GarbageCollectCallback, this);
}

AssetReferenceStorage::~AssetReferenceStorage()
{
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(GarbageCollectCallback, this);
}

void AssetReferenceStorage::AddReference(int instanceID)
{
    // insert keeps an existing entry or makes a new one at 0; either way it is incremented, so a
    // first add gives 1 and a second gives 2.
    ++m_References.insert(instanceID, 0).first->second;
}

void AssetReferenceStorage::ReleaseReference(int instanceID)
{
    auto it = m_References.find(instanceID);
    if (it == m_References.end())
    {
        // A release with no matching add is reported, and the map is left unchanged.
        AssertString("AssetReferenceStorage::ReleaseReference: the instance ID holds no reference");
        return;
    }
    // Erasing at zero keeps the map to held IDs only, so later collections stop rooting that
    // asset.
    if (--it->second == 0)
        m_References.erase(it);
}

int AssetReferenceStorage::GetReferenceCount(int instanceID) const
{
    auto it = m_References.find(instanceID);
    return it != m_References.end() ? it->second : 0;
}

void AssetReferenceStorage::GarbageCollectCallback(void* storage, GarbageCollectorThreadState& state)
{
    // The void pointer is the storage that the constructor registered as this.
    for (const auto& reference : static_cast<AssetReferenceStorage*>(storage)->m_References)
        MarkInstanceIDAsRoot(reference.first, state);
}

AssetReferenceStorage* GetAssetReferenceStoragePtr()
{
    return s_AssetReferenceStorage.Get();
}

AssetReferenceStorage& GetAssetReferenceStorage()
{
    // Dereferences without a check, so it must be called only while the storage exists.
    return *s_AssetReferenceStorage;
}
