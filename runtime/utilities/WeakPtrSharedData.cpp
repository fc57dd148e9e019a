/*
 * Releases a shared weak-pointer block, freeing it at the last reference.
 */
#include "runtime/utilities/WeakPtrSharedData.h"

#include "runtime/allocator/Allocation.h"

void WeakPtrSharedData::Release()
{
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_SEQ_CST) != 0)
        return;
    const MemLabelId label = m_Label;
    // The start of the most-derived object, which is what gets freed.
    void* block = dynamic_cast<void*>(this);
    this->~WeakPtrSharedData();
    free_alloc_internal(block, label);
}
