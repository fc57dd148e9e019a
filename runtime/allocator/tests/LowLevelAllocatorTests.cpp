#include "runtime/allocator/LowLevelAllocator.h"

#include "runtime/allocator/DynamicHeapAllocator.h"
#include "runtime/allocator/MemoryPoisoning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t kMiB = std::size_t(1) << 20;

long MinorFaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void TouchEveryPage(void* ptr, std::size_t size, char value)
{
    char* bytes = static_cast<char*>(ptr);
    for (std::size_t i = 0; i < size; i += 4096)
        bytes[i] = value;
}

// Each test starts and ends with nothing retained.
class LowLevelAllocatorRetention : public ::testing::Test
{
protected:
    void SetUp() override { LowLevelAllocator::ReleaseRetainedBlocks(); }
    void TearDown() override { LowLevelAllocator::ReleaseRetainedBlocks(); }
};
} // namespace

// The path a growing command stream takes: a heap's large block is freed and the next one
// of that size comes back with its pages in place, while the heap's statistics see the
// block returned to the system as before.
TEST_F(LowLevelAllocatorRetention, FreedLargeHeapBlockComesBackWithoutPageFaults)
{
    constexpr std::size_t kSize = 40 * kMiB;
    DynamicHeapAllocator<LowLevelAllocator> heap(4194304, 1024, false, nullptr, "TestHeap");
    void* first = heap.Allocate(kSize, 64);
    ASSERT_NE(first, nullptr);
    TouchEveryPage(first, kSize, 1);
    heap.Deallocate(first);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);

    if constexpr (memorypoisoning::kEnabled)
    {
        // The sanitizer's heap keeps the freed block itself, to report a use after free.
        EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u);
        return;
    }
    EXPECT_GE(LowLevelAllocator::GetRetainedBytes(), kSize);

    const long faultsBefore = MinorFaultsOfThisThread();
    void* second = heap.Allocate(kSize, 64);
    ASSERT_NE(second, nullptr);
    TouchEveryPage(second, kSize, 2);
    const long faults = MinorFaultsOfThisThread() - faultsBefore;
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u);
    EXPECT_EQ(heap.GetReservedMemorySize(), kSize);
    // Fresh pages would fault once each (10240 of them).
    EXPECT_LT(faults, static_cast<long>(kSize / 4096 / 10)) << "the block's pages were not kept";
    heap.Deallocate(second);
}

// Which freed blocks are kept, and which request takes which block back.
TEST_F(LowLevelAllocatorRetention, KeepsBlocksWithinLimitsAndHandsOutTheClosestFit)
{
    if constexpr (memorypoisoning::kEnabled)
        GTEST_SKIP() << "sanitizer builds retain no block";

    // Below the minimum or beyond the whole budget: straight back to the C library.
    for (std::size_t size : {16 * kMiB, LowLevelAllocator::kRetainedBytesBudget + kMiB})
    {
        void* block = LowLevelAllocator::Malloc(size);
        ASSERT_NE(block, nullptr);
        LowLevelAllocator::Free(block, size);
        EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u) << size;
    }
    // A caller that records its block as smaller than the minimum gets no retention.
    void* misrecorded = LowLevelAllocator::Malloc(40 * kMiB);
    ASSERT_NE(misrecorded, nullptr);
    LowLevelAllocator::Free(misrecorded, 1024);
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u);

    void* small = LowLevelAllocator::Malloc(33 * kMiB);
    void* middle = LowLevelAllocator::Malloc(49 * kMiB);
    ASSERT_TRUE(small && middle);
    LowLevelAllocator::Free(small, 33 * kMiB);
    LowLevelAllocator::Free(middle, 49 * kMiB);
    const std::size_t retained = LowLevelAllocator::GetRetainedBytes();
    EXPECT_GE(retained, 82 * kMiB);

    struct Case
    {
        std::size_t request;
        void* expected; // null: neither retained block fits
    } cases[] = {
        {80 * kMiB, nullptr}, // larger than both
        {32 * kMiB, small},   // the closer fit
        {32 * kMiB, nullptr}, // 49 MiB is more than half again as large
        {34 * kMiB, middle},
    };
    std::vector<void*> taken;
    for (const Case& c : cases)
    {
        void* block = LowLevelAllocator::Malloc(c.request);
        ASSERT_NE(block, nullptr);
        if (c.expected != nullptr)
            EXPECT_EQ(block, c.expected) << c.request / kMiB << " MiB";
        else
            EXPECT_TRUE(block != small && block != middle) << c.request / kMiB << " MiB";
        taken.push_back(block);
    }
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u);
    for (void* block : taken)
        std::free(block);
}

TEST_F(LowLevelAllocatorRetention, NewlyFreedBlocksDisplaceTheOldestWithinTheBudget)
{
    if constexpr (memorypoisoning::kEnabled)
        GTEST_SKIP() << "sanitizer builds retain no block";

    // Five 34 MiB blocks: the budget holds three of them, the last three freed.
    constexpr std::size_t kSize = 34 * kMiB;
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i)
        blocks.push_back(LowLevelAllocator::Malloc(kSize));
    for (void* block : blocks)
    {
        ASSERT_NE(block, nullptr);
        LowLevelAllocator::Free(block, kSize);
        EXPECT_LE(LowLevelAllocator::GetRetainedBytes(), LowLevelAllocator::kRetainedBytesBudget);
    }
    const std::size_t usable = LowLevelAllocator::GetRetainedBytes() / 3;
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 3 * usable);
    EXPECT_GE(usable, kSize);

    std::vector<void*> again;
    for (int i = 0; i < 3; ++i)
        again.push_back(LowLevelAllocator::Malloc(kSize));
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u);
    for (void* block : again)
    {
        EXPECT_TRUE(block == blocks[2] || block == blocks[3] || block == blocks[4]);
        std::free(block);
    }
}

// A block nobody takes back is kept through the frame it was freed in and the next one.
TEST_F(LowLevelAllocatorRetention, UntakenBlocksGoBackAtTheSecondFrameMaintenance)
{
    if constexpr (memorypoisoning::kEnabled)
        GTEST_SKIP() << "sanitizer builds retain no block";

    constexpr std::size_t kSize = 34 * kMiB;
    void* early = LowLevelAllocator::Malloc(kSize);
    void* late = LowLevelAllocator::Malloc(kSize);
    ASSERT_TRUE(early && late);
    LowLevelAllocator::Free(early, kSize);
    const std::size_t one = LowLevelAllocator::GetRetainedBytes();
    EXPECT_GE(one, kSize);
    LowLevelAllocator::FrameMaintenance();
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), one);
    LowLevelAllocator::Free(late, kSize);
    LowLevelAllocator::FrameMaintenance();
    // Only the late block is left, and it is the one handed out.
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), one);
    void* again = LowLevelAllocator::Malloc(kSize);
    EXPECT_EQ(again, late);
    std::free(again);
    LowLevelAllocator::FrameMaintenance();
    EXPECT_EQ(LowLevelAllocator::GetRetainedBytes(), 0u);
}

// Threads take and give back large blocks at once: no block ever has two owners (each
// owner's marks survive until it frees the block) and the retained bytes stay in budget.
TEST_F(LowLevelAllocatorRetention, ThreadsShareRetainedBlocksSafely)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            for (int round = 0; round < kRounds; ++round)
            {
                const std::size_t size = (33 + random() % 8) * kMiB;
                auto* words = static_cast<std::uint64_t*>(LowLevelAllocator::Malloc(size));
                if (words == nullptr)
                {
                    ++failures[t];
                    continue;
                }
                const std::size_t count = size / sizeof(std::uint64_t);
                const std::uint64_t mark = (static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint64_t>(round);
                const std::size_t places[] = {0, count / 3, count / 2, count - 1};
                for (std::size_t place : places)
                    words[place] = mark;
                std::this_thread::yield();
                for (std::size_t place : places)
                    if (words[place] != mark)
                        ++failures[t];
                LowLevelAllocator::Free(words, size);
                if (LowLevelAllocator::GetRetainedBytes() > LowLevelAllocator::kRetainedBytesBudget)
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}
