#pragma once
// The system heap seen as an allocator policy: heaps take it as a template argument for
// their own large blocks and bookkeeping.

#include <cstddef>
#include <cstdlib>

struct LowLevelAllocator
{
    static void* Malloc(std::size_t size) { return std::malloc(size); }
    // oldSize is not needed by the system heap.
    static void* Realloc(void* ptr, std::size_t size, std::size_t oldSize) { return std::realloc(ptr, size); }
    static void Free(void* ptr, std::size_t size)
    {
        if (ptr != nullptr)
            std::free(ptr);
    }
};
