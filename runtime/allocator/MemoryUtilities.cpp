/*
 * Fills memory with a repeated 32-bit value and reports the memory manager's allocated bytes.
 */
#include "runtime/allocator/MemoryUtilities.h"

#include "runtime/allocator/MemoryManager.h"

#include <cstring>

void memset32(void* destination, std::uint32_t value, std::size_t byteCount)
{
    unsigned char* bytes = static_cast<unsigned char*>(destination);
    const std::size_t words = byteCount / 4;
    for (std::size_t i = 0; i < words; ++i)
        std::memcpy(bytes + i * 4, &value, 4);
    // The tail: byteCount 10 gives two whole words, then the value's first 2 bytes at offset 8.
    std::memcpy(bytes + words * 4, &value, byteCount % 4);
}

std::size_t GetUsedHeapSize()
{
    return GetMemoryManager().GetTotalAllocatedMemory();
}
