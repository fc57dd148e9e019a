#pragma once
// Stand-in for what the unused-asset collection uses of the asset-bundle manager until
// asset bundles land. Replaced by the asset-bundle manager, which keeps these members.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"

// The asset-bundle manager's view of its running load-asset operations; none run until
// asset bundles land. Tests stand in for the objects such operations keep.
class AssetBundleManager
{
public:
    // Appends the instance IDs that running load-asset operations must keep alive.
    void CollectPreloadObjectsFromAssetBundleLoadAssetOperations(dynamic_array<int>& out) const
    {
        for (int instanceID : m_PreloadObjectsStandIn)
            out.push_back(instanceID);
    }

    // Emptied by whoever fills it, before the runtime shuts down.
    dynamic_array<int> m_PreloadObjectsStandIn{kMemDynamicArray};
};

inline AssetBundleManager& GetAssetBundleManager()
{
    static AssetBundleManager s_Manager;
    return s_Manager;
}
