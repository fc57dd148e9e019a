#pragma once
// Intrusive lock-free LIFO stack. Any number of threads push and pop concurrently; every
// change is one 16-byte compare-exchange of (top, tag) that adds 1 to the tag. Nodes
// belong to the users, who must keep a popped node's memory readable (pools, pages),
// since a slower popper may still read its link before its own swap fails.

#include "runtime/threads/AtomicDoubleWord.h"
#include "runtime/threads/AtomicNode.h"

class alignas(16) AtomicStack
{
public:
    AtomicStack() { m_Top = AtomicDoubleWord{nullptr, 0}; }
    AtomicStack(const AtomicStack&) = delete;
    AtomicStack& operator=(const AtomicStack&) = delete;

    void Push(AtomicNode* node) { PushAll(node, node); }

    // Pushes a chain already linked from first to last, in one step.
    void PushAll(AtomicNode* first, AtomicNode* last)
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Top);
        do
        {
            last->SetNext(static_cast<AtomicNode*>(seen.ptr));
        } while (!atomicdw::CompareExchange(m_Top, seen, first, seen.tag + 1));
    }

    // Null when empty.
    AtomicNode* Pop()
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Top);
        while (seen.ptr != nullptr)
        {
            AtomicNode* top = static_cast<AtomicNode*>(seen.ptr);
            AtomicNode* next = atomicnode::PeekNext(top);
            if (atomicdw::CompareExchange(m_Top, seen, next, seen.tag + 1))
                return top;
        }
        return nullptr;
    }

    // The whole chain, top first, or null when empty (the tag then stays as it was).
    AtomicNode* PopAll()
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Top);
        while (seen.ptr != nullptr)
        {
            if (atomicdw::CompareExchange(m_Top, seen, nullptr, seen.tag + 1))
                return static_cast<AtomicNode*>(seen.ptr);
        }
        return nullptr;
    }

    bool IsEmpty() const { return __atomic_load_n(&m_Top.ptr, __ATOMIC_ACQUIRE) == nullptr; }

    // The tag, for diagnostics and tests.
    std::uint64_t Tag() const { return __atomic_load_n(&m_Top.tag, __ATOMIC_ACQUIRE); }

private:
    AtomicDoubleWord m_Top;
};

// A stack allocated under label Thread (empty, tag 0).
AtomicStack* CreateAtomicStack();
// Frees the stack without touching its nodes.
void DestroyAtomicStack(AtomicStack* stack);
