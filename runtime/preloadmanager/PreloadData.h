#pragma once
// The record a shared-assets file keeps at local file ID 1: the objects that must be loaded
// before the scene or the managers that use the file, and the names of the asset bundles
// whose preload data those objects may need.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <vector>

class PreloadData : public NamedObject
{
    PLX_DECLARE_OBJECT(PreloadData, NamedObject)
    PLX_DECLARE_SERIALIZE()
    PreloadData(MemLabelId label, ObjectCreationMode mode);
    ~PreloadData() override;

    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // The instance IDs of the assets, in stored order.
    void GetInstanceIDArray(dynamic_array<int>& out) const;

    dynamic_array<PPtr<Object>> m_Assets;
    std::vector<core::string> m_Dependencies;
};
