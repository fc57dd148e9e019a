/*
 * Numbers allocators 1, 2, 3 and onward through one atomic counter, and frees a block in
 * TryDeallocate only after the allocator's own Contains claims it.
 */
#include "runtime/allocator/BaseAllocator.h"

std::atomic<int> BaseAllocator::s_NextIdentifier{0};

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name)
    , m_AllocatorIdentifier(s_NextIdentifier.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

bool BaseAllocator::TryDeallocate(void* ptr)
{
    if (!Contains(ptr))
        return false;
    Deallocate(ptr);
    return true;
}
