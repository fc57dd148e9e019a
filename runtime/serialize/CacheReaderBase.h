#pragma once
// The source behind a CachedReader: content handed out in numbered blocks of one fixed
// size. Block b covers the positions [b * size, b * size + (end - start)) of the content;
// a reader locks one block at a time, copies out of it and unlocks it again. Large reads
// may bypass the blocks with DirectRead. One thread at a time.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() = default;

    // Copies size bytes at position into destination, bypassing the blocks.
    virtual void DirectRead(void* destination, std::size_t position, std::size_t size) = 0;
    // [*start, *end) is block b; a block at or past the end of the content is empty.
    virtual void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) = 0;
    virtual void UnlockCacheBlock(std::size_t block) = 0;
    virtual std::size_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual std::size_t GetFileLength() const = 0;
    // The whole content as one block of memory; cachers that keep none log and give null.
    virtual void* GetAddressOfMemory();
};

// Copies [position, position + size) out of the cacher, block by block through lock and
// unlock. The range must lie inside the content.
void ReadFileCache(CacheReaderBase& cacher, void* destination, std::size_t position, std::size_t size);
