// Stand-in for the memory manager until it lands: serves every label from the C heap.
#include "runtime/allocator/Allocation.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

// Rounds up to a multiple of 16, with 16 as the minimum: 1 gives 16, 16 stays 16, 17 gives 32, and
// 64 stays 64.
static std::size_t RoundAlign(std::size_t align)
{
    return ((align - 1) | 15) + 1;
}

void* malloc_internal(std::size_t size, std::size_t align, MemLabelId, AllocateOptions, const char*, int)
{
    align = RoundAlign(align);
    size = size == 0 ? 1 : size;
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
    // up: 40 bytes at alignment 32 become 64, and 0 bytes, counted as 1, become 16.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* calloc_internal(std::size_t count, std::size_t size, std::size_t align, MemLabelId label,
                      AllocateOptions options, const char* file, int line)
{
    // A count times size that would overflow is refused with null, and nothing is logged.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* p = malloc_internal(count * size, align, label, options, file, line);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

void* realloc_internal(void* ptr, std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options,
                       const char* file, int line)
{
    if (ptr == nullptr)
        return malloc_internal(size, align, label, options, file, line);
    if (size == 0)
    {
        std::free(ptr);
        return nullptr;
    }
    void* p = malloc_internal(size, align, label, options, file, line);
    // If the new block cannot be had, null is returned and the old block stays valid.
    if (p == nullptr)
        return nullptr;
    // The C heap's usable size is at least what was asked for, so the copy stays inside the old
    // block and keeps min(old, new) bytes.
    std::size_t old = malloc_usable_size(ptr);
    std::memcpy(p, ptr, old < size ? old : size);
    std::free(ptr);
    return p;
}

// The label is ignored: every block here comes from the C heap, so std::free can take any of them.
void free_alloc_internal(void* ptr, MemLabelId)
{
    std::free(ptr);
}

void free_internal(void* ptr)
{
    std::free(ptr);
}

void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char* file, int line)
{
    return malloc_internal(size, align, label, kAllocateOptionNone, file, line);
}
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char* file, int line)
{
    return malloc_internal(size, align, label, kAllocateOptionNone, file, line);
}
void operator delete(void* ptr, MemLabelId label, std::size_t, const char*, int) noexcept
{
    free_alloc_internal(ptr, label);
}
void operator delete[](void* ptr, MemLabelId label, std::size_t, const char*, int) noexcept
{
    free_alloc_internal(ptr, label);
}
