#pragma once
// Intrusive lock-free LIFO stack. Any number of threads push and pop concurrently; every
// change is one 16-byte compare-exchange of (top, tag) that adds 1 to the tag. Nodes
// belong to the users, who must keep a popped node's memory readable (pools, pages),
// since a slower popper may still read its link before its own swap fails.

#include "runtime/threads/AtomicDoubleWord.h"
#include "runtime/threads/AtomicNode.h"

// The stack over any node type. TLinks reaches a node's link word:
//   static void SetNext(TNode* node, TNode* next);   // the node is not yet published
//   static TNode* PeekNext(const TNode* node);        // may race with the node's next owner
// (An allocator whose free blocks are the nodes keeps the links where the sanitizers must
// not look.)
template <class TNode, class TLinks>
class alignas(16) BasicAtomicStack
{
public:
    BasicAtomicStack() { m_Top = AtomicDoubleWord{nullptr, 0}; }
    BasicAtomicStack(const BasicAtomicStack&) = delete;
    BasicAtomicStack& operator=(const BasicAtomicStack&) = delete;

    void Push(TNode* node) { PushAll(node, node); }

    // Pushes a chain already linked from first to last, in one step.
    void PushAll(TNode* first, TNode* last)
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Top);
        do
        {
            TLinks::SetNext(last, static_cast<TNode*>(seen.ptr));
        } while (!atomicdw::CompareExchange(m_Top, seen, first, seen.tag + 1));
    }

    // Null when empty.
    TNode* Pop()
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Top);
        while (seen.ptr != nullptr)
        {
            TNode* top = static_cast<TNode*>(seen.ptr);
            TNode* next = TLinks::PeekNext(top);
            if (atomicdw::CompareExchange(m_Top, seen, next, seen.tag + 1))
                return top;
        }
        return nullptr;
    }

    // The whole chain, top first, or null when empty (the tag then stays as it was).
    TNode* PopAll()
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Top);
        while (seen.ptr != nullptr)
        {
            if (atomicdw::CompareExchange(m_Top, seen, nullptr, seen.tag + 1))
                return static_cast<TNode*>(seen.ptr);
        }
        return nullptr;
    }

    bool IsEmpty() const { return __atomic_load_n(&m_Top.ptr, __ATOMIC_ACQUIRE) == nullptr; }

    // The tag, for diagnostics and tests.
    std::uint64_t Tag() const { return __atomic_load_n(&m_Top.tag, __ATOMIC_ACQUIRE); }

private:
    AtomicDoubleWord m_Top;
};

struct AtomicNodeLinks
{
    static void SetNext(AtomicNode* node, AtomicNode* next) { node->SetNext(next); }
    static AtomicNode* PeekNext(const AtomicNode* node) { return atomicnode::PeekNext(node); }
};

class alignas(16) AtomicStack : public BasicAtomicStack<AtomicNode, AtomicNodeLinks>
{
};

// A stack allocated under label Thread (empty, tag 0).
AtomicStack* CreateAtomicStack();
// Frees the stack without touching its nodes.
void DestroyAtomicStack(AtomicStack* stack);
