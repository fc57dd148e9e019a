#pragma once
// The reference-counted block through which weak pointers learn whether their object still
// exists. The object's owner clears the object pointer when the object dies; every weak
// pointer holds one reference, and the release that takes the count from 1 to 0 destroys
// the block and frees it under the label it was allocated with. Only the count is atomic.

#include "runtime/allocator/MemLabelId.h"

#include <cstdint>

class WeakPtrSharedData
{
public:
    // The label the block itself was allocated with; the count starts at 1.
    explicit WeakPtrSharedData(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    virtual ~WeakPtrSharedData() {}
    WeakPtrSharedData(const WeakPtrSharedData&) = delete;
    WeakPtrSharedData& operator=(const WeakPtrSharedData&) = delete;

    // The object, or null once it died.
    virtual void* GetRawPtr() const = 0;

    void Retain() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_SEQ_CST); }
    // Drops one reference; the last one destroys and frees the block.
    void Release();

    MemLabelId GetMemLabel() const { return m_Label; }
    std::int32_t GetRefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST); }

private:
    MemLabelId m_Label;
    std::int32_t m_RefCount;
};
