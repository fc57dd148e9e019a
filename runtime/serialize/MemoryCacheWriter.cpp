/*
 * Backs the writer with the array. Locking a block grows the array to cover it, and
 * CompleteWriting then cuts it or zero-pads it to the written size.
 */
#include "runtime/serialize/MemoryCacheWriter.h"

#include <utility>

bool MemoryCacheWriter::CompleteWriting(std::size_t size)
{
    if (size > m_Data->size())
        m_Data->resize_initialized(size, 0);
    else
        m_Data->resize_uninitialized(size);
    if (m_Data->owns_data() && m_Data->capacity() != size)
    {
        // Give back the room the blocks took beyond the content.
        dynamic_array<std::uint8_t> exact(*m_Data);
        m_Data->swap(exact);
    }
    return true;
}

void MemoryCacheWriter::LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end)
{
    ++m_LockCount;
    // Block 3, for example, needs 1024 bytes; here the array only grows, using kDoubleOnResize.
    const std::size_t needed = (block + 1) * kBlockSize;
    if (m_Data->size() < needed)
        m_Data->resize_uninitialized(needed, kDoubleOnResize);
    *start = m_Data->data() + block * kBlockSize;
    *end = *start + kBlockSize;
}

void MemoryCacheWriter::UnlockCacheBlock(std::size_t)
{
    --m_LockCount;
}
