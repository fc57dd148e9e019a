/*
 * Routes every call by the calling thread: bucket blocks first, then the current thread's heap,
 * then the other heap. The main thread frees worker-heap blocks at once. A worker freeing a
 * main-heap block hands it to the lazily created delayed deletion manager instead. The main thread
 * drains that manager before each main-heap allocation, in FrameMaintenance and at cleanup. The
 * manager pointer is atomic, so a worker can create it while the main thread reads it.
 */
#include "runtime/allocator/DualThreadAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/DynamicHeapAllocator.h"
#include "runtime/allocator/LowLevelAllocator.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/Thread.h"


namespace
{
// Guards the creation of every dual-thread allocator's delayed deletion manager.
Mutex& CreationMutex()
{
    // A function-local static, constructed on its first use.
    static Mutex s_Mutex;
    return s_Mutex;
}
} // namespace

template <class THeap>
DualThreadAllocator<THeap>::DualThreadAllocator(const char* name, BucketAllocator* bucketAllocator, THeap* mainHeap,
                                                THeap* workerHeap)
    : BaseAllocator(name)
    , m_BucketAllocator(bucketAllocator)
    , m_MainAllocator(mainHeap)
    , m_ThreadAllocator(workerHeap)
{
}

template <class THeap>
DualThreadAllocator<THeap>::~DualThreadAllocator()
{
    // Draining frees through the main-thread heap, which only the main thread may change; on other
    // threads the queued blocks are left as they are.
    if (Thread::CurrentThreadIsMainThread())
        DrainDelayedDeletions();
    DestroyDelayedDeletionManager();
}

template <class THeap>
THeap* DualThreadAllocator<THeap>::GetCurrentAllocator() const
{
    return Thread::CurrentThreadIsMainThread() ? m_MainAllocator : m_ThreadAllocator;
}

template <class THeap>
DelayedPointerDeletionManager* DualThreadAllocator<THeap>::CreateDelayedDeletionManager()
{
    // Fast path without the global mutex. The second load under the mutex keeps two racing threads
    // from creating two managers, and the release store publishes the constructed manager to the
    // acquire loads.
    DelayedPointerDeletionManager* manager = m_DelayedDeletion.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    Mutex::AutoLock lock(CreationMutex());
    manager = m_DelayedDeletion.load(std::memory_order_acquire);
    if (manager == nullptr)
    {
        manager = PLX_NEW(DelayedPointerDeletionManager, kMemManager)(m_MainAllocator, m_ThreadAllocator);
        m_DelayedDeletion.store(manager, std::memory_order_release);
    }
    return manager;
}

template <class THeap>
void DualThreadAllocator<THeap>::DrainDelayedDeletions()
{
    if (DelayedPointerDeletionManager* manager = m_DelayedDeletion.load(std::memory_order_acquire))
        manager->CleanupPendingMainThreadPointers();
}

template <class THeap>
void DualThreadAllocator<THeap>::DestroyDelayedDeletionManager()
{
    // The exchange hands the manager to one caller only, so two cleanup paths cannot both delete
    // it.
    DelayedPointerDeletionManager* manager = m_DelayedDeletion.exchange(nullptr, std::memory_order_acq_rel);
    PLX_DELETE(manager, kMemManager);
}

template <class THeap>
void* DualThreadAllocator<THeap>::Allocate(std::size_t size, int align)
{
    // A request the bucket allocator cannot serve falls through to the heaps.
    if (FitsBucket(size, align))
        if (void* ptr = m_BucketAllocator->Allocate(size, align))
            return ptr;
    THeap* current = GetCurrentAllocator();
    if (current == m_MainAllocator)
    {
        // Draining first lets the main heap reuse blocks that workers freed before it grows.
        DelayedPointerDeletionManager* manager = m_DelayedDeletion.load(std::memory_order_acquire);
        if (manager != nullptr && manager->HasPending())
            manager->CleanupPendingMainThreadPointers();
    }
    return current->Allocate(size, align);
}

template <class THeap>
bool DualThreadAllocator<THeap>::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    if (IsBucketBlock(ptr))
    {
        m_BucketAllocator->Deallocate(ptr);
        return true;
    }
    THeap* current = GetCurrentAllocator();
    if (current->TryDeallocate(ptr))
        return true;
    if (current == m_MainAllocator)
        return m_ThreadAllocator->TryDeallocate(ptr); // the worker heap locks
    // Only the main thread may change its heap. A block it does not hold (freed under the
    // label of another allocator, or from before start-up) is left to the ownership search
    // instead of being queued and lost.
    if (!m_MainAllocator->Contains(ptr))
        return false;
    // Without memory to queue it the block stays allocated.
    if (DelayedPointerDeletionManager* manager = CreateDelayedDeletionManager())
    {
        // Freed for its owner from now on, though the main thread releases it later.
        if constexpr (memorypoisoning::kEnabled)
            memorypoisoning::Poison(ptr, m_MainAllocator->GetPtrSize(ptr));
        (void)manager->AddPointerToMainThreadDealloc(ptr);
    }
    // True even when no manager or queue slot could be had, since the block is the main heap's
    // either way.
    return true;
}

template <class THeap>
void* DualThreadAllocator<THeap>::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    if (IsBucketBlock(ptr))
        return m_BucketAllocator->ReallocateBlock(ptr, size, align, this);

    THeap* current = GetCurrentAllocator();
    if (current->Contains(ptr))
        return current->Reallocate(ptr, size, align);

    // The other heap's block moves to the current heap.
    const std::size_t oldSize = OtherHeap(current)->GetPtrSize(ptr);
    // Allocates from the current heap directly, skipping the bucket allocator and the drain; on
    // failure null is returned and ptr stays valid. Deallocate then queues ptr when a worker moves
    // a main-heap block.
    void* moved = current->Allocate(size, align);
    if (moved == nullptr)
        return nullptr;
    memorypoisoning::CopyBlockContents(moved, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return moved;
}

template <class THeap>
bool DualThreadAllocator<THeap>::Contains(const void* ptr) const
{
    if (IsBucketBlock(ptr))
        return true;
    THeap* current = GetCurrentAllocator();
    return current->Contains(ptr) || OtherHeap(current)->Contains(ptr);
}

template <class THeap>
std::size_t DualThreadAllocator<THeap>::GetPtrSize(const void* ptr) const
{
    if (IsBucketBlock(ptr))
        return m_BucketAllocator->GetPtrSize(ptr);
    THeap* current = GetCurrentAllocator();
    if (current->Contains(ptr))
        return current->GetPtrSize(ptr);
    return OtherHeap(current)->GetPtrSize(ptr);
}

template <class THeap>
bool DualThreadAllocator<THeap>::CheckIntegrity()
{
    // The worker heap locks, so any thread may check it; the main-thread heap is checked only on
    // the main thread. The result is true in every case.
    m_ThreadAllocator->CheckIntegrity();
    if (Thread::CurrentThreadIsMainThread())
        m_MainAllocator->CheckIntegrity();
    return true;
}

template <class THeap>
std::size_t DualThreadAllocator<THeap>::GetAllocatedMemorySize() const
{
    // Sums of the two heaps only; blocks held by the bucket allocator are not counted.
    return m_MainAllocator->GetAllocatedMemorySize() + m_ThreadAllocator->GetAllocatedMemorySize();
}

template <class THeap>
std::size_t DualThreadAllocator<THeap>::GetReservedMemorySize() const
{
    return m_MainAllocator->GetReservedMemorySize() + m_ThreadAllocator->GetReservedMemorySize();
}

template <class THeap>
std::size_t DualThreadAllocator<THeap>::GetBookKeepingMemorySize() const
{
    return m_MainAllocator->GetBookKeepingMemorySize() + m_ThreadAllocator->GetBookKeepingMemorySize();
}

template <class THeap>
void DualThreadAllocator<THeap>::ThreadCleanup()
{
    if (!Thread::CurrentThreadIsMainThread())
        return;
    DrainDelayedDeletions();
    DestroyDelayedDeletionManager();
}

template <class THeap>
void DualThreadAllocator<THeap>::FrameMaintenance(bool cleanup)
{
    DelayedPointerDeletionManager* manager = m_DelayedDeletion.load(std::memory_order_acquire);
    if (manager == nullptr)
        return;
    manager->CleanupPendingMainThreadPointers();
    if (cleanup)
    {
        // The pending array is freed first. ThreadCleanup then drains again, finding nothing, and
        // destroys the manager only when run on the main thread.
        manager->DeallocateLocalMemory();
        ThreadCleanup();
    }
}

// The one instantiation, matched by the extern template declaration in the header so that no other
// file instantiates it.
template class DualThreadAllocator<DynamicHeapAllocator<LowLevelAllocator>>;
