/*
 * Keeps one allocator per thread in a thread-specific slot, plus a table of every thread's
 * allocator for statistics and teardown. ThreadInitialize puts a thread's allocator in the slot
 * and in the first free table entry; ThreadCleanup clears both and deletes it. Each slot write
 * also updates TempAllocatorCache, and a cleanup callback invalidates every thread's cache when
 * the slot is re-created. The table is read and changed under one mutex.
 */
#include "runtime/allocator/TLSAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/StackAllocator.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
// Guards every instance's table (there is one instance).
Mutex& TableMutex()
{
    // A function-local static is constructed on first use, whatever the order of static
    // initialisation.
    static Mutex s_Mutex;
    return s_Mutex;
}
} // namespace

template <class TAllocator>
ThreadSpecificValue<TAllocator*> TLSAllocator<TAllocator>::s_UniqueThreadAllocator;
template <class TAllocator>
int TLSAllocator<TAllocator>::s_NumberOfInstances = 0;

namespace
{
void InvalidateSlotCaches(void*)
{
    TempAllocatorCache::InvalidateAll();
}

// Registered beside the slot's own re-creation (same order), so every thread's cache is
// stale once the slot has been replaced.
RegisterRuntimeInitializeAndCleanup s_TempAllocatorSlotGeneration(nullptr, &InvalidateSlotCaches,
                                                                   ThreadSpecificValueBase::kCleanupOrder);
} // namespace

template <class TAllocator>
TAllocator* TLSAllocator<TAllocator>::ReadSlot()
{
    // Reading the slot also stores the value in this thread's cache.
    TAllocator* allocator = s_UniqueThreadAllocator.Get();
    TempAllocatorCache::Set(allocator);
    return allocator;
}

template <class TAllocator>
void TLSAllocator<TAllocator>::SetSlot(TAllocator* allocator)
{
    // Slot and cache are written together, so the cache matches the slot on this thread.
    s_UniqueThreadAllocator.Set(allocator);
    TempAllocatorCache::Set(allocator);
}

template <class TAllocator>
TLSAllocator<TAllocator>::TLSAllocator(const char* name) : BaseAllocator(name)
{
    // A second instance is only logged; it is still counted and constructed.
    if (s_NumberOfInstances != 0)
        DebugStringToFile("Only one instance of the TLS allocator is allowed because of TLS implementation", 0,
                          __FILE__, __LINE__, kLogFlagError);
    ++s_NumberOfInstances;
}

template <class TAllocator>
TLSAllocator<TAllocator>::~TLSAllocator()
{
    {
        Mutex::AutoLock lock(TableMutex());
        for (TAllocator*& allocator : m_ThreadAllocators)
        {
            if (allocator == nullptr)
                continue;
            // Only the calling thread's slot can be read here, so only that slot is cleared when
            // it names the allocator being deleted.
            if (s_UniqueThreadAllocator.Get() == allocator)
                SetSlot(nullptr);
            PLX_DELETE(allocator, kMemManager);
        }
    }
    --s_NumberOfInstances;
}

template <class TAllocator>
std::size_t TLSAllocator<TAllocator>::GetPtrSize(const void* ptr) const
{
    // Asks only the calling thread's allocator; 0 when this thread has none.
    TAllocator* allocator = GetCurrentAllocator();
    return allocator != nullptr ? allocator->GetPtrSize(ptr) : 0;
}

template <class TAllocator>
std::size_t TLSAllocator<TAllocator>::GetAllocatedMemorySize() const
{
    // Sums under the table mutex, so no entry is cleared and deleted during the sum.
    Mutex::AutoLock lock(TableMutex());
    std::size_t total = 0;
    for (TAllocator* allocator : m_ThreadAllocators)
        if (allocator != nullptr)
            total += allocator->GetAllocatedMemorySize();
    return total;
}

template <class TAllocator>
std::size_t TLSAllocator<TAllocator>::GetReservedMemorySize() const
{
    Mutex::AutoLock lock(TableMutex());
    std::size_t total = 0;
    for (TAllocator* allocator : m_ThreadAllocators)
        if (allocator != nullptr)
            total += allocator->GetReservedMemorySize();
    return total;
}

template <class TAllocator>
std::size_t TLSAllocator<TAllocator>::GetBookKeepingMemorySize() const
{
    Mutex::AutoLock lock(TableMutex());
    std::size_t total = 0;
    for (TAllocator* allocator : m_ThreadAllocators)
        if (allocator != nullptr)
            total += allocator->GetBookKeepingMemorySize();
    return total;
}

template <class TAllocator>
void TLSAllocator<TAllocator>::ThreadInitialize(BaseAllocator* allocator)
{
    TAllocator* own = static_cast<TAllocator*>(allocator);
    // The slot is set before the lock is taken; when every table entry is taken, the allocator
    // stays in the slot only.
    SetSlot(own);
    Mutex::AutoLock lock(TableMutex());
    for (TAllocator*& entry : m_ThreadAllocators)
        if (entry == nullptr)
        {
            entry = own;
            return;
        }
}

template <class TAllocator>
void TLSAllocator<TAllocator>::ThreadCleanup()
{
    // Does nothing for a thread that never initialised or was already cleaned up.
    TAllocator* allocator = GetCurrentAllocator();
    if (allocator == nullptr)
        return;
    // The slot is cleared, and the table entry removed under the lock, before the delete, so
    // neither this thread nor the statistics reach the deleted allocator.
    SetSlot(nullptr);
    Mutex::AutoLock lock(TableMutex());
    for (TAllocator*& entry : m_ThreadAllocators)
        if (entry == allocator)
            entry = nullptr;
    PLX_DELETE(allocator, kMemManager);
}

template <class TAllocator>
void TLSAllocator<TAllocator>::FrameMaintenance(bool cleanup)
{
    // Maintenance runs only for the calling thread's allocator.
    if (TAllocator* allocator = GetCurrentAllocator())
        allocator->FrameMaintenance(cleanup);
}

// Instantiates the per-thread allocator over stack allocators.
template class TLSAllocator<StackAllocator>;
