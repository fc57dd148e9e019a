#pragma once
// Mutex-guarded counterpart of AtomicQueue, for platforms without a 16-byte
// compare-exchange. This platform always uses the lock-free queue. Unlike AtomicQueue it
// hands back the very node that was enqueued.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/threads/AtomicNode.h"
#include "runtime/threads/PlatformMutex.h"

class MutexLockedQueue
{
public:
    explicit MutexLockedQueue(MemLabelId label) : m_Label(label) {}

    void Enqueue(AtomicNode* node) { EnqueueAll(node, node); }
    void EnqueueAll(AtomicNode* first, AtomicNode* last);
    AtomicNode* Dequeue();
    bool IsEmpty();
    MemLabelId GetLabel() const { return m_Label; }

private:
    PlatformMutex m_Mutex;
    AtomicNode* m_Head = nullptr;
    AtomicNode* m_Tail = nullptr;
    MemLabelId m_Label;
};

MutexLockedQueue* CreateMutexLockedQueue(MemLabelId label);
void DestroyMutexLockedQueue(MutexLockedQueue* queue, MemLabelId label);
