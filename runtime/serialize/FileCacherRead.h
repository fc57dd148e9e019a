#pragma once
// Reads a file in blocks through the read service: one cache buffer holds the last block
// read, and large reads go straight from the file into their destination. The file's size
// is taken once, when the cacher is made.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/serialize/CacheReaderBase.h"

class FileCacherRead : public CacheReaderBase
{
public:
    // The serialized-file reader passes 7168-byte blocks. The last argument is kept for
    // callers that name it; reads here are always synchronous.
    FileCacherRead(MemLabelId label, const core::string& path, std::size_t blockSize, bool unused = false);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    void DirectRead(void* destination, std::size_t position, std::size_t size) override;
    void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) override;
    void UnlockCacheBlock(std::size_t block) override;
    std::size_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return m_Path; }
    std::size_t GetFileLength() const override { return m_FileSize; }

private:
    MemLabelId m_Label;
    std::size_t m_BlockSize;
    std::size_t m_FileSize;
    core::string m_Path;
    std::uint8_t* m_Buffer;
    int m_CachedBlock;
    bool m_Locked;
    AsyncReadCommand m_BlockCommand;
    AsyncReadCommand m_DirectCommand;
};
