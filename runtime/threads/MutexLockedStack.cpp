/*
 * Implements the mutex-guarded stack as a linked list whose top is read and written only under one
 * PlatformMutex. The create and destroy pair places the record in memory under label Thread and
 * leaves nodes untouched.
 */
#include "runtime/threads/MutexLockedStack.h"

#include "runtime/allocator/Allocation.h"

void MutexLockedStack::PushAll(AtomicNode* first, AtomicNode* last)
{
    m_Mutex.Lock();
    // The whole chain is linked ahead of the old top inside one locked step, so no pop sees it
    // half attached.
    last->_next = m_Top;
    m_Top = first;
    m_Mutex.Unlock();
}

AtomicNode* MutexLockedStack::Pop()
{
    m_Mutex.Lock();
    AtomicNode* top = m_Top;
    if (top != nullptr)
        m_Top = top->_next;
    m_Mutex.Unlock();
    return top;
}

AtomicNode* MutexLockedStack::PopAll()
{
    m_Mutex.Lock();
    AtomicNode* top = m_Top;
    // Taking the whole chain leaves the stack empty in one locked step; the caller walks the
    // returned nodes.
    m_Top = nullptr;
    m_Mutex.Unlock();
    return top;
}

bool MutexLockedStack::IsEmpty()
{
    m_Mutex.Lock();
    const bool empty = m_Top == nullptr;
    m_Mutex.Unlock();
    return empty;
}

MutexLockedStack* CreateMutexLockedStack()
{
    void* memory = malloc_internal(sizeof(MutexLockedStack), 16, kMemThread, kAllocateOptionNone, __FILE__, __LINE__);
    return memory ? new (memory) MutexLockedStack() : nullptr;
}

void DestroyMutexLockedStack(MutexLockedStack* stack)
{
    if (stack == nullptr)
        return;
    stack->~MutexLockedStack();
    free_alloc_internal(stack, kMemThread);
}
