/*
 * Exercises JobQueue through gtest: worker-count sizing, single and for-each scheduling, pooled
 * groups and their tags, dependencies, completions, unscheduled batches, semaphore waits, shutdown
 * and multi-producer stress. Many tests first park workers on a Gate job so that later work is
 * still queued when the test schedules or waits. They then open the gate and wait for the blockers
 * before the Gate and queue go out of scope. Progress is read from atomics that small job
 * functions such as CountJob and the StressGroup callbacks increment. Many polling loops carry
 * deadlines, so a job that never runs fails an expectation instead of hanging the test.
 */
#include "runtime/jobs/JobQueue.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadHelper.h"
#include "runtime/threads/ThreadSpecificValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

// Per-thread semaphore slot: each thread reads its own value, so the semaphore test can tell
// whether a given thread's wait created one.
extern ThreadSpecificValue<Semaphore*> g_Semaphore;

namespace
{
// A gate that jobs wait on, so a test decides when they may finish.
struct Gate
{
    // Set by the test thread; every WaitJob spins until it turns true, holding its thread inside
    // the job.
    std::atomic<bool> open{false};
    // Counts jobs that have reached the gate and is never reset, so each Gate object serves a
    // single round; the tests make a fresh one per round.
    std::atomic<int> waiting{0};

    // Job body taking the Gate as user data; it counts itself before spinning, so a count of n
    // means n threads are already inside, and it yields instead of sleeping so it leaves as soon
    // as open flips.
    static void WaitJob(void* gate)
    {
        auto* g = static_cast<Gate*>(gate);
        ++g->waiting;
        while (!g->open.load())
            std::this_thread::yield();
    }
    // Bounded wait until n jobs sit at the gate.
    bool WaitForWaiting(int n) const
    {
        // Ten-second limit; returning false lets callers ASSERT on it instead of hanging when a
        // gate job is never picked up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waiting.load() < n)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// The user data must point to an std::atomic<int>, which is incremented once per call; the same
// function also serves as a completion under the same rule.
void CountJob(void* counter)
{
    ++*static_cast<std::atomic<int>*>(counter);
}

// Builds a queue whose only varying argument is the worker count; the unique_ptr destroys it at
// the end of each test or round.
std::unique_ptr<JobQueue> MakeQueue(std::uint32_t workers)
{
    return std::make_unique<JobQueue>(workers, 65536, -1, 0, "Test Jobs", "Test Worker");
}

// Value returned by ReportProcessors; the global-queue test rewrites it before each CreateJobQueue
// so the injected query reports 1, 8 or 200 processors.
int g_ProcessorsReported = 1;
int ReportProcessors()
{
    return g_ProcessorsReported;
}

// The table fixes the sizing rule: with -1 the count is the processor count minus one (8
// processors give 7), at least 1 (1, 0 or -3 processors give 1) and at most 128 (200 give 128); an
// explicit request is kept within the same bounds, so 0 becomes 1 and 500 becomes 128.
TEST(JobQueue, WorkerCountFollowsTheProcessorCount)
{
    const struct
    {
        std::int32_t requested;
        int processors;
        std::uint32_t workers;
    } cases[] = {
        {-1, 1, 1}, {-1, 8, 7}, {-1, 200, 128}, {-1, 0, 1}, {-1, -3, 1}, {4, 8, 4}, {0, 8, 1}, {500, 8, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.workers, CalculateJobQueueThreadCount(c.requested, c.processors))
            << c.requested << " on " << c.processors;
}

TEST(JobQueue, TheGlobalQueueSizesItsWorkersFromTheInjectedProcessorCount)
{
    // Makes CreateJobQueue size its workers from g_ProcessorsReported; the query is set back to
    // null after the loop.
    SetJobQueueProcessorCountQuery(ReportProcessors);
    for (int processors : {1, 8, 200})
    {
        g_ProcessorsReported = processors;
        // Each round must start with no global queue, which holds only because the round before
        // called DestroyJobQueue.
        ASSERT_FALSE(JobQueueCreated());
        CreateJobQueue("Plenx Job System", "Worker Thread", -1);
        JobQueue* queue = GetJobQueue();
        ASSERT_NE(nullptr, queue);
        // Same rule as the table with -1 requested: 1 processor gives 1 worker, 8 give 7 and 200
        // clamp to 128.
        const std::uint32_t expected = processors == 1 ? 1 : processors == 8 ? 7 : 128;
        EXPECT_EQ(expected, queue->GetThreadCount());
        EXPECT_EQ(1u, ThreadHelper::GetCurrentThreadAffinityTag()); // the main thread: processor 0
        // Worker i runs on processor 1 << ((i + 1) % 32): affinity tag 2^(i+1) + 1.
        for (std::uint32_t i : {0u, 1u, 5u, 29u, 30u, 31u, 127u})
        {
            // Indices past the worker count are skipped: with 1 worker only 0 is checked, with 7
            // also 1 and 5, with 128 all seven. Example: i = 0 expects processor 2 and tag 3, i =
            // 30 expects processor 1 << 31, and i = 31 wraps to 1 << 0, so processor 1 and tag 2,
            // as does i = 127.
            if (i >= expected)
                continue;
            const Thread* worker = queue->GetThread(i);
            ASSERT_NE(nullptr, worker);
            EXPECT_STREQ("Worker Thread", worker->GetName());
            EXPECT_EQ(262144u, worker->GetTempAllocatorSize());
            const std::uint32_t tag = static_cast<std::uint32_t>(worker->GetPlatformThread().GetProcessor()) + 1u;
            EXPECT_EQ((1u << ((i + 1) % 32)) + 1u, tag) << i;
        }
        std::atomic<int> ran{0};
        // 300 for-each items check that the global queue really runs work; the wait returns only
        // after all of them, before DestroyJobQueue.
        queue->WaitForJobGroup(queue->ScheduleJobsForEach(
            [](void* counter, unsigned) { ++*static_cast<std::atomic<int>*>(counter); }, &ran, 300, nullptr,
            JobGroupID(), kJobQueuePriorityNormal));
        EXPECT_EQ(300, ran.load());
        DestroyJobQueue();
        EXPECT_EQ(nullptr, GetJobQueue());
    }
    SetJobQueueProcessorCountQuery(nullptr);
}

TEST(JobQueue, AWaitedJobThatNoWorkerTookRunsOnTheWaitingThreadWithoutSleeping)
{
    // One worker, held at the gate, so the second job cannot be taken by a worker and has to run
    // on the waiting thread; the thread id the job stores shows which thread ran it.
    auto queue = MakeQueue(1);
    Gate gate;
    const JobGroupID blocker = queue->ScheduleJob(Gate::WaitJob, &gate, JobGroupID(), kJobQueuePriorityNormal);
    ASSERT_TRUE(gate.WaitForWaiting(1));

    std::thread::id ranOn;
    auto job = [](void* out) { *static_cast<std::thread::id*>(out) = std::this_thread::get_id(); };
    const JobGroupID id = queue->ScheduleJob(job, &ranOn, JobGroupID(), kJobQueuePriorityNormal);
    // Scheduling alone does not run the job, so the id reads as incomplete until the wait.
    EXPECT_FALSE(queue->HasJobGroupCompleted(id));
    queue->WaitForJobGroup(id);
    EXPECT_EQ(std::this_thread::get_id(), ranOn);
    EXPECT_TRUE(queue->HasJobGroupCompleted(id));

    // Releases the worker and waits for it, so the Gate, a local, outlives the job spinning on it.
    gate.open = true;
    queue->WaitForJobGroup(blocker);
}

TEST(JobQueue, GroupsWithoutJobsGiveTheNullIdAndStaleIdsReadAsCompleted)
{
    auto queue = MakeQueue(2);
    // A group created with zero jobs: the id it yields has a null group, waiting on it returns, it
    // reads as completed, and SignalOnFinish declines to register anything on it.
    JobGroup* empty = queue->CreateGroup(0, JobGroupID());
    const JobGroupID none = queue->ScheduleGroup(empty, kJobQueuePriorityNormal);
    EXPECT_EQ(nullptr, none.group);
    queue->WaitForJobGroup(none);
    EXPECT_TRUE(queue->HasJobGroupCompleted(none));
    EXPECT_FALSE(queue->SignalOnFinish(none, nullptr));

    std::atomic<int> ran{0};
    const JobGroupID first = queue->ScheduleJob(CountJob, &ran, JobGroupID(), kJobQueuePriorityNormal);
    queue->WaitForJobGroup(first);
    // The pool hands the same group out again; the old id names an earlier use.
    const JobGroupID second = queue->ScheduleJob(CountJob, &ran, JobGroupID(), kJobQueuePriorityNormal);
    // Reuse is not guaranteed, so the tag rule is checked only when the pool hands back the same
    // group: each reuse raises the tag by 2, e.g. tag 4 becomes 6. Either way first must still
    // read as completed while its group carries second's job.
    if (second.group == first.group)
    {
        EXPECT_EQ(first.tag + 2, second.tag);
    }
    EXPECT_TRUE(queue->HasJobGroupCompleted(first));
    queue->WaitForJobGroup(first);
    queue->WaitForJobGroup(second);
    EXPECT_EQ(2, ran.load());
    // Nodes of groups whose jobs a waiter took may still sit in the queue; they drain.
    for (int i = 0; i < 4 && queue->ExecuteOneJob(); ++i)
    {
    }
    EXPECT_FALSE(queue->ExecuteOneJob());
}

// Shared state for one round of the completion test; the defaults (-1 jobs, id completed, not on a
// job thread) all fail the expectations, so a completion that never runs cannot pass.
struct CompletionCheck
{
    JobQueue* queue;
    JobGroupID id;
    std::atomic<int> jobsDone{0};
    std::atomic<int> completions{0};
    std::atomic<int> jobsDoneAtCompletion{-1};
    std::atomic<bool> idCompletedAtCompletion{true};
    std::atomic<bool> completionOnAJobThread{false};
    // Set once check.id holds the scheduled id; the completion spins on it because it may run
    // before ScheduleJobsForEach has returned that id to the test thread.
    std::atomic<bool> idReady{false};
};
// Per-thread record of the CompletionCheck whose job this thread last ran; the completion compares
// it with its own check to learn whether its thread ran one of the group's jobs.
thread_local CompletionCheck* t_RanJobOf = nullptr;

TEST(JobQueue, TheCompletionRunsOnceAfterAllJobsOnAJobThreadBeforeTheIdCompletes)
{
    auto queue = MakeQueue(3);
    for (int round = 0; round < 20; ++round)
    {
        CompletionCheck check;
        check.queue = queue.get();
        auto job = [](void* data, unsigned) {
            auto* c = static_cast<CompletionCheck*>(data);
            t_RanJobOf = c;
            ++c->jobsDone;
        };
        auto completion = [](void* data) {
            auto* c = static_cast<CompletionCheck*>(data);
            ++c->completions;
            c->jobsDoneAtCompletion = c->jobsDone.load();
            c->completionOnAJobThread = t_RanJobOf == c;
            while (!c->idReady.load())
                std::this_thread::yield();
            c->idCompletedAtCompletion = c->queue->HasJobGroupCompleted(c->id);
        };
        // 64 items shared by the three workers and, once the wait starts, the test thread; round %
        // 2 alternates the priority between 0 and 1 over the 20 rounds.
        check.id = queue->ScheduleJobsForEach(job, &check, 64, completion, JobGroupID(), round % 2);
        check.idReady = true;
        queue->WaitForJobGroup(check.id);
        EXPECT_EQ(1, check.completions.load());
        EXPECT_EQ(64, check.jobsDoneAtCompletion.load());
        // Inside the completion the id must not yet read as completed, so the group counts as done
        // only after its completion returns; after the wait it must.
        EXPECT_FALSE(check.idCompletedAtCompletion.load());
        EXPECT_TRUE(check.completionOnAJobThread.load());
        EXPECT_TRUE(queue->HasJobGroupCompleted(check.id));
    }
}

// The mended fault: a for-each schedule of no jobs used to keep a pooled group and never
// ran its completion.
TEST(JobQueue, AForEachOfNoJobsRunsItsCompletionAndKeepsNoGroup)
{
    auto queue = MakeQueue(2);
    std::atomic<int> completions{0};
    // Job body that must never be called: any call records a test failure, so an empty for-each
    // that runs a job is caught.
    auto never = [](void*, unsigned) { ADD_FAILURE() << "a job of an empty for-each ran"; };
    for (JobQueuePriority priority : {kJobQueuePriorityNormal, kJobQueuePriorityHigh})
    {
        // With no jobs and no dependency, the completion runs during the call and the id has a
        // null group. The expected count priority + 1 reads 1 after the first pass and 2 after the
        // second, which matches only with Normal as 0 and High as 1.
        const JobGroupID id = queue->ScheduleJobsForEach(never, &completions, 0, CountJob, JobGroupID(), priority);
        EXPECT_EQ(nullptr, id.group);
        EXPECT_EQ(priority + 1, completions.load());
    }
    // Even with neither completion nor user data the result carries a null group.
    EXPECT_EQ(nullptr, queue->ScheduleJobsForEach(never, nullptr, 0, nullptr, JobGroupID(), 0).group);

    // Behind an unfinished dependency the completion waits for it.
    Gate gate;
    const JobGroupID blocker = queue->ScheduleJob(Gate::WaitJob, &gate, JobGroupID(), kJobQueuePriorityNormal);
    // Zero jobs behind the unfinished blocker: a group is returned this time, and its completion
    // is held back while the worker sits at the gate, so the count stays 2 until the gate opens
    // and the wait brings it to 3.
    const JobGroupID after = queue->ScheduleJobsForEach(never, &completions, 0, CountJob, blocker, 0);
    ASSERT_NE(nullptr, after.group);
    ASSERT_TRUE(gate.WaitForWaiting(1));
    EXPECT_EQ(2, completions.load());
    gate.open = true;
    queue->WaitForJobGroup(after);
    EXPECT_EQ(3, completions.load());

    // A batch of none behaves the same, and a hand-made group without jobs goes back.
    EXPECT_EQ(nullptr, queue->CreateForEachJobBatch(never, &completions, 0, CountJob, JobGroupID(), nullptr));
    EXPECT_EQ(4, completions.load());
    // Without workers nothing else touches the pool: the group is recycled, not lost.
    auto idle = MakeQueue(0);
    JobGroup* group = idle->CreateGroup(0, JobGroupID());
    group->completion = CountJob;
    group->completionData = &completions;
    // Scheduling the hand-made group without jobs runs its completion right away (count 5) and
    // yields a null group; the next CreateGroup for one job must then hand back that same group
    // pointer.
    EXPECT_EQ(nullptr, idle->ScheduleGroup(group, 0).group);
    EXPECT_EQ(5, completions.load());
    JobGroup* reused = idle->CreateGroup(1, JobGroupID());
    EXPECT_EQ(group, reused);
    // The reused group's single job is filled in by hand with CountJob; the queue has no workers,
    // yet the wait returns with the count at 6.
    reused->FirstJob()->SetFunction(reinterpret_cast<void*>(&CountJob));
    reused->FirstJob()->SetUserData(&completions);
    idle->WaitForJobGroup(idle->ScheduleGroup(reused, 0));
    EXPECT_EQ(6, completions.load());
}

// Counters shared by a dependency and its dependant: the dependency's completion checks that all
// 16 of its jobs ran before setting dependencyCompleted, and each dependant job counts a violation
// if it starts before that flag is set.
struct OrderCheck
{
    std::atomic<int> dependencyJobs{0};
    std::atomic<bool> dependencyCompleted{false};
    std::atomic<int> dependentJobs{0};
    std::atomic<int> violations{0};
};

TEST(JobQueue, DependentJobsStartOnlyAfterTheDependencysCompletion)
{
    for (JobQueuePriority priority : {kJobQueuePriorityNormal, kJobQueuePriorityHigh})
    {
        // A fresh queue per pass, so the dependant's priority is the only difference between the
        // two passes.
        auto queue = MakeQueue(3);
        Gate gate;
        // Keep the workers busy so that the dependency is still queued when the dependant
        // is scheduled.
        const JobGroupID blockers = queue->ScheduleJobsForEach(
            [](void* g, unsigned) { Gate::WaitJob(g); }, &gate, 3, nullptr, JobGroupID(), kJobQueuePriorityNormal);
        ASSERT_TRUE(gate.WaitForWaiting(3));

        OrderCheck check;
        const JobGroupID dependency = queue->ScheduleJobsForEach(
            [](void* data, unsigned) {
                std::this_thread::yield();
                ++static_cast<OrderCheck*>(data)->dependencyJobs;
            },
            &check, 16,
            [](void* data) {
                auto* c = static_cast<OrderCheck*>(data);
                if (c->dependencyJobs.load() != 16)
                    ++c->violations;
                c->dependencyCompleted = true;
            },
            JobGroupID(), kJobQueuePriorityNormal);
        // Scheduled while its dependency is still queued behind the parked workers, so the queue
        // itself must hold it back; high priority must not let it run early.
        const JobGroupID dependent = queue->ScheduleJobsForEach(
            [](void* data, unsigned) {
                auto* c = static_cast<OrderCheck*>(data);
                if (!c->dependencyCompleted.load())
                    ++c->violations;
                ++c->dependentJobs;
            },
            &check, 16, nullptr, dependency, priority);
        // No thread can have run the dependency yet: all three workers are at the gate and the
        // test thread has not waited.
        EXPECT_FALSE(queue->HasJobGroupCompleted(dependency));
        gate.open = true;
        queue->WaitForJobGroup(dependent);
        EXPECT_TRUE(queue->HasJobGroupCompleted(dependency));
        EXPECT_EQ(16, check.dependentJobs.load());
        EXPECT_EQ(0, check.violations.load());
        // Waiting for the blockers keeps the Gate and queue alive until the jobs spinning on the
        // gate have left.
        queue->WaitForJobGroup(blockers);
    }
}

TEST(JobQueue, ABatchOfGroupsIsInvisibleUntilHandedOver)
{
    auto queue = MakeQueue(2);
    std::atomic<int> ran{0};
    // Three groups built as one unscheduled chain: each Create call takes the previous group of
    // the batch as its last argument, second has five items, and third depends on second; nothing
    // runs during the 5 ms sleep because no group has been handed to the queue.
    JobGroup* first = queue->CreateJobBatch(CountJob, &ran, queue->GetEmptyGroupID(), nullptr);
    JobGroup* second = queue->CreateForEachJobBatch([](void* c, unsigned) { CountJob(c); }, &ran, 5, nullptr,
                                                    queue->GetEmptyGroupID(), first);
    JobGroup* third = queue->CreateJobBatch(CountJob, &ran, queue->GetJobGroupID(second), second);
    const JobGroupID firstId = queue->GetJobGroupID(first);
    const JobGroupID thirdId = queue->GetJobGroupID(third);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, ran.load());
    // A waiter runs its group itself.
    queue->WaitForJobGroup(firstId);
    // Only first's single job ran; second and third stay out of reach until ScheduleGroups hands
    // over the range from first to third.
    EXPECT_EQ(1, ran.load());
    queue->ScheduleGroups(first, third);
    // Waiting on third also covers second through its dependency, so the count is 1 + 5 + 1 = 7.
    queue->WaitForJobGroup(thirdId);
    EXPECT_EQ(7, ran.load());
}

TEST(JobQueue, TheMainThreadSleepsOnItsSemaphoreWhileOtherThreadsSpin)
{
    // Releasing the main thread's semaphore first lets the test see that the wait below creates a
    // new one.
    ASSERT_TRUE(Thread::CurrentThreadIsMainThread());
    JobQueue::ReleaseCurrentThreadSemaphore();
    auto queue = MakeQueue(1);
    Gate gate;
    const JobGroupID running = queue->ScheduleJob(Gate::WaitJob, &gate, JobGroupID(), kJobQueuePriorityNormal);
    ASSERT_TRUE(gate.WaitForWaiting(1));

    // Another thread waits first: it spins and makes no semaphore.
    bool otherHadSemaphore = true;
    // A plain thread waiting on the same running group; it reads g_Semaphore after its wait, on
    // its own thread, because that is the only way to see its slot.
    std::thread other([&] {
        queue->WaitForJobGroup(running);
        otherHadSemaphore = g_Semaphore.Get() != nullptr;
    });
    // Opens the gate after 20 ms, so both waiters are already blocked before the group finishes.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.open = true;
    });
    queue->WaitForJobGroup(running);
    EXPECT_TRUE(queue->HasJobGroupCompleted(running));
    // After its wait the main thread's slot holds a semaphore, while the other thread's stayed
    // null.
    EXPECT_NE(nullptr, g_Semaphore.Get());
    opener.join();
    other.join();
    EXPECT_FALSE(otherHadSemaphore);

    // The semaphore is registered through SignalOnFinish and signalled once.
    Gate second;
    const JobGroupID next = queue->ScheduleJob(Gate::WaitJob, &second, JobGroupID(), kJobQueuePriorityNormal);
    ASSERT_TRUE(second.WaitForWaiting(1));
    Semaphore semaphore;
    // SignalOnFinish accepts the semaphore while the group is still running and the semaphore is
    // signalled when it finishes; on a finished group the call returns false.
    EXPECT_TRUE(queue->SignalOnFinish(next, &semaphore));
    second.open = true;
    semaphore.WaitForSignal();
    EXPECT_TRUE(queue->HasJobGroupCompleted(next));
    EXPECT_FALSE(queue->SignalOnFinish(next, &semaphore));
    // Frees the main thread's semaphore again, so later tests start from the same state as this
    // one.
    JobQueue::ReleaseCurrentThreadSemaphore();
}

TEST(JobQueue, ShutdownDrainsOrDropsQueuedWorkAndActsOnce)
{
    {
        // Both workers are parked before 50 single jobs are queued at alternating priorities 0 and
        // 1, so all 50 are still waiting when the shutdown begins.
        auto queue = MakeQueue(2);
        Gate gate;
        queue->ScheduleJobsForEach([](void* g, unsigned) { Gate::WaitJob(g); }, &gate, 2, nullptr, JobGroupID(), 0);
        ASSERT_TRUE(gate.WaitForWaiting(2));
        std::atomic<int> ran{0};
        for (int i = 0; i < 50; ++i)
            queue->ScheduleJob(CountJob, &ran, JobGroupID(), i % 2);
        gate.open = true;
        // Drain mode returns only after every queued job ran. The second call, in immediate mode,
        // comes after a finished shutdown, and afterwards GetThread(0) must report no thread.
        queue->Shutdown(JobQueue::kShutdownWhenQueueEmpty);
        EXPECT_EQ(50, ran.load());
        queue->Shutdown(JobQueue::kShutdownImmediate);
        EXPECT_EQ(nullptr, queue->GetThread(0));
    }
    {
        // Dropped work is freed with the queue.
        auto queue = MakeQueue(1);
        Gate gate;
        queue->ScheduleJob(Gate::WaitJob, &gate, JobGroupID(), 0);
        ASSERT_TRUE(gate.WaitForWaiting(1));
        std::atomic<int> ran{0};
        for (int i = 0; i < 20; ++i)
            queue->ScheduleJobsForEach([](void* c, unsigned) { CountJob(c); }, &ran, 3, nullptr, JobGroupID(), 0);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gate.open = true;
        });
        // Immediate mode while the only worker is still at the gate; the opener lets it leave
        // after 10 ms. Any of the 20 three-item for-each groups may be dropped, so only the bound
        // 20 * 3 = 60 is checked.
        queue->Shutdown(JobQueue::kShutdownImmediate);
        opener.join();
        EXPECT_LE(ran.load(), 60);
    }
}

// Work nobody waits for must still reach a worker: every wake-up that a worker could miss
// while it goes to sleep shows here as a job that never runs.
TEST(JobQueue, WorkThatNobodyWaitsForRunsOnTheWorkers)
{
    auto queue = MakeQueue(3);
    std::atomic<int> ran{0};
    constexpr int kJobs = 3000;
    // Even i schedule a single job, high priority when i % 4 == 0, odd i a one-item for-each; this
    // thread never waits on or runs them, so only the workers can bring the count to 3000.
    for (int i = 0; i < kJobs; ++i)
    {
        if (i % 2 == 0)
            queue->ScheduleJob(CountJob, &ran, JobGroupID(), i % 4 == 0 ? kJobQueuePriorityHigh : 0);
        else
            queue->ScheduleJobsForEach([](void* c, unsigned) { CountJob(c); }, &ran, 1, nullptr, JobGroupID(), 0);
        // Now and then long enough for every worker to stop watching and fall asleep.
        if (i % 300 == 299)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Polling instead of waiting on ids, since a wait would let this thread run jobs itself and
    // cover for a worker that stayed asleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.load() < kJobs && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_EQ(kJobs, ran.load());
}

// Single jobs scheduled one after another must not queue up behind one busy worker: each
// job here waits until all of them run at once, so they only finish side by side. Checked
// with the workers watching for work, asleep, and right after a stream of tiny jobs.
TEST(JobQueue, SingleJobsScheduledInARowRunSideBySide)
{
    constexpr int kWorkers = 3;
    auto queue = MakeQueue(kWorkers);
    // Each job waits up to two seconds for kWorkers jobs to arrive and counts itself in met only
    // if they all did, so met reaches 3 only when the three jobs ran at the same time on different
    // threads.
    struct Rendezvous
    {
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
        static void Job(void* data)
        {
            auto* r = static_cast<Rendezvous*>(data);
            ++r->arrived;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (r->arrived.load() < kWorkers && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (r->arrived.load() >= kWorkers)
                ++r->met;
        }
    };
    // Counter for the 2000 filler jobs of the third pass; its value is never checked.
    std::atomic<int> tiny{0};
    // The passes differ only in what precedes the three jobs: nothing, a 20 ms sleep, or 2000
    // queued tiny jobs.
    for (const char* before : {"watching", "asleep", "after tiny jobs"})
    {
        if (std::strcmp(before, "asleep") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::strcmp(before, "after tiny jobs") == 0)
            for (int i = 0; i < 2000; ++i)
                queue->ScheduleJob(CountJob, &tiny, JobGroupID(), kJobQueuePriorityNormal);
        Rendezvous rendezvous;
        JobGroupID ids[kWorkers];
        for (JobGroupID& id : ids)
            id = queue->ScheduleJob(Rendezvous::Job, &rendezvous, JobGroupID(), kJobQueuePriorityNormal);
        // This thread stays out of the queue until the jobs met (or gave up).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // Sleeping instead of waiting keeps this thread from taking a rendezvous job, so the three
        // must be spread over the three workers; the waits that follow only collect the groups.
        while (rendezvous.met.load() < kWorkers && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (JobGroupID id : ids)
            queue->WaitForJobGroup(id);
        EXPECT_EQ(kWorkers, rendezvous.met.load()) << before;
    }
}

// The main thread queues its groups on its own queue; past its size they go to the shared
// group queue. Every job runs once whether its group waited in one or the other, and
// whether the scheduler takes it in order, out of order or not at all.
TEST(JobQueue, GroupsBeyondTheSchedulersOwnQueueRunOnceFromTheSharedQueue)
{
    ASSERT_TRUE(Thread::CurrentThreadIsMainThread());
    constexpr int kWorkers = 2;
    auto queue = MakeQueue(kWorkers);
    // Twice the scheduler's own queue plus 100, so the main thread's own queue overflows and the
    // rest of the groups go to the shared group queue.
    const int jobs = static_cast<int>(2 * JobQueue::kOwnQueueSize + 100);
    for (const char* order : {"in order", "reversed", "left to the workers"})
    {
        Gate gate;
        // Both workers are parked, so every one of the groups is queued before any of them runs.
        const JobGroupID blockers = queue->ScheduleJobsForEach([](void* g, unsigned) { Gate::WaitJob(g); }, &gate,
                                                               kWorkers, nullptr, JobGroupID(), 0);
        ASSERT_TRUE(gate.WaitForWaiting(kWorkers));
        std::vector<std::atomic<int>> runs(jobs);
        std::vector<JobGroupID> ids(jobs);
        for (int i = 0; i < jobs; ++i)
            ids[i] = queue->ScheduleJob([](void* counter) { ++*static_cast<std::atomic<int>*>(counter); }, &runs[i],
                                        JobGroupID(), kJobQueuePriorityNormal);
        gate.open = true;
        // The three orders: waiting front to back, back to front, or only polling so the workers
        // run everything.
        if (std::strcmp(order, "in order") == 0)
            for (const JobGroupID& id : ids)
                queue->WaitForJobGroup(id);
        else if (std::strcmp(order, "reversed") == 0)
            for (auto id = ids.rbegin(); id != ids.rend(); ++id)
                queue->WaitForJobGroup(*id);
        else
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Polls the newest group first, then each group in turn, all under one shared
            // ten-second deadline.
            while (!queue->HasJobGroupCompleted(ids.back()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (const JobGroupID& id : ids)
                while (!queue->HasJobGroupCompleted(id) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        queue->WaitForJobGroup(blockers);
        // Each counter must read exactly 1: a group run from both queues would read 2, a lost one
        // 0.
        for (int i = 0; i < jobs; ++i)
            ASSERT_EQ(1, runs[i].load()) << "job " << i << ", " << order;
        // Nothing is left behind in any queue.
        while (queue->ExecuteOneJob())
        {
        }
        EXPECT_EQ(0, queue->GetPendingJobCount()) << order;
    }
}

// A job that schedules work and then blocks without waiting for it leaves that work in its
// worker's own queue: another worker must take it from there. The parent itself waits in
// the main thread's own queue, which the main thread leaves alone.
TEST(JobQueue, WorkInABlockedThreadsOwnQueueIsTakenByAWorker)
{
    ASSERT_TRUE(Thread::CurrentThreadIsMainThread());
    auto queue = MakeQueue(2);
    struct Nested
    {
        JobQueue* queue = nullptr;
        std::atomic<bool> parentStarted{false};
        std::atomic<bool> parentOnMainThread{true};
        std::atomic<int> childRuns{0};
        std::atomic<bool> childRanWhileParentBlocked{false};
        // Written by the parent on its worker and read by the test thread only after waiting for
        // the parent.
        JobGroupID child;
    } nested;
    nested.queue = queue.get();
    // The parent schedules the child from inside its job and then spins up to ten seconds without
    // waiting on it, so the child can only run if the other worker takes it;
    // childRanWhileParentBlocked records whether it did in time.
    auto parent = [](void* data)
    {
        auto* n = static_cast<Nested*>(data);
        n->parentOnMainThread = Thread::CurrentThreadIsMainThread();
        n->child = n->queue->ScheduleJob([](void* d) { ++static_cast<Nested*>(d)->childRuns; }, n, JobGroupID(),
                                         kJobQueuePriorityNormal);
        n->parentStarted = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (n->childRuns.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        n->childRanWhileParentBlocked = n->childRuns.load() == 1;
    };
    for (int round = 0; round < 20; ++round)
    {
        // Reset per round; child itself is overwritten by each round's parent.
        nested.parentStarted = false;
        nested.childRuns = 0;
        nested.childRanWhileParentBlocked = false;
        const JobGroupID id = queue->ScheduleJob(parent, &nested, JobGroupID(), kJobQueuePriorityNormal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The test thread yields instead of waiting until the parent has started, so it cannot
        // pick up the parent itself; parentOnMainThread confirms this afterwards.
        while (!nested.parentStarted.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(nested.parentStarted.load()) << "round " << round;
        queue->WaitForJobGroup(id);
        EXPECT_FALSE(nested.parentOnMainThread.load());
        EXPECT_TRUE(nested.childRanWhileParentBlocked.load()) << "round " << round;
        queue->WaitForJobGroup(nested.child);
        EXPECT_EQ(1, nested.childRuns.load());
    }
}

// ---- Stress -------------------------------------------------------------------------

// Every job of every group must run exactly once, and every job of a dependant only after
// all jobs and the completion of its dependency.
struct StressGroup
{
    std::uint32_t jobCount = 0;
    // One counter per item, so a duplicate or missing run shows as a value other than 1.
    std::vector<std::atomic<int>> runs;
    // Items finished so far; the item that brings it to jobCount marks the group finished when it
    // has no completion.
    std::atomic<int> done{0};
    std::atomic<int> completions{0};
    // Means done for dependants: set by the last item, or by the completion when there is one.
    std::atomic<bool> finished{false};
    // Group that must be finished before any item of this one starts; null for none.
    StressGroup* dependency = nullptr;
    std::atomic<int>* violations = nullptr;
    bool withCompletion = false;

    // Replaces runs with count fresh counters, so it has to come before the group is scheduled.
    void Prepare(std::uint32_t count, StressGroup* dependsOn, bool completion, std::atomic<int>* failures)
    {
        jobCount = count;
        runs = std::vector<std::atomic<int>>(count);
        dependency = dependsOn;
        withCompletion = completion;
        violations = failures;
    }
    // Flags a violation if the dependency is not yet finished, records the run, and marks the
    // group finished on the last item when no completion follows. E.g. with jobCount 3 and no
    // completion, the increment that makes done 3 sets finished.
    static void Job(void* data, unsigned index)
    {
        auto* g = static_cast<StressGroup*>(data);
        if (g->dependency != nullptr && !g->dependency->finished.load())
            ++*g->violations;
        ++g->runs[index];
        if (++g->done == static_cast<int>(g->jobCount) && !g->withCompletion)
            g->finished = true;
    }
    // Single-job form, which always runs as item 0 of a one-item group.
    static void Single(void* data) { Job(data, 0); }
    // Flags a violation unless every item already ran, counts itself, then marks the group
    // finished, so dependants see finished only after the completion.
    static void Completion(void* data)
    {
        auto* g = static_cast<StressGroup*>(data);
        if (g->done.load() != static_cast<int>(g->jobCount))
            ++*g->violations;
        ++g->completions;
        g->finished = true;
    }
};

// Producers are plain threads, which share the group queue, and jobs on the workers and
// the main thread, which queue on their own queues and steal from each other's.
TEST(JobQueue, ManyProducersRunEveryJobOnceAndInDependencyOrder)
{
    // The stress runs twice: producers as plain threads, then as jobs on the queue.
    for (const bool producersAreJobs : {false, true})
    {
        auto queue = MakeQueue(4);
        constexpr int kProducers = 4;
        constexpr int kGroupsPerProducer = 300;
        std::atomic<int> violations{0};
        // Groups are allocated once up front and never resized, so the pointers handed to the
        // queue stay valid throughout.
        std::vector<std::vector<StressGroup>> groups(kProducers);
        for (auto& list : groups)
            list = std::vector<StressGroup>(kGroupsPerProducer);

        const std::function<void(int)> produce = [&](int p)
        {
            // Seeded from the producer index, so each producer's sequence of choices is the same
            // on every run.
            std::mt19937 random(static_cast<unsigned>(p + 1));
            std::vector<JobGroupID> ids(kGroupsPerProducer);
            for (int i = 0; i < kGroupsPerProducer; ++i)
            {
                StressGroup& group = groups[p][i];
                // For i > 0, two times in three a random earlier group of the same producer
                // becomes the dependency; -1 means none, which maps to the empty group id.
                const int dependsOn = i > 0 && random() % 3 != 0 ? static_cast<int>(random() % i) : -1;
                const bool single = random() % 4 == 0;
                const bool completion = !single && random() % 2 == 0;
                // Now and then a for-each large enough for every thread to claim chunks of.
                const std::uint32_t count = single ? 1 : random() % 8 == 0 ? 100 + random() % 3000 : 1 + random() % 24;
                group.Prepare(count, dependsOn >= 0 ? &groups[p][dependsOn] : nullptr, completion, &violations);
                const JobGroupID dependency = dependsOn >= 0 ? ids[dependsOn] : queue->GetEmptyGroupID();
                const JobQueuePriority priority = random() % 5 == 0 ? kJobQueuePriorityHigh : kJobQueuePriorityNormal;
                ids[i] = single ? queue->ScheduleJob(StressGroup::Single, &group, dependency, priority)
                                : queue->ScheduleJobsForEach(StressGroup::Job, &group, count,
                                                             completion ? StressGroup::Completion : nullptr,
                                                             dependency, priority);
                // Now and then wait for an older group, and sometimes help with one job.
                if (random() % 8 == 0)
                    queue->WaitForJobGroup(ids[random() % (i + 1)]);
                if (random() % 16 == 0)
                    queue->ExecuteOneJob();
            }
            // Every id is waited for and must then read as completed; one that does not adds a
            // violation.
            for (const JobGroupID& id : ids)
                queue->WaitForJobGroup(id);
            for (const JobGroupID& id : ids)
                if (!queue->HasJobGroupCompleted(id))
                    ++violations;
        };
        if (producersAreJobs)
        {
            struct Producer
            {
                // Points at the shared produce function; the job runs that producer index on
                // whichever thread takes it.
                const std::function<void(int)>* produce;
                int index;
                static void Run(void* data)
                {
                    auto* producer = static_cast<Producer*>(data);
                    (*producer->produce)(producer->index);
                }
            };
            // All Producers are pushed before any address is taken, so no reallocation moves a
            // struct the queue already points at.
            std::vector<Producer> producers;
            for (int p = 0; p < kProducers; ++p)
                producers.push_back(Producer{&produce, p});
            std::vector<JobGroupID> ids;
            for (Producer& producer : producers)
                ids.push_back(queue->ScheduleJob(Producer::Run, &producer, JobGroupID(), kJobQueuePriorityNormal));
            for (const JobGroupID& id : ids)
                queue->WaitForJobGroup(id);
        }
        else
        {
            std::vector<std::thread> producers;
            for (int p = 0; p < kProducers; ++p)
                producers.emplace_back(produce, p);
            for (auto& producer : producers)
                producer.join();
        }

        EXPECT_EQ(0, violations.load()) << (producersAreJobs ? "jobs" : "threads");
        for (auto& list : groups)
            for (StressGroup& group : list)
            {
                // Every group must be finished, each item must have run exactly once, and the
                // completion count must be 1 just for groups built with one.
                ASSERT_TRUE(group.finished.load());
                for (auto& runs : group.runs)
                    ASSERT_EQ(1, runs.load());
                ASSERT_EQ(group.withCompletion ? 1 : 0, group.completions.load());
            }
    }
}

// Dependency chains several groups deep, scheduled before their roots run, unroll from the
// deepest unfinished group.
TEST(JobQueue, ChainsOfQueuedDependenciesRunInOrder)
{
    auto queue = MakeQueue(3);
    for (int round = 0; round < 30; ++round)
    {
        Gate gate;
        const JobGroupID blockers =
            queue->ScheduleJobsForEach([](void* g, unsigned) { Gate::WaitJob(g); }, &gate, 3, nullptr, JobGroupID(), 0);
        ASSERT_TRUE(gate.WaitForWaiting(3));
        std::atomic<int> violations{0};
        // Twelve four-item groups, each depending on the one before, with a completion on even
        // indices; all are scheduled while the three workers are parked, so the whole chain is
        // queued before its root can run.
        std::vector<StressGroup> chain(12);
        JobGroupID previous = queue->GetEmptyGroupID();
        for (std::size_t i = 0; i < chain.size(); ++i)
        {
            chain[i].Prepare(4, i > 0 ? &chain[i - 1] : nullptr, i % 2 == 0, &violations);
            // (round + i) % 3 == 0 converts to priority 1, otherwise 0, so the high-priority links
            // move along the chain from round to round.
            previous = queue->ScheduleJobsForEach(StressGroup::Job, &chain[i], 4,
                                                  chain[i].withCompletion ? StressGroup::Completion : nullptr,
                                                  previous, (round + static_cast<int>(i)) % 3 == 0);
        }
        gate.open = true;
        // Waiting on the last link alone must run the whole chain in order; an item that starts
        // before its predecessor is finished adds a violation.
        queue->WaitForJobGroup(previous);
        EXPECT_EQ(0, violations.load());
        for (StressGroup& group : chain)
            EXPECT_TRUE(group.finished.load());
        queue->WaitForJobGroup(blockers);
    }
}
// Several threads wait for the same for-each group at once and all claim its items: each
// item runs exactly once, and the completion only after the last.
TEST(JobQueue, EveryThreadThatHelpsWithAForEachClaimsDistinctItems)
{
    constexpr std::uint32_t kWorkers = 3;
    auto queue = MakeQueue(kWorkers);
    std::atomic<int> violations{0};
    // Item counts around the worker count (1 through 5) plus large ones, at priorities 0 and 1,
    // each tried 20 times, alternating with and without a completion.
    const struct
    {
        std::uint32_t items;
        JobQueuePriority priority;
    } cases[] = {
        {1, 0}, {2, 1}, {kWorkers, 0}, {kWorkers + 1, 0}, {kWorkers + 2, 1}, {1000, 0}, {1000, 1}, {100000, 0},
    };
    for (const auto& c : cases)
        for (int round = 0; round < 20; ++round)
        {
            StressGroup group;
            group.Prepare(c.items, nullptr, round % 2 == 0, &violations);
            const JobGroupID id = queue->ScheduleJobsForEach(
                StressGroup::Job, &group, c.items, group.withCompletion ? StressGroup::Completion : nullptr,
                queue->GetEmptyGroupID(), c.priority);
            std::vector<std::thread> helpers;
            // Three helper threads and the test thread wait on the same id at once, so up to four
            // waiters besides the workers claim items.
            for (int h = 0; h < 3; ++h)
                helpers.emplace_back([&] { queue->WaitForJobGroup(id); });
            queue->WaitForJobGroup(id);
            EXPECT_TRUE(group.finished.load()) << c.items;
            // Helpers capture id and group's queue by reference, so they are joined before the
            // round's locals go away.
            for (auto& helper : helpers)
                helper.join();
            for (std::uint32_t i = 0; i < c.items; ++i)
                ASSERT_EQ(1, group.runs[i].load()) << "item " << i << " of " << c.items;
            EXPECT_EQ(group.withCompletion ? 1 : 0, group.completions.load());
        }
    EXPECT_EQ(0, violations.load());
}

// A for-each is done with its last item: jobs of the group that no thread has run yet find
// nothing left, and only keep the group from the pool until they ran.
TEST(JobQueue, AForEachIsDoneWithItsLastItemWhileItsOtherJobsStillWait)
{
    constexpr int kWorkers = 2;
    auto queue = MakeQueue(kWorkers);
    Gate gate;
    const JobGroupID blockers = queue->ScheduleJobsForEach([](void* g, unsigned) { Gate::WaitJob(g); }, &gate,
                                                           kWorkers, nullptr, JobGroupID(), 0);
    ASSERT_TRUE(gate.WaitForWaiting(kWorkers));

    struct Items
    {
        std::thread::id waiter = std::this_thread::get_id();
        std::atomic<int> ran{0};
        std::atomic<int> elsewhere{0};
    } items;
    // Static constexpr so the captureless completion lambda can call it; it counts every run and,
    // separately, runs on any thread other than the waiter.
    static constexpr auto item = [](void* data, unsigned) {
        auto* i = static_cast<Items*>(data);
        ++i->ran;
        if (std::this_thread::get_id() != i->waiter)
            ++i->elsewhere;
    };
    // The completion counts as one more item.
    auto completion = [](void* data) { item(data, 0); };
    // 500 items plus the completion while both workers are parked: the waiting thread runs all of
    // them, so ran reaches 501 and elsewhere stays 0.
    const JobGroupID first = queue->ScheduleJobsForEach(item, &items, 500, completion, JobGroupID(), 0);
    queue->WaitForJobGroup(first);
    EXPECT_TRUE(queue->HasJobGroupCompleted(first));
    EXPECT_EQ(501, items.ran.load());
    EXPECT_EQ(0, items.elsewhere.load());

    // The group's other jobs still wait on the ready stack: the group must not be handed
    // out again yet.
    const JobGroupID second = queue->ScheduleJob(CountJob, &items.ran, JobGroupID(), 0);
    EXPECT_NE(first.group, second.group);
    queue->WaitForJobGroup(second);
    EXPECT_EQ(502, items.ran.load());
    // Draining first's leftover jobs runs no item: the count stays 502 and first still reads as
    // completed.
    while (queue->ExecuteOneJob())
    {
    }
    EXPECT_EQ(502, items.ran.load());
    EXPECT_TRUE(queue->HasJobGroupCompleted(first));

    gate.open = true;
    queue->WaitForJobGroup(blockers);

    // Destroyed while such jobs wait: they go, and their group with them.
    {
        // One parked worker and a 50-item for-each that the test thread finishes alone; its other
        // jobs are still queued when the immediate shutdown runs.
        auto other = MakeQueue(1);
        Gate busy;
        other->ScheduleJob(Gate::WaitJob, &busy, JobGroupID(), 0);
        ASSERT_TRUE(busy.WaitForWaiting(1));
        std::atomic<int> ran{0};
        other->WaitForJobGroup(
            other->ScheduleJobsForEach([](void* c, unsigned) { CountJob(c); }, &ran, 50, nullptr, JobGroupID(), 0));
        EXPECT_EQ(50, ran.load());
        // Lets the parked worker leave 10 ms after the opener starts, while the shutdown is under
        // way.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            busy.open = true;
        });
        other->Shutdown(JobQueue::kShutdownImmediate);
        opener.join();
    }
}
} // namespace
