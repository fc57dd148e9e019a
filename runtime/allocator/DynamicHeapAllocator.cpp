/*
 * Instantiates the general-purpose heap over LowLevelAllocator in this one place.
 */
#include "runtime/allocator/DynamicHeapAllocator.h"

template class DynamicHeapAllocator<LowLevelAllocator>;
