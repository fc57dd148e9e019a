/*
 * Builds and frees the lock-free queue. The constructor gives it a zeroed dummy node under its
 * label, and both head and tail point at that node. The create and destroy pair places the queue
 * record itself in memory under a label.
 */
#include "runtime/threads/AtomicQueue.h"

#include "runtime/allocator/Allocation.h"

#include <cstring>

AtomicQueue::AtomicQueue(MemLabelId label) : m_Tail(nullptr), m_Label(label)
{
    void* memory = malloc_internal(sizeof(AtomicNode), 16, label, kAllocateOptionNone, __FILE__, __LINE__);
    AtomicNode* dummy = static_cast<AtomicNode*>(memory);
    // Zeroing leaves the dummy's next link null, so Dequeue and IsEmpty see the new queue as
    // empty.
    std::memset(static_cast<void*>(dummy), 0, sizeof(AtomicNode));
    m_Head = AtomicDoubleWord{dummy, 0};
    m_Tail = dummy;
}

AtomicQueue::~AtomicQueue()
{
    free_alloc_internal(m_Head.ptr, m_Label);
}

AtomicQueue* CreateAtomicQueue(MemLabelId label)
{
    void* memory = malloc_internal(sizeof(AtomicQueue), 16, label, kAllocateOptionNone, __FILE__, __LINE__);
    // A failed allocation returns null without running the constructor.
    return memory ? new (memory) AtomicQueue(label) : nullptr;
}

void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label)
{
    if (queue == nullptr)
        return;
    queue->~AtomicQueue();
    free_alloc_internal(queue, label);
}
