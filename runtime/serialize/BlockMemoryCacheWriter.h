#pragma once
// Writes into a growing list of 256-byte memory blocks, so that the written bytes never
// move; MemoryCacherReadBlocks reads them back. Owns its blocks.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/CacheWriterBase.h"

class BlockMemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr std::size_t kBlockSize = 256;

    explicit BlockMemoryCacheWriter(MemLabelId label);
    ~BlockMemoryCacheWriter() override;
    BlockMemoryCacheWriter(const BlockMemoryCacheWriter&) = delete;
    BlockMemoryCacheWriter& operator=(const BlockMemoryCacheWriter&) = delete;

    // Records the length and frees the blocks beyond the ones it needs (and one more).
    [[nodiscard]] bool CompleteWriting(std::size_t size) override;
    void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) override;
    void UnlockCacheBlock(std::size_t block) override;
    std::size_t GetCacheSize() const override { return kBlockSize; }
    core::string GetPathName() const override { return core::string("MemoryStream"); }
    void* GetAddressOfMemory() override { return m_Blocks.empty() ? nullptr : m_Blocks[0]; }
    std::size_t GetFileLength() const { return m_Length; }

    std::uint8_t** GetBlocks() { return m_Blocks.data(); }
    std::size_t GetBlockCount() const { return m_Blocks.size(); }

private:
    int m_LockCount;
    MemLabelId m_Label;
    dynamic_array<std::uint8_t*> m_Blocks;
    std::size_t m_Length;
};
