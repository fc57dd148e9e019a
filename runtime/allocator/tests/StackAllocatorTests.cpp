/*
 * Exercises StackAllocator, which serves LIFO requests from one fixed block and sends anything
 * that does not fit to the fallback label's heap. The tests check that freed space comes back only
 * once everything above it is freed, and how blocks reallocate in place or move out. A requested
 * block size waits for FrameMaintenance on an empty stack, and a randomised run checks that
 * allocated size counts only requests held inside the block. TLSAllocator gives each thread its
 * own StackAllocator through ThreadInitialize and ThreadCleanup, and only one instance is
 * expected.
 */
#include "runtime/allocator/StackAllocator.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/TLSAllocator.h"
#include "runtime/allocator/tests/LiveBlockReference.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

// The manager is not started in these tests: the fallback label's allocator is the
// fallback heap, which serves every label.
namespace
{
BaseAllocator* FallbackHeap()
{
    // The allocator for kMemTempOverflow; overflow is measured through its allocation count.
    return GetMemoryManager().GetAllocator(kMemTempOverflow);
}
} // namespace

// Each round frees A, B and C in a different order. In every order the stack is empty only after
// the third free, and the next allocation starts at A's address.
TEST(StackAllocator, SpaceReturnsOnlyWhenEverythingAboveIsFreed)
{
    StackAllocator stack(4096, kMemTempOverflow, "stack");
    struct Case
    {
        const char* order; // which of A, B, C to free, in turn
        bool emptyAfter[3];
    };
    for (const Case& c : {Case{"ACB", {false, false, true}}, Case{"BCA", {false, false, true}},
                          Case{"CBA", {false, false, true}}, Case{"ABC", {false, false, true}}})
    {
        // The quarantine is flushed before each round and before `again`, so freed space can be
        // handed out again; the address comparisons rely on this.
        stack.FlushQuarantine();
        void* blocks[3] = {stack.Allocate(100, 16), stack.Allocate(200, 16), stack.Allocate(50, 16)};
        for (int step = 0; step < 3; ++step)
        {
            // The letter minus 'A' selects index 0, 1 or 2.
            stack.Deallocate(blocks[c.order[step] - 'A']);
            EXPECT_EQ(stack.IsEmpty(), c.emptyAfter[step]) << c.order << " step " << step;
        }
        EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
        EXPECT_EQ(stack.GetNumberOfAllocations(), 0);
        // Everything was popped: the next block starts where A did.
        stack.FlushQuarantine();
        void* again = stack.Allocate(100, 16);
        EXPECT_EQ(again, blocks[0]) << c.order;
        stack.Deallocate(again);
    }

    // B freed first returns no space; C then returns C's and B's; A empties the stack.
    void* a = stack.Allocate(100, 16);
    void* b = stack.Allocate(200, 16);
    void* c = stack.Allocate(50, 16);
    stack.Deallocate(b);
    void* d = stack.Allocate(10, 16);
    EXPECT_GT(d, c); // B's space is still held
    stack.Deallocate(d);
    stack.Deallocate(c);
    stack.FlushQuarantine();
    void* e = stack.Allocate(10, 16);
    EXPECT_EQ(e, b); // C and B were popped together
    stack.Deallocate(e);
    stack.Deallocate(a);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetBookKeepingMemorySize(), 0u);
}

TEST(StackAllocator, WhatDoesNotFitGoesToTheFallbackLabel)
{
    StackAllocator stack(4096, kMemTempOverflow, "stack");
    const int fallbackBefore = FallbackHeap()->GetNumberOfAllocations();
    // 1000 bytes fit the 4096-byte block; 5000 do not and go to the fallback heap. The stack still
    // Contains that pointer and reports it as overflow, but its allocated size stays at 1000.
    void* inside = stack.Allocate(1000, 16);
    char* outside = static_cast<char*>(stack.Allocate(5000, 16));
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(stack.InBlock(outside));
    EXPECT_TRUE(stack.IsOverflowAllocation(outside));
    EXPECT_TRUE(stack.Contains(outside));
    EXPECT_GE(stack.GetPtrSize(outside), 5000u);
    EXPECT_EQ(FallbackHeap()->GetNumberOfAllocations(), fallbackBefore + 1);
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 1000u); // the stack records only its own

    // A stack block that must move out grows into the fallback with its contents.
    std::memset(inside, 0x5A, 1000);
    // 8000 bytes cannot fit in 4096, so the block moves to the fallback heap with its contents,
    // and its stack space is released.
    char* moved = static_cast<char*>(stack.Reallocate(inside, 8000, 16));
    EXPECT_FALSE(stack.InBlock(moved));
    EXPECT_EQ(moved[999], 0x5A);
    EXPECT_TRUE(stack.IsEmpty());
    // Overflow blocks stay in the fallback heap when reallocated. Freeing both returns the
    // fallback count to where it started.
    outside = static_cast<char*>(stack.Reallocate(outside, 9000, 16));
    stack.Deallocate(outside);
    stack.Deallocate(moved);
    EXPECT_EQ(FallbackHeap()->GetNumberOfAllocations(), fallbackBefore);
}

TEST(StackAllocator, ReallocationInPlace)
{
    StackAllocator stack(4096, kMemTempOverflow, "stack");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(100, 16));
    // b is the top block, so growing it to 3000 bytes needs nothing above it; the peak of 100 +
    // 3000 = 3100 counts requested bytes.
    EXPECT_EQ(stack.Reallocate(b, 3000, 16), b); // the top grows in place
    EXPECT_EQ(stack.GetPeakAllocatedMemorySize(), 3100u);
    EXPECT_EQ(stack.Reallocate(a, 50, 16), a); // a lower block shrinks in place
    EXPECT_EQ(stack.GetPtrSize(a), 50u);
    // Growing a to 200 bytes would overrun b, so the block moves.
    char* grown = static_cast<char*>(stack.Reallocate(a, 200, 16)); // but must move to grow
    EXPECT_NE(grown, a);
    // A stricter 64-byte alignment keeps b in place only if b is already 64-aligned; the check
    // accepts either outcome.
    EXPECT_EQ(stack.Reallocate(b, 3000, 64) == b, reinterpret_cast<std::uintptr_t>(b) % 64 == 0);
    // FreeAllAllocations clears the size and the count regardless of order.
    stack.FreeAllAllocations();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(stack.GetNumberOfAllocations(), 0);
}

TEST(StackAllocator, RequestedSizeWaitsForAnEmptyStack)
{
    StackAllocator stack(8192, kMemTempOverflow, "stack");
    void* live = stack.Allocate(100, 16);
    // The request is held while a block is live, and FrameMaintenance applies it only on an empty
    // stack. The reserved size then follows the new block size.
    stack.SetRequestedSize(65536);
    EXPECT_EQ(stack.GetBlockSize(), 8192u);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBlockSize(), 8192u); // still in use
    stack.Deallocate(live);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBlockSize(), 65536u);
    EXPECT_EQ(stack.GetReservedMemorySize(), 65536u);
    stack.SetRequestedSize(16384); // empty: at once
    EXPECT_EQ(stack.GetBlockSize(), 16384u);
    // 15000 bytes fit within the new 16384-byte block.
    void* large = stack.Allocate(15000, 16);
    EXPECT_TRUE(stack.InBlock(large));
    stack.Deallocate(large);
}

TEST(StackAllocator, RandomisedAgainstReference)
{
    StackAllocator stack(256 * 1024, kMemTempOverflow, "stack");
    LiveBlockReference reference;
    // Half the steps allocate, 40% free and 10% reallocate. stackBytes is the test's own sum of
    // requested sizes held inside the block, which must match GetAllocatedMemorySize after every
    // step.
    std::vector<void*> order; // allocation order, so frees are mostly LIFO
    std::mt19937 random(7);
    const int aligns[] = {16, 16, 16, 32, 64, 256};
    std::size_t stackBytes = 0;
    auto onStack = [&](void* ptr) { return stack.InBlock(ptr); };

    for (int step = 0; step < 30000; ++step)
    {
        const unsigned action = random() % 100;
        if (action < 50 || order.empty())
        {
            // One request in eight draws up to 20000 bytes, so the 256 KiB block fills and later
            // requests overflow.
            const std::size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 600);
            const int align = aligns[random() % 6];
            void* ptr = stack.Allocate(size, align);
            reference.Add(ptr, size, static_cast<std::size_t>(align));
            if (onStack(ptr))
                stackBytes += size;
            order.push_back(ptr);
        }
        else if (action < 90)
        {
            // Mostly the most recent block, sometimes any.
            const std::size_t index = random() % 4 == 0 ? random() % order.size() : order.size() - 1;
            void* ptr = order[index];
            // InBlock is asked before the free, while the pointer is still live.
            if (onStack(ptr))
                stackBytes -= reference.SizeOf(ptr);
            reference.Remove(ptr);
            stack.Deallocate(ptr);
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(index));
        }
        else
        {
            const std::size_t index = random() % order.size();
            void* ptr = order[index];
            const std::size_t size = 1 + random() % 3000;
            const int align = aligns[random() % 6];
            // A reallocation may move a block between the stack and the fallback, so its old size
            // is removed first and the new size added only if it lands in the block.
            if (onStack(ptr))
                stackBytes -= reference.SizeOf(ptr);
            void* moved = stack.Reallocate(ptr, size, align);
            reference.Move(ptr, moved, size, static_cast<std::size_t>(align));
            if (onStack(moved))
                stackBytes += size;
            order[index] = moved;
        }
        ASSERT_EQ(stack.GetAllocatedMemorySize(), stackBytes) << "step " << step;
        if (HasFailure())
            return;
    }
    for (void* ptr : order)
    {
        reference.Remove(ptr);
        stack.Deallocate(ptr);
    }
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(stack.GetNumberOfAllocations(), 0);
}

TEST(TLSAllocator, EachThreadUsesItsOwnStack)
{
    // Until a thread has called ThreadInitialize, it has no stack assigned.
    TLSAllocator<StackAllocator> temp("temp");
    EXPECT_FALSE(temp.IsAssigned());
    EXPECT_EQ(temp.Allocate(16, 16), nullptr); // no stack: the manager serves TempOverflow
    alignas(16) char foreign[64] = {};
    // A pointer from outside any stack is rejected and not freed.
    EXPECT_FALSE(temp.TryDeallocate(foreign + 32));

    std::atomic<int> holding{0};
    auto worker = [&temp, &holding](std::size_t blockSize, void** seen) {
        // Each worker installs its own StackAllocator, with the size passed in, so that
        // GetBlockSize shows which stack is current.
        temp.ThreadInitialize(PLX_NEW(StackAllocator, kMemManager)(blockSize, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
        EXPECT_TRUE(temp.IsAssigned());
        EXPECT_EQ(temp.GetCurrentAllocator()->GetBlockSize(), blockSize);
        void* ptr = temp.Allocate(100, 16);
        EXPECT_TRUE(temp.Contains(ptr));
        EXPECT_EQ(temp.GetPtrSize(ptr), 100u);
        *seen = ptr;
        // Both threads hold a block at once, each in its own stack.
        ++holding;
        while (holding.load() < 2)
            std::this_thread::yield();
        EXPECT_TRUE(temp.GetCurrentAllocator()->InBlock(ptr));
        temp.Deallocate(ptr);
        // ThreadCleanup leaves the thread with no stack assigned.
        temp.ThreadCleanup();
        EXPECT_FALSE(temp.IsAssigned());
    };
    void* first = nullptr;
    void* second = nullptr;
    std::thread a(worker, 8192, &first);
    std::thread b(worker, 16384, &second);
    a.join();
    b.join();
    EXPECT_NE(first, second);

    // The main thread installs a 4096-byte stack, and the reserved and allocated sizes report that
    // stack alone.
    temp.ThreadInitialize(PLX_NEW(StackAllocator, kMemManager)(4096, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
    void* mine = temp.Allocate(64, 16);
    EXPECT_EQ(temp.GetReservedMemorySize(), 4096u);
    EXPECT_EQ(temp.GetAllocatedMemorySize(), 64u);
    bool seenElsewhere = true;
    // The other thread has no stack assigned, so Contains finds nothing there; lookups use only
    // the calling thread's stack.
    std::thread([&] { seenElsewhere = temp.Contains(mine); }).join();
    EXPECT_FALSE(seenElsewhere);
    temp.Deallocate(mine);
    // The destructor releases the calling thread's stack.
}

TEST(TLSAllocator, OnlyOneInstance)
{
    TLSAllocator<StackAllocator> first("first");
    // The second instance logs an error but is still built and counted, so two instances are
    // reported.
    EXPECT_LOG(kLogTypeError, "Only one instance of the TLS allocator is allowed because of TLS implementation");
    TLSAllocator<StackAllocator> second("second");
    EXPECT_EQ(TLSAllocator<StackAllocator>::GetNumberOfInstances(), 2);
}
