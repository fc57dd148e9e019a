#pragma once
// Reads a byte array in memory in 256-byte blocks. The array is not owned and must not
// change while a reader uses the cacher.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/CacheReaderBase.h"

class MemoryCacheReader : public CacheReaderBase
{
public:
    static constexpr std::size_t kBlockSize = 256;

    explicit MemoryCacheReader(const dynamic_array<std::uint8_t>& data) : m_Data(&data), m_LockCount(0) {}

    void DirectRead(void* destination, std::size_t position, std::size_t size) override;
    void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) override;
    void UnlockCacheBlock(std::size_t block) override;
    std::size_t GetCacheSize() const override { return kBlockSize; }
    core::string GetPathName() const override { return core::string("MemoryStream"); }
    std::size_t GetFileLength() const override { return m_Data->size(); }
    void* GetAddressOfMemory() override { return const_cast<std::uint8_t*>(m_Data->data()); }

    int GetLockCount() const { return m_LockCount; }

private:
    const dynamic_array<std::uint8_t>* m_Data;
    int m_LockCount;
};
