/*
 * Places a stack in memory under label Thread and takes it down again. Destroying runs the
 * destructor and frees only the record, so any nodes still linked stay with their owners.
 */
#include "runtime/threads/AtomicStack.h"

#include "runtime/allocator/Allocation.h"

AtomicStack* CreateAtomicStack()
{
    void* memory = malloc_internal(sizeof(AtomicStack), 16, kMemThread, kAllocateOptionNone, __FILE__, __LINE__);
    return memory ? new (memory) AtomicStack() : nullptr;
}

void DestroyAtomicStack(AtomicStack* stack)
{
    if (stack == nullptr)
        return;
    stack->~AtomicStack();
    free_alloc_internal(stack, kMemThread);
}
