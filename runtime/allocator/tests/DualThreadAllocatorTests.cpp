/*
 * Checks DualThreadAllocator over a bucket allocator and two heaps, one for the main thread and
 * one for all others. Requests that fit a bucket go to the buckets on any thread; larger or
 * over-aligned ones go to the calling thread's heap. A main-heap block freed on another thread is
 * queued in the delayed deletion manager and released only by the main thread's next heap
 * allocation or by FrameMaintenance, while a worker-heap block freed on the main thread is
 * released at once. A randomised run over two threads must leave every heap empty.
 */
#include "runtime/allocator/DualThreadAllocator.h"

#include "runtime/allocator/DynamicHeapAllocator.h"
#include "runtime/allocator/tests/LiveBlockReference.h"
#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Heap = DynamicHeapAllocator<LowLevelAllocator>;
using Dual = DualThreadAllocator<Heap>;

// A dual-thread allocator over its own heaps and bucket allocator; the test's thread is the
// main thread.
struct DualFixture : public ::testing::Test
{
    BucketAllocator bucket{"bucket", 16, 8, 4194304, 1};
    Heap mainHeap{1048576, 0, false, nullptr, "main"};
    Heap workerHeap{1048576, 0, true, nullptr, "worker"};
    Dual dual{"dual", &bucket, &mainHeap, &workerHeap};

    // The routing checked by every test depends on the body running on the main thread.
    void SetUp() override { ASSERT_TRUE(Thread::CurrentThreadIsMainThread()); }
    // Releases whatever a test left queued for the main thread.
    void TearDown() override { dual.FrameMaintenance(true); }

    template <typename Function>
    static void OnWorker(Function function)
    {
        // A fresh thread joined at once, so the function runs off the main thread and has finished
        // when OnWorker returns.
        std::thread(function).join();
    }
};
} // namespace

TEST_F(DualFixture, SmallRequestsUseTheBucketsOnEveryThread)
{
    struct Case
    {
        std::size_t size;
        int align;
        bool bucket;
    };
    // 64/16 and 128/8 fit a bucket; 64/32 is over-aligned and 129 bytes is too large, so those go
    // to the caller's heap.
    for (const Case& c : {Case{64, 16, true}, Case{128, 8, true}, Case{64, 32, false}, Case{129, 16, false}})
    {
        void* onMain = dual.Allocate(c.size, c.align);
        EXPECT_EQ(bucket.Contains(onMain), c.bucket) << c.size << "/" << c.align;
        EXPECT_EQ(mainHeap.Contains(onMain), !c.bucket) << c.size << "/" << c.align;
        void* onWorker = nullptr;
        OnWorker([&] { onWorker = dual.Allocate(c.size, c.align); });
        EXPECT_EQ(bucket.Contains(onWorker), c.bucket) << c.size << "/" << c.align;
        EXPECT_EQ(workerHeap.Contains(onWorker), !c.bucket) << c.size << "/" << c.align;
        EXPECT_TRUE(dual.Contains(onMain) && dual.Contains(onWorker));
        dual.Deallocate(onMain);
        dual.Deallocate(onWorker);
    }
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(dual.GetAllocatedMemorySize(), 0u);
}

TEST_F(DualFixture, MainThreadBlocksFreedElsewhereWaitForTheMainThread)
{
    void* block = dual.Allocate(1000, 16);
    const std::size_t held = mainHeap.GetAllocatedMemorySize();
    EXPECT_GE(held, 1000u);
    // The worker's TryDeallocate accepts the main-heap block but only queues it.
    OnWorker([&] { EXPECT_TRUE(dual.TryDeallocate(block)); });
    EXPECT_EQ(mainHeap.GetAllocatedMemorySize(), held); // still allocated
    ASSERT_NE(dual.GetDelayedDeletionManager(), nullptr);
    EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCapacity(), 128u);

    // A 16-byte request is served by the buckets, so it leaves the queue pending.
    void* small = dual.Allocate(16, 16); // served by the buckets: the queue waits
    EXPECT_EQ(mainHeap.GetAllocatedMemorySize(), held);
    void* next = dual.Allocate(2000, 16); // the main thread's next heap allocation drains it
    EXPECT_EQ(mainHeap.GetAllocatedMemorySize(), mainHeap.GetPtrSize(next));
    dual.Deallocate(next);
    dual.Deallocate(small);

    // The frame maintenance drains too.
    block = dual.Allocate(1000, 16);
    OnWorker([&] { dual.Deallocate(block); });
    dual.FrameMaintenance(false);
    EXPECT_EQ(mainHeap.GetAllocatedMemorySize(), 0u);
}

TEST_F(DualFixture, WorkerBlocksFreedOnTheMainThreadGoAtOnce)
{
    void* block = nullptr;
    OnWorker([&] { block = dual.Allocate(1000, 16); });
    EXPECT_GE(workerHeap.GetAllocatedMemorySize(), 1000u);
    EXPECT_EQ(dual.GetPtrSize(block), workerHeap.GetPtrSize(block)); // asked on the main thread
    dual.Deallocate(block);
    EXPECT_EQ(workerHeap.GetAllocatedMemorySize(), 0u);
    // No free was ever queued, so no delayed deletion manager exists yet.
    EXPECT_EQ(dual.GetDelayedDeletionManager(), nullptr);
}

TEST_F(DualFixture, PendingArrayGrowsFrom128ByDoubling)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 129; ++i)
        blocks.push_back(dual.Allocate(200, 16));
    OnWorker([&] {
        for (int i = 0; i < 128; ++i)
            dual.Deallocate(blocks[static_cast<std::size_t>(i)]);
        EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCapacity(), 128u);
        // The 129th pending free doubles the capacity from 128 to 256.
        dual.Deallocate(blocks[128]);
        EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCapacity(), 256u);
    });
    EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCount(), 129u);
    dual.FrameMaintenance(false);
    EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCount(), 0u);
    EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCapacity(), 256u); // kept for the next frame
    EXPECT_EQ(mainHeap.GetAllocatedMemorySize(), 0u);
}

TEST_F(DualFixture, ReallocationOnAWorkerMovesMainBlocksToTheWorkerHeap)
{
    char* block = static_cast<char*>(dual.Allocate(1000, 16));
    std::memset(block, 0x3C, 1000);
    char* moved = nullptr;
    // On a worker the new block comes from the worker heap with the first 1000 bytes copied, and
    // the old main-heap block is queued like any free from that thread.
    OnWorker([&] { moved = static_cast<char*>(dual.Reallocate(block, 3000, 16)); });
    EXPECT_TRUE(workerHeap.Contains(moved));
    EXPECT_EQ(moved[0], 0x3C);
    EXPECT_EQ(moved[999], 0x3C);
    EXPECT_EQ(dual.GetDelayedDeletionManager()->GetCount(), 1u); // the old block is queued

    // A bucket block grows out of its bucket with its contents.
    char* small = static_cast<char*>(dual.Allocate(48, 16));
    std::memset(small, 0x11, 48);
    EXPECT_EQ(dual.Reallocate(small, 40, 16), small);
    // 500 bytes exceed every bucket, so on the main thread the block moves to the main heap,
    // keeping its first 40 bytes.
    char* grown = static_cast<char*>(dual.Reallocate(small, 500, 16));
    EXPECT_TRUE(mainHeap.Contains(grown));
    EXPECT_EQ(grown[39], 0x11);
    dual.Deallocate(grown);
    // A worker-heap block freed on the main thread goes at once; the queued old block is released
    // in TearDown.
    dual.Deallocate(moved);
}

TEST_F(DualFixture, BlocksNeitherHeapHoldsAreNotTaken)
{
    Heap other{1048576, 0, true, nullptr, "other"};
    void* foreign = other.Allocate(1000, 16);
    bool taken = true;
    // Neither heap holds the block, so it is refused on a worker and on the main thread alike, and
    // nothing is queued.
    OnWorker([&] { taken = dual.TryDeallocate(foreign); });
    EXPECT_FALSE(taken);
    EXPECT_FALSE(dual.TryDeallocate(foreign));
    EXPECT_EQ(dual.GetDelayedDeletionManager(), nullptr);
    other.Deallocate(foreign);
}

// The main thread and a worker allocate, reallocate and free, and hand blocks to each other;
// the reference checks every block, and at the end both heaps and the buckets are empty.
TEST_F(DualFixture, RandomisedAcrossTwoThreads)
{
    // Each inbox holds blocks the other thread handed over, with their sizes; the mutex guards
    // both vectors.
    struct Shared
    {
        std::mutex mutex;
        std::vector<std::pair<char*, std::size_t>> toMain, toWorker;
    } shared;
    std::atomic<int> corrupt{0};
    // The fill byte depends on the size, so a handed-over block must still hold its own size's
    // pattern when freed.
    auto fill = [](char* ptr, std::size_t size) { std::memset(ptr, static_cast<char>(size * 7 + 1), size); };
    auto intact = [](const char* ptr, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            if (ptr[i] != static_cast<char>(size * 7 + 1))
                return false;
        return true;
    };
    // One thread's work: its own reference of the blocks it holds.
    auto run = [&](unsigned seed, std::vector<std::pair<char*, std::size_t>>& inbox,
                   std::vector<std::pair<char*, std::size_t>>& outbox, int steps) {
        std::mt19937 random(seed);
        LiveBlockReference mine;
        for (int step = 0; step < steps; ++step)
        {
            // Roughly 45% allocate, 30% free, 13% reallocate and 12% hand a block over; an empty
            // reference always allocates, since the other actions need a block.
            const unsigned action = random() % 100;
            if (action < 45 || mine.Empty())
            {
                // About one draw in ten allows up to 300000 bytes, far beyond the buckets; the
                // rest stay within 400.
                const std::size_t size = 1 + random() % (random() % 10 == 0 ? 300000 : 400);
                // One request in five asks for 64-byte alignment, which keeps even small sizes out
                // of the buckets.
                const int align = random() % 5 == 0 ? 64 : 16;
                void* ptr = dual.Allocate(size, align);
                mine.Add(ptr, size, static_cast<std::size_t>(align));
            }
            else if (action < 75)
            {
                void* ptr = mine.At(random() % mine.Count());
                mine.Remove(ptr);
                dual.Deallocate(ptr);
            }
            else if (action < 88)
            {
                void* ptr = mine.At(random() % mine.Count());
                const std::size_t size = 1 + random() % 2000;
                void* moved = dual.Reallocate(ptr, size, 16);
                mine.Move(ptr, moved, size, 16);
            }
            else
            {
                // Hand a block over and free what the other thread handed us.
                void* ptr = mine.At(random() % mine.Count());
                const std::size_t size = mine.SizeOf(ptr);
                mine.Remove(ptr);
                // Filled just before the handover, since the reference no longer tracks the block.
                fill(static_cast<char*>(ptr), size);
                std::vector<std::pair<char*, std::size_t>> received;
                {
                    // Under one lock the block is posted and the whole inbox taken by swap, so
                    // later posts land in an empty vector.
                    std::lock_guard<std::mutex> lock(shared.mutex);
                    outbox.emplace_back(static_cast<char*>(ptr), size);
                    received.swap(inbox);
                }
                // These blocks were allocated on the other thread; freeing a main-heap one on the
                // worker queues it.
                for (auto& [block, blockSize] : received)
                {
                    if (!intact(block, blockSize))
                        ++corrupt;
                    dual.Deallocate(block);
                }
            }
            // Stops this thread's loop once any expectation in the test has failed.
            if (::testing::Test::HasFailure())
                return;
        }
        while (!mine.Empty())
        {
            void* ptr = mine.At(0);
            mine.Remove(ptr);
            dual.Deallocate(ptr);
        }
    };
    std::thread worker([&] { run(5, shared.toWorker, shared.toMain, 6000); });
    run(3, shared.toMain, shared.toWorker, 6000);
    worker.join();
    // Blocks posted after the other thread's last pickup are checked and freed here.
    for (auto* box : {&shared.toMain, &shared.toWorker})
        for (auto& [block, size] : *box)
        {
            if (!intact(block, size))
                ++corrupt;
            dual.Deallocate(block);
        }
    // Releases the frees the worker queued, so the main heap can be checked empty.
    dual.FrameMaintenance(true);
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(mainHeap.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(workerHeap.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
}
