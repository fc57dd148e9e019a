#pragma once
// The interface of every allocator the memory manager routes to. It carries a name, a
// process-unique identifier and the statistics the manager sums and prints; subclasses
// keep the statistics themselves, the base only reads them.

#include <atomic>
#include <cstddef>
#include <cstdint>

class BaseAllocator
{
public:
    // name is not owned: a text that lives as long as the allocator.
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator() {}

    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    // Null when the request cannot be served.
    virtual void* Allocate(std::size_t size, int align) = 0;
    virtual void* Reallocate(void* ptr, std::size_t size, int align) = 0;
    virtual void Deallocate(void* ptr) = 0;
    // Frees the block when it is this allocator's; reports whether it was.
    virtual bool TryDeallocate(void* ptr);
    virtual bool Contains(const void* ptr) const = 0;
    virtual std::size_t GetPtrSize(const void* ptr) const = 0;

    virtual bool IsAssigned() const { return true; }
    virtual bool CheckIntegrity() { return true; }

    virtual std::size_t GetAllocatedMemorySize() const { return m_TotalRequestedBytes; }
    virtual std::size_t GetReservedMemorySize() const { return m_TotalReservedBytes; }
    virtual std::size_t GetPeakAllocatedMemorySize() const { return m_PeakRequestedBytes; }
    virtual std::size_t GetBookKeepingMemorySize() const { return m_BookKeepingMemoryUsage; }
    virtual int GetNumberOfAllocations() const { return m_NumAllocations; }
    virtual void GetFreeBlockCount(int* counts, int n) const {}
    virtual void GetUsedBlockCount(int* counts, int n) const {}

    virtual void ThreadInitialize(BaseAllocator* allocator) {}
    virtual void ThreadCleanup() {}
    virtual void FrameMaintenance(bool cleanup) {}
    virtual bool IsDelayedRelease() const { return false; }
    virtual bool CanStompMemoryOnAlloc() const { return true; }

    const char* GetName() const { return m_Name; }
    int GetAllocatorIdentifier() const { return m_AllocatorIdentifier; }

protected:
    const char* m_Name;
    int m_AllocatorIdentifier;
    int m_NumAllocations = 0;
    std::size_t m_TotalRequestedBytes = 0;
    std::size_t m_TotalReservedBytes = 0;
    std::size_t m_PeakRequestedBytes = 0;
    std::size_t m_BookKeepingMemoryUsage = 0;

private:
    static std::atomic<int> s_NextIdentifier;
};
