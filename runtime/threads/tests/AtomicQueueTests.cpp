/*
 * Exercises the lock-free queue and the mutex-guarded queue with heap nodes whose two data words
 * carry test payloads. A single-thread case shows that the lock-free queue keeps one dummy node:
 * each dequeue hands back the node that was the dummy, with the dequeued entry's words copied into
 * it, and the enqueued node stays behind as the next dummy. A threaded case checks that entries
 * arrive exactly once and in per-producer order. A last case checks plain first-in-first-out on
 * the mutex queue.
 */
#include "runtime/threads/AtomicQueue.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/threads/MutexLockedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
AtomicNode* NewNode(std::uintptr_t a, std::uintptr_t b = 0)
{
    auto* n = static_cast<AtomicNode*>(PLX_MALLOC(kMemThread, sizeof(AtomicNode)));
    // Zeroing the whole node leaves _next null, so a node enters the queue with no stale link.
    std::memset(static_cast<void*>(n), 0, sizeof(AtomicNode));
    n->data[0] = reinterpret_cast<void*>(a);
    n->data[1] = reinterpret_cast<void*>(b);
    return n;
}

std::uintptr_t Word(const AtomicNode* n, int i)
{
    return reinterpret_cast<std::uintptr_t>(n->data[i]);
}

TEST(AtomicQueue, DequeueHandsBackTheFormerDummyCarryingTheEntry)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(queue->Dequeue(), nullptr);

    AtomicNode* a = NewNode(1, 11);
    AtomicNode* b = NewNode(2, 22);
    queue->Enqueue(a);
    queue->Enqueue(b);
    EXPECT_FALSE(queue->IsEmpty());

    AtomicNode* first = queue->Dequeue();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, a);
    EXPECT_EQ(Word(first, 0), 1u);
    EXPECT_EQ(Word(first, 1), 11u);
    AtomicNode* second = queue->Dequeue();
    // a comes back only on the second dequeue, now holding b's words, because a became the dummy
    // after the first dequeue.
    EXPECT_EQ(second, a);
    EXPECT_EQ(Word(second, 0), 2u);
    EXPECT_EQ(Word(second, 1), 22u);
    EXPECT_EQ(queue->Dequeue(), nullptr);

    // A chain appended in one step keeps its order.
    AtomicNode* c = NewNode(3);
    AtomicNode* d = NewNode(4);
    // d is the last node of the chain, so its _next stays null from NewNode.
    c->_next = d;
    queue->EnqueueAll(c, d);
    AtomicNode* third = queue->Dequeue();
    AtomicNode* fourth = queue->Dequeue();
    EXPECT_EQ(Word(third, 0), 3u);
    EXPECT_EQ(Word(fourth, 0), 4u);
    EXPECT_EQ(queue->Dequeue(), nullptr);

    for (AtomicNode* n : {first, second, third, fourth})
        PLX_FREE(kMemThread, n);
    DestroyAtomicQueue(queue, kMemThread); // frees d, the current dummy
}

// Every entry comes out exactly once, and each consumer sees each producer's entries in
// the order they were produced.
TEST(AtomicQueue, ManyProducersAndConsumers)
{
    AtomicQueue queue(kMemThread);
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    constexpr int kPerProducer = 20000;

    std::vector<std::vector<AtomicNode*>> nodes(kProducers);
    for (int p = 0; p < kProducers; ++p)
        for (int i = 0; i < kPerProducer; ++i)
            nodes[p].push_back(NewNode(static_cast<std::uintptr_t>(p), static_cast<std::uintptr_t>(i)));

    std::atomic<int> consumed{0};
    std::atomic<bool> orderBroken{false};
    std::vector<std::vector<AtomicNode*>> returned(kConsumers);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back(
            [&, p]
            {
                for (AtomicNode* n : nodes[p])
                    queue.Enqueue(n);
            });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back(
            [&, c]
            {
                // Holds, for each producer, the last index this consumer saw; the starting -1 lets
                // index 0 pass.
                std::vector<long> last(kProducers, -1);
                // Consumers stop only when the shared count reaches every entry, so an empty queue
                // just yields and retries.
                while (consumed.load() < kProducers * kPerProducer)
                {
                    AtomicNode* n = queue.Dequeue();
                    if (n == nullptr)
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    const std::uintptr_t p = Word(n, 0);
                    const long i = static_cast<long>(Word(n, 1));
                    // A producer word out of range means corrupted data; an index not above the
                    // last one seen means reordering within one consumer.
                    if (p >= kProducers || i <= last[p])
                        orderBroken = true;
                    else
                        last[p] = i;
                    returned[c].push_back(n);
                    consumed.fetch_add(1);
                }
            });
    for (auto& t : threads)
        t.join();

    EXPECT_FALSE(orderBroken.load());
    std::size_t total = 0;
    for (auto& r : returned)
    {
        total += r.size();
        // Every node handed out is freed here, whichever physical node it is.
        for (AtomicNode* n : r)
            PLX_FREE(kMemThread, n);
    }
    EXPECT_EQ(total, static_cast<std::size_t>(kProducers * kPerProducer));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(MutexLockedQueue, FirstInFirstOut)
{
    MutexLockedQueue* queue = CreateMutexLockedQueue(kMemThread);
    AtomicNode a{}, b{};
    EXPECT_EQ(queue->Dequeue(), nullptr);
    queue->Enqueue(&a);
    queue->Enqueue(&b);
    // Unlike the atomic queue, this one returns the very node that was enqueued.
    EXPECT_EQ(queue->Dequeue(), &a);
    EXPECT_EQ(queue->Dequeue(), &b);
    EXPECT_TRUE(queue->IsEmpty());
    DestroyMutexLockedQueue(queue, kMemThread);
}
} // namespace
