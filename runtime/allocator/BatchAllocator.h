#pragma once
// Gathers several arrays, and arrays whose pointers live inside them, and allocates them as
// one block with one call; Commit fills in every array pointer. The first array starts the
// block, so the owner frees the whole batch by freeing that pointer under the same label.
//
//   BatchAllocator batch;
//   batch.Allocate(jobs, 1);                        // Jobs* jobs
//   batch.AllocateField(0, offsetof(Jobs, nodes), nodes, count); // jobs->nodes
//   if (batch.Commit(kMemTempJobAlloc)) ...

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>
#include <cstdint>

class BatchAllocator
{
public:
    static constexpr int kMaxEntries = 64;

    BatchAllocator() = default;
    BatchAllocator(const BatchAllocator&) = delete;
    BatchAllocator& operator=(const BatchAllocator&) = delete;

    // Records an array of count elements. target is the address of the pointer to fill
    // (parentIndex -1), or its byte offset inside the array of entry parentIndex. Returns
    // the entry's index; -1 (logged) when the batch is full, and Commit then fails.
    int AllocateInternal(void* target, int parentIndex, std::size_t elementSize, std::size_t count, std::size_t align);
    // Records a new home for the array *target points to: min(newCount, oldCount) elements
    // are copied into the batch at Commit; the old array is not freed.
    int ReallocateInternal(void* target, std::size_t elementSize, std::size_t newCount, std::size_t oldCount,
                           std::size_t align);
    // Rounds the size so far up to 64 bytes and aligns the block to at least 64, so arrays
    // written by different jobs stay on separate cache lines.
    void PadToCacheLine();
    // One allocation for the whole batch, then every pointer is set in order. False (every
    // target left as it was) when the allocation fails or an entry was refused.
    [[nodiscard]] bool Commit(MemLabelId label);

    template <typename T>
    int Allocate(T*& ptr, std::size_t count, std::size_t align = alignof(T))
    {
        return AllocateInternal(&ptr, -1, sizeof(T), count, align);
    }
    // A pointer field at byteOffset inside the array of entry parentIndex.
    template <typename T>
    int AllocateField(int parentIndex, std::size_t byteOffset, T*&, std::size_t count, std::size_t align = alignof(T))
    {
        return AllocateInternal(reinterpret_cast<void*>(byteOffset), parentIndex, sizeof(T), count, align);
    }
    template <typename T>
    int Reallocate(T*& ptr, std::size_t newCount, std::size_t oldCount, std::size_t align = alignof(T))
    {
        return ReallocateInternal(&ptr, sizeof(T), newCount, oldCount, align);
    }

    std::size_t GetTotalSize() const { return m_TotalSize; }
    std::size_t GetAlignment() const { return m_Alignment; }
    std::size_t GetEntryCount() const { return m_EntryCount; }
    std::size_t GetOffset(int entry) const { return m_Entries[entry].offset; }

private:
    struct Entry
    {
        void* target;
        std::int32_t parentIndex;
        std::size_t offset;
        std::size_t copySize;
    };

    int AddEntry(void* target, int parentIndex, std::size_t bytes, std::size_t align, std::size_t copySize);

    std::size_t m_TotalSize = 0;
    std::size_t m_EntryCount = 0;
    std::size_t m_Alignment = 4;
    Entry m_Entries[kMaxEntries];
    bool m_Refused = false;
};
