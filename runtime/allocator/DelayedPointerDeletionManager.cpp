/*
 * Queues pointers under one mutex in a growable array allocated from the worker heap, and frees
 * them through the main-thread heap when drained; m_HasPending says whether anything was queued
 * since the last drain.
 */
#include "runtime/allocator/DelayedPointerDeletionManager.h"

DelayedPointerDeletionManager::DelayedPointerDeletionManager(BaseAllocator* mainThreadHeap, BaseAllocator* workerHeap)
    : m_MainThreadHeap(mainThreadHeap)
    , m_WorkerHeap(workerHeap)
{
}

DelayedPointerDeletionManager::~DelayedPointerDeletionManager()
{
    DeallocateLocalMemory();
}

bool DelayedPointerDeletionManager::GrowPendingBuffer()
{
    // Capacity goes 0, 128, 256, 512 and so on; Reallocate keeps the queued pointers, and on
    // failure the old array and capacity stand.
    const std::uint32_t capacity = m_Capacity * 2 > kMinimumCapacity ? m_Capacity * 2 : kMinimumCapacity;
    void* grown = m_WorkerHeap->Reallocate(m_PendingBlocks, sizeof(void*) * capacity, 16);
    if (grown == nullptr)
        return false;
    m_PendingBlocks = static_cast<void**>(grown);
    m_Capacity = capacity;
    return true;
}

bool DelayedPointerDeletionManager::AddPointerToMainThreadDealloc(void* ptr)
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_Count + 1 > m_Capacity && !GrowPendingBuffer())
        return false;
    m_PendingBlocks[m_Count++] = ptr;
    m_HasPending.store(1, std::memory_order_release);
    return true;
}

void DelayedPointerDeletionManager::CleanupPendingMainThreadPointers()
{
    Mutex::AutoLock lock(m_Mutex);
    // Cleared under the lock before the loop. An add waiting on the mutex sets it again once the
    // drain ends, so a queued block never goes unflagged.
    m_HasPending.store(0, std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < m_Count; ++i)
        m_MainThreadHeap->Deallocate(m_PendingBlocks[i]);
    m_Count = 0;
}

void DelayedPointerDeletionManager::DeallocateLocalMemory()
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_PendingBlocks != nullptr)
        m_WorkerHeap->Deallocate(m_PendingBlocks);
    m_PendingBlocks = nullptr;
    m_Capacity = 0;
    m_Count = 0;
}

std::uint32_t DelayedPointerDeletionManager::GetCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Count;
}

std::uint32_t DelayedPointerDeletionManager::GetCapacity()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Capacity;
}
