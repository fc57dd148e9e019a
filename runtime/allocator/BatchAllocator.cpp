/*
 * Lays out several arrays and places them in one allocation. AddEntry gives each array an offset
 * after the previous ones, rounded up to its alignment, and tracks the total size and the largest
 * alignment. Commit then allocates that much once and writes each array's address into its target
 * pointer. A parent entry must be added before any field entry that names it.
 */
#include "runtime/allocator/BatchAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"

#include <cstring>

namespace
{
// Alignments 0 and 1 leave the value as it is; otherwise, for example, 10 rounded to 8 gives 16.
std::size_t RoundUp(std::size_t value, std::size_t align)
{
    return align <= 1 ? value : (value + align - 1) / align * align;
}
} // namespace

int BatchAllocator::AddEntry(void* target, int parentIndex, std::size_t bytes, std::size_t align,
                             std::size_t copySize)
{
    // A parent index must name an entry already added. The refusal sticks, so Commit will fail.
    if (m_EntryCount >= static_cast<std::size_t>(kMaxEntries) || parentIndex >= static_cast<int>(m_EntryCount))
    {
        ErrorString("BatchAllocator: the batch is full or the parent entry does not exist.");
        m_Refused = true;
        return -1;
    }
    Entry& entry = m_Entries[m_EntryCount];
    entry.target = target;
    entry.parentIndex = parentIndex;
    // For example, with 12 bytes so far and alignment 8, the entry starts at 16 and the total
    // becomes 16 plus its bytes.
    entry.offset = RoundUp(m_TotalSize, align);
    entry.copySize = copySize;
    m_TotalSize = entry.offset + bytes;
    // The block takes the largest entry alignment, so with power-of-two alignments every offset is
    // also aligned in memory.
    if (align > m_Alignment)
        m_Alignment = align;
    return static_cast<int>(m_EntryCount++);
}

int BatchAllocator::AllocateInternal(void* target, int parentIndex, std::size_t elementSize, std::size_t count,
                                     std::size_t align)
{
    return AddEntry(target, parentIndex, elementSize * count, align, 0);
}

int BatchAllocator::ReallocateInternal(void* target, std::size_t elementSize, std::size_t newCount,
                                       std::size_t oldCount, std::size_t align)
{
    // For example, 10 old and 4 new elements copy 4 elements.
    const std::size_t kept = newCount < oldCount ? newCount : oldCount;
    return AddEntry(target, -1, elementSize * newCount, align, elementSize * kept);
}

void BatchAllocator::PadToCacheLine()
{
    // For example, a total of 100 bytes becomes 128.
    m_TotalSize = RoundUp(m_TotalSize, 64);
    if (m_Alignment < 64)
        m_Alignment = 64;
}

bool BatchAllocator::Commit(MemLabelId label)
{
    if (m_Refused)
        return false;
    char* block = static_cast<char*>(
        malloc_internal(m_TotalSize, m_Alignment, label, kAllocateOptionNone, __FILE__, __LINE__));
    if (block == nullptr)
        return false;
    for (std::size_t i = 0; i < m_EntryCount; ++i)
    {
        const Entry& entry = m_Entries[i];
        char* array = block + entry.offset;
        // A field entry's target holds a byte offset into its parent's array inside the new block;
        // the parent has a lower index, so it has already been placed.
        void** pointer = entry.parentIndex == -1
                             ? static_cast<void**>(entry.target)
                             : reinterpret_cast<void**>(block + m_Entries[entry.parentIndex].offset +
                                                        reinterpret_cast<std::uintptr_t>(entry.target));
        void* old = nullptr;
        // Pointers are moved with memcpy, so a field at any byte offset is read and written
        // without assuming pointer alignment.
        std::memcpy(&old, pointer, sizeof(old));
        // Only reallocated entries have a copy size, and a null old pointer has nothing to copy.
        if (entry.copySize != 0 && old != nullptr)
            std::memcpy(array, old, entry.copySize);
        std::memcpy(pointer, &array, sizeof(array));
    }
    return true;
}
