/*
 * Checks BucketAllocator against fixed expectations: which bucket a size and alignment land in,
 * that a freed block comes back once the quarantine is flushed, how pages and large blocks are
 * carved and used up, and what reallocation keeps or moves. With the arguments ("TestBucket", 16,
 * 8, size, count) used here, the expectations show buckets of 16 to 128 bytes, bucket i holding
 * blocks of 16 * (i + 1) bytes, and at most count large blocks of the given size. Later tests free
 * blocks on threads other than the allocating one, with and without per-thread caches, and after
 * an allocator is destroyed under a thread's cache.
 */
#include "runtime/allocator/BucketAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
// 4 MiB per large block; with the 16 KB pages the tests assume (the 16383 masks) that is 256
// pages, of which the exhaustion test finds 254 usable.
constexpr int kLargeBlock = 4194304;

// Blocks of a size that one page holds (sanitizer builds keep a redzone after each block).
constexpr std::size_t PerPage(int size)
{
    // Integer division drops the tail that cannot hold a whole block: with 16 KB pages, a 16-byte
    // header and no redzone, 32-byte blocks give 16368 / 32 = 511 and 128-byte blocks give 16368 /
    // 128 = 127.
    return static_cast<std::size_t>((BucketAllocator::kPageSize - BucketAllocator::kPageHeaderSize) /
                                    BucketAllocator::GetRealBucketSize(size));
}
constexpr std::size_t k128PerPage = PerPage(128); // 127 in normal builds

TEST(BucketAllocator, SizesMapToBuckets)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    EXPECT_EQ(bucket.GetLargestBucketSize(), 128);
    EXPECT_EQ(bucket.GetReservedMemorySize(), static_cast<std::size_t>(kLargeBlock));

    // Size 0 still gets a 16-byte block, 100 bytes rounds up to 112, a size above 128 or an
    // alignment above 16 is refused, and an alignment below 16 is served anyway.
    struct Case
    {
        std::size_t size;
        int align;
        std::size_t bucketSize; // 0: refused
    } cases[] = {{0, 16, 16},   {1, 8, 16},     {16, 16, 16}, {17, 16, 32}, {64, 16, 64},
                 {100, 4, 112}, {128, 16, 128}, {129, 16, 0}, {16, 32, 0}};
    for (const Case& c : cases)
    {
        void* p = bucket.Allocate(c.size, c.align);
        if (c.bucketSize == 0)
        {
            EXPECT_EQ(p, nullptr) << c.size;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.size;
        // Every block is 16-aligned, including the cases that asked for 4 or 8.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(bucket.Contains(p));
        EXPECT_EQ(bucket.GetPtrSize(p), c.bucketSize) << c.size;
        // The allocated total counts the whole bucket, not the requested bytes: a 100-byte request
        // counts as 112.
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), c.bucketSize);
        EXPECT_TRUE(bucket.TryDeallocate(p));
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    }
    // An address outside the reserved range is not recognised: Contains is false, GetPtrSize
    // reports 0 and TryDeallocate refuses it.
    int outside = 0;
    EXPECT_FALSE(bucket.Contains(&outside));
    EXPECT_EQ(bucket.GetPtrSize(&outside), 0u);
    EXPECT_FALSE(bucket.TryDeallocate(&outside));
}

TEST(BucketAllocator, FreedBlockIsHandedOutNextAndPagesAreCarvedExactly)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    void* a = bucket.Allocate(40, 16);
    void* b = bucket.Allocate(40, 16);
    // Without the flush the freed block is held in the quarantine, and the next request need not
    // get it back.
    bucket.Deallocate(a);
    bucket.FlushQuarantine();
    EXPECT_EQ(bucket.Allocate(40, 16), a);

    // 511 blocks of 32 bytes fill one page; the page starts 16 bytes before the first.
    std::vector<char*> blocks;
    // The 32-byte bucket (index 1) has not been used yet, so these allocations start a fresh page
    // and fill it exactly.
    for (std::size_t i = 0; i < PerPage(32); ++i)
        blocks.push_back(static_cast<char*>(bucket.Allocate(32, 16)));
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(blocks[0]) & ~std::uintptr_t(16383);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[0]), page + 16);
    for (char* p : blocks)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(16383), page);
    // All PerPage(32) blocks came from a single page growth; one more block needs a second page.
    EXPECT_EQ(bucket.GetBuckets(1)->growCount.load(), 1);
    void* next = bucket.Allocate(32, 16);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(next) & ~std::uintptr_t(16383), page);
    EXPECT_EQ(bucket.GetBuckets(1)->growCount.load(), 2);

    // Two live 48-byte blocks plus PerPage(32) + 1 blocks of 32 bytes: in normal builds 96 + 512 *
    // 32 = 16480 bytes.
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 2u * 48 + (PerPage(32) + 1) * 32);
    for (char* p : blocks)
        bucket.Deallocate(p);
    bucket.Deallocate(next);
    bucket.Deallocate(a);
    bucket.Deallocate(b);
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(bucket.GetPeakAllocatedMemorySize(), 2u * 48 + (PerPage(32) + 1) * 32);
}

TEST(BucketAllocator, ReallocationStaysInItsBucketOrMoves)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    char* p = static_cast<char*>(bucket.Allocate(20, 16));
    std::memset(p, 0x42, 20);
    // 30 bytes still fit the same 32-byte block, so the pointer comes back unchanged.
    EXPECT_EQ(bucket.Reallocate(p, 30, 16), p);
    std::memset(p + 20, 0x43, 10);
    // 40 bytes need the 48-byte bucket, so the block moves; the 30 bytes written so far are
    // checked at the new address.
    char* q = static_cast<char*>(bucket.Reallocate(p, 40, 16));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(bucket.GetPtrSize(q), 48u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(q[i], i < 20 ? 0x42 : 0x43);
    // The old block went back to its stack.
    bucket.FlushQuarantine();
    EXPECT_EQ(bucket.Allocate(20, 16), p);
    // Too large or over-aligned: null, and the block stays.
    EXPECT_EQ(bucket.Reallocate(q, 200, 16), nullptr);
    EXPECT_EQ(bucket.Reallocate(q, 20, 32), nullptr);
    EXPECT_EQ(bucket.GetPtrSize(q), 48u);
    // Size 0 returns null too, but the closing total shows it freed q: only p is deallocated
    // afterwards and the total still drops to 0.
    EXPECT_EQ(bucket.Reallocate(q, 0, 16), nullptr);
    bucket.Deallocate(p);
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
}

TEST(BucketAllocator, ExhaustedSizeIsDisabledButReusesFreedBlocks)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    // 254 pages of 127 blocks each.
    std::vector<void*> blocks;
    for (void* p; (p = bucket.Allocate(128, 16)) != nullptr;)
        blocks.push_back(p);
    EXPECT_EQ(blocks.size(), 254u * k128PerPage);
    // Bucket index 7 (128 bytes) is marked disabled once no page can be added for it.
    EXPECT_EQ(bucket.GetBuckets(7)->enabled.load(), 0);
    EXPECT_EQ(bucket.Allocate(128, 16), nullptr);
    // No page is left for other sizes either.
    EXPECT_EQ(bucket.Allocate(16, 16), nullptr);

    void* freed = blocks.back();
    blocks.pop_back();
    // A block of a disabled size still goes back to its stack, and after the flush the same block
    // is handed out again.
    bucket.Deallocate(freed);
    bucket.FlushQuarantine();
    EXPECT_EQ(bucket.Allocate(128, 16), freed);
    blocks.push_back(freed);
    EXPECT_EQ(bucket.GetReservedMemorySize(), static_cast<std::size_t>(kLargeBlock));
    for (void* p : blocks)
        bucket.Deallocate(p);
}

TEST(BucketAllocator, GrowsIntoFurtherLargeBlocks)
{
    BucketAllocator bucket("TestBucket", 16, 8, 65536, 2);
    // 2 usable pages per 64 KB block (the cursor runs from one page past the boundary).
    std::vector<void*> blocks;
    for (void* p; (p = bucket.Allocate(128, 16)) != nullptr;)
        blocks.push_back(p);
    EXPECT_EQ(bucket.GetLargeBlockCount(), 2);
    EXPECT_EQ(bucket.GetReservedMemorySize(), 2u * 65536u);
    // Two usable pages in each of the two 64 KB blocks.
    EXPECT_EQ(blocks.size(), 4u * k128PerPage);
    for (void* p : blocks)
    {
        EXPECT_TRUE(bucket.Contains(p));
        bucket.Deallocate(p);
    }
}

// Threads allocate, hand blocks to each other through shared slots, and free what they
// receive: a block handed to two owners at once, or a block whose page names the wrong
// size, breaks the patterns. Most frees happen on another thread than the allocation.
void ExchangeBlocksBetweenThreads(BucketAllocator& bucket)
{
    // Each slot holds a block no thread owns; exchange moves ownership atomically, so each block
    // is checked and freed by the one thread that swaps it out.
    constexpr int kSlots = 256;
    std::atomic<void*> slots[kSlots];
    for (auto& s : slots)
        s = nullptr;
    std::atomic<bool> failed{false};
    // At least four threads, also when hardware_concurrency reports fewer cores or 0.
    const int threadCount = std::max(4u, std::thread::hardware_concurrency());

    // A block holds its size, a tag and then the tag's pattern.
    auto check = [&](void* p)
    {
        // Byte 0 holds the requested size (at most 128, so it fits), byte 1 a random tag, and each
        // later byte i holds tag + i modulo 256.
        const auto* bytes = static_cast<const unsigned char*>(p);
        const std::size_t size = bytes[0];
        for (std::size_t i = 2; i < size; ++i)
            if (bytes[i] != static_cast<unsigned char>(bytes[1] + i))
                return false;
        const std::size_t real = bucket.GetPtrSize(p);
        // Besides the pattern, the recorded size must be at least 2 and fit the block, whose
        // bucket must lie between 16 and 128 bytes.
        return size >= 2 && real >= size && real >= 16 && real <= 128;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::mt19937 rng(t * 31 + 7);
                for (int step = 0; step < 20000; ++step)
                {
                    // Sizes 2 to 128: at least 2 so the size and tag bytes exist, at most 128 so
                    // every request fits the largest bucket.
                    const std::size_t size = 2 + rng() % 127;
                    auto* p = static_cast<unsigned char*>(bucket.Allocate(size, 16));
                    // A null block means the allocator ran out; the thread records the failure and
                    // stops instead of writing through it.
                    if (p == nullptr)
                    {
                        failed = true;
                        return;
                    }
                    p[0] = static_cast<unsigned char>(size);
                    p[1] = static_cast<unsigned char>(rng());
                    for (std::size_t i = 2; i < size; ++i)
                        p[i] = static_cast<unsigned char>(p[1] + i);
                    // The block swapped out was usually written by another thread, so its check
                    // and free happen off the allocating thread.
                    void* previous = slots[rng() % kSlots].exchange(p);
                    if (previous != nullptr)
                    {
                        if (!check(previous))
                            failed = true;
                        bucket.Deallocate(previous);
                    }
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed.load());
    // After the join only the slots still hold blocks; draining them must bring every bucket's
    // used count back to 0.
    for (auto& s : slots)
        if (void* p = s.exchange(nullptr))
        {
            EXPECT_TRUE(check(p));
            bucket.Deallocate(p);
        }
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    for (int i = 0; i < bucket.GetBucketCount(); ++i)
        EXPECT_EQ(bucket.GetBucketUsedCount(i), 0);
    EXPECT_GE(bucket.GetPeakAllocatedMemorySize(), 2u * 256u);
}

TEST(BucketAllocator, ManyThreadsAllocateAndFreeEachOthersBlocks)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    // This allocator must have obtained a cache slot, so the exchange runs through per-thread
    // caches.
    ASSERT_TRUE(bucket.HasThreadCaches());
    ExchangeBlocksBetweenThreads(bucket);
}

// Beyond the allocators that can have thread caches, every thread shares one locked cache.
TEST(BucketAllocator, AllocatorWithoutThreadCachesServesEveryThread)
{
    // Allocators that got a cache slot stay alive here, so their slots stay taken while new ones
    // are tried.
    std::vector<std::unique_ptr<BucketAllocator>> others;
    std::unique_ptr<BucketAllocator> uncached;
    while (uncached == nullptr)
    {
        auto bucket = std::make_unique<BucketAllocator>("TestBucket", 16, 8, kLargeBlock, 1);
        if (bucket->HasThreadCaches())
            others.push_back(std::move(bucket));
        else
            uncached = std::move(bucket);
        // More than kCacheSlots allocators with caches fails the test instead of looping on.
        ASSERT_LE(others.size(), static_cast<std::size_t>(BucketAllocator::kCacheSlots));
    }
    ExchangeBlocksBetweenThreads(*uncached);
}

// One size of a small allocator used up on this thread and freed on another: whether that
// thread ends or returns its cache while it lives, every block can be had again here.
TEST(BucketAllocator, BlocksFreedOnAnotherThreadAreHandedOutAgain)
{
    for (const bool threadEnds : {true, false})
    {
        SCOPED_TRACE(threadEnds ? "the freeing thread ends" : "the freeing thread returns its cache");
        // One 64 KB large block gives two usable pages, hence 2 * k128PerPage blocks of 128 bytes.
        BucketAllocator bucket("TestBucket", 16, 8, 65536, 1);
        std::vector<void*> blocks;
        for (void* p; (p = bucket.Allocate(128, 16)) != nullptr;)
            blocks.push_back(p);
        ASSERT_EQ(blocks.size(), 2u * k128PerPage);
        const std::set<void*> all(blocks.begin(), blocks.end());

        // freed tells the main thread the worker has freed everything; finish keeps the worker
        // alive until the main thread lets it end.
        std::promise<void> freed;
        std::promise<void> finish;
        std::thread worker(
            [&]
            {
                for (void* p : blocks)
                    bucket.Deallocate(p);
                bucket.FlushQuarantine();
                // ThreadCleanup hands back the worker's cache while the thread keeps running.
                if (!threadEnds)
                    bucket.ThreadCleanup();
                freed.set_value();
                finish.get_future().wait();
            });
        freed.get_future().wait();
        // What a living thread's cache holds counts as free.
        EXPECT_EQ(bucket.GetBucketUsedCount(7), 0);
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
        EXPECT_EQ(bucket.GetPeakAllocatedMemorySize(), 2u * k128PerPage * 128u);
        // Here the worker's thread end is what returns its cache, and it ends before the main
        // thread allocates again.
        if (threadEnds)
        {
            finish.set_value();
            worker.join();
        }

        std::set<void*> again;
        for (void* p; (p = bucket.Allocate(128, 16)) != nullptr;)
            again.insert(p);
        // Exactly the original set comes back, none stuck in the worker's cache; the equal total
        // below shows none came out twice.
        EXPECT_EQ(again, all);
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), 2u * k128PerPage * 128u);
        // Here the worker is still alive during the reallocation, so ThreadCleanup alone must have
        // returned the blocks.
        if (!threadEnds)
        {
            finish.set_value();
            worker.join();
        }
        for (void* p : again)
            bucket.Deallocate(p);
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    }
}

// A thread keeps its cache of an allocator that is destroyed meanwhile; a new allocator in
// the same place (with the same cache slot) must not see the old one's blocks.
TEST(BucketAllocator, CacheOfADestroyedAllocatorIsNotReused)
{
    // Raw storage lets the second allocator be built at the very address of the first.
    alignas(BucketAllocator) unsigned char storage[sizeof(BucketAllocator)];
    auto* first = new (storage) BucketAllocator("TestBucket", 16, 8, kLargeBlock, 1);
    std::promise<void> cached;
    std::promise<void> replaced;
    std::atomic<int> foreign{0};
    std::thread worker(
        [&]
        {
            // Allocating and freeing on the worker leaves blocks of the first allocator in the
            // worker's cache.
            for (int i = 0; i < 10; ++i)
                first->Deallocate(first->Allocate(48, 16));
            cached.set_value();
            replaced.get_future().wait();
            auto* second = reinterpret_cast<BucketAllocator*>(storage);
            std::vector<void*> blocks;
            // Had the worker's old cache been taken for the second allocator, these blocks would
            // come from the destroyed one and fail Contains.
            for (int i = 0; i < 200; ++i)
                blocks.push_back(second->Allocate(48, 16));
            for (void* p : blocks)
            {
                foreign += p == nullptr || !second->Contains(p);
                if (p != nullptr)
                    std::memset(p, 0x5A, 48);
            }
            for (void* p : blocks)
                if (p != nullptr && second->Contains(p))
                    second->Deallocate(p);
        });
    cached.get_future().wait();
    // Placement new needs an explicit destructor call; the worker still holds its cache for this
    // allocator.
    first->~BucketAllocator();
    auto* second = new (storage) BucketAllocator("TestBucket", 16, 8, kLargeBlock, 1);
    replaced.set_value();
    worker.join();
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(second->GetAllocatedMemorySize(), 0u);
    second->~BucketAllocator();
}
} // namespace
