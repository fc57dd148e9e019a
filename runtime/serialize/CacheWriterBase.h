#pragma once
// The sink behind a CachedWriter: content written in numbered blocks of one fixed size.
// Locking block b makes room for it; CompleteWriting fixes the final length. One thread
// at a time.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() = default;

    // The content is size bytes long; false when it could not be completed.
    [[nodiscard]] virtual bool CompleteWriting(std::size_t size) = 0;
    // Writers of files put a header in front and close them; the others do nothing.
    [[nodiscard]] virtual bool WriteHeaderAndCloseFile(void* header, std::size_t position, std::size_t size);
    // [*start, *end) is block b, ready to be written.
    virtual void LockCacheBlock(std::size_t block, std::uint8_t** start, std::uint8_t** end) = 0;
    virtual void UnlockCacheBlock(std::size_t block) = 0;
    virtual std::size_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    // The whole content as one block of memory; writers that keep none log and give null.
    virtual void* GetAddressOfMemory();
};
