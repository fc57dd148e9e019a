#pragma once
// Intrusive lock-free multi-producer, multi-consumer FIFO queue. The head always points
// at a dummy node whose successor is the first entry. Producers take one atomic exchange
// on the tail; consumers swap (head, tag) with a 16-byte compare-exchange.
//
// Dequeue returns a node that carries the first entry's three data words but is not the
// node that was enqueued: the entry's node becomes the new dummy and the old dummy goes
// to the caller. Users that need their record back keep a pointer to it in data[0].
//
// Between a producer's two steps the chain is briefly cut, so a consumer may see the
// queue empty while an enqueue is in progress: wake consumers after Enqueue returns.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/threads/AtomicDoubleWord.h"
#include "runtime/threads/AtomicNode.h"

class alignas(16) AtomicQueue
{
public:
    // Allocates the first dummy node under label.
    explicit AtomicQueue(MemLabelId label);
    // Frees the current dummy under the queue's label; entries are not visited.
    ~AtomicQueue();
    AtomicQueue(const AtomicQueue&) = delete;
    AtomicQueue& operator=(const AtomicQueue&) = delete;

    void Enqueue(AtomicNode* node) { EnqueueAll(node, node); }

    // Appends a chain already linked from first to last, in one step.
    void EnqueueAll(AtomicNode* first, AtomicNode* last)
    {
        last->SetNext(nullptr);
        AtomicNode* previous = __atomic_exchange_n(&m_Tail, last, __ATOMIC_SEQ_CST);
        previous->SetNext(first);
    }

    // A node carrying the first entry's data words, or null when empty. The caller owns it.
    AtomicNode* Dequeue()
    {
        AtomicDoubleWord seen = atomicdw::LoadRelaxedPair(m_Head);
        for (;;)
        {
            AtomicNode* head = static_cast<AtomicNode*>(seen.ptr);
            // Acquire: the producer's data words of next must be visible before they are read.
            AtomicNode* next = head->Next();
            if (next == nullptr)
            {
                // Empty unless the pair we read was stale.
                AtomicDoubleWord now = atomicdw::LoadRelaxedPair(m_Head);
                if (now.ptr == seen.ptr && now.tag == seen.tag)
                    return nullptr;
                seen = now;
                continue;
            }
            void* d0 = atomicnode::PeekData(next, 0);
            void* d1 = atomicnode::PeekData(next, 1);
            void* d2 = atomicnode::PeekData(next, 2);
            if (atomicdw::CompareExchange(m_Head, seen, next, seen.tag + 1))
            {
                head->data[0] = d0;
                head->data[1] = d1;
                head->data[2] = d2;
                return head;
            }
        }
    }

    bool IsEmpty() const
    {
        const AtomicNode* head = static_cast<const AtomicNode*>(__atomic_load_n(&m_Head.ptr, __ATOMIC_ACQUIRE));
        return head->Next() == nullptr;
    }

    MemLabelId GetLabel() const { return m_Label; }

private:
    AtomicDoubleWord m_Head;
    AtomicNode* m_Tail;
    MemLabelId m_Label;
};

// A queue record and its first dummy node, both under label.
AtomicQueue* CreateAtomicQueue(MemLabelId label);
// Frees the current dummy under the queue's label and the record under label.
void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label);
