#include "runtime/allocator/BucketAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kLargeBlock = 4194304;

TEST(BucketAllocator, SizesMapToBuckets)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    EXPECT_EQ(bucket.GetLargestBucketSize(), 128);
    EXPECT_EQ(bucket.GetReservedMemorySize(), static_cast<std::size_t>(kLargeBlock));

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
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(bucket.Contains(p));
        EXPECT_EQ(bucket.GetPtrSize(p), c.bucketSize) << c.size;
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), c.bucketSize);
        EXPECT_TRUE(bucket.TryDeallocate(p));
        EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    }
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
    bucket.Deallocate(a);
    EXPECT_EQ(bucket.Allocate(40, 16), a);

    // 511 blocks of 32 bytes fill one page; the page starts 16 bytes before the first.
    std::vector<char*> blocks;
    for (int i = 0; i < 511; ++i)
        blocks.push_back(static_cast<char*>(bucket.Allocate(32, 16)));
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(blocks[0]) & ~std::uintptr_t(16383);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[0]), page + 16);
    for (char* p : blocks)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(16383), page);
    EXPECT_EQ(bucket.GetBuckets(1)->growCount.load(), 1);
    void* next = bucket.Allocate(32, 16);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(next) & ~std::uintptr_t(16383), page);
    EXPECT_EQ(bucket.GetBuckets(1)->growCount.load(), 2);

    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 2u * 48 + 512u * 32);
    for (char* p : blocks)
        bucket.Deallocate(p);
    bucket.Deallocate(next);
    bucket.Deallocate(a);
    bucket.Deallocate(b);
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(bucket.GetPeakAllocatedMemorySize(), 2u * 48 + 512u * 32);
}

TEST(BucketAllocator, ReallocationStaysInItsBucketOrMoves)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    char* p = static_cast<char*>(bucket.Allocate(20, 16));
    std::memset(p, 0x42, 32);
    EXPECT_EQ(bucket.Reallocate(p, 30, 16), p);
    char* q = static_cast<char*>(bucket.Reallocate(p, 40, 16));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(bucket.GetPtrSize(q), 48u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(q[i], 0x42);
    // The old block went back to its stack.
    EXPECT_EQ(bucket.Allocate(20, 16), p);
    // Too large or over-aligned: null, and the block stays.
    EXPECT_EQ(bucket.Reallocate(q, 200, 16), nullptr);
    EXPECT_EQ(bucket.Reallocate(q, 20, 32), nullptr);
    EXPECT_EQ(bucket.GetPtrSize(q), 48u);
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
    EXPECT_EQ(blocks.size(), 254u * 127u);
    EXPECT_EQ(bucket.GetBuckets(7)->enabled.load(), 0);
    EXPECT_EQ(bucket.Allocate(128, 16), nullptr);
    // No page is left for other sizes either.
    EXPECT_EQ(bucket.Allocate(16, 16), nullptr);

    void* freed = blocks.back();
    blocks.pop_back();
    bucket.Deallocate(freed);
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
    EXPECT_EQ(blocks.size(), 4u * 127u);
    for (void* p : blocks)
    {
        EXPECT_TRUE(bucket.Contains(p));
        bucket.Deallocate(p);
    }
}

// Threads allocate, hand blocks to each other through shared slots, and free what they
// receive: a block handed to two owners at once, or a block whose page names the wrong
// size, breaks the patterns.
TEST(BucketAllocator, ManyThreadsAllocateAndFreeEachOthersBlocks)
{
    BucketAllocator bucket("TestBucket", 16, 8, kLargeBlock, 1);
    constexpr int kSlots = 256;
    std::atomic<void*> slots[kSlots];
    for (auto& s : slots)
        s = nullptr;
    std::atomic<bool> failed{false};
    const int threadCount = std::max(4u, std::thread::hardware_concurrency());

    auto check = [&](void* p)
    {
        const std::size_t size = bucket.GetPtrSize(p);
        const auto* bytes = static_cast<const unsigned char*>(p);
        const unsigned char tag = bytes[0];
        for (std::size_t i = 1; i < size; ++i)
            if (bytes[i] != static_cast<unsigned char>(tag + i))
                return false;
        return size >= 16 && size <= 128;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                std::mt19937 rng(t * 31 + 7);
                for (int step = 0; step < 20000; ++step)
                {
                    const std::size_t size = rng() % 129;
                    auto* p = static_cast<unsigned char*>(bucket.Allocate(size, 16));
                    if (p == nullptr)
                    {
                        failed = true;
                        return;
                    }
                    const std::size_t real = bucket.GetPtrSize(p);
                    if (real < size)
                        failed = true;
                    const unsigned char tag = static_cast<unsigned char>(rng());
                    for (std::size_t i = 0; i < real; ++i)
                        p[i] = static_cast<unsigned char>(tag + i);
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
    for (auto& s : slots)
        if (void* p = s.exchange(nullptr))
        {
            EXPECT_TRUE(check(p));
            bucket.Deallocate(p);
        }
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
    for (int i = 0; i < bucket.GetBucketCount(); ++i)
        EXPECT_EQ(bucket.GetBuckets(i)->usedCount.load(), 0);
}
} // namespace
