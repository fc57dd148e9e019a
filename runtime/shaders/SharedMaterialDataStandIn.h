#pragma once
// Stand-in for the materials' shared runtime data until materials land: the counted record a
// material publishes for render jobs, with only what render nodes carry of it (the material's
// instance ID and custom render queue). A material makes it on the main thread when first
// asked (Material::AcquireSharedMaterialData) and gives itself a fresh one before a change
// while others still hold it; jobs take references only to a record that exists
// (Material::AcquireSharedMaterialDataFromJob). The last Release frees it. Replaced when
// materials land; the names stay.

#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstdint>

class SharedMaterialData
{
public:
    SharedMaterialData(MemLabelId label, std::int32_t materialInstanceID, std::int32_t customRenderQueue);
    SharedMaterialData(const SharedMaterialData&) = delete;
    SharedMaterialData& operator=(const SharedMaterialData&) = delete;

    // Any thread.
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference frees the record under its label.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    std::int32_t m_MaterialInstanceID;
    // -1: the shader's queue.
    std::int32_t m_CustomRenderQueue;

private:
    ~SharedMaterialData() = default;

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount;
};
