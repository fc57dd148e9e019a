/*
 * Routes the image library's allocation callbacks to the engine's temporary allocator with 16-byte
 * alignment.
 */
#include "runtime/graphics/ImageBlitterStandIn.h"

#include "runtime/allocator/Allocation.h"

void* StbAlloc(std::size_t size, void*)
{
    return malloc_internal(size, 16, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__);
}

void StbFree(void* ptr, void*)
{
    free_alloc_internal(ptr, kMemTempAlloc);
}
