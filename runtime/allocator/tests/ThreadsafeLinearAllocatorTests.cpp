/*
 * Exercises ThreadsafeLinearAllocator, which serves requests from fixed-size blocks up to a block
 * limit. A request whose needed size (size plus header plus alignment slack) reaches the block
 * size goes to a separate overflow allocation. Invalid and double frees are reported.
 * FrameMaintenance counts live allocations per frame slot, warns once about any older than four
 * frames, and on a final call reports allocations still live. Randomised single-thread and
 * cross-thread runs check contents and counts against a reference.
 */
#include "runtime/allocator/ThreadsafeLinearAllocator.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/tests/LiveBlockReference.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
// These exact warning texts are matched literally by Warnings.
constexpr const char* kFourFrames =
    "Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak";
constexpr const char* kRemaining =
    "Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance";

int Warnings(const char* text)
{
    int count = 0;
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        count += log.type == kLogTypeWarning && log.message == text;
    return count;
}
} // namespace

TEST(ThreadsafeLinearAllocator, RequestsOfABlockSizeOrMoreOverflow)
{
    ThreadsafeLinearAllocator linear(1048576, 64, "linear");
    // 131 = 100 requested + 16 header + 15 alignment slack.
    EXPECT_EQ(ThreadsafeLinearAllocatorHeader::CalculateNeededAllocationSize(100, 16), 131u);
    // 1048576 − 16 − 15 needs exactly 1048576 bytes, the block size, which is enough to overflow.
    // One byte less fits in the block.
    void* overflow = linear.Allocate(1048576 - 16 - 15, 16); // needed is the block size
    EXPECT_EQ(linear.GetOverflowCount(), 1);
    EXPECT_TRUE(linear.Contains(overflow));
    EXPECT_EQ(linear.GetPtrSize(overflow), 1048576u - 31);
    void* inBlock = linear.Allocate(1048576 - 16 - 16, 16);
    EXPECT_EQ(linear.GetOverflowCount(), 1);
    EXPECT_EQ(linear.GetBlockCount(), 1);
    EXPECT_GE(linear.GetAllocatedMemorySize(), 1048576u - 32);
    EXPECT_EQ(linear.GetReservedMemorySize(), 1048576u);
    linear.Deallocate(overflow);
    EXPECT_EQ(linear.GetOverflowCount(), 0);
    EXPECT_FALSE(linear.Contains(overflow));

    // The full block is current until a request does not fit; a second block is taken,
    // and the first comes back once empty.
    void* next = linear.Allocate(64, 16);
    EXPECT_EQ(linear.GetBlockCount(), 2);
    EXPECT_EQ(linear.GetCurrentBlock(), 1);
    linear.Deallocate(inBlock);
    // Only next is left, counted at its needed size: 16 + 64 + 15 = 95.
    EXPECT_EQ(linear.GetAllocatedMemorySize(), 16u + 64 + 15);
    linear.Deallocate(next);
    EXPECT_EQ(linear.GetAllocatedMemorySize(), 0u);
}

TEST(ThreadsafeLinearAllocator, InvalidAndDoubleFreesAreReported)
{
    ThreadsafeLinearAllocator linear(65536, 4, "linear");
    void* ptr = linear.Allocate(100, 16);
    // A second free of the same pointer and a free of foreign memory each log the error, and
    // neither rejected call changes the count in slot 0.
    linear.Deallocate(ptr);
    EXPECT_LOG(kLogTypeError, "Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!");
    linear.Deallocate(ptr);
    alignas(16) unsigned char foreign[64] = {};
    EXPECT_LOG(kLogTypeError, "Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!");
    linear.Deallocate(foreign + 32);
    EXPECT_EQ(linear.GetFrameCount(0), 0);
}

TEST(ThreadsafeLinearAllocator, AllocationsOlderThanFourFramesAreReportedOnce)
{
    ThreadsafeLinearAllocator linear(65536, 4, "linear");
    // The leak is allocated in slot 0. Three maintenance calls leave it under four frames old; the
    // fourth raises the warning.
    void* leak = linear.Allocate(100, 16); // frame 0
    for (int frame = 0; frame < 3; ++frame)
        linear.FrameMaintenance(false);
    EXPECT_EQ(Warnings(kFourFrames), 0);
    void* young = linear.Allocate(10, 16); // frame 3, freed in time
    linear.FrameMaintenance(false); // the fourth after the leak
    EXPECT_EQ(Warnings(kFourFrames), 1);
    linear.Deallocate(young);
    // The leak stays live through eight more frames but is not reported again.
    for (int frame = 0; frame < 8; ++frame)
        linear.FrameMaintenance(false);
    EXPECT_EQ(Warnings(kFourFrames), 1); // once only

    // Freeing the leak late leaves its slot alone, so the slot's next leak is still seen.
    EXPECT_EQ(linear.GetFrameSlot(), 0);
    linear.Deallocate(leak);
    EXPECT_EQ(linear.GetFrameCount(0), 0);
    void* nextLeak = linear.Allocate(100, 16); // the same slot again
    EXPECT_EQ(linear.GetFrameCount(0), 1);
    for (int frame = 0; frame < 4; ++frame)
        linear.FrameMaintenance(false);
    // The new leak in the reused slot is reported after four frames, giving a second warning.
    EXPECT_EQ(Warnings(kFourFrames), 2);

    // A final call (true) reports live allocations once. With nothing left, a further final call
    // adds no warning.
    linear.FrameMaintenance(true);
    EXPECT_EQ(Warnings(kRemaining), 1);
    linear.Deallocate(nextLeak);
    linear.FrameMaintenance(true);
    EXPECT_EQ(Warnings(kRemaining), 1);
}

TEST(ThreadsafeLinearAllocator, RandomisedAgainstReference)
{
    // Small blocks and few of them, so that blocks fill, are reused and run out.
    ThreadsafeLinearAllocator linear(65536, 4, "linear");
    LiveBlockReference reference;
    std::vector<void*> live;
    std::mt19937 random(11);
    const int aligns[] = {16, 16, 32, 64, 128};
    for (int step = 0; step < 40000; ++step)
    {
        const unsigned action = random() % 100;
        if (action < 48 || live.empty())
        {
            const std::size_t size = 1 + random() % (random() % 16 == 0 ? 70000 : 3000);
            const int align = aligns[random() % 5];
            void* ptr = linear.Allocate(size, align);
            reference.Add(ptr, size, static_cast<std::size_t>(align));
            // GetPtrSize reports the requested size, not the padded one.
            EXPECT_EQ(linear.GetPtrSize(ptr), size);
            EXPECT_TRUE(linear.Contains(ptr));
            live.push_back(ptr);
        }
        else if (action < 90)
        {
            const std::size_t index = random() % live.size();
            reference.Remove(live[index]);
            linear.Deallocate(live[index]);
            live[index] = live.back();
            live.pop_back();
        }
        else
        {
            const std::size_t index = random() % live.size();
            const std::size_t size = 1 + random() % 5000;
            const int align = aligns[random() % 5];
            void* moved = linear.Reallocate(live[index], size, align);
            reference.Move(live[index], moved, size, static_cast<std::size_t>(align));
            live[index] = moved;
        }
        // Maintenance every 1000 steps advances frames while blocks are still live.
        if (step % 1000 == 0)
            linear.FrameMaintenance(false); // the test frees nothing older than a few frames
        if (HasFailure())
            return;
    }
    for (void* ptr : live)
    {
        reference.Remove(ptr);
        linear.Deallocate(ptr);
    }
    EXPECT_EQ(linear.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(linear.GetOverflowCount(), 0);
    // At the end nothing is allocated or overflowing, no more than the 4 blocks allowed were used,
    // and every frame slot is back to zero.
    EXPECT_LE(linear.GetBlockCount(), 4);
    for (int slot = 0; slot < ThreadsafeLinearAllocator::kFrameSlots; ++slot)
        EXPECT_EQ(linear.GetFrameCount(slot), 0);
}

// Jobs allocate on one thread and free on another; every block must keep its contents and
// nothing may be lost or counted twice.
TEST(ThreadsafeLinearAllocator, ManyThreadsAllocateAndFreeEachOthersBlocks)
{
    // Each thread allocates, fills the block with the low byte of its size, and posts it to a
    // shared list. Once more than 16 blocks are queued it takes a random one, possibly from
    // another thread, and checks and frees it outside the lock.
    ThreadsafeLinearAllocator linear(65536, 8, "linear");
    constexpr int kThreads = 4, kSteps = 4000;
    std::mutex handOffMutex;
    std::vector<std::pair<unsigned char*, std::size_t>> handOff;
    std::atomic<int> corrupt{0};

    // Stops at the first wrong byte, so each block counts at most once as corrupt, and frees the
    // block either way.
    auto check = [&](unsigned char* ptr, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            if (ptr[i] != static_cast<unsigned char>(size))
            {
                ++corrupt;
                break;
            }
        linear.Deallocate(ptr);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int step = 0; step < kSteps; ++step)
            {
                const std::size_t size = 1 + random() % 2000;
                unsigned char* ptr = static_cast<unsigned char*>(linear.Allocate(size, 16));
                std::memset(ptr, static_cast<unsigned char>(size), size);
                std::pair<unsigned char*, std::size_t> theirs{nullptr, 0};
                {
                    std::lock_guard<std::mutex> lock(handOffMutex);
                    handOff.emplace_back(ptr, size);
                    if (handOff.size() > 16)
                    {
                        const std::size_t pick = random() % handOff.size();
                        theirs = handOff[pick];
                        handOff[pick] = handOff.back();
                        handOff.pop_back();
                    }
                }
                if (theirs.first != nullptr)
                    check(theirs.first, theirs.second);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Blocks left in the list are checked and freed on the main thread, after which nothing may
    // remain allocated.
    for (auto& [ptr, size] : handOff)
        check(ptr, size);
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(linear.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(linear.GetOverflowCount(), 0);
}
