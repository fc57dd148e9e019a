#pragma once
// The allocation entry points of all engine code. Each takes a memory label by value
// and is routed by the memory manager to the allocator serving that label; a block is
// freed with the label it was allocated with. A size of 0 is served as 1 byte and
// alignments are rounded up to a multiple of 16. File and line are diagnostic texts
// that only the out-of-memory report prints.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/StackAllocator.h"
#include "runtime/allocator/TempAllocatorCache.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace memorymanager_detail
{
// The full paths through the memory manager.
void* Allocate(std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options, const char* file,
               int line);
void Free(void* ptr, MemLabelId label);
// The calling thread's TempAlloc stack when the manager serves TempAlloc from it, else null.
inline StackAllocator* CurrentTempStack()
{
    StackAllocator* stack = TempAllocatorCache::Get();
    if (stack == nullptr)
        return nullptr;
    const MemoryManager* manager = g_MemoryManager.load(std::memory_order_acquire);
    return manager != nullptr && manager->GetActiveTempAllocator() != nullptr ? stack : nullptr;
}
} // namespace memorymanager_detail

// TempAlloc scratch is the engine's most frequent request: a block that fits the calling
// thread's stack is served inline, with exactly what the manager would do (a size of 0 is
// 1 byte, alignments up to 16 are 16); any other label folds to the manager's path.
inline void* malloc_internal(std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options,
                             const char* file, int line)
{
    if (label.identifier == kMemTempAllocId && align <= 16)
        if (StackAllocator* stack = memorymanager_detail::CurrentTempStack())
            if (void* ptr = stack->TryAllocateInBlock(size != 0 ? size : 1))
                return ptr;
    return memorymanager_detail::Allocate(size, align, label, options, file, line);
}
void* calloc_internal(std::size_t count, std::size_t size, std::size_t align, MemLabelId label,
                      AllocateOptions options, const char* file, int line);
void* realloc_internal(void* ptr, std::size_t size, std::size_t align, MemLabelId label,
                       AllocateOptions options, const char* file, int line);
inline void free_alloc_internal(void* ptr, MemLabelId label)
{
    if (label.identifier == kMemTempAllocId)
        if (StackAllocator* stack = memorymanager_detail::CurrentTempStack())
            if (stack->TryDeallocateTop(ptr))
                return;
    memorymanager_detail::Free(ptr, label);
}
// Free without a label: the allocator that contains the block frees it.
void free_internal(void* ptr);

#define PLX_MALLOC(label, size) malloc_internal((size), 16, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define PLX_MALLOC_ALIGNED(label, size, align) \
    malloc_internal((size), (align), (label), kAllocateOptionNone, __FILE__, __LINE__)
#define PLX_MALLOC_NULL(label, size) \
    malloc_internal((size), 16, (label), kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__)
#define PLX_CALLOC(label, count, size) \
    calloc_internal((count), (size), 16, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define PLX_REALLOC(label, ptr, size) \
    realloc_internal((ptr), (size), 16, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define PLX_REALLOC_ALIGNED(label, ptr, size, align) \
    realloc_internal((ptr), (size), (align), (label), kAllocateOptionNone, __FILE__, __LINE__)
#define PLX_FREE(label, ptr) free_alloc_internal((ptr), (label))

// Labelled placement forms of new and delete. Out of memory is reported and the
// new-expression yields null without constructing (the forms are non-throwing).
void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char* file, int line) noexcept;
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char* file, int line) noexcept;
void operator delete(void* ptr, MemLabelId label, std::size_t align, const char* file, int line) noexcept;
void operator delete[](void* ptr, MemLabelId label, std::size_t align, const char* file, int line) noexcept;
// The same with one or two descriptive texts before file and line; the texts are ignored.
void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char* area, const char* file,
                   int line) noexcept;
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char* area, const char* file,
                     int line) noexcept;
void* operator new(std::size_t size, MemLabelId label, std::size_t align, const char* area, const char* object,
                   const char* file, int line) noexcept;
void* operator new[](std::size_t size, MemLabelId label, std::size_t align, const char* area, const char* object,
                     const char* file, int line) noexcept;
void operator delete(void* ptr, MemLabelId label, std::size_t align, const char* area, const char* file,
                     int line) noexcept;
void operator delete[](void* ptr, MemLabelId label, std::size_t align, const char* area, const char* file,
                       int line) noexcept;
void operator delete(void* ptr, MemLabelId label, std::size_t align, const char* area, const char* object,
                     const char* file, int line) noexcept;
void operator delete[](void* ptr, MemLabelId label, std::size_t align, const char* area, const char* object,
                       const char* file, int line) noexcept;

#define PLX_NEW(type, label) new ((label), alignof(type) > 16 ? alignof(type) : 16, __FILE__, __LINE__) type
#define PLX_NEW_ALIGNED(type, label, align) new ((label), (align), __FILE__, __LINE__) type

// Destroys an object made by PLX_NEW and frees it under its label; null does nothing.
template <typename T>
inline void plx_delete(T* ptr, MemLabelId label)
{
    if (ptr == nullptr)
        return;
    if constexpr (std::is_polymorphic_v<T>)
    {
        void* block = dynamic_cast<void*>(ptr);
        ptr->~T();
        free_alloc_internal(block, label);
    }
    else
    {
        ptr->~T();
        free_alloc_internal(ptr, label);
    }
}
#define PLX_DELETE(ptr, label) \
    do                         \
    {                          \
        plx_delete((ptr), (label)); \
        (ptr) = nullptr;       \
    } while (0)
