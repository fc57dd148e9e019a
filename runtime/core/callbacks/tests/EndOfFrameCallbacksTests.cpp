/*
 * Checks the end-of-frame queue through its public calls. A callback enqueued with false runs at
 * the next DequeAll. One enqueued with true waits for a second DequeAll, and each runs once.
 * Objects enqueued from several threads during repeated drains each run exactly once. Leaving a
 * runtime's scope runs what is still queued, and later enqueues never run. CountingCallback counts
 * its runs atomically because producer threads and the draining thread may both touch it.
 */
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"

#include "runtime/core/callbacks/EndOfFrameCallback.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct CountingCallback : EndOfFrameCallback
{
    // Relaxed ordering suffices: the counts are read only on the test's thread, after DequeAll or
    // after the producers are joined.
    void operator()() override { runs.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> runs{0};
};

class EndOfFrameCallbacksTest : public plenxtest::RuntimeTest
{
};

TEST_F(EndOfFrameCallbacksTest, RunsAtTheEndOfThisFrameOrOfTheNext)
{
    CountingCallback now, next;
    EndOfFrameCallbacks::Enqueue(&now, false);
    EndOfFrameCallbacks::Enqueue(&next, true);
    EndOfFrameCallbacks::DequeAll();
    EXPECT_EQ(now.runs, 1);
    EXPECT_EQ(next.runs, 0);
    EndOfFrameCallbacks::DequeAll();
    EXPECT_EQ(now.runs, 1);
    EXPECT_EQ(next.runs, 1);
    EndOfFrameCallbacks::DequeAll();
    EXPECT_EQ(next.runs, 1) << "run once only";
}

TEST_F(EndOfFrameCallbacksTest, ObjectsOfOtherThreadsRunExactlyOnce)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // One callback per enqueue, 4 x 500 = 2000; the vector is never resized, so the pointers
    // handed to Enqueue stay valid.
    std::vector<CountingCallback> callbacks(kThreads * kPerThread);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                EndOfFrameCallbacks::Enqueue(&callbacks[t * kPerThread + i], (i & 1) != 0);
        });
    for (int frame = 0; frame < 50; ++frame)
        EndOfFrameCallbacks::DequeAll();
    for (std::thread& producer : producers)
        producer.join();
    // Two drains after the join: the first runs what was enqueued for this frame and moves the
    // deferred objects on, and the second runs those.
    EndOfFrameCallbacks::DequeAll();
    EndOfFrameCallbacks::DequeAll();
    for (const CountingCallback& callback : callbacks)
        ASSERT_EQ(callback.runs, 1);
}

TEST(EndOfFrameCallbacks, ShutDownRunsWhatIsQueuedAndLaterObjectsNever)
{
    CountingCallback queued, late;
    {
        plenxtest::ScopedRuntime runtime;
        EndOfFrameCallbacks::Enqueue(&queued, true);
    }
    // Leaving the runtime's scope ran the object even though it was deferred to the next frame.
    EXPECT_EQ(queued.runs, 1);
    EndOfFrameCallbacks::Enqueue(&late, false);
    EndOfFrameCallbacks::DequeAll();
    EXPECT_EQ(late.runs, 0);
}
} // namespace
