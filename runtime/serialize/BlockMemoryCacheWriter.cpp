/*
 * Hands out fixed-size blocks by index, allocating every missing block up to the one asked for. A
 * block, once handed out, stays at its address until CompleteWriting trims it or the destructor
 * frees it under the same label.
 */
#include "runtime/serialize/BlockMemoryCacheWriter.h"

#include "runtime/allocator/Allocation.h"

#include <algorithm>

BlockMemoryCacheWriter::BlockMemoryCacheWriter(MemLabelId label)
    : m_LockCount(0), m_Label(label), m_Blocks(label), m_Length(0)
{
}

BlockMemoryCacheWriter::~BlockMemoryCacheWriter()
{
    for (std::uint8_t* block : m_Blocks)
        PLX_FREE(m_Label, block);
}

bool BlockMemoryCacheWriter::CompleteWriting(std::size_t size)
{
    m_Length = size;
    // Keeps size / kBlockSize + 1 blocks: 512 bytes keep 3, which is one past the two filled ones.
    const std::size_t keep = size / kBlockSize + 1;
    while (m_Blocks.size() > keep)
    {
        PLX_FREE(m_Label, m_Blocks.back());
        m_Blocks.pop_back();
    }
    return true;
}

void BlockMemoryCacheWriter::LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end)
{
    ++m_LockCount;
    if (m_Blocks.size() <= block)
    {
        const std::size_t needed = block + 1;
        if (needed > m_Blocks.capacity())
            m_Blocks.reserve(std::max(m_Blocks.capacity() * 2, needed));
        while (m_Blocks.size() < needed)
            m_Blocks.push_back(static_cast<std::uint8_t*>(PLX_MALLOC(m_Label, kBlockSize)));
    }
    *start = m_Blocks[block];
    *end = *start + kBlockSize;
}

void BlockMemoryCacheWriter::UnlockCacheBlock(std::size_t)
{
    --m_LockCount;
}
