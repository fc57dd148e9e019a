/*
 * Forwards the image-resize library's allocate and free calls to the context table's callbacks,
 * passing its user pointer.
 */
#include "runtime/allocator/StbAllocHooks.h"

void* stbAllocImpl(std::size_t size, void* context)
{
    const StbAllocContext* table = static_cast<const StbAllocContext*>(context);
    return table->allocate(size, table->user);
}

void stbFreeImpl(void* ptr, void* context)
{
    const StbAllocContext* table = static_cast<const StbAllocContext*>(context);
    table->free(ptr, table->user);
}
