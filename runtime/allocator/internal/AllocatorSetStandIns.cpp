#include "runtime/allocator/internal/AllocatorSetStandIns.h"

#include "runtime/threads/ThreadStandIn.h"

#include <new>

DualThreadAllocatorStandIn::DualThreadAllocatorStandIn(const char* name, BaseAllocator* mainHeap,
                                                       BaseAllocator* workerHeap)
    : PlenxDefaultAllocator<LowLevelAllocator>(name)
    , m_MainHeap(mainHeap)
    , m_WorkerHeap(workerHeap)
{
}

// The worker heap is asked first. A null heap is skipped, so a pointer neither heap holds yields
// null.
BaseAllocator* DualThreadAllocatorStandIn::HeapContaining(const void* ptr) const
{
    if (m_WorkerHeap != nullptr && m_WorkerHeap->Contains(ptr))
        return m_WorkerHeap;
    if (m_MainHeap != nullptr && m_MainHeap->Contains(ptr))
        return m_MainHeap;
    return nullptr;
}

// A block held by one of the two heaps is resized by that heap and stays there. Everything else,
// null included, goes to the base Reallocate.
void* DualThreadAllocatorStandIn::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr != nullptr && !PlenxDefaultAllocator::Contains(ptr))
        if (BaseAllocator* heap = HeapContaining(ptr))
            return heap->Reallocate(ptr, size, align);
    return PlenxDefaultAllocator::Reallocate(ptr, size, align);
}

void DualThreadAllocatorStandIn::Deallocate(void* ptr)
{
    // Pointers that no allocator here accepts still reach the base Deallocate.
    if (!TryDeallocate(ptr))
        PlenxDefaultAllocator::Deallocate(ptr);
}

bool DualThreadAllocatorStandIn::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    // The base is asked before the heaps, so a block the base releases is never passed to a heap.
    if (PlenxDefaultAllocator::TryDeallocate(ptr))
        return true;
    if (BaseAllocator* heap = HeapContaining(ptr))
    {
        heap->Deallocate(ptr);
        return true;
    }
    return false;
}

bool DualThreadAllocatorStandIn::Contains(const void* ptr) const
{
    return PlenxDefaultAllocator::Contains(ptr) || HeapContaining(ptr) != nullptr;
}

std::size_t DualThreadAllocatorStandIn::GetPtrSize(const void* ptr) const
{
    if (!PlenxDefaultAllocator::Contains(ptr))
        if (BaseAllocator* heap = HeapContaining(ptr))
            return heap->GetPtrSize(ptr);
    return PlenxDefaultAllocator::GetPtrSize(ptr);
}

std::size_t DualThreadAllocatorStandIn::GetAllocatedMemorySize() const
{
    return PlenxDefaultAllocator::GetAllocatedMemorySize() + m_MainHeap->GetAllocatedMemorySize() +
           m_WorkerHeap->GetAllocatedMemorySize();
}

std::size_t DualThreadAllocatorStandIn::GetReservedMemorySize() const
{
    return PlenxDefaultAllocator::GetReservedMemorySize() + m_MainHeap->GetReservedMemorySize() +
           m_WorkerHeap->GetReservedMemorySize();
}

std::size_t DualThreadAllocatorStandIn::GetBookKeepingMemorySize() const
{
    return PlenxDefaultAllocator::GetBookKeepingMemorySize() + m_MainHeap->GetBookKeepingMemorySize() +
           m_WorkerHeap->GetBookKeepingMemorySize();
}

BaseAllocator* ConstructBucketAllocator(void* memory, const char* name, int granularity, int bucketCount,
                                        int largeBlockSize, int maxLargeBlocks)
{
    return new (memory) BucketAllocator(name, granularity, bucketCount, largeBlockSize, maxLargeBlocks);
}

BaseAllocator* ConstructDynamicHeap(void* memory, std::size_t poolSize, std::size_t smallRequestLimit,
                                    bool useLocking, BaseAllocator* bucketAllocator, const char* name)
{
    // bucketAllocator must point to a BucketAllocator or be null, since this downcast is
    // unchecked.
    return new (memory) DynamicHeapType(poolSize, smallRequestLimit, useLocking,
                                        static_cast<BucketAllocator*>(bucketAllocator), name);
}

BaseAllocator* ConstructDualThreadAllocator(void* memory, const char* name, BaseAllocator*, BaseAllocator* mainHeap,
                                            BaseAllocator* workerHeap)
{
    return new (memory) DualThreadAllocatorStandIn(name, mainHeap, workerHeap);
}

BaseAllocator* ConstructThreadsafeLinearAllocator(void* memory, int, int, const char* name)
{
    return new (memory) ThreadsafeLinearAllocatorStandIn(name);
}

TempAllocatorType* ConstructTempAllocator(void* memory, const char* name)
{
    return new (memory) TempAllocatorType(name);
}

// Every call yields null, so the caller finds no stack for any thread.
BaseAllocator* NewThreadStackAllocator(std::size_t, MemLabelId, const char*)
{
    return nullptr;
}

bool CurrentThreadIsMainThread()
{
    return ThreadStandIn::CurrentThreadIsMainThread();
}
