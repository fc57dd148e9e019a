// Page, batch, forward-linear and pool allocators and the small memory helpers.
#include "runtime/allocator/AtomicPageAllocator.h"
#include "runtime/allocator/BatchAllocator.h"
#include "runtime/allocator/ForwardLinearAllocator.h"
#include "runtime/allocator/MemoryPool.h"
#include "runtime/allocator/MemoryUtilities.h"
#include "runtime/allocator/PerThreadPageAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/tests/LiveBlockReference.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/Format.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Four threads each take 2048 pages, 8192 in all, which the test expects to be exactly the
// allocator's limit. The limit in the message is 268435456 bytes, which is 8192 × 32768, the page
// size the next test reads through PerThreadPageAllocator.
TEST(AtomicPageAllocator, ThreadsShareTheLimitOf8192Pages)
{
    AtomicPageAllocator pages("RenderNodeQueue", kMemTempJobAlloc);
    std::vector<std::vector<void*>> taken(4);
    std::vector<std::thread> threads;
    // Each thread pushes only into its own vector, so no lock is needed; merging them into a set
    // afterwards is what reveals a page handed to two threads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2048; ++i)
                taken[static_cast<std::size_t>(t)].push_back(pages.AllocatePage(16));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<void*> distinct;
    for (const std::vector<void*>& list : taken)
        for (void* page : list)
        {
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % 64, 0u);
            distinct.insert(page);
        }
    // 8192 distinct addresses means no page was given out twice, and the allocator's own count
    // agrees.
    EXPECT_EQ(distinct.size(), 8192u);
    EXPECT_EQ(pages.GetPageCount(), 8192);

    const std::string expected =
        std::string("RenderNodeQueue Page Allocator out of memory. Maximum allowed memory: ") +
        FormatBytes(268435456).c_str();
    // The expected error is declared before the call that should log it, here the 8193rd request,
    // which must also fail with nullptr and leave the count unchanged.
    EXPECT_LOG(kLogTypeError, expected.c_str());
    EXPECT_EQ(pages.AllocatePage(16), nullptr);
    EXPECT_EQ(pages.GetPageCount(), 8192);
    // Clear drops the count to zero and makes pages available again.
    pages.Clear();
    EXPECT_EQ(pages.GetPageCount(), 0);
    EXPECT_NE(pages.AllocatePage(16), nullptr); // freed by the destructor
}

// The per-thread allocator bumps through one page taken from its source and fetches a fresh page
// when a request does not fit. Here 30000 + 2768 = 32768 fills the first page exactly, so the
// 1-byte request takes a second page from the source and lands at its start.
TEST(PerThreadPageAllocator, BumpsThroughPagesOfItsSource)
{
    AtomicPageAllocator pages("ScriptableRenderContext", kMemTempJobAlloc);
    PerThreadPageAllocator local(&pages);
    EXPECT_EQ(local.GetPageSize(), 32768u);
    char* first = static_cast<char*>(local.Allocate(30000));
    char* second = static_cast<char*>(local.Allocate(2768));
    EXPECT_EQ(second, first + 30000); // fills the page exactly
    char* third = static_cast<char*>(local.Allocate(1));
    EXPECT_EQ(pages.GetPageCount(), 2);
    EXPECT_EQ(third, local.GetPage());
    // A request larger than a page gets a page of its own size.
    char* large = static_cast<char*>(local.Allocate(40000));
    EXPECT_EQ(local.GetPageSize(), 40000u);
    std::memset(large, 1, 40000);
    EXPECT_EQ(pages.GetPageCount(), 3);
}

TEST(BatchAllocator, OneBlockForNestedArrays)
{
    // The batch places every entry in one block. Entry 0 is this 16-byte header at offset 0, and
    // entry 1 (32 × 5 = 160 bytes) follows at 16. Entry 2 starts at 16 + 160 = 176, rounded up to
    // its 16-byte alignment, which is still 176.
    struct Header
    {
        int count;
        float* weights; // filled in by the batch
    };
    static_assert(sizeof(Header) == 16, "");
    constexpr std::size_t n = 5;
    BatchAllocator batch;
    Header* header = nullptr;
    double* values = nullptr;
    // Each call returns the new entry's index. A parent of -1 means the target is a plain pointer
    // variable.
    EXPECT_EQ(batch.AllocateInternal(&header, -1, 16, 1, 8), 0);
    EXPECT_EQ(batch.AllocateInternal(&values, -1, 32, n, 8), 1);
    // With parent 0 the target is the offset of a field inside entry 0, so Commit writes entry 2's
    // address into header->weights.
    EXPECT_EQ(batch.AllocateInternal(reinterpret_cast<void*>(offsetof(Header, weights)), 0, 160, n, 16), 2);
    EXPECT_EQ(batch.GetOffset(0), 0u);
    EXPECT_EQ(batch.GetOffset(1), 16u);
    EXPECT_EQ(batch.GetOffset(2), (16 + 32 * n + 15) / 16 * 16);
    // The batch's alignment is the largest requested so far, 16, until PadToCacheLine raises it to
    // 64 and rounds the total size to a multiple of 64.
    EXPECT_EQ(batch.GetAlignment(), 16u);

    // A reallocation entry brings min(old, new) elements of an outside array along.
    int old[4] = {1, 2, 3, 4};
    int* grown = old;
    // Reallocation entries get indices 3 and 4. Growing 4 elements to 6 copies all four, so
    // grown[3] is 4; shrinking to 2 copies two.
    EXPECT_EQ(batch.Reallocate(grown, 6, 4), 3);
    int* shrunk = old;
    EXPECT_EQ(batch.Reallocate(shrunk, 2, 4), 4);
    batch.PadToCacheLine();
    EXPECT_EQ(batch.GetTotalSize() % 64, 0u);
    EXPECT_EQ(batch.GetAlignment(), 64u);

    // Commit makes one allocation and rewrites every registered pointer into it. The header's
    // pointer receives the block start, which is 64-aligned after the padding.
    ASSERT_TRUE(batch.Commit(kMemTempJobAlloc));
    char* block = reinterpret_cast<char*>(header);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<char*>(values), block + 16);
    EXPECT_EQ(reinterpret_cast<char*>(header->weights), block + batch.GetOffset(2));
    EXPECT_EQ(reinterpret_cast<char*>(grown), block + batch.GetOffset(3));
    EXPECT_EQ(grown[0], 1);
    EXPECT_EQ(grown[3], 4);
    EXPECT_EQ(shrunk[1], 2);
    EXPECT_EQ(old[3], 4); // the old array is untouched
    std::memset(block, 0, batch.GetTotalSize());
    PLX_FREE(kMemTempJobAlloc, header); // the first pointer frees the batch
}

// A batch holds 64 entries, indices 0 to 63. The 65th logs an error and returns -1, and afterwards
// Commit fails without writing any target, so targets[0] stays null.
TEST(BatchAllocator, AFullBatchFailsItsCommit)
{
    BatchAllocator batch;
    void* targets[65] = {};
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(batch.AllocateInternal(&targets[i], -1, 8, 1, 8), i);
    EXPECT_LOG(kLogTypeError, "BatchAllocator");
    EXPECT_EQ(batch.AllocateInternal(&targets[64], -1, 8, 1, 8), -1);
    EXPECT_FALSE(batch.Commit(kMemDefault));
    EXPECT_EQ(targets[0], nullptr);
}

TEST(ForwardLinearAllocator, BlocksAreSizedForRequestAndAlignment)
{
    // Blocks default to 8192 bytes. A 10000-byte request gets a block of exactly its own size
    // rather than a default one.
    ForwardLinearAllocator linear(8192, kMemDefault);
    void* small = linear.allocate(100, 16);
    EXPECT_EQ(linear.GetBlockCount(), 1u);
    EXPECT_EQ(linear.GetLastBlockCapacity(), 8192u);
    void* large = linear.allocate(10000, 16);
    EXPECT_EQ(linear.GetBlockCount(), 2u);
    EXPECT_EQ(linear.GetLastBlockCapacity(), 10000u);
    std::memset(large, 2, 10000);

    // A block-sized request aligned above 16 must still fit its fresh block.
    void* aligned = linear.allocate(8192, 1024);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 1024, 0u);
    // 8192 + 1024 − 16 = 9200 leaves room for the largest padding needed to lift a 16-aligned
    // start to a 1024 boundary.
    EXPECT_GE(linear.GetLastBlockCapacity(), 8192u + 1024 - 16);
    std::memset(aligned, 3, 8192); // the sanitizer catches a write past the block
    EXPECT_NE(small, nullptr);
    // purge releases every block, including the oversized ones.
    linear.purge();
    EXPECT_EQ(linear.GetBlockCount(), 0u);
}

TEST(ForwardLinearAllocator, RandomisedAgainstReference)
{
    // About one request in ten draws up to 9000 bytes, more than the 4096-byte block, and
    // alignments run from 1 to 512. The fixed seed repeats the run.
    ForwardLinearAllocator linear(4096, kMemDefault);
    LiveBlockReference reference;
    std::mt19937 random(13);
    for (int step = 0; step < 20000; ++step)
    {
        const std::size_t size = 1 + random() % (random() % 10 == 0 ? 9000 : 300);
        const std::size_t align = std::size_t(1) << (random() % 10);
        void* ptr = linear.allocate(size, align);
        reference.Add(ptr, size, align); // fills the block: a write past a block shows
        // Stopping at the first failure keeps one fault from flooding the log over 20000 steps.
        if (HasFailure())
            return;
    }
    // Every 97th block is sampled to confirm that its fill survived all later allocations.
    for (std::size_t i = 0; i < reference.Count(); i += 97)
        reference.ExpectIntact(reference.At(i));
}

TEST(MemoryPool, SizesAndLimits)
{
    // A 4-byte block is raised to 8, and the 5000-byte bubble to 8192, giving 8192 / 8 = 1024
    // blocks per bubble. A 0-byte request succeeds; 9 bytes exceeds the block size, logs, and
    // returns nullptr.
    MemoryPool tiny(kMemDefault, false, "tiny", 4, 5000);
    EXPECT_EQ(tiny.GetBlockSize(), 8);
    EXPECT_EQ(tiny.GetBubbleSize(), 8192);
    EXPECT_EQ(tiny.GetBlocksPerBubble(), 1024);
    EXPECT_NE(tiny.Allocate(0), nullptr);
    EXPECT_LOG(kLogTypeError, "requested larger amount than block size! requested: 9, blocksize: 8");
    EXPECT_EQ(tiny.Allocate(9), nullptr);

    // Blocks larger than the bubble still get one block per bubble.
    MemoryPool wide(kMemDefault, false, "wide", 10000, 4096);
    EXPECT_EQ(wide.GetBlocksPerBubble(), 1);
    void* block = wide.Allocate();
    std::memset(block, 4, 10000);
    // The freed block is not handed out again until FlushQuarantine has run.
    wide.Deallocate(block);
    wide.FlushQuarantine();
    EXPECT_EQ(wide.Allocate(), block); // the free list hands the block back
}

TEST(MemoryPool, BubblesOnlyWhenAllowed)
{
    // 4096 / 24 = 170.67, so each bubble holds 170 blocks. With automatic bubbles off, Allocate
    // returns nullptr and no bubble is created until PreallocateMemory.
    MemoryPool pool(kMemDefault, false, "pool", 24, 4096, 64);
    pool.SetAllocateMemoryAutomatically(false);
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
    pool.PreallocateMemory(24 * 170 * 2); // two bubbles' worth: three bubbles
    EXPECT_EQ(pool.GetBubbleCount(), 3u);
    EXPECT_FALSE(pool.GetAllocateMemoryAutomatically());
    std::set<void*> blocks;
    // 3 × 170 = 510 allocations must all succeed and be distinct; the 511th finds no space.
    for (int i = 0; i < 3 * pool.GetBlocksPerBubble(); ++i)
    {
        void* ptr = pool.Allocate();
        ASSERT_NE(ptr, nullptr);
        blocks.insert(ptr);
    }
    EXPECT_EQ(blocks.size(), 3u * 170);
    EXPECT_EQ(pool.Allocate(), nullptr); // exhausted, and no automatic bubble
    // After Reset no block is available either; DeallocateAll then releases every bubble.
    pool.Reset();
    EXPECT_EQ(pool.Allocate(), nullptr);
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
}

TEST(MemoryPool, RandomisedAgainstReference)
{
    MemoryPool pool(kMemDefault, false, "pool", 12, 4096, 16);
    LiveBlockReference reference;
    std::vector<void*> live;
    std::mt19937 random(17);
    for (int step = 0; step < 40000; ++step)
    {
        // Allocations run 55% against frees, and frees remove by swapping with the last element.
        // The pool must reuse freed blocks rather than grow.
        if (random() % 100 < 55 || live.empty())
        {
            void* ptr = pool.Allocate();
            reference.Add(ptr, 12, 4);
            live.push_back(ptr);
        }
        else
        {
            const std::size_t index = random() % live.size();
            reference.Remove(live[index]);
            pool.Deallocate(live[index]);
            live[index] = live.back();
            live.pop_back();
        }
        if (HasFailure())
            return;
    }
    // Total capacity, bubbles × blocks per bubble, may exceed the live count by at most 4096
    // blocks, which bounds how far the pool grew beyond its need.
    EXPECT_LE(pool.GetBubbleCount() * static_cast<std::size_t>(pool.GetBlocksPerBubble()), live.size() + 4096);
}

TEST(MemoryPool, RegistryLivesWithTheRuntimeCallbacks)
{
    // StaticInitialize creates the registry. Each registration adds one, and StaticDestroy empties
    // the registry so the count reads zero.
    MemoryPool::StaticInitialize();
    MemoryPool pool(kMemDefault, false, "nodes", 16, 4096);
    const std::size_t before = MemoryPool::GetRegisteredPoolCount();
    MemoryPool::RegisterStaticMemoryPool(&pool);
    EXPECT_EQ(MemoryPool::GetRegisteredPoolCount(), before + 1);
    MemoryPool::StaticDestroy();
    EXPECT_EQ(MemoryPool::GetRegisteredPoolCount(), 0u);
    MemoryPool::RegisterStaticMemoryPool(&pool); // no registry: nothing
}

TEST(MemoryUtilities, Memset32AndHeapSize)
{
    unsigned char bytes[11];
    std::memset(bytes, 0xEE, sizeof(bytes));
    // The pattern is written byte by byte, in the little-endian order the expected array assumes,
    // for 10 bytes: two whole words and then 0x11 0x22. The 11th byte keeps its 0xEE guard.
    memset32(bytes, 0x44332211u, 10);
    const unsigned char expected[11] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
    // The used heap size is expected to equal the memory manager's total of allocated memory.
    EXPECT_EQ(GetUsedHeapSize(), GetMemoryManager().GetTotalAllocatedMemory());
}
