/*
 * Defers callbacks through two lock-free queues chosen by an atomic index. Enqueue wraps the
 * pointer in a 16-byte-aligned node and puts it on the current queue or the other one. Drain
 * empties the current queue, runs each callback and then flips the index. The free functions reach
 * one runtime-static instance and do nothing while it is null.
 */
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/EndOfFrameCallback.h"
#include "runtime/threads/AtomicQueue.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <new>

namespace
{
class EndOfFrameQueues
{
public:
    EndOfFrameQueues() : m_Queues{AtomicQueue(kMemThread), AtomicQueue(kMemThread)} {}
    ~EndOfFrameQueues()
    {
        // Whatever is still queued runs now: the current frame's objects, then the next's.
        Drain();
        // The first Drain flipped the index, so this one empties the other queue.
        Drain();
    }

    void Enqueue(EndOfFrameCallback* callback, bool nextFrame)
    {
        AtomicNode* node = static_cast<AtomicNode*>(PLX_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
        node->data[0] = callback;
        const unsigned current = m_Current.load(std::memory_order_acquire);
        // With current 0, a next-frame object goes to queue 1, which becomes current after this
        // frame's drain.
        m_Queues[nextFrame ? current ^ 1u : current].Enqueue(node);
    }

    void Drain()
    {
        const unsigned current = m_Current.load(std::memory_order_relaxed);
        AtomicQueue& queue = m_Queues[current];
        while (AtomicNode* node = queue.Dequeue())
        {
            EndOfFrameCallback* callback = static_cast<EndOfFrameCallback*>(node->data[0]);
            PLX_FREE(kMemThread, node);
            (*callback)();
        }
        m_Current.store(current ^ 1u, std::memory_order_release);
    }

private:
    AtomicQueue m_Queues[2];
    std::atomic<unsigned> m_Current{0};
};

RuntimeStatic<EndOfFrameQueues> s_Queues(kMemThread, 16, "EndOfFrameCallbacks", "Queues");
} // namespace

namespace EndOfFrameCallbacks
{
void Enqueue(EndOfFrameCallback* callback, bool nextFrame)
{
    if (s_Queues.IsNull())
        return;
    s_Queues->Enqueue(callback, nextFrame);
}

void DequeAll()
{
    if (s_Queues.IsNull())
        return;
    s_Queues->Drain();
}
} // namespace EndOfFrameCallbacks
