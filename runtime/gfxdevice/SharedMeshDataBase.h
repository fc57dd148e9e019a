#pragma once
// The counted part of a mesh's shared CPU record, which is all the device knows of it: the
// device holds a reference while an upload it was given by pointer may still read the bytes
// (GfxDevice::ReleaseSharedMeshData), and the last release, on whichever thread, destroys
// the whole record through its virtual destructor and frees it under the label it was made
// with. The record itself (vertices, indices, sub-meshes, skin) belongs to the meshes above
// the device (runtime/graphics/mesh/SharedMeshData.h). The count changes only atomically.

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstdint>

struct SharedMeshDataBase
{
    explicit SharedMeshDataBase(MemLabelId label) : m_Label(label) {}
    SharedMeshDataBase(const SharedMeshDataBase&) = delete;
    SharedMeshDataBase& operator=(const SharedMeshDataBase&) = delete;
    virtual ~SharedMeshDataBase() = default;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that takes the count from 1 to 0 destroys and frees the record.
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            plx_delete(this, m_Label);
    }
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
};
