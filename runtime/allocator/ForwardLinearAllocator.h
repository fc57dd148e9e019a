#pragma once
// A growing chain of blocks for objects that are all released together. Allocation bumps
// through the last block; nothing is freed individually.

#include "runtime/allocator/MemLabelId.h"

#include <cstddef>

class ForwardLinearAllocator
{
public:
    // blockSize is the default size of a block; blocks are allocated under label, their
    // records under PoolAlloc.
    ForwardLinearAllocator(std::size_t blockSize, MemLabelId label);
    ~ForwardLinearAllocator() { purge(); }
    ForwardLinearAllocator(const ForwardLinearAllocator&) = delete;
    ForwardLinearAllocator& operator=(const ForwardLinearAllocator&) = delete;

    // size bytes aligned to align (a power of two); null when no block can be had.
    void* allocate(std::size_t size, std::size_t align);
    // Releases every block and block record.
    void purge();

    std::size_t GetBlockCount() const;
    // Capacity of the last block (0 without one).
    std::size_t GetLastBlockCapacity() const { return m_Last != nullptr ? m_Last->capacity : 0; }

private:
    struct alignas(16) BlockRecord
    {
        BlockRecord* previous;
        BlockRecord* next;
        char* start;
        char* position;
        std::size_t capacity;
        MemLabelId label;
    };
    static_assert(sizeof(BlockRecord) == 48, "a block record is 48 bytes");

    BlockRecord* AddBlock(std::size_t capacity);

    BlockRecord* m_First = nullptr;
    BlockRecord* m_Last = nullptr;
    std::size_t m_BlockSize;
    MemLabelId m_Label;
};
