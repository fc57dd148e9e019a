/*
 * Serves reads straight from the in-memory array. DirectRead copies what lies inside the array and
 * zero-fills the rest. LockCacheBlock points into the array and counts locks, so GetLockCount
 * shows blocks still held.
 */
#include "runtime/serialize/MemoryCacheReader.h"

#include <algorithm>
#include <cstring>

void MemoryCacheReader::DirectRead(void* destination, std::size_t position, std::size_t size)
{
    const std::size_t length = m_Data->size();
    // A position at or past the end leaves nothing available, so the whole destination is zeroed.
    const std::size_t available = position < length ? std::min(size, length - position) : 0;
    if (available > 0)
        std::memcpy(destination, m_Data->data() + position, available);
    if (available < size)
        std::memset(static_cast<std::uint8_t*>(destination) + available, 0, size - available);
}

void MemoryCacheReader::LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end)
{
    ++m_LockCount;
    const std::size_t length = m_Data->size();
    const std::size_t begin = block * kBlockSize;
    // The second test catches a block index so large that block times 256 would wrap below the
    // length.
    if (begin >= length || block > length / kBlockSize)
    {
        *start = nullptr;
        *end = nullptr;
        return;
    }
    std::uint8_t* data = const_cast<std::uint8_t*>(m_Data->data());
    *start = data + begin;
    *end = data + std::min(begin + kBlockSize, length);
}

void MemoryCacheReader::UnlockCacheBlock(std::size_t)
{
    --m_LockCount;
}
