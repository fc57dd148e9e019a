// The process-wide operator new and delete: every form, the sized and aligned ones
// included, allocates through the memory manager under the label NewDelete. Executables
// export them, so the libraries loaded into the process use them as well.
//
// A static library leaves out objects that nothing references, and nothing references
// these operators by name (the C++ runtime provides defaults). The library therefore
// makes every executable that links it ask for the anchor below, which pulls this object
// in.
#include "runtime/allocator/MemoryManager.h"

#include <cstddef>
#include <new>

extern "C" void PlenxGlobalAllocationOperatorsAnchor()
{
}

namespace
{
constexpr const char* kNewFile = "Overloaded New";
constexpr const char* kNewArrayFile = "Overloaded New[]";
constexpr std::size_t kDefaultAlignment = 16;

// The throwing forms: a request of 0 bytes asks for 4, and a failure (already reported by
// the manager) goes through the new-handler and then throws, as callers of these forms
// never test for null.
void* AllocateOrThrow(std::size_t size, std::size_t align, const char* file)
{
    if (size == 0)
        size = 4;
    for (;;)
    {
        if (void* ptr = GetMemoryManager().Allocate(size, align, kMemNewDelete, kAllocateOptionNone, file, 0))
            return ptr;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(std::size_t size, std::size_t align, const char* file) noexcept
{
    return GetMemoryManager().Allocate(size, align, kMemNewDelete, kAllocateOptionNone, file, 0);
}

void Free(void* ptr) noexcept
{
    GetMemoryManager().Deallocate(ptr, kMemNewDelete);
}
} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size, kDefaultAlignment, kNewFile);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size, kDefaultAlignment, kNewArrayFile);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, kDefaultAlignment, kNewFile);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, kDefaultAlignment, kNewArrayFile);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(align), kNewFile);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(align), kNewArrayFile);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, static_cast<std::size_t>(align), kNewFile);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, static_cast<std::size_t>(align), kNewArrayFile);
}

void operator delete(void* ptr) noexcept
{
    Free(ptr);
}
void operator delete[](void* ptr) noexcept
{
    Free(ptr);
}
void operator delete(void* ptr, const std::nothrow_t&) noexcept
{
    Free(ptr);
}
void operator delete[](void* ptr, const std::nothrow_t&) noexcept
{
    Free(ptr);
}
void operator delete(void* ptr, std::size_t) noexcept
{
    Free(ptr);
}
void operator delete[](void* ptr, std::size_t) noexcept
{
    Free(ptr);
}
void operator delete(void* ptr, std::align_val_t) noexcept
{
    Free(ptr);
}
void operator delete[](void* ptr, std::align_val_t) noexcept
{
    Free(ptr);
}
void operator delete(void* ptr, std::size_t, std::align_val_t) noexcept
{
    Free(ptr);
}
void operator delete[](void* ptr, std::size_t, std::align_val_t) noexcept
{
    Free(ptr);
}
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(ptr);
}
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(ptr);
}
