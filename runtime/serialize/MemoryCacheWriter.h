#pragma once
// Writes into a byte array in memory in 256-byte blocks, growing the array as blocks are
// locked; CompleteWriting gives the array its final size. The array is not owned.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/CacheWriterBase.h"

class MemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr std::size_t kBlockSize = 256;

    explicit MemoryCacheWriter(dynamic_array<std::uint8_t>& data) : m_Data(&data), m_LockCount(0) {}

    [[nodiscard]] bool CompleteWriting(std::size_t size) override;
    void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) override;
    void UnlockCacheBlock(std::size_t block) override;
    std::size_t GetCacheSize() const override { return kBlockSize; }
    core::string GetPathName() const override { return core::string("MemoryStream"); }
    void* GetAddressOfMemory() override { return m_Data->data(); }

private:
    dynamic_array<std::uint8_t>* m_Data;
    int m_LockCount;
};
