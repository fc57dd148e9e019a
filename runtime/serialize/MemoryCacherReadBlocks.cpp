/*
 * Reads across the block list: DirectRead goes through ReadFileCache and zero-fills past the
 * content, and LockCacheBlock points into one block.
 */
#include "runtime/serialize/MemoryCacherReadBlocks.h"

#include <algorithm>
#include <cstring>

void MemoryCacherReadBlocks::DirectRead(void* destination, std::size_t position, std::size_t size)
{
    const std::size_t available = position < m_Length ? std::min(size, m_Length - position) : 0;
    ReadFileCache(*this, destination, position, available);
    if (available < size)
        std::memset(static_cast<std::uint8_t*>(destination) + available, 0, size - available);
}

void MemoryCacherReadBlocks::LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end)
{
    // The block count rounds up: 600 bytes in 256-byte blocks make 3 blocks, the last holding 88
    // bytes.
    if (block >= (m_Length + m_BlockSize - 1) / m_BlockSize)
    {
        *start = nullptr;
        *end = nullptr;
        return;
    }
    *start = m_Blocks[block];
    *end = *start + std::min(m_BlockSize, m_Length - block * m_BlockSize);
}
