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
