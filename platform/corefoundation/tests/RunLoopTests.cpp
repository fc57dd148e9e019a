/*
 * Tests RunLoop from the caller's side: work handed in from another thread, watched descriptors,
 * repeating timers and terminate signals. Only the first test runs a loop on its own thread. The
 * others use the test thread's loop, which lasts as long as that thread, so they share it, and
 * each one removes the timers, descriptors or signal watch it added.
 */
#include "platform/corefoundation/RunLoop.h"

#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace
{
// Runs a loop on a thread of its own. Start returns once the thread has published its loop, and
// Finish stops it and joins the thread, after which that loop is freed.
struct LoopThread
{
    std::atomic<RunLoop*> loop{nullptr};
    std::atomic<std::uint64_t> threadId{0};
    Thread thread;

    static void* Entry(void* self)
    {
        LoopThread& owner = *static_cast<LoopThread*>(self);
        // Stored before the loop, so by the time Start sees the loop, threadId is already set.
        owner.threadId = Thread::GetCurrentThreadID();
        RunLoop* loop = RunLoop::GetCurrent();
        owner.loop = loop;
        loop->Run();
        return nullptr;
    }
    void Start()
    {
        ASSERT_TRUE(thread.Run(Entry, this));
        // Spins until the new thread has made its loop; Perform needs a loop to call.
        while (loop.load() == nullptr)
            Thread::Sleep(0.001);
    }
    void Finish()
    {
        loop.load()->Stop();
        thread.WaitForExit(false);
    }
};

struct Calls
{
    std::vector<int> order;
    std::vector<std::uint64_t> threads;
};
struct Call
{
    Calls* calls;
    int number;
};

// Needs no lock: every call runs on the loop's one thread, and the test reads the results only
// after the thread is joined.
void Record(void* userData)
{
    Call& call = *static_cast<Call*>(userData);
    call.calls->order.push_back(call.number);
    call.calls->threads.push_back(Thread::GetCurrentThreadID());
}
} // namespace

TEST(RunLoop, WorkHandedInFromAnotherThreadRunsOnTheLoopThreadInOrder)
{
    LoopThread owner;
    owner.Start();
    Calls calls;
    Call work[3] = {{&calls, 1}, {&calls, 2}, {&calls, 3}};
    for (Call& call : work)
        owner.loop.load()->Perform(Record, &call);
    // Work handed in before the stop still runs.
    owner.Finish();
    // Run drains pending work after a Stop, so all three calls have run by the time Finish
    // returns.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), calls.order);
    for (std::uint64_t thread : calls.threads)
        EXPECT_EQ(owner.threadId.load(), thread);
}

// A pipe holding two bytes stays readable after one read, so the count stays at 1 only if removing
// the descriptor inside its callback really stops further calls.
TEST(RunLoop, ReadableDescriptorCallsItsCallbackUntilRemoved)
{
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    RunLoop* loop = RunLoop::GetCurrent();
    ASSERT_NE(nullptr, loop);
    struct Reader
    {
        RunLoop* loop;
        int reads = 0;
        static void OnReadable(int descriptor, void* self)
        {
            Reader& reader = *static_cast<Reader*>(self);
            char byte;
            if (read(descriptor, &byte, 1) == 1)
                ++reader.reads;
            // Removing from inside the callback is allowed.
            reader.loop->RemoveDescriptor(descriptor);
        }
    } reader{loop};
    loop->AddDescriptor(pipeEnds[0], Reader::OnReadable, &reader);
    ASSERT_EQ(2, write(pipeEnds[1], "ab", 2));
    // Returns as soon as the pipe is readable instead of waiting the full second.
    loop->RunOnce(1.0);
    // A zero timeout polls once without waiting; the second byte is still there, but the
    // descriptor is no longer watched.
    loop->RunOnce(0);
    EXPECT_EQ(1, reader.reads);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

namespace
{
struct TimerCounter
{
    RunLoop* loop = nullptr;
    RunLoop::TimerID self = 0;
    int fired = 0;
    // Zero never stops the loop: fired is at least 1 when it is compared.
    int stopAfter = 0;
    bool removeSelf = false;
};

void CountTimer(void* data)
{
    TimerCounter& counter = *static_cast<TimerCounter*>(data);
    ++counter.fired;
    if (counter.removeSelf)
        counter.loop->RemoveTimer(counter.self);
    // Stop from the loop's own thread makes the current Run return after this tick.
    if (counter.fired == counter.stopAfter)
        counter.loop->Stop();
}

// The same monotonic clock the loop uses for its timers.
double Seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace

TEST(RunLoop, RepeatingTimersFireAtTheirIntervalUntilRemoved)
{
    RunLoop* loop = RunLoop::GetCurrent();
    ASSERT_NE(loop, nullptr);

    // Ten ticks of a 10 ms timer take about 100 ms: never less, and not much more.
    TimerCounter ticking{loop, 0, 0, 10, false};
    // The id is checked against 0 because AddTimer never returns it.
    ticking.self = loop->AddTimer(0.01, CountTimer, &ticking);
    EXPECT_NE(ticking.self, 0u);
    const double start = Seconds();
    loop->Run();
    const double elapsed = Seconds() - start;
    EXPECT_EQ(ticking.fired, 10);
    // The first tick is due one interval after AddTimer, so ten ticks cannot end before about 100
    // ms; 95 ms leaves room for clock rounding.
    EXPECT_GE(elapsed, 0.095);
    EXPECT_LT(elapsed, 1.0);
    // Stopping the loop leaves its timers in place.
    EXPECT_TRUE(loop->HasTimer(ticking.self));
    loop->RemoveTimer(ticking.self);
    EXPECT_FALSE(loop->HasTimer(ticking.self));
    loop->RemoveTimer(ticking.self); // already gone: ignored

    // A timer that removes itself fires once; a negative interval runs at the minimum.
    TimerCounter once{loop, 0, 0, 0, true};
    // Both intervals are raised to kMinimumTimerInterval. once removes itself on its first tick
    // and never stops the loop, while fast stops it after 50 ticks.
    once.self = loop->AddTimer(-1.0, CountTimer, &once);
    TimerCounter fast{loop, 0, 0, 50, false};
    fast.self = loop->AddTimer(0.0, CountTimer, &fast);
    loop->Run();
    EXPECT_EQ(once.fired, 1);
    EXPECT_FALSE(loop->HasTimer(once.self));
    EXPECT_EQ(fast.fired, 50);
    loop->RemoveTimer(fast.self);
}

namespace
{
struct TerminateCounter
{
    RunLoop* loop = nullptr;
    int requests = 0;
};

void CountTerminate(void* data)
{
    TerminateCounter& counter = *static_cast<TerminateCounter*>(data);
    ++counter.requests;
    counter.loop->Stop();
}

void RaiseSignal(void* data)
{
    raise(*static_cast<int*>(data));
}
} // namespace

// A signal is raised by work run on the loop, so it arrives while Run is waiting. The handler only
// writes a byte to the pipe, and the loop then calls CountTerminate, which stops that Run.
TEST(RunLoop, InterruptAndTerminateSignalsBecomeOneTerminateRequestEachOnTheLoop)
{
    RunLoop* loop = RunLoop::GetCurrent();
    ASSERT_NE(loop, nullptr);
    TerminateCounter counter{loop, 0};
    ASSERT_TRUE(loop->WatchTerminateSignals(CountTerminate, &counter));
    for (int signal : {SIGTERM, SIGINT})
    {
        // A local for each pass, which stays alive until its Run has called RaiseSignal.
        int raised = signal;
        loop->Perform(RaiseSignal, &raised);
        loop->Run();
    }
    // One request per signal, and each one ended its Run.
    EXPECT_EQ(counter.requests, 2);

    // Unwatched, the signals have their default action again.
    loop->StopWatchingTerminateSignals();
    struct sigaction current;
    // A null new action only reads the current handler.
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
