/*
 * Tests BackgroundJobQueue and the JobSystem lifecycle. They cover worker setup, main-thread jobs
 * queued by workers and by other main-thread jobs, per-producer ordering across threads, and fence
 * dependencies. They also check that shutdown drains the queue and that the global queues go
 * through create, shutdown and destroy in order.
 */
#include "runtime/jobs/BackgroundJobQueue.h"

#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Shared by the test and its jobs. The counters are atomic because worker threads and the main
// thread both update them, and queue lets a background job reach the queue that runs it.
struct Log
{
    std::atomic<int> backgroundRan{0};
    std::atomic<int> mainRan{0};
    BackgroundJobQueue* queue = nullptr;
};

void CountMain(void* data)
{
    ++static_cast<Log*>(data)->mainRan;
}

TEST(BackgroundJobQueue, MainThreadJobsQueuedByBackgroundJobsRunInTheNextPass)
{
    BackgroundJobQueue queue(kMemThread);
    // A directly constructed queue is expected to have 16 threads named BackgroundWorker, with
    // priority 0 and a 32768-byte temp allocator.
    EXPECT_EQ(16u, queue.GetJobQueue().GetThreadCount());
    EXPECT_STREQ("BackgroundWorker", queue.GetJobQueue().GetThread(0)->GetName());
    EXPECT_EQ(0, queue.GetJobQueue().GetThread(15)->GetPriority());
    EXPECT_EQ(32768u, queue.GetJobQueue().GetThread(3)->GetTempAllocatorSize());

    Log log;
    log.queue = &queue;
    // A pass with nothing queued must do nothing.
    queue.ExecuteMainThreadJobs(); // nothing queued
    const BackgroundJobQueue::JobFence fence = queue.ScheduleJobInternal(
        [](void* data) {
            auto* l = static_cast<Log*>(data);
            ++l->backgroundRan;
            l->queue->ScheduleMainThreadJobInternal(CountMain, l);
        },
        &log);
    queue.WaitForFence(fence);
    EXPECT_TRUE(queue.IsFenceCompleted(fence));
    // The main-thread job queued by the background job has not run yet, because main-thread jobs
    // only run inside ExecuteMainThreadJobs.
    EXPECT_EQ(0, log.mainRan.load());
    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(1, log.mainRan.load());
    // A second pass finds nothing, so each main-thread job runs once.
    queue.ExecuteMainThreadJobs();
    EXPECT_EQ(1, log.mainRan.load());
}

TEST(BackgroundJobQueue, AMainThreadJobThatQueuesAnotherRunsBothInOnePassInOrder)
{
    BackgroundJobQueue queue(kMemThread);
    // The values are static because the lambdas capture nothing and must convert to plain function
    // pointers.
    static std::vector<int> order;
    order.clear();
    static BackgroundJobQueue* s_Queue;
    s_Queue = &queue;
    queue.ScheduleMainThreadJobInternal(
        [](void*) {
            order.push_back(1);
            s_Queue->ScheduleMainThreadJobInternal([](void*) { order.push_back(3); }, nullptr);
        },
        nullptr);
    queue.ScheduleMainThreadJobInternal([](void*) { order.push_back(2); }, nullptr);
    queue.ExecuteMainThreadJobs();
    // Job 3 was queued while job 1 ran, yet it still runs in the same pass, after job 2, which was
    // queued earlier.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
    // Jobs left queued at destruction are dropped without running.
    queue.ScheduleMainThreadJobInternal([](void*) { ADD_FAILURE() << "a dropped job ran"; }, nullptr);
}

TEST(BackgroundJobQueue, MainThreadJobsFromManyThreadsRunOnceInEachProducersOrder)
{
    BackgroundJobQueue queue(kMemThread);
    struct Entry
    {
        int producer;
        int sequence;
        std::vector<std::vector<int>>* seen;
    };
    std::vector<std::vector<int>> seen(4);
    // The entries are preallocated so their addresses stay fixed while queued jobs hold pointers
    // to them.
    std::vector<std::vector<Entry>> entries(4, std::vector<Entry>(500));
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 500; ++i)
            {
                entries[p][i] = Entry{p, i, &seen};
                queue.ScheduleMainThreadJobInternal(
                    [](void* data) {
                        auto* e = static_cast<Entry*>(data);
                        (*e->seen)[e->producer].push_back(e->sequence);
                    },
                    &entries[p][i]);
            }
        });
    // These passes run while the producers are still pushing, so execution overlaps with
    // scheduling.
    for (int pass = 0; pass < 50; ++pass)
        queue.ExecuteMainThreadJobs();
    for (auto& producer : producers)
        producer.join();
    // A final pass after joining runs every job still queued. Each producer's sequence must then
    // be complete and in order.
    queue.ExecuteMainThreadJobs();
    for (const auto& list : seen)
    {
        ASSERT_EQ(500u, list.size());
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(i, list[i]);
    }
}

TEST(BackgroundJobQueue, DependentJobsWaitAndShutdownRunsEverythingQueued)
{
    std::atomic<int> ran{0};
    static std::atomic<bool> firstDone;
    firstDone = false;
    static std::atomic<bool> release;
    release = false;
    static std::atomic<int> orderViolations;
    orderViolations = 0;
    {
        BackgroundJobQueue queue(kMemThread);
        // The first job spins until release is set, so second, which depends on it, cannot have
        // run when its fence is checked.
        const BackgroundJobQueue::JobFence first = queue.ScheduleJobInternal(
            [](void*) {
                while (!release.load())
                    std::this_thread::yield();
                // The sleep widens the window in which a second job started too early would still
                // see firstDone as false.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                firstDone = true;
            },
            nullptr);
        const BackgroundJobQueue::JobFence second = queue.ScheduleJobInternal(
            [](void*) {
                if (!firstDone.load())
                    ++orderViolations;
            },
            nullptr, first);
        for (int i = 0; i < 200; ++i)
            queue.ScheduleJobInternal([](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &ran);
        EXPECT_FALSE(queue.IsFenceCompleted(second));
        release = true;
        // Shutdown is expected to return only after every queued job has run, including the
        // dependent one and all 200 counters.
        queue.Shutdown();
        EXPECT_TRUE(queue.IsFenceCompleted(second));
        EXPECT_EQ(200, ran.load());
    }
    // Checked outside the scope, after the queue's destructor has run.
    EXPECT_EQ(0, orderViolations.load());
}

TEST(JobSystem, CreatesTheGlobalAndBackgroundQueuesAndShutsThemDownInOrder)
{
    plenxtest::ScopedRuntime runtime;
    JobSystem::CreateJobSystem();
    ASSERT_TRUE(JobQueueCreated());
    ASSERT_NE(nullptr, GetBackgroundJobQueue());
    EXPECT_STREQ("Plenx Job System", GetJobQueue()->GetQueueName());
    EXPECT_STREQ("Worker Thread", GetJobQueue()->GetThread(0)->GetName());
    EXPECT_GE(JobSystem::GetJobQueueThreadCount(), 1u);
    // Nothing was scheduled on the global queue, so there is no job to run.
    EXPECT_FALSE(JobSystem::ExecuteOneJobQueueJob());

    std::atomic<int> ran{0};
    GetBackgroundJobQueue()->ScheduleJobInternal([](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &ran);
    // The background job has run by the time ShutdownJobThreads returns.
    JobSystem::ShutdownJobThreads();
    EXPECT_EQ(1, ran.load());
    JobSystem::DestroyJobSystem();
    EXPECT_FALSE(JobQueueCreated());
    EXPECT_EQ(nullptr, GetBackgroundJobQueue());
    // After destruction, both queries take their no-queue paths.
    EXPECT_FALSE(JobSystem::ExecuteOneJobQueueJob());
    EXPECT_EQ(0u, JobSystem::GetJobQueueThreadCount());
}
} // namespace
