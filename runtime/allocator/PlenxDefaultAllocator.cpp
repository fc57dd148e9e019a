/*
 * Instantiates the default allocator once, over the low-level system allocator.
 */
#include "runtime/allocator/internal/PlenxDefaultAllocatorImpl.h"

template class PlenxDefaultAllocator<LowLevelAllocator>;
