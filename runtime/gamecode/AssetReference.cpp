/*
 * Keeps one count in the asset-reference storage for each non-zero instance ID an AssetReference
 * holds. Construction and copying add a count, destruction releases it, and assignment moves it
 * from the old ID to the new one. ID 0 counts nothing.
 */
#include "runtime/gamecode/AssetReference.h"

#include "runtime/gamecode/AssetReferenceStorage.h"

namespace
{
// Outside the runtime's lifetime there are no counts to keep (and no collections).
void AddReference(int instanceID)
{
    if (instanceID != 0)
        if (AssetReferenceStorage* storage = GetAssetReferenceStoragePtr())
            storage->AddReference(instanceID);
}

void ReleaseReference(int instanceID)
{
    if (instanceID != 0)
        if (AssetReferenceStorage* storage = GetAssetReferenceStoragePtr())
            storage->ReleaseReference(instanceID);
}
} // namespace

AssetReference::AssetReference(PPtr<Object> asset) : m_InstanceID(asset.GetInstanceID())
{
    AddReference(m_InstanceID);
}

AssetReference::AssetReference(const AssetReference& other) : m_InstanceID(other.m_InstanceID)
{
    AddReference(m_InstanceID);
}

AssetReference& AssetReference::operator=(const AssetReference& other)
{
    // Self-assignment or the same ID leaves the counts as they are, so nothing needs to change.
    if (this == &other || m_InstanceID == other.m_InstanceID)
        return *this;
    // The old ID is released before the new one is added, so each value keeps exactly one count.
    ReleaseReference(m_InstanceID);
    m_InstanceID = other.m_InstanceID;
    AddReference(m_InstanceID);
    return *this;
}

AssetReference::~AssetReference()
{
    ReleaseReference(m_InstanceID);
}
