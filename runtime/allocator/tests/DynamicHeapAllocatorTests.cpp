/*
 * Tests for DynamicHeapAllocator: how request sizes round, when a request bypasses the pools for a
 * block straight from the system, how pool lists are chosen, reallocation, overflow, retries when
 * the system refuses memory, and pool halving. Three tests drive the heap with random allocate,
 * free and reallocate steps and compare it against a map of the live blocks and their fill
 * patterns, with and without a bucket front. Two tests share one heap between threads.
 * RefusingLowLevelAllocator keeps its refusal limit in one static shared by every RefusingHeap,
 * and the Refuse guard sets and restores it, so tests using it must not overlap in time.
 */
#include "runtime/allocator/DynamicHeapAllocator.h"

#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Heap = DynamicHeapAllocator<LowLevelAllocator>;

// A system heap that can be told to refuse requests of at least a given size.
struct RefusingLowLevelAllocator
{
    // Shared by every RefusingHeap; at SIZE_MAX only a request of exactly SIZE_MAX bytes is
    // refused.
    static inline std::atomic<std::size_t> s_RefuseFrom{SIZE_MAX};
    // Only Malloc consults the limit; Realloc and Free pass straight to the C library.
    static void* Malloc(std::size_t size) { return size >= s_RefuseFrom.load() ? nullptr : std::malloc(size); }
    static void* Realloc(void* ptr, std::size_t size, std::size_t) { return std::realloc(ptr, size); }
    static void Free(void* ptr, std::size_t) { std::free(ptr); }
};
using RefusingHeap = DynamicHeapAllocator<RefusingLowLevelAllocator>;

// Sets the refusal limit for one scope and restores SIZE_MAX on destruction, so an ASSERT that
// leaves the test early still lets later tests allocate.
struct Refuse
{
    explicit Refuse(std::size_t from) { RefusingLowLevelAllocator::s_RefuseFrom = from; }
    ~Refuse() { RefusingLowLevelAllocator::s_RefuseFrom = SIZE_MAX; }
};

TEST(DynamicHeapAllocator, RequestSizesRoundToSecondLevelBoundaries)
{
    struct Case
    {
        // The expected values step 32 times per power of two, at least 16 bytes: 5000 lies in
        // [4096, 8192), whose steps are 128 bytes, so it rises to 5120; 70000 in [65536, 131072)
        // rises by 2048-byte steps to 71680.
        std::size_t size, align, rounded;
    } cases[] = {
        {0, 16, 0},       {1, 16, 16},       {32, 16, 32},  {33, 16, 48},       {100, 16, 112},  {1000, 16, 1008},
        {5000, 16, 5120}, {5000, 256, 5120}, {65, 64, 128}, {70000, 16, 71680}, {1, 4096, 4096}, {4097, 8, 4224},
    };
    for (const Case& c : cases)
    {
        std::size_t rounded = 0;
        // RoundRequestSize reports overflow through its result and writes the rounded size to the
        // out parameter.
        ASSERT_TRUE(Heap::RoundRequestSize(c.size, c.align, rounded)) << c.size;
        EXPECT_EQ(rounded, c.rounded) << c.size << " align " << c.align;
    }
    std::size_t rounded;
    // Neither size has a representable rounded value, so both must be refused rather than wrap to
    // a small size.
    EXPECT_FALSE(Heap::RoundRequestSize(SIZE_MAX - 4, 16, rounded));
    EXPECT_FALSE(Heap::RoundRequestSize(SIZE_MAX - 100, 16, rounded));
}

TEST(DynamicHeapAllocator, QuarterPoolRequestsBypassPoolsUntilOneExists)
{
    Heap heap(1048576, 0, true, nullptr, "TestHeap");
    // Pools are 1048576 bytes, and 300000 is above a quarter of that (262144); with no pool yet,
    // the request gets its own block of exactly the requested size.
    void* large = heap.Allocate(300000, 16);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.FindPoolFromPtr(large), nullptr);
    EXPECT_EQ(heap.GetReservedMemorySize(), 300000u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 300000u);
    EXPECT_EQ(heap.GetBookKeepingMemorySize(), 16u + 7u);
    EXPECT_EQ(heap.GetPtrSize(large), 300000u);

    // 200000 is below a quarter pool, so it creates the first 1 MiB pool.
    void* pooled = heap.Allocate(200000, 16);
    ASSERT_NE(pooled, nullptr);
    EXPECT_NE(heap.FindPoolFromPtr(pooled), nullptr);
    EXPECT_EQ(heap.GetReservedMemorySize(), 300000u + 1048576u);

    // The active pool has room: a 300000-byte request now comes from it.
    void* fromPool = heap.Allocate(300000, 16);
    ASSERT_NE(fromPool, nullptr);
    EXPECT_EQ(heap.FindPoolFromPtr(fromPool), heap.FindPoolFromPtr(pooled));
    EXPECT_EQ(heap.GetReservedMemorySize(), 300000u + 1048576u);

    heap.Deallocate(fromPool);
    // Freeing the pool's last block gives the pool back.
    heap.Deallocate(pooled);
    // The pool's reserved bytes go away with its last block, while the large block is still
    // counted.
    EXPECT_EQ(heap.GetReservedMemorySize(), 300000u);
    heap.Deallocate(large);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(heap.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    // Once freed, the large block is unknown to the heap, so TryDeallocate refuses it instead of
    // freeing it twice.
    EXPECT_FALSE(heap.TryDeallocate(large));
}

TEST(DynamicHeapAllocator, SmallRequestLimitChoosesThePoolList)
{
    // A small-request limit of 1024 splits requests between two pool lists, each of which makes
    // its own pool.
    Heap heap(1048576, 1024, false, nullptr, "TestHeap");
    void* small = heap.Allocate(1000, 16);
    void* large = heap.Allocate(1100, 16);
    ASSERT_TRUE(small && large);
    // GetActivePool chooses the list by size: 1000 falls under the limit, 1100 above it.
    EXPECT_EQ(heap.GetActivePool(1000), heap.FindPoolFromPtr(small));
    EXPECT_EQ(heap.GetActivePool(1100), heap.FindPoolFromPtr(large));
    EXPECT_NE(heap.FindPoolFromPtr(small), heap.FindPoolFromPtr(large));
    // One 1 MiB pool per list.
    EXPECT_EQ(heap.GetReservedMemorySize(), 2u * 1048576u);
    heap.Deallocate(small);
    heap.Deallocate(large);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST(DynamicHeapAllocator, ReallocationInPlaceAndByMoving)
{
    Heap heap(1048576, 0, true, nullptr, "TestHeap");
    void* a = heap.Allocate(1000, 16);
    void* b = heap.Allocate(1000, 16);
    void* c = heap.Allocate(1000, 16);
    ASSERT_TRUE(a && b && c);
    std::memset(a, 0x3C, 1000);
    heap.Deallocate(b);
    // Flushing lets b's space count as free, so a can merge with it.
    heap.FlushQuarantine();
    // The free neighbour lets a grow where it is.
    const std::size_t before = heap.GetAllocatedMemorySize();
    const std::size_t oldSize = heap.GetPtrSize(a);
    EXPECT_EQ(heap.Reallocate(a, 1900, 16), a);
    // The statistics change by the difference of the blocks' real sizes, not by the 900 bytes
    // requested.
    EXPECT_EQ(heap.GetAllocatedMemorySize(), before - oldSize + heap.GetPtrSize(a));
    EXPECT_EQ(static_cast<unsigned char*>(a)[999], 0x3C);

    // A large block always moves and keeps min(old, new) bytes.
    Heap fresh(1048576, 0, true, nullptr, "TestHeap");
    char* large = static_cast<char*>(fresh.Allocate(400000, 16));
    ASSERT_NE(large, nullptr);
    // Each byte is i * 7 truncated to char, so a copy shifted by any offset shows up.
    for (int i = 0; i < 400000; ++i)
        large[i] = static_cast<char>(i * 7);
    EXPECT_EQ(fresh.FindPoolFromPtr(large), nullptr);
    char* grown = static_cast<char*>(fresh.Reallocate(large, 500000, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, large);
    // Even shrinking moves a large block.
    char* shrunk = static_cast<char*>(fresh.Reallocate(grown, 300000, 16));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_NE(shrunk, grown);
    // Every 997th byte is sampled from the 300000 that must survive.
    for (int i = 0; i < 300000; i += 997)
        ASSERT_EQ(shrunk[i], static_cast<char>(i * 7)) << i;

    // Reallocating to zero frees the block and returns null.
    EXPECT_EQ(fresh.Reallocate(shrunk, 0, 16), nullptr);
    EXPECT_EQ(fresh.GetReservedMemorySize(), 0u);
    heap.Deallocate(a);
    heap.Deallocate(c);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST(DynamicHeapAllocator, SizeOverflowIsReported)
{
    Heap heap(1048576, 0, true, nullptr, "TestHeap");
    // The expectation is registered before the call that must log the message.
    EXPECT_LOG(kLogTypeError, "Size overflow in allocator.");
    EXPECT_EQ(heap.Allocate(SIZE_MAX - 4, 16), nullptr);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
}

TEST(DynamicHeapAllocator, RefusedLargeRequestIsProbedFourTimes)
{
    RefusingHeap heap(1048576, 0, true, nullptr, "TestHeap");
    // The limit refuses both the 1 MiB pool and the 600000-byte large block.
    Refuse refuse(500000);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    void* p = heap.Allocate(600000, 16);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Flushing before reading the capture makes it include every printed line.
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    // The bound expects the heap to wait between its probes.
    EXPECT_GE(seconds, 0.45);
    std::size_t at = 0;
    for (int n = 1; n <= 4; ++n)
    {
        const std::string probe = "DynamicHeapAllocator allocation probe " + std::to_string(n) +
                                  " failed - Could not get memory for large allocation 600000.\n";
        // Searching from the previous match requires probes 1 to 4 in order.
        at = printed.find(probe, at);
        ASSERT_NE(at, std::string::npos) << printed;
    }
    EXPECT_NE(
        printed.find("DynamicHeapAllocator out of memory - Could not get memory for large allocation 600000!\n", at),
        std::string::npos);
    // A failed request leaves nothing reserved.
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST(DynamicHeapAllocator, PoolCreationHalvesBeforeGoingLarge)
{
    RefusingHeap heap(1048576, 0, true, nullptr, "TestHeap");
    {
        // Pools of 1 MB are refused: 512 KB serves a 100000-byte request.
        Refuse refuse(1048576);
        void* p = heap.Allocate(100000, 16);
        ASSERT_NE(p, nullptr);
        // Halving the refused 1048576-byte pool gives 524288, which the limit allows.
        EXPECT_EQ(heap.GetReservedMemorySize(), 524288u);
        heap.Deallocate(p);
    }
    {
        // Only 128 KB would fit, which is not above twice the request: a large block.
        Refuse refuse(131072);
        testing::internal::CaptureStdout();
        // 1 MiB, 512 KB and 256 KB are refused; the next halving, 128 KB, is not above twice the
        // request (200000), so the request becomes a 100000-byte large block, which the limit
        // allows.
        void* p = heap.Allocate(100000, 16);
        // The capture hides any probe messages; their text is not checked here.
        testing::internal::GetCapturedStdout();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heap.FindPoolFromPtr(p), nullptr);
        EXPECT_EQ(heap.GetReservedMemorySize(), 100000u);
        heap.Deallocate(p);
    }
}

// One live block in the reference model.
struct LiveBlock
{
    // Bytes written by Fill when the block was allocated.
    std::size_t size;
    // Start value of the block's byte pattern, so blocks with different seeds hold different
    // bytes.
    std::uint8_t seed;
};

// Every byte of the first and last 64 and every 61st byte between: cheap enough for the
// large blocks, dense enough to see a block overwritten by a neighbour or moved wrongly.
template <class Visit> bool ForPatternBytes(std::size_t size, Visit visit)
{
    // Example for size 200: i runs 0 to 63 one by one, then jumps to 125, then to 136 (size - 64),
    // then one by one to 199. A size of 128 or less visits every byte, and the i < 64 test keeps
    // size - 64 from wrapping.
    for (std::size_t i = 0; i < size;
         i = (i < 64 || i + 64 >= size) ? i + 1 : (i + 61 < size - 64 ? i + 61 : size - 64))
        if (!visit(i))
            return false;
    return true;
}

void Fill(void* p, std::size_t size, std::uint8_t seed)
{
    auto* bytes = static_cast<std::uint8_t*>(p);
    ForPatternBytes(size,
                    [&](std::size_t i)
                    {
                        // Byte i is seed + 13 * i mod 256.
                        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
                        return true;
                    });
}

// The pattern Fill(size) wrote, checked in its first `limit` bytes.
bool Holds(const void* p, std::size_t size, std::uint8_t seed, std::size_t limit = SIZE_MAX)
{
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    // Bytes at or beyond limit are accepted without being read; after a reallocation only min(old,
    // new) bytes are expected to have come along.
    return ForPatternBytes(size, [&](std::size_t i)
                           { return i >= limit || bytes[i] == static_cast<std::uint8_t>(seed + i * 13); });
}

struct HeapModel
{
    // Any allocator behind BaseAllocator, so the same model checks heaps with or without a bucket
    // front.
    BaseAllocator& heap;
    BucketAllocator* bucket;
    // Live blocks by start address, kept disjoint by the Overlaps checks before each insertion.
    std::map<std::uintptr_t, LiveBlock> live;

    bool Overlaps(std::uintptr_t at, std::size_t size) const
    {
        // Because live blocks never overlap, only the first block at or after at and the one
        // before it can touch the new range; zero-size blocks count as one byte, so two at the
        // same address overlap.
        auto next = live.lower_bound(at);
        if (next != live.end() && next->first < at + (size ? size : 1))
            return true;
        if (next != live.begin())
        {
            auto prev = std::prev(next);
            if (prev->first + (prev->second.size ? prev->second.size : 1) > at)
                return true;
        }
        return false;
    }

    // Statistics the heap keeps: bucket blocks are counted by the bucket allocator.
    void CheckStatistics() const
    {
        // Bucket blocks are skipped because the heap leaves them out of its counts (see
        // BucketFrontServesSmallBlocks).
        std::size_t bytes = 0;
        int count = 0;
        for (const auto& [at, block] : live)
        {
            if (bucket != nullptr && bucket->Contains(reinterpret_cast<void*>(at)))
                continue;
            bytes += heap.GetPtrSize(reinterpret_cast<void*>(at));
            ++count;
        }
        ASSERT_EQ(heap.GetNumberOfAllocations(), count);
        ASSERT_EQ(heap.GetAllocatedMemorySize(), bytes);
        // Real block sizes must fit in the reserved memory plus the bookkeeping.
        ASSERT_GE(heap.GetReservedMemorySize() + heap.GetBookKeepingMemorySize(), bytes);
        ASSERT_LE(heap.GetAllocatedMemorySize(), heap.GetPeakAllocatedMemorySize());
    }
};

std::size_t RandomSize(std::mt19937& rng)
{
    // One draw in ten each for bucket-sized, near-quarter-pool and large sizes; the other seven
    // pick 129 to 8128 bytes. Size 0 can come up, which makes Reallocate free.
    switch (rng() % 10)
    {
    case 0:
        return rng() % 129; // bucket-sized
    case 1:
        return 60000 + rng() % 80000; // near and past a quarter pool
    case 2:
        return 200000 + rng() % 100000; // above a pool's quarter: large
    default:
        return 129 + rng() % 8000;
    }
}

int RandomAlign(std::mt19937& rng)
{
    // Half the draws are 16; 32, 64, 128 and 4096 get one eighth each.
    static const int aligns[] = {16, 16, 16, 16, 32, 64, 128, 4096};
    return aligns[rng() % 8];
}

void RunRandomisedSteps(BaseAllocator& heap, BucketAllocator* bucket, std::uint32_t seed, int steps)
{
    // A fixed seed makes every run repeat the same steps.
    std::mt19937 rng(seed);
    HeapModel model{heap, bucket, {}};
    for (int step = 0; step < steps; ++step)
    {
        // Allocations win while few blocks are live, so the live set hovers around 300.
        const unsigned op = model.live.size() > 300 ? 5 + rng() % 5 : rng() % 10;
        // An empty model forces an allocation, since there is nothing to free.
        if (op < 5 || model.live.empty())
        {
            const std::size_t size = RandomSize(rng);
            const int align = RandomAlign(rng);
            void* p = heap.Allocate(size, align);
            ASSERT_NE(p, nullptr);
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            ASSERT_EQ(at % align, 0u) << "size " << size << " align " << align;
            ASSERT_FALSE(model.Overlaps(at, size)) << "step " << step;
            ASSERT_TRUE(heap.Contains(p));
            // The heap may hand out more than requested, never less.
            ASSERT_GE(heap.GetPtrSize(p), size);
            const auto s = static_cast<std::uint8_t>(rng());
            Fill(p, size, s);
            model.live[at] = {size, s};
        }
        else
        {
            auto it = model.live.begin();
            // Picks a uniformly random live block; advancing the map iterator is linear but the
            // map stays near 300 entries.
            std::advance(it, rng() % model.live.size());
            void* p = reinterpret_cast<void*>(it->first);
            const LiveBlock old = it->second;
            // Contents are checked before the heap can reuse the bytes.
            ASSERT_TRUE(Holds(p, old.size, old.seed)) << "step " << step;
            // The entry goes before Reallocate, so a block that stays at its address does not
            // overlap its own old entry.
            model.live.erase(it);
            // Draws 5 to 7 free, 8 and 9 reallocate.
            if (op < 8)
            {
                ASSERT_TRUE(heap.TryDeallocate(p));
            }
            else
            {
                const std::size_t size = RandomSize(rng);
                const int align = RandomAlign(rng);
                void* q = heap.Reallocate(p, size, align);
                if (size == 0)
                {
                    // Reallocating to zero frees the block, and its entry is already gone.
                    ASSERT_EQ(q, nullptr); // freed
                    continue;
                }
                ASSERT_NE(q, nullptr) << "from " << old.size << " to " << size << " align " << align;
                const auto at = reinterpret_cast<std::uintptr_t>(q);
                ASSERT_EQ(at % align, 0u);
                ASSERT_FALSE(model.Overlaps(at, size));
                const std::size_t kept = old.size < size ? old.size : size;
                // The pattern depends only on seed and index, so the kept prefix must match the
                // old pattern at the new address.
                ASSERT_TRUE(Holds(q, old.size, old.seed, kept)) << "realloc lost contents at step " << step;
                // Refilling covers the bytes a grown block gained.
                Fill(q, size, old.seed);
                model.live[at] = {size, old.seed};
            }
        }
        // Full checks every 500 steps (step 0 included) keep the run affordable.
        if (step % 500 == 0)
        {
            model.CheckStatistics();
            heap.CheckIntegrity();
        }
    }
    model.CheckStatistics();
    // After every block is freed the heap must have given back all pools and bookkeeping.
    for (const auto& [at, block] : model.live)
    {
        ASSERT_TRUE(Holds(reinterpret_cast<void*>(at), block.size, block.seed));
        heap.Deallocate(reinterpret_cast<void*>(at));
    }
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
    EXPECT_EQ(heap.GetBookKeepingMemorySize(), 0u);
}

TEST(DynamicHeapAllocator, RandomisedAgainstReference)
{
    struct Config
    {
        std::size_t poolSize, smallLimit;
        bool locking;
    } configs[] = {{1048576, 0, true}, {4194304, 1024, false}, {262144, 256, true}};
    std::uint32_t seed = 1;
    for (const Config& c : configs)
    {
        // Failures name the pool size of the configuration they came from.
        SCOPED_TRACE(c.poolSize);
        Heap heap(c.poolSize, c.smallLimit, c.locking, nullptr, "TestHeap");
        RunRandomisedSteps(heap, nullptr, seed++, 20000);
    }
}

TEST(DynamicHeapAllocator, BucketFrontServesSmallBlocks)
{
    BucketAllocator bucket("TestBucket", 16, 8, 4194304, 1);
    // Small requests go to the bucket allocator before the pools.
    Heap heap(1048576, 0, false, &bucket, "TestHeap");

    void* small = heap.Allocate(64, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(bucket.Contains(small));
    EXPECT_TRUE(heap.Contains(small));
    // The bucket block reports the requested 64 bytes and is left out of the heap's allocation
    // count.
    EXPECT_EQ(heap.GetPtrSize(small), 64u);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    // Over-aligned small requests come from the pools.
    void* aligned = heap.Allocate(64, 32);
    EXPECT_FALSE(bucket.Contains(aligned));
    heap.Deallocate(aligned);

    std::memset(small, 0x77, 64);
    // Within its bucket: unchanged. Beyond the largest bucket: into a pool, contents kept.
    EXPECT_EQ(heap.Reallocate(small, 50, 16), small);
    // 500 is beyond the largest bucket, so the block moves into a pool with its first 50 bytes.
    void* moved = heap.Reallocate(small, 500, 16);
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(bucket.Contains(moved));
    EXPECT_TRUE(Holds(moved, 0, 0));
    EXPECT_EQ(static_cast<unsigned char*>(moved)[49], 0x77);
    // The move frees the bucket block.
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);

    // A 128-byte bucket block reallocated to a smaller, over-aligned block copies only
    // what the new block holds (the pool stays intact).
    void* full = heap.Allocate(128, 16);
    std::memset(full, 0x11, 128);
    // The neighbour lies in the same pool, so copying all 128 bytes into the 20-byte block would
    // overwrite it.
    void* neighbour = heap.Allocate(24, 32);
    void* shrunk = heap.Reallocate(full, 20, 32);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(shrunk) % 32, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(shrunk)[19], 0x11);
    // The body runs at most once, and only when the block lies in a pool; tlsf_check_heap then
    // checks that pool's structure.
    for (auto* pool = heap.FindPoolFromPtr(shrunk); pool != nullptr; pool = nullptr)
        EXPECT_EQ(tlsf_check_heap(pool->tlsf), 0);

    EXPECT_TRUE(heap.TryDeallocate(shrunk));
    EXPECT_TRUE(heap.TryDeallocate(neighbour));
    EXPECT_TRUE(heap.TryDeallocate(moved));
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

TEST(DynamicHeapAllocator, RandomisedWithBucketFront)
{
    BucketAllocator bucket("TestBucket", 16, 8, 4194304, 1);
    // A small-request limit of 512 combined with the bucket front.
    Heap heap(1048576, 512, false, &bucket, "TestHeap");
    RunRandomisedSteps(heap, &bucket, 77, 20000);
    EXPECT_EQ(bucket.GetAllocatedMemorySize(), 0u);
}

// A locking heap shared by several threads, each running its own reference model.
TEST(DynamicHeapAllocator, LockingHeapAcrossThreads)
{
    // A locking heap, shared by four threads that allocate and free at the same time.
    Heap heap(1048576, 1024, true, nullptr, "TestHeap");
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&heap, &failed, t]
            {
                std::mt19937 rng(100 + t);
                // Each thread keeps its own list; another thread writing into a block shows up
                // when Holds checks it.
                std::vector<std::pair<void*, LiveBlock>> live;
                for (int step = 0; step < 4000; ++step)
                {
                    // At most 64 live blocks per thread.
                    if (live.size() < 64 && (rng() % 2 == 0 || live.empty()))
                    {
                        // Every size is below a quarter pool, so all requests come from pools.
                        const std::size_t size = 129 + rng() % 20000;
                        void* p = heap.Allocate(size, 16);
                        if (p == nullptr || !heap.Contains(p))
                        {
                            failed = true;
                            return;
                        }
                        const auto s = static_cast<std::uint8_t>(rng());
                        Fill(p, size, s);
                        live.push_back({p, {size, s}});
                    }
                    else
                    {
                        const std::size_t i = rng() % live.size();
                        if (!Holds(live[i].first, live[i].second.size, live[i].second.seed))
                            failed = true;
                        heap.Deallocate(live[i].first);
                        // The last block takes the freed one's place, so removal needs no shift.
                        live[i] = live.back();
                        live.pop_back();
                    }
                }
                for (auto& [p, block] : live)
                    heap.Deallocate(p);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(heap.GetNumberOfAllocations(), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}

// Without locking only the main thread changes the heap, while another thread asks
// which blocks it owns: the worker always finds the blocks it was told are live.
TEST(DynamicHeapAllocator, UnlockedHeapAnswersQueriesFromOtherThreads)
{
    // Only the main thread changes the heap in this test.
    ASSERT_TRUE(Thread::CurrentThreadIsMainThread());
    Heap heap(262144, 0, false, nullptr, "TestHeap");
    constexpr int kSlots = 32;
    // A non-null slot holds a live block the worker may look at; whichever thread exchanges it to
    // null owns it until it stores it back.
    std::atomic<void*> published[kSlots];
    std::atomic<std::size_t> publishedSize[kSlots];
    for (int i = 0; i < kSlots; ++i)
    {
        published[i] = nullptr;
        publishedSize[i] = 0;
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> wrong{false};
    std::atomic<int> queries{0};

    std::thread worker(
        [&]
        {
            while (!stop.load())
            {
                for (int i = 0; i < kSlots; ++i)
                {
                    // The main thread frees a block only after taking it out of its slot, and
                    // waits for the worker's answer, so a block read here is live.
                    void* p = published[i].exchange(nullptr);
                    if (p == nullptr)
                        continue;
                    if (!heap.Contains(p) || heap.GetPtrSize(p) < publishedSize[i].load())
                        wrong = true;
                    queries.fetch_add(1);
                    // Handing the block back lets the main thread go on.
                    published[i].store(p);
                }
            }
        });

    std::mt19937 rng(5);
    std::vector<void*> blocks(kSlots, nullptr);
    for (int step = 0; step < 6000; ++step)
    {
        const int i = static_cast<int>(rng() % kSlots);
        // Take the slot back from the worker before changing it.
        void* mine;
        // Spins until the worker gives back a live block; a slot never filled has blocks[i] null
        // and ends the wait at once.
        while ((mine = published[i].exchange(nullptr)) == nullptr && blocks[i] != nullptr)
            std::this_thread::yield();
        // The slot is null here, so the worker skips it while the block is freed and replaced.
        if (blocks[i] != nullptr)
            heap.Deallocate(blocks[i]);
        const std::size_t size = 129 + rng() % 70000;
        blocks[i] = heap.Allocate(size, 16);
        ASSERT_NE(blocks[i], nullptr);
        // The size is stored before the pointer, so a worker that sees the new block also sees its
        // size.
        publishedSize[i] = size;
        published[i].store(blocks[i]);
        // Every 64 steps the main thread waits for kSlots / 2 further answers, so the worker's
        // queries overlap the heap's changes.
        if (step % 64 == 0)
        {
            // Let the worker look at the heap as it is now.
            const int seen = queries.load();
            while (queries.load() < seen + kSlots / 2)
                std::this_thread::yield();
        }
    }
    stop = true;
    // After the join every block is back in its slot and still listed in blocks, so each is freed
    // once.
    worker.join();
    for (void* p : blocks)
        heap.Deallocate(p);
    EXPECT_FALSE(wrong.load());
    EXPECT_GT(queries.load(), 0);
    EXPECT_EQ(heap.GetReservedMemorySize(), 0u);
}
} // namespace
