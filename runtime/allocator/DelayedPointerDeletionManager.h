#pragma once
// Blocks of a main-thread heap freed by other threads. A worker thread must not touch the
// main-thread heap, so it queues the block here; the main thread frees the queue in one
// batch (at its next allocation that finds the pending flag set, and once a frame). The
// pending array itself lives in the worker heap.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstdint>

class DelayedPointerDeletionManager
{
public:
    static constexpr std::uint32_t kMinimumCapacity = 128;

    DelayedPointerDeletionManager(BaseAllocator* mainThreadHeap, BaseAllocator* workerHeap);
    // Frees the pending array; queued blocks must have been drained.
    ~DelayedPointerDeletionManager();
    DelayedPointerDeletionManager(const DelayedPointerDeletionManager&) = delete;
    DelayedPointerDeletionManager& operator=(const DelayedPointerDeletionManager&) = delete;

    // Any thread but the main thread. False when the pending array cannot grow (the block
    // then stays allocated).
    bool AddPointerToMainThreadDealloc(void* ptr);
    // Main thread: frees every queued block through the main-thread heap, in queue order.
    void CleanupPendingMainThreadPointers();
    // Frees the pending array (capacity 0).
    void DeallocateLocalMemory();

    // A hint read without the lock.
    bool HasPending() const { return m_HasPending.load(std::memory_order_acquire) != 0; }
    std::uint32_t GetCount();
    std::uint32_t GetCapacity();

private:
    // Under the mutex: doubles the capacity, to at least kMinimumCapacity.
    bool GrowPendingBuffer();

    void** m_PendingBlocks = nullptr;
    std::uint32_t m_Count = 0;
    std::uint32_t m_Capacity = 0;
    std::atomic<std::int32_t> m_HasPending{0};
    BaseAllocator* m_MainThreadHeap;
    BaseAllocator* m_WorkerHeap;
    Mutex m_Mutex;
};
