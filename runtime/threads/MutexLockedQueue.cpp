/*
 * Implements the mutex-guarded queue as a linked list with head and tail pointers under one
 * PlatformMutex. Dequeue unlinks and returns the head node itself. The create and destroy pair
 * places the record in memory under the given label.
 */
#include "runtime/threads/MutexLockedQueue.h"

#include "runtime/allocator/Allocation.h"

void MutexLockedQueue::EnqueueAll(AtomicNode* first, AtomicNode* last)
{
    // The chain is terminated before locking, since no other thread can reach last yet.
    last->_next = nullptr;
    m_Mutex.Lock();
    if (m_Tail != nullptr)
        m_Tail->_next = first;
    else
        m_Head = first;
    m_Tail = last;
    m_Mutex.Unlock();
}

AtomicNode* MutexLockedQueue::Dequeue()
{
    m_Mutex.Lock();
    AtomicNode* head = m_Head;
    if (head != nullptr)
    {
        m_Head = head->_next;
        // Clearing the tail on the last removal makes the next EnqueueAll set the head instead.
        if (m_Head == nullptr)
            m_Tail = nullptr;
    }
    m_Mutex.Unlock();
    return head;
}

bool MutexLockedQueue::IsEmpty()
{
    m_Mutex.Lock();
    const bool empty = m_Head == nullptr;
    m_Mutex.Unlock();
    return empty;
}

MutexLockedQueue* CreateMutexLockedQueue(MemLabelId label)
{
    void* memory = malloc_internal(sizeof(MutexLockedQueue), 16, label, kAllocateOptionNone, __FILE__, __LINE__);
    return memory ? new (memory) MutexLockedQueue(label) : nullptr;
}

void DestroyMutexLockedQueue(MutexLockedQueue* queue, MemLabelId label)
{
    if (queue == nullptr)
        return;
    queue->~MutexLockedQueue();
    free_alloc_internal(queue, label);
}
