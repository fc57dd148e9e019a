#pragma once
// Mutex-guarded counterpart of AtomicStack, for platforms without a 16-byte
// compare-exchange. This platform always uses the lock-free stack.

#include "runtime/threads/AtomicNode.h"
#include "runtime/threads/PlatformMutex.h"

class MutexLockedStack
{
public:
    void Push(AtomicNode* node) { PushAll(node, node); }
    void PushAll(AtomicNode* first, AtomicNode* last);
    AtomicNode* Pop();
    AtomicNode* PopAll();
    bool IsEmpty();

private:
    PlatformMutex m_Mutex;
    AtomicNode* m_Top = nullptr;
};

MutexLockedStack* CreateMutexLockedStack();
void DestroyMutexLockedStack(MutexLockedStack* stack);
