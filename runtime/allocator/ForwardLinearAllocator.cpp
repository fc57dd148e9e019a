/*
 * Implements a bump allocator over a chain of blocks: allocate rounds the last block's position up
 * to the alignment and advances it, and only a request that does not fit makes AddBlock append a
 * new block, so space left in earlier blocks is never reused. Bytes stay poisoned until handed
 * out, and purge frees every block and record at once.
 */
#include "runtime/allocator/ForwardLinearAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryPoisoning.h"

#include <cstdint>

ForwardLinearAllocator::ForwardLinearAllocator(std::size_t blockSize, MemLabelId label)
    : m_BlockSize(blockSize)
    , m_Label(label)
{
}

ForwardLinearAllocator::BlockRecord* ForwardLinearAllocator::AddBlock(std::size_t capacity)
{
    // The record and its block are separate allocations under different labels, so purge frees
    // each under its own label.
    BlockRecord* record = static_cast<BlockRecord*>(PLX_MALLOC(kMemPoolAlloc, sizeof(BlockRecord)));
    if (record == nullptr)
        return nullptr;
    char* start = static_cast<char*>(PLX_MALLOC(m_Label, capacity));
    if (start == nullptr)
    {
        PLX_FREE(kMemPoolAlloc, record);
        return nullptr;
    }
    // What is not handed out yet is nobody's.
    memorypoisoning::Poison(start, capacity);
    *record = BlockRecord{m_Last, nullptr, start, start, capacity, m_Label};
    if (m_Last != nullptr)
        m_Last->next = record;
    else
        m_First = record;
    m_Last = record;
    return record;
}

void* ForwardLinearAllocator::allocate(std::size_t size, std::size_t align)
{
    if (align == 0)
        align = 1;
    const std::uintptr_t mask = static_cast<std::uintptr_t>(align - 1);
    if (m_Last != nullptr)
    {
        // Rounds up to a multiple of align: position 0x1008 with align 16 gives (0x1008 + 15) &
        // ~15 = 0x1010.
        const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(m_Last->position) + mask) & ~mask;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(m_Last->start) + m_Last->capacity;
        // Testing at <= end first keeps end - at from wrapping when rounding passes the block's
        // end.
        if (at <= end && size <= end - at)
        {
            m_Last->position = reinterpret_cast<char*>(at + size);
            memorypoisoning::Unpoison(reinterpret_cast<void*>(at), size);
            return reinterpret_cast<void*>(at);
        }
    }
    // Blocks start 16-aligned, so a stricter alignment may skip up to align - 16 bytes at
    // the start: the block is sized for that too.
    const std::size_t padding = align > 16 ? align - 16 : 0;
    if (size > SIZE_MAX - padding)
        return nullptr;
    const std::size_t needed = size + padding;
    // A request bigger than the default block size gets a block sized to its own need.
    BlockRecord* block = AddBlock(needed > m_BlockSize ? needed : m_BlockSize);
    if (block == nullptr)
        return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(block->start) + mask) & ~mask;
    block->position = reinterpret_cast<char*>(at + size);
    memorypoisoning::Unpoison(reinterpret_cast<void*>(at), size);
    return reinterpret_cast<void*>(at);
}

void ForwardLinearAllocator::purge()
{
    BlockRecord* record = m_First;
    while (record != nullptr)
    {
        BlockRecord* next = record->next;
        // Poisoned bytes are unpoisoned before the heap takes the block back.
        memorypoisoning::Unpoison(record->start, record->capacity);
        PLX_FREE(record->label, record->start);
        PLX_FREE(kMemPoolAlloc, record);
        record = next;
    }
    m_First = m_Last = nullptr;
}

std::size_t ForwardLinearAllocator::GetBlockCount() const
{
    std::size_t count = 0;
    for (const BlockRecord* record = m_First; record != nullptr; record = record->next)
        ++count;
    return count;
}
