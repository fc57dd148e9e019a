/*
 * Provides the default for cachers without one contiguous memory, and the block-wise copy that
 * reads any range through lock and unlock.
 */
#include "runtime/serialize/CacheReaderBase.h"

#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cstring>

void* CacheReaderBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}

void ReadFileCache(CacheReaderBase& cacher, void* destination, std::size_t position, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t blockSize = cacher.GetCacheSize();
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    const std::size_t first = position / blockSize;
    // Reading 300 bytes at 300 with 256-byte blocks spans blocks 1 to 2. Block 1 gives positions
    // 300 to 512 (212 bytes from start + 44), and block 2 gives 512 to 600 (88 bytes to out +
    // 212). A block shorter than the block size yields only what it holds, and an empty block
    // yields nothing.
    const std::size_t last = (position + size - 1) / blockSize;
    for (std::size_t block = first; block <= last; ++block)
    {
        std::uint8_t* start = nullptr;
        std::uint8_t* end = nullptr;
        cacher.LockCacheBlock(block, &start, &end);
        const std::size_t blockBegin = block * blockSize;
        const std::size_t from = std::max(position, blockBegin);
        const std::size_t to = std::min(position + size, blockBegin + static_cast<std::size_t>(end - start));
        if (to > from)
            std::memcpy(out + (from - position), start + (from - blockBegin), to - from);
        cacher.UnlockCacheBlock(block);
    }
}
