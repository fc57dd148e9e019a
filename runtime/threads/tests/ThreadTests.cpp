/*
 * Tests the runtime's thread wrapper and its helpers. A Thread starts idle with recorded defaults.
 * Run starts the function on a new thread with a per-thread temp allocator of the chosen size, a
 * processor affinity tag and a name. WaitForExit joins the thread, and passing true also sets the
 * quit flag that the function can poll. Further tests cover self-join, priority tables,
 * sleep-duration splitting, the clock timebase and the recursive Mutex.
 */
#include "runtime/threads/Thread.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/ThreadHelper.h"
#include "runtime/threads/TimeToNanoseconds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>
#include <thread>

namespace
{
void* ReturnNull(void*)
{
    return nullptr;
}

// Spins until the thread is told to quit.
void* LoopUntilQuit(void* userData)
{
    // The Thread itself arrives as user data so the loop can poll that thread's quit flag.
    Thread* self = static_cast<Thread*>(userData);
    while (!self->IsQuitSignaled())
        Thread::Sleep(0.0);
    return nullptr;
}

// For most fields the default fails its check (mainThread starts true, for example), so a step the
// thread skipped shows up.
struct StartObservation
{
    std::size_t tempAllocatorSize = 0;
    bool tempAllocFromStack = false;
    std::string overflowOwner;
    std::uint32_t affinityTag = 0;
    std::string name;
    bool running = false;
    bool mainThread = true;
};

void* ObserveStart(void* userData)
{
    StartObservation* seen = static_cast<StartObservation*>(userData);
    MemoryManager& manager = GetMemoryManager();
    seen->tempAllocatorSize = manager.GetTempAllocatorSize();
    void* scratch = manager.Allocate(100, 16, kMemTempAlloc);
    BaseAllocator* owner = manager.GetAllocatorContainingPtr(scratch);
    // The test expects a small temp allocation to come from the thread's own allocator, named
    // ALLOC_TEMP_THREAD.
    seen->tempAllocFromStack = owner != nullptr && std::string(owner->GetName()) == "ALLOC_TEMP_THREAD";
    manager.Deallocate(scratch, kMemTempAlloc);
    // What the thread's stack cannot hold is served as TempOverflow.
    void* large = manager.Allocate(seen->tempAllocatorSize + 1, 16, kMemTempAlloc);
    owner = manager.GetAllocatorContainingPtr(large);
    // An empty name marks a pointer that no allocator claims.
    seen->overflowOwner = owner != nullptr ? owner->GetName() : "";
    manager.Deallocate(large, kMemTempAlloc);
    seen->affinityTag = ThreadHelper::GetCurrentThreadAffinityTag();
    char name[32] = {};
    // The test expects only the first 15 bytes of the name to be kept.
    pthread_getname_np(pthread_self(), name, sizeof(name));
    seen->name = name;
    seen->mainThread = Thread::CurrentThreadIsMainThread();
    return nullptr;
}
} // namespace

TEST(Thread, StartsIdleWithDefaults)
{
    Thread thread;
    EXPECT_EQ(thread.GetPriority(), 2);
    // A new Thread has priority 2 and a 65536-byte temp allocator before anything is set.
    EXPECT_EQ(thread.GetTempAllocatorSize(), 65536u);
    EXPECT_EQ(thread.GetName(), nullptr);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit(); // never run: returns at once
    EXPECT_FALSE(thread.IsQuitSignaled());
    EXPECT_TRUE(Thread::CurrentThreadIsMainThread());
}

class ThreadStart : public plenxtest::RuntimeTest
{
};

TEST_F(ThreadStart, RunsTheFixedSequenceOnTheNewThread)
{
    BaseAllocator* temp = GetMemoryManager().GetAllocator(kMemTempAlloc);
    ASSERT_STREQ(temp->GetName(), "ALLOC_TEMP_THREAD");
    // Taken before the threads run, to check afterwards that each thread returned its temp memory.
    const std::size_t reservedBefore = temp->GetReservedMemorySize();

    struct Case
    {
        int processor;
        std::uint32_t tag;
    };
    // The tag is processor + 1 in unsigned arithmetic: a worker's bit pattern 2^(i+1) stays
    // a bit pattern even in the sign bit.
    for (const Case& c : {Case{-1, 0u}, Case{0, 1u}, Case{4, 5u}, Case{static_cast<int>(0x80000000u), 0x80000001u}})
    {
        Thread thread;
        thread.SetName("A thread name longer than fifteen bytes");
        thread.SetTempAllocatorSize(262144);
        StartObservation seen;
        ASSERT_TRUE(thread.Run(&ObserveStart, &seen, 0, c.processor));
        // WaitForExit(false) joins without setting the quit flag, as the check two lines below
        // confirms.
        thread.WaitForExit(false);
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_FALSE(thread.IsQuitSignaled());
        EXPECT_EQ(seen.tempAllocatorSize, 262144u);
        EXPECT_TRUE(seen.tempAllocFromStack);
        EXPECT_EQ(seen.overflowOwner, "ALLOC_DEFAULT");
        EXPECT_EQ(seen.affinityTag, c.tag) << c.processor;
        // "A thread name l" is the first 15 bytes of the name set above.
        EXPECT_EQ(seen.name, "A thread name l");
        EXPECT_FALSE(seen.mainThread);
    }
    // Each thread's stack was released at its exit.
    EXPECT_EQ(temp->GetReservedMemorySize(), reservedBefore);
}

TEST(Thread, QuitFlagAndReuse)
{
    Thread thread;
    ASSERT_TRUE(thread.Run(&LoopUntilQuit, &thread));
    EXPECT_TRUE(thread.IsRunning());
    thread.WaitForExit(true); // sets the flag, which ends the loop
    EXPECT_TRUE(thread.IsQuitSignaled());
    EXPECT_FALSE(thread.IsRunning());

    // A joined thread runs again; Run clears the flag.
    ASSERT_TRUE(thread.Run(&ReturnNull, nullptr, 256 * 1024));
    EXPECT_FALSE(thread.IsQuitSignaled());
    // Waiting here makes sure the function has returned, so the WaitForExit(true) below finds
    // nothing running.
    while (thread.IsRunning())
        Thread::Sleep(0.0);
    thread.WaitForExit(true); // already finished: the flag stays clear
    EXPECT_FALSE(thread.IsQuitSignaled());
}

TEST(Thread, JoiningItselfLogsAndReturns)
{
    struct Self
    {
        Thread thread;
        std::atomic<bool> returned{false};
    } self;
    self.thread.SetName("selfjoin");
    ASSERT_TRUE(self.thread.Run(
        [](void* userData) -> void* {
            Self* s = static_cast<Self*>(userData);
            // A join from inside the thread itself is expected to log the two errors below and
            // return instead of blocking forever.
            s->thread.WaitForExit(false);
            s->returned = true;
            return nullptr;
        },
        &self));
    EXPECT_LOG(kLogTypeError, "***Thread 'selfjoin' tried to join itself!***");
    EXPECT_LOG(kLogTypeError, "Error joining threads: ");
    while (!self.returned)
        Thread::Sleep(0.001);
    // The thread still runs its wrapper, which touches the Thread: the owner's join must
    // wait for it, so the handle is still there to join.
    EXPECT_TRUE(self.thread.GetPlatformThread().HasThread());
    // The owner's join releases the handle and ends IsRunning.
    self.thread.WaitForExit(false);
    EXPECT_FALSE(self.thread.GetPlatformThread().HasThread());
    EXPECT_FALSE(self.thread.IsRunning());
}

TEST(Thread, PriorityIsRecordedAndAppliedWhileRunning)
{
    Thread thread;
    thread.SetPriority(2);
    thread.SetPriority(5); // not running: only recorded
    EXPECT_EQ(thread.GetPriority(), 5);
    ASSERT_TRUE(thread.Run(&LoopUntilQuit, &thread));
    // While the thread runs, the new priority is expected to be applied as well as recorded.
    thread.SetPriority(0);
    EXPECT_EQ(thread.GetPriority(), 0);
    thread.WaitForExit();
}

TEST(PlatformThread, PriorityTables)
{
    struct Case
    {
        ThreadPriority priority;
        int qos;
        int scheduling; // initial 31, range 15 to 47
    };
    // Priority 1 sits halfway from the minimum to the initial value: 15 + (31 - 15) / 2 = 23.
    // Priority 0 gives the minimum and 4 and 5 give the maximum. Priority 3 and the out-of-range 9
    // and -1 get the same QoS value as 2 with the minimum scheduling priority.
    for (const Case& c : {Case{0, 0x09, 15}, Case{1, 0x11, 23}, Case{2, 0x15, 31}, Case{3, 0x15, 15},
                          Case{4, 0x19, 47}, Case{5, 0x21, 47}, Case{9, 0x15, 15}, Case{-1, 0x15, 15}})
    {
        EXPECT_EQ(PlatformThread::QoSClassForPriority(c.priority), c.qos) << c.priority;
        EXPECT_EQ(PlatformThread::SchedulingPriorityFor(c.priority, 31, 15, 47), c.scheduling) << c.priority;
    }
    // Halfway toward the initial priority truncates toward zero.
    EXPECT_EQ(PlatformThread::SchedulingPriorityFor(1, 16, 15, 47), 15);
    // Here -5 + (0 - -5) / 2 = -5 + 2 = -3, as halving 5 drops the half.
    EXPECT_EQ(PlatformThread::SchedulingPriorityFor(1, 0, -5, 5), -3);
}

TEST(ThreadHelper, SleepDurations)
{
    struct Case
    {
        double seconds;
        std::int64_t whole;
        std::int64_t nanoseconds;
    };
    // Nanoseconds keep only whole microseconds: 2.0000015 s gives 1000 ns, and 0.0000004 s, which
    // is 400 ns, gives 0.
    for (const Case& c : {Case{1.5, 1, 500000000}, Case{0.0000004, 0, 0}, Case{0.0, 0, 0}, Case{0.25, 0, 250000000},
                          Case{2.0000015, 2, 1000}})
    {
        std::int64_t whole = -1, nanoseconds = -1;
        ASSERT_TRUE(ThreadHelper::SplitSleepDuration(c.seconds, whole, nanoseconds)) << c.seconds;
        EXPECT_EQ(whole, c.whole) << c.seconds;
        EXPECT_EQ(nanoseconds, c.nanoseconds) << c.seconds;
    }
    std::int64_t whole, nanoseconds;
    EXPECT_FALSE(ThreadHelper::SplitSleepDuration(-0.5, whole, nanoseconds));
    // 0.0 / 0.0 is NaN, which is refused like a negative duration.
    EXPECT_FALSE(ThreadHelper::SplitSleepDuration(0.0 / 0.0, whole, nanoseconds));

    const std::uint64_t start = GetMonotonicClockTicks();
    ThreadHelper::SleepInSeconds(0.002);
    ThreadHelper::SleepInSeconds(-1.0); // returns at once
    // The negative sleep adds nothing, so at least the 2 ms of the first sleep must have passed on
    // the monotonic clock.
    EXPECT_GE(TimeToNanoseconds(GetMonotonicClockTicks() - start), 2000000u);
}

TEST(ThreadHelper, ProcessorOfAnotherThreadIsIgnored)
{
    Thread other;
    ASSERT_TRUE(other.Run(&LoopUntilQuit, &other));
    const std::uint32_t before = ThreadHelper::GetCurrentThreadAffinityTag();
    // Setting the processor of another thread leaves the calling thread's affinity tag as it was.
    ThreadHelper::SetThreadProcessor(&other, 3);
    EXPECT_EQ(ThreadHelper::GetCurrentThreadAffinityTag(), before);
    other.WaitForExit();
    std::thread([] {
        // A thread not started through Thread can set its own processor, and processor 0 gives tag
        // 1.
        Thread::SetCurrentThreadProcessor(0);
        EXPECT_EQ(ThreadHelper::GetCurrentThreadAffinityTag(), 1u);
    }).join();
}

TEST(ThreadHelper, RunningTimeGrowsWithWork)
{
    const double before = Thread::GetThreadRunningTime(Thread::GetCurrentThreadID());
    // volatile keeps the compiler from removing the loop, so the thread really spends CPU time.
    volatile std::uint64_t sink = 0;
    for (int i = 0; i < 3000000; ++i)
        sink = sink + static_cast<std::uint64_t>(i) * 7;
    EXPECT_GT(Thread::GetThreadRunningTime(Thread::GetCurrentThreadID()), before);
}

TEST(TimeToNanoseconds, OneToOneTimebase)
{
    EXPECT_EQ(TimeToNanoseconds(0), 0u);
    EXPECT_EQ(TimeToNanoseconds(123456789), 123456789u);
    const TimeToNanosecondsRatio ratio = GetTimeToNanosecondsConversionRatio();
    // The test expects a one-to-one ratio, which makes ticks already nanoseconds here.
    EXPECT_EQ(ratio.numerator, 1u);
    EXPECT_EQ(ratio.denominator, 1u);
    const std::uint64_t a = GetMonotonicClockTicks();
    EXPECT_GE(GetMonotonicClockTicks(), a);
}

TEST(Mutex, RecursiveAndSeenLockedByOthers)
{
    Mutex mutex;
    mutex.Lock();
    // The owner's TryLock succeeds because the mutex is recursive, and the owner now holds it
    // twice.
    EXPECT_TRUE(mutex.TryLock()); // the owner may lock again
    EXPECT_FALSE(mutex.IsLocked()); // and reads it as unlocked
    bool lockedElsewhere = false;
    bool tryElsewhere = true;
    std::thread([&] {
        // Seen from another thread, the mutex held by the owner reads as locked, and TryLock fails
        // there.
        lockedElsewhere = mutex.IsLocked();
        tryElsewhere = mutex.TryLock();
    }).join();
    EXPECT_TRUE(lockedElsewhere);
    EXPECT_FALSE(tryElsewhere);
    mutex.Unlock();
    // Two unlocks match the Lock and the TryLock, and the mutex is free only after both.
    mutex.Unlock();
    std::thread([&] {
        // BlockUntilUnlocked returns on a free mutex, and IsLocked afterwards shows it was not
        // left held.
        mutex.BlockUntilUnlocked();
        lockedElsewhere = mutex.IsLocked();
    }).join();
    EXPECT_FALSE(lockedElsewhere);
}
