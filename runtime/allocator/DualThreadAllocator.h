#pragma once
// A heap pair: the main thread allocates from a heap of its own that takes no lock, every
// other thread shares a locking worker heap, and small requests go to the shared lock-free
// bucket allocator first. The main thread frees worker-heap blocks directly; a block of the
// main-thread heap freed on another thread is queued and freed by the main thread later
// (DelayedPointerDeletionManager), so no other thread ever changes the main-thread heap.
//
// Whether a call runs on the main thread is decided on every call. The allocator does not
// own its heaps or the bucket allocator (the memory manager does); its own base statistics
// stay 0 and it reports the sums of its two heaps.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/BucketAllocator.h"
#include "runtime/allocator/DelayedPointerDeletionManager.h"

#include <atomic>
#include <cstddef>

template <class THeap>
class DualThreadAllocator final : public BaseAllocator
{
public:
    DualThreadAllocator(const char* name, BucketAllocator* bucketAllocator, THeap* mainHeap, THeap* workerHeap);
    // Frees the delayed deletion manager (draining it first when called on the main thread).
    ~DualThreadAllocator() override;

    void* Allocate(std::size_t size, int align) override;
    void* Reallocate(void* ptr, std::size_t size, int align) override;
    void Deallocate(void* ptr) override { TryDeallocate(ptr); }
    // On another thread, a block that only the main-thread heap holds is queued for the main
    // thread; a block that neither heap holds is not this allocator's (false).
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    std::size_t GetPtrSize(const void* ptr) const override;
    bool CheckIntegrity() override;
    std::size_t GetAllocatedMemorySize() const override;
    std::size_t GetReservedMemorySize() const override;
    std::size_t GetBookKeepingMemorySize() const override;
    // Main thread: drains and destroys the delayed deletion manager. Others: nothing.
    void ThreadCleanup() override;
    // Drains the queue; with cleanup also frees the pending array and runs ThreadCleanup.
    void FrameMaintenance(bool cleanup) override;

    // The main-thread heap on the main thread, else the worker heap.
    THeap* GetCurrentAllocator() const;
    THeap* GetMainThreadHeap() const { return m_MainAllocator; }
    THeap* GetWorkerHeap() const { return m_ThreadAllocator; }
    // Creates the delayed deletion manager when absent (double-checked under one global
    // mutex) and returns it; null when it cannot be allocated.
    DelayedPointerDeletionManager* CreateDelayedDeletionManager();
    DelayedPointerDeletionManager* GetDelayedDeletionManager() const
    {
        return m_DelayedDeletion.load(std::memory_order_acquire);
    }

private:
    THeap* OtherHeap(THeap* current) const { return current == m_MainAllocator ? m_ThreadAllocator : m_MainAllocator; }
    bool IsBucketBlock(const void* ptr) const { return m_BucketAllocator != nullptr && m_BucketAllocator->Contains(ptr); }
    bool FitsBucket(std::size_t size, int align) const
    {
        return m_BucketAllocator != nullptr && align <= 16 &&
               size <= static_cast<std::size_t>(m_BucketAllocator->GetLargestBucketSize());
    }
    void DrainDelayedDeletions();
    void DestroyDelayedDeletionManager();

    BucketAllocator* m_BucketAllocator;
    THeap* m_MainAllocator;
    THeap* m_ThreadAllocator;
    std::atomic<DelayedPointerDeletionManager*> m_DelayedDeletion{nullptr};
};

template <class LLAllocator>
class DynamicHeapAllocator;
struct LowLevelAllocator;
extern template class DualThreadAllocator<DynamicHeapAllocator<LowLevelAllocator>>;
