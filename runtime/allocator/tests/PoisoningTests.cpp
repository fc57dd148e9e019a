// Sanitizer builds see the engine's own heaps: a read past a block, or after its free, is
// reported for the blocks of every allocator that carves memory of its own, as it would be
// for a block of the system heap. Each fault is made in a child process (a death test in
// the re-executing style), which the sanitizer's report ends.
#include "runtime/allocator/BucketAllocator.h"
#include "runtime/allocator/DynamicHeapAllocator.h"
#include "runtime/allocator/ForwardLinearAllocator.h"
#include "runtime/allocator/MemoryPool.h"
#include "runtime/allocator/MemoryPoisoning.h"
#include "runtime/allocator/StackAllocator.h"
#include "runtime/allocator/ThreadsafeLinearAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/utilities/Argv.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <utility>

namespace
{
constexpr const char* kReport = "AddressSanitizer: (use-after-poison|heap-buffer-overflow|heap-use-after-free)";

// Reads one byte as a faulty caller would.
void Touch(const void* block, std::size_t offset)
{
    (void)*(static_cast<const volatile char*>(block) + offset);
}

#define PLX_SKIP_UNLESS_SANITIZED()                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!memorypoisoning::kEnabled)                                                                                \
            GTEST_SKIP() << "the reports come from the address sanitizer (asan preset)";                              \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
    } while (0)

TEST(PoisoningDeathTest, EachHeapReportsReadsPastAndAfterItsBlocks)
{
    PLX_SKIP_UNLESS_SANITIZED();
    BucketAllocator bucket("TestBucket", 16, 8, 4194304, 1);
    DynamicHeapAllocator<LowLevelAllocator> heap(1048576, 0, true, nullptr, "TestHeap");
    StackAllocator stack(65536, kMemTempOverflow, "TestStack");
    ThreadsafeLinearAllocator linear(1048576, 4, "TestLinear");
    MemoryPool pool(kMemPoolAlloc, false, "TestPool", 128, 16384, 16);
    ForwardLinearAllocator forward(16384, kMemDefault);
    auto from = [](BaseAllocator& allocator) {
        return std::make_pair([&allocator](std::size_t size) { return allocator.Allocate(size, 16); },
                              [&allocator](void* block) { allocator.Deallocate(block); });
    };
    struct Case
    {
        const char* name;
        std::pair<std::function<void*(std::size_t)>, std::function<void(void*)>> allocator;
        std::size_t size;
        // 4 KB past the block is memory the allocator holds free (a large block's neighbour
        // is whatever the system heap put there).
        bool farPast;
    } cases[] = {
        {"bucket block", from(bucket), 100, true},
        {"heap pool block", from(heap), 100, true},
        {"heap large block", from(heap), 300000, false},
        {"stack block", from(stack), 100, true},
        {"linear block", from(linear), 100, true},
        {"pool block", {[&](std::size_t size) { return pool.Allocate(size); }, [&](void* block) { pool.Deallocate(block); }},
         100, true},
        // Freed only all at once, to the heap that the cases above cover.
        {"forward linear block", {[&](std::size_t size) { return forward.allocate(size, 16); }, nullptr}, 100, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        void* block = c.allocator.first(c.size);
        ASSERT_NE(block, nullptr);
        Touch(block, 0);
        Touch(block, c.size - 1);
        EXPECT_DEATH(Touch(block, c.size), kReport);
        if (c.farPast)
        {
            EXPECT_DEATH(Touch(block, c.size + 4096), kReport);
        }
        if (c.allocator.second == nullptr)
            continue;
        c.allocator.second(block);
        EXPECT_DEATH(Touch(block, 0), kReport);
    }
}

// A block whose size fills its slot exactly, with a live neighbour right after it: a write
// one past it must not land in the neighbour unseen. And a freed block, once the next
// blocks of its size were handed out, must still be reported.
TEST(PoisoningDeathTest, NeighboursAndReusedBlocksAreWatched)
{
    PLX_SKIP_UNLESS_SANITIZED();
    BucketAllocator bucket("TestBucket", 16, 8, 4194304, 1);
    DynamicHeapAllocator<LowLevelAllocator> heap(1048576, 0, true, nullptr, "TestHeap");
    DynamicHeapAllocator<LowLevelAllocator> fallback(1048576, 0, true, &bucket, "TestFallback");
    StackAllocator stack(65536, kMemTempOverflow, "TestStack");
    MemoryPool pool(kMemPoolAlloc, false, "TestPool", 128, 16384, 16);
    struct Case
    {
        const char* name;
        std::function<void*()> allocate;
        std::function<void(void*)> free;
        std::size_t size;
    } cases[] = {
        {"bucket block of 16", [&] { return bucket.Allocate(16, 16); }, [&](void* p) { bucket.Deallocate(p); }, 16},
        {"bucket block of 128", [&] { return bucket.Allocate(128, 16); }, [&](void* p) { bucket.Deallocate(p); }, 128},
        {"pool block", [&] { return pool.Allocate(); }, [&](void* p) { pool.Deallocate(p); }, 128},
        {"heap block", [&] { return heap.Allocate(256, 16); }, [&](void* p) { heap.Deallocate(p); }, 256},
        {"heap's bucket block", [&] { return fallback.Allocate(64, 16); }, [&](void* p) { fallback.Deallocate(p); },
         64},
        {"stack block", [&] { return stack.Allocate(64, 16); }, [&](void* p) { stack.Deallocate(p); }, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Held until the end, so that no pool is given back on the way.
        void* keeper = c.allocate();
        void* block = c.allocate();
        void* neighbour = c.allocate();
        ASSERT_NE(block, nullptr);
        ASSERT_NE(neighbour, nullptr);
        Touch(block, c.size - 1);
        EXPECT_DEATH(Touch(block, c.size), kReport);
        // Both freed, the block last: a last-in first-out heap (a stack) would hand it
        // out next.
        c.free(neighbour);
        c.free(block);
        void* reused[8];
        for (void*& p : reused)
        {
            p = c.allocate();
            ASSERT_NE(p, nullptr);
            EXPECT_NE(p, block);
        }
        EXPECT_DEATH(Touch(block, 0), kReport);
        EXPECT_DEATH(Touch(block, c.size - 1), kReport);
        for (void* p : reused)
            c.free(p);
        c.free(keeper);
    }
}

// A block kept in place by a smaller reallocation is the caller's only up to its new size.
TEST(PoisoningDeathTest, ShrinkingInPlaceGivesTheTailBack)
{
    PLX_SKIP_UNLESS_SANITIZED();
    BucketAllocator bucket("TestBucket", 16, 8, 4194304, 1);
    char* block = static_cast<char*>(bucket.Allocate(128, 16));
    ASSERT_EQ(bucket.Reallocate(block, 40, 16), block);
    Touch(block, 39);
    EXPECT_DEATH(Touch(block, 40), kReport);
    EXPECT_DEATH(Touch(block, 127), kReport);
    // Growing back within the bucket hands the bytes over again.
    ASSERT_EQ(bucket.Reallocate(block, 100, 16), block);
    Touch(block, 99);
    EXPECT_DEATH(Touch(block, 100), kReport);
    bucket.Deallocate(block);
}

// The standard allocator set, built in the child only (a set is built once per process).
TEST(PoisoningDeathTest, StandardSetReportsReadsPastAndAfterItsBlocks)
{
    PLX_SKIP_UNLESS_SANITIZED();
    static const char* const kCommandLine[] = {"player"};
    struct Case
    {
        MemLabelId label;
        std::size_t size;
    } cases[] = {{kMemDefault, 100}, {kMemTexture, 1000}, {kMemTempAlloc, 100}, {kMemTempJobAlloc, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(GetMemLabelName(c.label));
        auto allocate = [&] {
            SetupArgv(1, kCommandLine);
            MemoryManager::StaticInitialize();
            void* block = PLX_MALLOC(c.label, c.size);
            Touch(block, c.size - 1);
            return block;
        };
        EXPECT_DEATH(Touch(allocate(), c.size), kReport);
        EXPECT_DEATH(
            {
                void* block = allocate();
                PLX_FREE(c.label, block);
                Touch(block, 0);
            },
            kReport);
    }
}
} // namespace

namespace
{
// The system set serves each block from the system heap behind a header: no byte from
// the block's end to the system block's end is the caller's, whatever the alignment left.
TEST(PoisoningDeathTest, SystemSetWatchesEveryByteAroundItsBlocks)
{
    PLX_SKIP_UNLESS_SANITIZED();
    static const char* const kCommandLine[] = {"player", "-systemallocator"};
    for (const std::size_t size : {std::size_t(16), std::size_t(100)})
        for (const int align : {16, 64})
            for (std::ptrdiff_t past = -1; past < 8; ++past)
            {
                SCOPED_TRACE(testing::Message() << size << " bytes aligned to " << align << ", byte " << past);
                const std::ptrdiff_t offset = past < 0 ? past : static_cast<std::ptrdiff_t>(size) + past;
                EXPECT_DEATH(
                    {
                        SetupArgv(2, kCommandLine);
                        MemoryManager::StaticInitialize();
                        char* block = static_cast<char*>(PLX_MALLOC_ALIGNED(kMemDefault, size, align));
                        Touch(block, size - 1);
                        Touch(block + offset, 0);
                    },
                    kReport);
            }
}

// PLX_REALLOC to a smaller size keeps a bucket block in place and takes its tail back.
TEST(PoisoningDeathTest, StandardSetShrinksBucketBlocksWatched)
{
    PLX_SKIP_UNLESS_SANITIZED();
    static const char* const kCommandLine[] = {"player"};
    EXPECT_DEATH(
        {
            SetupArgv(1, kCommandLine);
            MemoryManager::StaticInitialize();
            char* block = static_cast<char*>(PLX_MALLOC(kMemDefault, 100));
            char* shrunk = static_cast<char*>(PLX_REALLOC(kMemDefault, block, 40));
            if (shrunk != block)
                std::abort(); // not what this test is about: no report, so it fails
            Touch(shrunk, 39);
            Touch(shrunk, 40);
        },
        kReport);
}
} // namespace
