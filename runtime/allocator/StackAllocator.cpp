/*
 * Implements the stack allocator's slower paths: pushes aligned above 16, frees below the top,
 * reallocation in place or by moving, and resizing the block. Whatever is not on the stack or does
 * not fit goes to the allocator the memory manager returns for the fallback label, looked up again
 * on each call. A requested block size waits in m_RequestedSize until the stack is empty; then
 * SetRequestedSize or FrameMaintenance applies it.
 */
#include "runtime/allocator/StackAllocator.h"

#include "runtime/allocator/MemoryManager.h"

#include <cstring>

namespace
{
// Rounds up to a power-of-two align: 20 with align 16 gives 32.
inline std::uintptr_t AlignUp(std::uintptr_t value, std::size_t align)
{
    return (value + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
}

inline int FallbackAlign(int align)
{
    // Fallback requests get at least 16, otherwise align rounded up to a multiple of 16: 24 gives
    // 32 and 8 gives 16.
    return align <= 16 ? 16 : (align + 15) & ~15;
}
} // namespace

StackAllocator::StackAllocator(std::size_t blockSize, MemLabelId fallbackLabel, const char* name)
    : BaseAllocator(name)
    , m_RequestedSize(blockSize)
    , m_FallbackLabel(fallbackLabel)
{
    char* block = static_cast<char*>(MemoryManager::LowLevelAllocate(blockSize));
    // A failed system allocation leaves a zero-size block, so every request then falls through to
    // the fallback allocator.
    SetEmptyBlock(block, block != nullptr ? blockSize : 0);
}

StackAllocator::~StackAllocator()
{
    // The whole block is unpoisoned before it goes back to the system.
    memorypoisoning::Unpoison(m_Block, m_BlockSize);
    MemoryManager::LowLevelFree(m_Block, m_BlockSize);
}

BaseAllocator* StackAllocator::FallbackAllocator() const
{
    return GetMemoryManager().GetAllocator(m_FallbackLabel);
}

void* StackAllocator::AllocateSlow(std::size_t size, int align)
{
    const std::size_t alignment = align > 16 ? static_cast<std::size_t>(align) : 16;
    if (size <= kMaxBlockSize && m_Block != nullptr)
    {
        for (;;)
        {
            const std::uintptr_t top = AlignUp(reinterpret_cast<std::uintptr_t>(Base()), alignment);
            // With align 64 and size 100, the top is rounded up to 64, the data starts 64 bytes
            // above it with the header just below, and 192 bytes must remain before m_End.
            const std::size_t headerSpace = alignment; // max(16, align)
            const std::size_t needed = AlignUp(size + headerSpace, alignment);
            const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(m_End);
            // top <= end keeps the unsigned subtraction from wrapping when rounding Base up to a
            // large alignment passes m_End.
            if (top <= end && end - top >= needed)
                return Push(reinterpret_cast<char*>(top + headerSpace), size);
#if defined(PLX_ADDRESS_SANITIZER)
            // Sanitizer builds drop the fresh mark and try once more from the real top, so
            // held-back space is reused only when nothing fits above it.
            if (m_Fresh != nullptr)
            {
                m_Fresh = nullptr; // wrap: start again from the top
                continue;
            }
#endif
            break;
        }
    }
    BaseAllocator* fallback = FallbackAllocator();
    return fallback != nullptr ? fallback->Allocate(size, FallbackAlign(align)) : nullptr;
}

bool StackAllocator::TryDeallocateSlow(void* ptr)
{
    // Null counts as freed.
    if (ptr == nullptr)
        return true;
    // With an empty stack, no range check is made and the pointer goes to the fallback allocator.
    if (m_Last != nullptr && InBlock(ptr))
    {
        // A block below the top is only marked freed; its space returns when a later Pop drops it
        // with the blocks above it.
        Release(ptr);
        if (ptr == m_Last)
            Pop();
        return true;
    }
    if (BaseAllocator* fallback = FallbackAllocator())
        fallback->Deallocate(ptr);
    // True even when no fallback allocator exists.
    return true;
}

void* StackAllocator::Reallocate(void* ptr, std::size_t size, int align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    // Blocks not on the stack are reallocated by the fallback allocator under its widened
    // alignment.
    if (!(m_Last != nullptr && InBlock(ptr)))
    {
        BaseAllocator* fallback = FallbackAllocator();
        return fallback != nullptr ? fallback->Reallocate(ptr, size, FallbackAlign(align)) : nullptr;
    }

    const std::size_t alignment = align > 16 ? static_cast<std::size_t>(align) : 16;
    const std::size_t oldSize = SizeOf(ptr);
    // Staying in place needs the existing pointer to meet the new alignment; asking for more
    // alignment than the block has forces a move.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(ptr) & (alignment - 1)) == 0;
    // The last block may grow up to the end of the stack; any block may shrink.
    const bool fits = size <= kMaxBlockSize &&
                      (ptr == m_Last ? size <= static_cast<std::size_t>(m_End - static_cast<char*>(ptr)) : size <= oldSize);
    if (aligned && fits)
    {
        Header header = ReadHeader(ptr);
        // The size is replaced while the freed bit is kept.
        header.sizeAndFreed = static_cast<std::uint32_t>(size << 1) | (header.sizeAndFreed & 1);
        WriteHeader(ptr, header);
        if (size < oldSize)
            memorypoisoning::Poison(static_cast<char*>(ptr) + size, oldSize - size);
        else
            memorypoisoning::Unpoison(ptr, size);
        // Only the top block moves m_Top: a top block 100 bytes into a stack ending at byte 1000
        // may grow to 900 bytes; a lower block only shrinks, its spare bytes held until popped.
        if (ptr == m_Last)
        {
            m_Top = static_cast<char*>(ptr) + size;
            RaiseFresh();
        }
        m_TotalRequestedBytes = m_TotalRequestedBytes - oldSize + size;
        RaisePeak();
        return ptr;
    }

    // The new block is allocated before the old one is freed, so the copy still reads valid bytes;
    // the old one may be on the stack or at the fallback.
    void* moved = Allocate(size, align);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, ptr, oldSize < size ? oldSize : size);
    TryDeallocate(ptr);
    return moved;
}

bool StackAllocator::Contains(const void* ptr) const
{
    // While the stack holds a block, any address inside it answers true, freed blocks and padding
    // alike.
    if (ptr != nullptr && (ptr == m_Last || (m_Last != nullptr && InBlock(ptr))))
        return true;
    BaseAllocator* fallback = FallbackAllocator();
    return fallback != nullptr && fallback->Contains(ptr);
}

std::size_t StackAllocator::GetPtrSize(const void* ptr) const
{
    // Stack blocks report the header's size, which Reallocate may have changed.
    if (m_Last != nullptr && InBlock(ptr))
        return SizeOf(ptr);
    BaseAllocator* fallback = FallbackAllocator();
    return fallback != nullptr ? fallback->GetPtrSize(ptr) : 0;
}

bool StackAllocator::IsOverflowAllocation(const void* ptr) const
{
    // Only the fallback allocator is asked; the stack's block is never checked.
    BaseAllocator* fallback = FallbackAllocator();
    return fallback != nullptr && fallback->Contains(ptr);
}

void StackAllocator::FreeAllAllocations()
{
    // Walks the previous links from the top, releasing only blocks not already freed, so no
    // statistics are subtracted twice.
    while (m_Last != nullptr)
    {
        const Header header = ReadHeader(m_Last);
        if ((header.sizeAndFreed & 1) == 0)
            Release(m_Last);
        m_Last = header.previous;
    }
    m_Top = m_Block;
}

void StackAllocator::Resize(std::size_t size)
{
    // The same size with an existing block does nothing; a null block is tried again even at the
    // same size.
    if (size == m_BlockSize && m_Block != nullptr)
        return;
    memorypoisoning::Unpoison(m_Block, m_BlockSize);
    void* block = MemoryManager::LowLevelReallocate(m_Block, size, m_BlockSize);
    // A failed nonzero resize poisons and keeps the old block; size 0 leaves an empty allocator
    // that serves everything from the fallback.
    if (block == nullptr && size != 0)
    {
        memorypoisoning::Poison(m_Block, m_BlockSize);
        return; // the old block stays as it was
    }
    // Resets the top, the fresh mark and the reserved size, and poisons the new block.
    SetEmptyBlock(static_cast<char*>(block), block != nullptr ? size : 0);
}

void StackAllocator::SetRequestedSize(std::size_t size)
{
    m_RequestedSize = size;
    // A non-empty stack keeps its block; FrameMaintenance applies the size once the stack empties.
    if (IsEmpty())
        Resize(size);
}

void StackAllocator::SetBlockSize(std::size_t size)
{
    m_RequestedSize = size;
    Resize(size);
}

void StackAllocator::FrameMaintenance(bool cleanup)
{
    if (IsEmpty() && m_RequestedSize != m_BlockSize)
        Resize(m_RequestedSize);
}
