/*
 * Tests PlenxDefaultAllocator, which serves each block from a system heap behind an 8-byte header
 * and records each block pointer in a BlockRegistry. ScriptedHeap places every system block at a
 * chosen offset from a 256-byte boundary, so the padding the allocator inserts before its header
 * is known in advance. OneWindowPerBlockHeap puts each block in a new 4 GB window to fill the
 * registry, and the other tests run over LowLevelAllocator. The registry groups pointers by their
 * upper 32 address bits into at most kWindowCount windows and answers Contains only for exact
 * block pointers.
 */
#include "runtime/allocator/PlenxDefaultAllocator.h"
#include "runtime/allocator/MemoryPoisoning.h"

#include "runtime/allocator/internal/BlockRegistry.h"
#include "runtime/allocator/internal/PlenxDefaultAllocatorImpl.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace
{
// The header and padding are not the caller's (poisoned in sanitizer builds).
std::uint64_t ReadHeader(const void* ptr)
{
    // The header is the 8 bytes just before the caller's pointer; the tests below expect it to
    // hold (size << 1) | 1 when padding precedes it, else size << 1.
    return memorypoisoning::LoadUnchecked<std::uint64_t>(static_cast<const char*>(ptr) - 8);
}

} // namespace

// A system heap whose blocks start at a chosen offset from a 256-byte boundary, so that
// a test decides how much padding a block needs. (Heaps that the allocator is
// instantiated over stay out of anonymous namespaces, so that members no test calls are
// not reported as unused.)
struct ScriptedHeap
{
    // One system block: raw is what aligned_alloc returned and what must be freed, and size is the
    // byte count the allocator asked for, which bounds Realloc's copy.
    struct Block
    {
        void* raw;
        std::size_t size;
    };
    // Distance of each block from its 256-aligned start; Malloc's 256 bytes of slack keep any
    // offset up to 255 inside the raw block.
    static inline std::size_t s_Offset = 0;
    // Set by ScriptedHeapTest to its own map and null outside it, so ScriptedHeap works only
    // within that fixture.
    static inline std::map<void*, Block>* s_Blocks = nullptr;

    static void* Malloc(std::size_t size)
    {
        // Rounds size + 256 up to a multiple of 256: a request of 100 gets 512 bytes, so at offset
        // 56 the block ends at byte 156.
        void* raw = std::aligned_alloc(256, (size + 256 + 255) / 256 * 256);
        void* block = static_cast<char*>(raw) + s_Offset;
        (*s_Blocks)[block] = {raw, size};
        return block;
    }
    // Moves like a system realloc that had to move: copies what fits the new size.
    static void* Realloc(void* ptr, std::size_t size, std::size_t)
    {
        const Block old = s_Blocks->at(ptr);
        void* block = Malloc(size);
        // The system heap copies regardless of what its caller watches.
        memorypoisoning::Unpoison(ptr, old.size);
        std::memcpy(block, ptr, old.size < size ? old.size : size);
        Free(ptr, 0);
        return block;
    }
    static void Free(void* ptr, std::size_t)
    {
        if (ptr == nullptr)
            return;
        std::free(s_Blocks->at(ptr).raw);
        s_Blocks->erase(ptr);
    }
};

namespace
{
class ScriptedHeapTest : public ::testing::Test
{
protected:
    // s_Blocks must point at a live map before the first Malloc, hence it is set here.
    void SetUp() override { ScriptedHeap::s_Blocks = &m_Blocks; }
    void TearDown() override
    {
        // Empty only if every system block was given back, so each Deallocate and Reallocate freed
        // what it took.
        EXPECT_TRUE(m_Blocks.empty());
        ScriptedHeap::s_Blocks = nullptr;
    }

    std::map<void*, ScriptedHeap::Block> m_Blocks;
};
} // namespace

// Explicit instantiation compiles every member of the allocator over this heap, whether a test
// calls it or not.
template class PlenxDefaultAllocator<ScriptedHeap>;

TEST_F(ScriptedHeapTest, HeaderRecordsSizeAndPadding)
{
    PlenxDefaultAllocator<ScriptedHeap> allocator("test");
    struct Case
    {
        std::size_t offset;
        int align;
        std::size_t pad;
    };
    // The caller's data starts at (start + pad + 8), aligned.
    for (const Case& c : {Case{56, 64, 0}, Case{0, 64, 56}, Case{0, 16, 8}, Case{8, 16, 0}, Case{16, 128, 104}})
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " align " << c.align);
        // With offset 0 and align 64, start + 8 is 8 past a 64 boundary, so 56 bytes of padding
        // reach it; with offset 16 and align 128, start + 8 sits at 24 and 104 bytes reach 128;
        // offsets 56 and 8 already put start + 8 on the boundary, so no padding.
        ScriptedHeap::s_Offset = c.offset;
        char* ptr = static_cast<char*>(allocator.Allocate(100, c.align));
        ASSERT_NE(ptr, nullptr);
        // Each pass frees its block, so the map holds just this one.
        const char* start = static_cast<const char*>(m_Blocks.begin()->first);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ptr) % c.align, 0u);
        EXPECT_EQ(static_cast<std::size_t>(ptr - start), c.pad + 8);
        EXPECT_EQ(ReadHeader(ptr), (100u << 1) | (c.pad != 0 ? 1u : 0u));
        if (c.pad != 0)
        {
            // The last 4 bytes of the padding, right before the header, hold its length; the bytes
            // before them are filled with 0xAA.
            EXPECT_EQ(memorypoisoning::LoadUnchecked<std::uint32_t>(ptr - 12), c.pad);
            for (std::size_t i = 0; i < c.pad - 4; ++i)
                EXPECT_EQ(memorypoisoning::LoadUnchecked<unsigned char>(start + i), 0xAA) << i;
        }
        // The size reported is the caller's 100, not counting header or padding.
        EXPECT_EQ(allocator.GetPtrSize(ptr), 100u);
        allocator.Deallocate(ptr);
    }
}

TEST_F(ScriptedHeapTest, ReallocateKeepsContentsAcrossPaddingChanges)
{
    PlenxDefaultAllocator<ScriptedHeap> allocator("test");
    struct Case
    {
        std::size_t fromOffset, toOffset;
        int fromAlign, toAlign;
        std::size_t fromSize, toSize;
    };
    for (const Case& c : {
             // ScriptedHeap::Realloc copies from the start of the system block, so when the
             // padding changes the caller's bytes land at a different offset in the new block; the
             // cases go from pad 8 to 0, 0 to 8, 248 to 8 and 0 to 120.
             Case{0, 8, 16, 16, 40, 80},    // pad 8 -> pad 0, growing
             Case{8, 0, 16, 16, 80, 40},    // pad 0 -> pad 8, shrinking
             Case{0, 0, 256, 16, 200, 50},  // a strictly aligned block shrinks to a weakly aligned one
             Case{56, 0, 64, 128, 64, 300}, // to a stricter alignment
         })
    {
        SCOPED_TRACE(testing::Message() << "from align " << c.fromAlign << " to align " << c.toAlign);
        ScriptedHeap::s_Offset = c.fromOffset;
        unsigned char* ptr = static_cast<unsigned char*>(allocator.Allocate(c.fromSize, c.fromAlign));
        ASSERT_NE(ptr, nullptr);
        for (std::size_t i = 0; i < c.fromSize; ++i)
            ptr[i] = static_cast<unsigned char>(i * 7 + 1);

        ScriptedHeap::s_Offset = c.toOffset;
        unsigned char* moved = static_cast<unsigned char*>(allocator.Reallocate(ptr, c.toSize, c.toAlign));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved) % c.toAlign, 0u);
        EXPECT_EQ(allocator.GetPtrSize(moved), c.toSize);
        const std::size_t kept = c.fromSize < c.toSize ? c.fromSize : c.toSize;
        for (std::size_t i = 0; i < kept; ++i)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        EXPECT_TRUE(allocator.Contains(moved));
        // The old block is not counted alongside the new one: there is one allocation of exactly
        // toSize bytes.
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 1);
        EXPECT_EQ(allocator.GetAllocatedMemorySize(), c.toSize);
        allocator.Deallocate(moved);
    }
}

TEST(PlenxDefaultAllocator, AlignedBlockIsRegisteredExactly)
{
    PlenxDefaultAllocator<LowLevelAllocator> allocator("test");
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    char* ptr = static_cast<char*>(allocator.Allocate(1000, 64));
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ptr) % 64, 0u);
    EXPECT_EQ(allocator.GetPtrSize(ptr), 1000u);
    EXPECT_TRUE(allocator.Contains(ptr));
    // Contains answers only for the exact block pointer, not for addresses inside the block or
    // before it.
    EXPECT_FALSE(allocator.Contains(ptr + 16));
    EXPECT_FALSE(allocator.Contains(ptr - 16));
    EXPECT_EQ(allocator.GetUsedRegistryWindowCount(), 1);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 1000u);
    // The reserved figure is 23 bytes over the size; the randomised test expects the same 23 for
    // every alignment up to 4096.
    EXPECT_EQ(allocator.GetReservedMemorySize(), 1023u);
    EXPECT_GT(allocator.GetBookKeepingMemorySize(), 23u);

    allocator.Deallocate(ptr);
    EXPECT_FALSE(allocator.Contains(ptr));
    // The last block of the window took every registry node with it.
    EXPECT_EQ(allocator.GetUsedRegistryWindowCount(), 0);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetPeakAllocatedMemorySize(), 1000u);
}

TEST(BlockRegistry, WindowsKeepUpperAddressBitsApart)
{
    BlockRegistry registry;
    std::size_t bookkeeping = 0;
    // Same lower 32 bits in three windows, one of them the window of upper bits 0.
    const std::uintptr_t lower = 0x12345670;
    const std::uintptr_t a = (std::uintptr_t(5) << 32) | lower;
    const std::uintptr_t b = lower;
    const std::uintptr_t c = (std::uintptr_t(0x7f00) << 32) | lower;
    ASSERT_TRUE(registry.Register(reinterpret_cast<void*>(a), bookkeeping));
    // b shares a's lower 32 bits, so this shows that the lookup also compares the upper bits.
    EXPECT_FALSE(registry.Contains(reinterpret_cast<void*>(b)));
    ASSERT_TRUE(registry.Register(reinterpret_cast<void*>(b), bookkeeping));
    EXPECT_FALSE(registry.Contains(reinterpret_cast<void*>(c)));
    EXPECT_EQ(registry.GetUsedWindowCount(), 2);

    EXPECT_TRUE(registry.Unregister(reinterpret_cast<void*>(a), bookkeeping));
    EXPECT_FALSE(registry.Contains(reinterpret_cast<void*>(a)));
    EXPECT_TRUE(registry.Contains(reinterpret_cast<void*>(b)));
    // Unregistering a pointer a second time returns false.
    EXPECT_FALSE(registry.Unregister(reinterpret_cast<void*>(a), bookkeeping));
    EXPECT_TRUE(registry.Unregister(reinterpret_cast<void*>(b), bookkeeping));
    EXPECT_EQ(registry.GetUsedWindowCount(), 0);
    // Both windows are emptied, so every node counted in bookkeeping has been returned.
    EXPECT_EQ(bookkeeping, 0u);
}

TEST(BlockRegistry, RefusesAddressesBeyondItsWindows)
{
    BlockRegistry registry;
    std::size_t bookkeeping = 0;
    // Window w gets upper bits w + 1, so the loop fills upper values 1 to kWindowCount and
    // address(kWindowCount) asks for one more.
    auto address = [](int window) { return reinterpret_cast<void*>((std::uintptr_t(window + 1) << 32) | 0x100); };
    for (int w = 0; w < BlockRegistry::kWindowCount; ++w)
        ASSERT_TRUE(registry.Register(address(w), bookkeeping)) << w;
    // A full registry refuses a new upper value and does not report it as contained.
    EXPECT_FALSE(registry.Register(address(BlockRegistry::kWindowCount), bookkeeping));
    EXPECT_FALSE(registry.Contains(address(BlockRegistry::kWindowCount)));
    // Freeing a window makes room for a new value of the upper bits.
    EXPECT_TRUE(registry.Unregister(address(3), bookkeeping));
    EXPECT_TRUE(registry.Register(address(BlockRegistry::kWindowCount), bookkeeping));
    for (int w = 0; w <= BlockRegistry::kWindowCount; ++w)
    {
        if (w != 3)
        {
            EXPECT_TRUE(registry.Unregister(address(w), bookkeeping)) << w;
        }
    }
    EXPECT_EQ(bookkeeping, 0u);
}

// A system heap that hands out one page in a new 4 GB window per request, skipping
// windows whose address is taken (the sanitizers' shadow memory, for one).
struct OneWindowPerBlockHeap
{
    // Upper 32 bits of the next window to try; static, so each call continues where the last one
    // stopped, even across allocators.
    static inline std::uintptr_t s_NextWindow = 0x3000;
    static void* Malloc(std::size_t size)
    {
        // Gives up after 4096 taken windows and returns null.
        for (int attempt = 0; attempt < 4096; ++attempt)
        {
            void* hint = reinterpret_cast<void*>(s_NextWindow++ << 32);
            // MAP_FIXED_NOREPLACE fails rather than replace a mapping already at the hint, so a
            // taken window is skipped.
            void* page =
                mmap(hint, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (page != MAP_FAILED)
                return page;
        }
        return nullptr;
    }
    static void* Realloc(void*, std::size_t, std::size_t) { return nullptr; }
    static void Free(void* ptr, std::size_t) { munmap(ptr, 4096); }
};

template class PlenxDefaultAllocator<OneWindowPerBlockHeap>;

TEST(PlenxDefaultAllocator, BlockBeyondTheLastWindowIsRefused)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow memory holds the fixed addresses this test maps";
#endif
    PlenxDefaultAllocator<OneWindowPerBlockHeap> allocator("test");
    std::vector<void*> blocks;
    for (int w = 0; w < BlockRegistry::kWindowCount; ++w)
    {
        void* ptr = allocator.Allocate(64, 16);
        ASSERT_NE(ptr, nullptr) << w;
        blocks.push_back(ptr);
    }
    // With kWindowCount blocks live, one per window, the next request logs this error, returns
    // null and is not counted.
    EXPECT_LOG(kLogTypeError, "Using memoryadresses from more that 16GB of memory");
    EXPECT_EQ(allocator.Allocate(64, 16), nullptr);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), BlockRegistry::kWindowCount);
    for (void* ptr : blocks)
        allocator.Deallocate(ptr);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
}

// Random allocations, reallocations and frees against a map of the live blocks.
TEST(PlenxDefaultAllocator, RandomisedAgainstLiveBlockMap)
{
    struct Live
    {
        std::size_t size;
        int align;
        unsigned char fill;
    };
    PlenxDefaultAllocator<LowLevelAllocator> allocator("test");
    std::map<std::uintptr_t, Live> live;
    // Addresses given back since the last check; they must not be reported as contained unless
    // they were handed out again.
    std::vector<std::uintptr_t> freed;
    // A fixed seed, so every run makes the same sequence.
    std::mt19937 random(1234);
    const int aligns[] = {16, 32, 64, 128, 4096};

    // Samples about 16 evenly spaced bytes plus the last one against the block's fill byte; a
    // 0-byte block passes.
    auto check = [&](std::uintptr_t p, const Live& block) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < block.size; i += 1 + block.size / 16)
            if (bytes[i] != block.fill)
                return false;
        return block.size == 0 || bytes[block.size - 1] == block.fill;
    };
    auto insert = [&](void* ptr, std::size_t size, int align, unsigned char fill) {
        const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(ptr);
        ASSERT_EQ(p % align, 0u);
        // First live block at or after p; the entry before it is the previous neighbour.
        auto next = live.lower_bound(p);
        if (next != live.end())
        {
            ASSERT_LE(p + size, next->first) << "overlaps the next block";
        }
        if (next != live.begin())
        {
            auto previous = std::prev(next);
            ASSERT_LE(previous->first + previous->second.size, p) << "overlaps the previous block";
        }
        live[p] = {size, align, fill};
        // Each block gets its step number as fill, so a stale or overlapping write shows up in
        // check.
        std::memset(ptr, fill, size);
    };
    auto pick = [&]() {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        return it;
    };

    std::size_t peak = 0;
    for (int step = 0; step < 20000; ++step)
    {
        // Ops 0-4 allocate, 5-6 reallocate and 7-9 free (50, 20 and 30 percent), and an allocation
        // is forced while nothing is live.
        const unsigned op = random() % 10;
        if (live.empty() || op < 5)
        {
            // One request in three is below 20000 bytes; the rest are below 300.
            const std::size_t size = random() % 3 == 0 ? random() % 20000 : random() % 300;
            const int align = aligns[random() % 5];
            void* ptr = allocator.Allocate(size, align);
            ASSERT_NE(ptr, nullptr);
            insert(ptr, size, align, static_cast<unsigned char>(step));
        }
        else if (op < 7)
        {
            auto it = pick();
            const std::uintptr_t p = it->first;
            const Live old = it->second;
            ASSERT_TRUE(check(p, old));
            const std::size_t size = random() % 5000;
            const int align = aligns[random() % 5];
            // Erased before Reallocate so that insert does not compare the moved block with its
            // own old entry.
            live.erase(it);
            unsigned char* moved = static_cast<unsigned char*>(allocator.Reallocate(reinterpret_cast<void*>(p), size, align));
            ASSERT_NE(moved, nullptr);
            const std::size_t kept = old.size < size ? old.size : size;
            for (std::size_t i = 0; i < kept; i += 1 + kept / 16)
                ASSERT_EQ(moved[i], old.fill);
            // A moved block's old address must drop out of Contains.
            if (reinterpret_cast<std::uintptr_t>(moved) != p)
                freed.push_back(p);
            insert(moved, size, align, static_cast<unsigned char>(step));
        }
        else
        {
            auto it = pick();
            ASSERT_TRUE(check(it->first, it->second));
            allocator.Deallocate(reinterpret_cast<void*>(it->first));
            freed.push_back(it->first);
            live.erase(it);
        }

        std::size_t total = 0;
        for (const auto& entry : live)
            total += entry.second.size;
        peak = total > peak ? total : peak;
        // The full checks run every 97 steps and whenever fewer than 3 blocks are live, so the
        // near-empty states are always covered.
        if (step % 97 == 0 || live.size() < 3)
        {
            ASSERT_EQ(allocator.GetAllocatedMemorySize(), total);
            ASSERT_EQ(allocator.GetNumberOfAllocations(), static_cast<int>(live.size()));
            // 23 bytes reserved over each block's size, whatever its alignment.
            ASSERT_EQ(allocator.GetReservedMemorySize(), total + 23 * live.size());
            // The map sees totals only between steps, so only a lower bound on the allocator's
            // peak is checked.
            ASSERT_GE(allocator.GetPeakAllocatedMemorySize(), peak);
            for (const auto& entry : live)
            {
                ASSERT_TRUE(allocator.Contains(reinterpret_cast<void*>(entry.first)));
                ASSERT_EQ(allocator.GetPtrSize(reinterpret_cast<void*>(entry.first)), entry.second.size);
            }
            for (std::uintptr_t p : freed)
            {
                // An address handed out again since it was freed is live, not stale.
                if (live.count(p) == 0)
                {
                    ASSERT_FALSE(allocator.Contains(reinterpret_cast<void*>(p)));
                }
            }
            freed.clear();
        }
    }
    for (const auto& entry : live)
        allocator.Deallocate(reinterpret_cast<void*>(entry.first));
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(allocator.GetUsedRegistryWindowCount(), 0);
}

// Many threads at once: each gets its own arena of the system heap, spread over address
// windows; the registry must take them all (an error would fail the test) and stay exact.
TEST(PlenxDefaultAllocator, ManyThreadsShareOneAllocator)
{
    PlenxDefaultAllocator<LowLevelAllocator> allocator("test");
    constexpr int kThreads = 48;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            std::vector<unsigned char*> mine;
            for (int step = 0; step < 3000; ++step)
            {
                // Keeps at least 20 blocks, then allocates or frees with even odds.
                if (mine.size() < 20 || random() % 2 == 0)
                {
                    // Now and then a block large enough to be mapped on its own.
                    const std::size_t size = step % 500 == 0 ? 300000 : random() % 512;
                    unsigned char* ptr = static_cast<unsigned char*>(allocator.Allocate(size, 16));
                    if (ptr == nullptr)
                    {
                        ++errors;
                        continue;
                    }
                    if (size != 0)
                        ptr[0] = static_cast<unsigned char>(t);
                    mine.push_back(ptr);
                }
                else
                {
                    const std::size_t i = random() % mine.size();
                    // A block of size 0 has no stamp to check, so only Contains is tested for it.
                    if (!allocator.Contains(mine[i]) || (allocator.GetPtrSize(mine[i]) != 0 && mine[i][0] != t))
                        ++errors;
                    allocator.Deallocate(mine[i]);
                    // Moves the last entry into the freed slot and drops the last, since the order
                    // of mine does not matter.
                    mine[i] = mine.back();
                    mine.pop_back();
                }
            }
            for (unsigned char* ptr : mine)
                allocator.Deallocate(ptr);
        });
    for (std::thread& thread : threads)
        thread.join();
    // All threads are joined first, so every block is freed before the counts are read.
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
    EXPECT_EQ(allocator.GetUsedRegistryWindowCount(), 0);
}
