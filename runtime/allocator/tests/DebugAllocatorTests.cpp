/*
 * Checks DebugAllocator: each block ends against a page boundary, so a write past its end or into
 * a freed block kills the process unless protection is off. Reallocation always moves the block,
 * Contains accepts any pointer preceded by the allocator's magic value, and an alignment of 1 <<
 * 17 is refused while 1 << 14 is served.
 */
#include "runtime/allocator/DebugAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace
{
// Writes one byte past the end of a block whose size is a multiple of its alignment.
void WritePastEnd(DebugAllocator::ProtectionMode mode)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    allocator.SetBufferOverrunProtectionMode(mode);
    // volatile keeps the compiler from dropping or merging the writes.
    volatile char* ptr = static_cast<char*>(allocator.Allocate(64, 16));
    ptr[63] = 1;
    // 64 is a multiple of 16, so the block ends exactly at a page boundary and this byte is the
    // first one past it.
    ptr[64] = 1;
    allocator.Deallocate(const_cast<char*>(ptr));
}
} // namespace

TEST(DebugAllocatorDeathTest, GuardPageTrapsOverruns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both no-access and read-only protection must stop the process on the overrun; no message is
    // checked.
    EXPECT_DEATH(WritePastEnd(DebugAllocator::kProtectionNoAccess), "");
    EXPECT_DEATH(WritePastEnd(DebugAllocator::kProtectionReadOnly), "");
    // Without protection the same overrun goes unnoticed.
    WritePastEnd(DebugAllocator::kProtectionNone);
}

TEST(DebugAllocatorDeathTest, FreedBlockFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A write to a block after freeing it must kill the process.
    EXPECT_DEATH(
        {
            DebugAllocator allocator("ALLOC_DEBUG");
            volatile char* ptr = static_cast<char*>(allocator.Allocate(100, 16));
            allocator.Deallocate(const_cast<char*>(ptr));
            ptr[0] = 1;
        },
        "");
}

TEST(DebugAllocator, BlocksEndAgainstTheGuardPage)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    const std::size_t page = static_cast<std::size_t>(getpagesize());
    struct Case
    {
        std::size_t size;
        int align;
    };
    // Sizes that are a multiple of the alignment, smaller than it, not a multiple, spanning
    // several pages, and one whole page aligned to 4096.
    for (const Case& c : {Case{64, 16}, Case{1, 16}, Case{100, 64}, Case{3 * page + 5, 32}, Case{page, 4096}})
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " align " << c.align);
        char* ptr = static_cast<char*>(allocator.Allocate(c.size, c.align));
        ASSERT_NE(ptr, nullptr);
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(ptr);
        EXPECT_EQ(address % c.align, 0u);
        // The block's end rounded up to the next page boundary.
        const std::uintptr_t guard = (address + c.size + page - 1) / page * page;
        // The block sits as close to that boundary as its alignment allows: 1 byte at alignment 16
        // leaves a gap of at most 15 bytes.
        EXPECT_LT(guard - (address + c.size), static_cast<std::uintptr_t>(c.align));
        EXPECT_TRUE(allocator.Contains(ptr));
        EXPECT_EQ(allocator.GetPtrSize(ptr), c.size);
        std::memset(ptr, 0x5A, c.size);

        EXPECT_EQ(allocator.GetAllocatedMemorySize(), c.size);
        EXPECT_EQ(allocator.GetReservedMemorySize() % page, 0u);
        // Every reserved byte beyond the caller's counts as bookkeeping.
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), allocator.GetReservedMemorySize() - c.size);
        allocator.Deallocate(ptr);
        EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 0);
    }
}

TEST(DebugAllocator, ReallocateAlwaysMovesAndKeepsContents)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    char* ptr = static_cast<char*>(allocator.Reallocate(nullptr, 40, 16));
    ASSERT_NE(ptr, nullptr);
    std::memcpy(ptr, "0123456789abcdefghijklmnopqrstuvwxyzABCD", 40);
    // Equal, larger and smaller sizes all give a new block; only 10 bytes are compared because the
    // last size is 10.
    for (std::size_t size : {40u, 80u, 10u})
    {
        char* moved = static_cast<char*>(allocator.Reallocate(ptr, size, 16));
        ASSERT_NE(moved, nullptr);
        EXPECT_NE(moved, ptr);
        EXPECT_EQ(std::memcmp(moved, "0123456789", 10), 0);
        ptr = moved;
    }
    // Each move freed the old block, leaving one live allocation.
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 1);
    allocator.Deallocate(ptr);
}

TEST(DebugAllocator, ContainsOnlyBlocksWithItsMagic)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    alignas(16) unsigned char foreign[32] = {};
    EXPECT_FALSE(allocator.Contains(foreign + 16));
    EXPECT_FALSE(allocator.Contains(nullptr));
    std::uint32_t magic = 0x0D09F00D;
    std::memcpy(foreign + 12, &magic, 4);
    // Writing the value into the four bytes before the pointer makes Contains accept memory the
    // allocator never handed out.
    EXPECT_TRUE(allocator.Contains(foreign + 16));
    EXPECT_EQ(allocator.GetPtrSize(nullptr), 0u);

    void* ptr = allocator.Allocate(24, 16);
    EXPECT_TRUE(allocator.Contains(ptr));
    allocator.Deallocate(ptr);
}

TEST(DebugAllocator, RefusesAlignmentsItsHeaderCannotRecord)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    EXPECT_EQ(allocator.Allocate(16, 1 << 17), nullptr);
    void* ptr = allocator.Allocate(16, 1 << 14);
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ptr) % (1 << 14), 0u);
    allocator.Deallocate(ptr);
}
