/*
 * Forwards the engine's allocation entry points to the global memory manager, passing size,
 * alignment, label, options and the diagnostic file and line through unchanged. calloc_internal
 * adds an overflow check and zeroing, free_internal frees without a label, and the labelled
 * placement new and delete forms map onto Allocate and Deallocate.
 */
#include "runtime/allocator/Allocation.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/logging/LogAssert.h"

#include <cstdint>
#include <cstring>

namespace memorymanager_detail
{
// The out-of-line path that malloc_internal takes for any request its inline TempAlloc path does
// not serve.
void* Allocate(std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options, const char* file,
               int line)
{
    return GetMemoryManager().Allocate(size, align, label, options, file, line);
}

// The label picks the allocator, so it must be the label the block was allocated with.
void Free(void* ptr, MemLabelId label)
{
    GetMemoryManager().Deallocate(ptr, label);
}
} // namespace memorymanager_detail

void* calloc_internal(std::size_t count, std::size_t size, std::size_t align, MemLabelId label,
                      AllocateOptions options, const char* file, int line)
{
    // Rejects byte counts that would wrap: on a 64-bit target, count 2^33 with size 2^32 exceeds
    // SIZE_MAX / size = 2^32 - 1. Size 0 skips the test, which would divide by zero.
    if (size != 0 && count > SIZE_MAX / size)
    {
        // A caller that asked for null on out of memory gets only a scripting warning; any other
        // caller gets a fatal error log, and null is returned if logging comes back.
        const std::uint32_t flags = (options & kAllocateOptionReturnNullIfOutOfMemory)
                                        ? kLogFlagScriptingWarning
                                        : (kLogFlagError | kLogFlagFatal);
        DebugStringToFile("Overflow in memory allocator.", 0, "", 0, flags);
        return nullptr;
    }
    void* ptr = GetMemoryManager().Allocate(count * size, align, label, options, file, line);
    // Only a block that was obtained is zeroed; a null result is passed through.
    if (ptr != nullptr)
        std::memset(ptr, 0, count * size);
    return ptr;
}

void* realloc_internal(void* ptr, std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options,
                       const char* file, int line)
{
    return GetMemoryManager().Reallocate(ptr, size, align, label, options, file, line);
}

void free_internal(void* ptr)
{
    GetMemoryManager().Deallocate(ptr);
}

// No option is passed, so out of memory follows the manager's default handling. Because the
// function is noexcept, a null result makes the new-expression yield null without running a
// constructor.
void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char* file, int line) noexcept
{
    return GetMemoryManager().Allocate(size, align, label, kAllocateOptionNone, file, line);
}
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char* file, int line) noexcept
{
    return GetMemoryManager().Allocate(size, align, label, kAllocateOptionNone, file, line);
}
// The extra text parameters are accepted and dropped; only file and line reach the manager.
void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char*, const char* file,
                   int line) noexcept
{
    return GetMemoryManager().Allocate(size, align, label, kAllocateOptionNone, file, line);
}
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char*, const char* file,
                     int line) noexcept
{
    return GetMemoryManager().Allocate(size, align, label, kAllocateOptionNone, file, line);
}
void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char*, const char*,
                   const char* file, int line) noexcept
{
    return GetMemoryManager().Allocate(size, align, label, kAllocateOptionNone, file, line);
}
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char*, const char*,
                     const char* file, int line) noexcept
{
    return GetMemoryManager().Allocate(size, align, label, kAllocateOptionNone, file, line);
}

// The language calls these matching placement deletes only when a constructor in the corresponding
// labelled new-expression throws; the block is freed under the same label.
void operator delete(void* ptr, MemLabelId label, std::size_t, const char*, int) noexcept
{
    GetMemoryManager().Deallocate(ptr, label);
}
void operator delete[](void* ptr, MemLabelId label, std::size_t, const char*, int) noexcept
{
    GetMemoryManager().Deallocate(ptr, label);
}
void operator delete(void* ptr, MemLabelId label, std::size_t, const char*, const char*, int) noexcept
{
    GetMemoryManager().Deallocate(ptr, label);
}
void operator delete[](void* ptr, MemLabelId label, std::size_t, const char*, const char*, int) noexcept
{
    GetMemoryManager().Deallocate(ptr, label);
}
void operator delete(void* ptr, MemLabelId label, std::size_t, const char*, const char*, const char*, int) noexcept
{
    GetMemoryManager().Deallocate(ptr, label);
}
void operator delete[](void* ptr, MemLabelId label, std::size_t, const char*, const char*, const char*,
                       int) noexcept
{
    GetMemoryManager().Deallocate(ptr, label);
}
