#pragma once
// Reads content held in a list of equal memory blocks (as BlockMemoryCacheWriter leaves
// it). Neither the blocks nor their list are owned.

#include "runtime/serialize/CacheReaderBase.h"

class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    MemoryCacherReadBlocks(std::uint8_t** blocks, std::size_t length, std::size_t blockSize)
        : m_Blocks(blocks), m_Length(length), m_BlockSize(blockSize)
    {
    }

    void DirectRead(void* destination, std::size_t position, std::size_t size) override;
    void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) override;
    void UnlockCacheBlock(std::size_t) override {}
    std::size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return core::string("none"); }
    std::size_t GetFileLength() const override { return m_Length; }
    void* GetAddressOfMemory() override { return m_Blocks != nullptr ? m_Blocks[0] : nullptr; }

private:
    std::uint8_t** m_Blocks;
    std::size_t m_Length;
    std::size_t m_BlockSize;
};
