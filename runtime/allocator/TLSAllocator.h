#pragma once
// The allocator of TempAlloc: one object for the whole process that forwards each call to
// the calling thread's own allocator (a StackAllocator), found through a thread-local slot.
// A thread without one gets null or false, and the memory manager serves it under
// TempOverflow instead.
//
// The slot is created by a static initialiser and re-created by the ordered clean-up
// (order -1000000), so that no thread keeps an allocator after the runtime shuts down; it is
// read through TempAllocatorCache. Instantiated for StackAllocator only.
// Allocators are registered in a table of 128 entries under a global mutex; the
// statistics sum the registered ones under the same mutex, so that a thread leaving
// meanwhile cannot free an allocator being read.

#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/TempAllocatorCache.h"
#include "runtime/threads/ThreadSpecificValue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

template <class TAllocator>
class TLSAllocator final : public BaseAllocator
{
public:
    static constexpr int kMaxThreadAllocators = 128;

    // A second instance is refused with a logged error (the slot is per class).
    explicit TLSAllocator(const char* name);
    // Destroys and frees every registered thread allocator.
    ~TLSAllocator() override;

    void* Allocate(std::size_t size, int align) override
    {
        TAllocator* allocator = GetCurrentAllocator();
        return allocator != nullptr ? allocator->Allocate(size, align) : nullptr;
    }
    void* Reallocate(void* ptr, std::size_t size, int align) override
    {
        TAllocator* allocator = GetCurrentAllocator();
        return allocator != nullptr ? allocator->Reallocate(ptr, size, align) : nullptr;
    }
    // The calling thread must have an allocator.
    void Deallocate(void* ptr) override { GetCurrentAllocator()->Deallocate(ptr); }
    bool TryDeallocate(void* ptr) override
    {
        TAllocator* allocator = GetCurrentAllocator();
        return allocator != nullptr && allocator->TryDeallocate(ptr);
    }
    bool Contains(const void* ptr) const override
    {
        TAllocator* allocator = GetCurrentAllocator();
        return allocator != nullptr && allocator->Contains(ptr);
    }
    std::size_t GetPtrSize(const void* ptr) const override;
    bool IsAssigned() const override { return GetCurrentAllocator() != nullptr; }
    bool CheckIntegrity() override { return true; }

    std::size_t GetAllocatedMemorySize() const override;
    std::size_t GetReservedMemorySize() const override;
    std::size_t GetBookKeepingMemorySize() const override;

    // Makes allocator (an object of TAllocator allocated under Manager) the calling
    // thread's, and registers it when the table has room.
    void ThreadInitialize(BaseAllocator* allocator) override;
    // Takes the calling thread's allocator away, destroys it and frees it.
    void ThreadCleanup() override;
    // The calling thread's allocator's frame maintenance.
    void FrameMaintenance(bool cleanup) override;

    TAllocator* GetCurrentAllocator() const
    {
        if (TempAllocatorCache::IsCurrent())
            return TempAllocatorCache::Get();
        return ReadSlot();
    }
    static int GetNumberOfInstances() { return s_NumberOfInstances; }

private:
    static TAllocator* ReadSlot();
    static void SetSlot(TAllocator* allocator);

    static ThreadSpecificValue<TAllocator*> s_UniqueThreadAllocator;
    static int s_NumberOfInstances;

    TAllocator* m_ThreadAllocators[kMaxThreadAllocators] = {};
};

class StackAllocator;
extern template class TLSAllocator<StackAllocator>;
