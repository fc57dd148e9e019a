#pragma once
// A native hold on an asset that keeps it alive across collections of unused assets,
// without a serialized reference (animation playables hold their clips and controllers
// this way). It holds one instance ID (0: none); each held non-zero ID is one count in the
// asset-reference storage. Main thread only.

#include "runtime/baseclasses/PPtr.h"

class AssetReference
{
public:
    AssetReference() : m_InstanceID(0) {}
    explicit AssetReference(PPtr<Object> asset);
    AssetReference(const AssetReference& other);
    AssetReference& operator=(const AssetReference& other);
    ~AssetReference();

    int GetInstanceID() const { return m_InstanceID; }
    PPtr<Object> GetAsset() const { return PPtr<Object>(m_InstanceID); }

private:
    int m_InstanceID;
};
