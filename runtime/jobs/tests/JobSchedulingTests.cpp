/*
 * Exercises the job system's block-range helpers and its scheduling calls against a real global
 * job queue. The fixture installs a processor-count query that returns g_Processors and creates
 * the queue from it, so each fixture test runs with 3 workers unless it rebuilds the queue. Jobs
 * report through atomic counters (CountJob, CountForEach). A Gate job holds a worker and keeps its
 * fence unfinished until the test opens it, which lets tests check what waits on what. Tests that
 * rebuild the queue or change g_Processors rely on TearDown to destroy the queue and restore the
 * default of 4.
 */
#include "runtime/jobs/Jobs.h"

#include "runtime/jobs/BlockRange.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/QSortJob.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Value the installed processor-count query reports. One test lowers it to 3 and rebuilds the
// queue, and TearDown puts it back to 4 so later tests see the default.
int g_Processors = 4;
int Processors()
{
    return g_Processors;
}

// The runtime and a global queue of processors - 1 workers for every test.
class JobSchedulingTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // The query must be in place before CreateJobQueue, which sizes its workers from it; with
        // 4 processors the queue reports 3 threads.
        SetJobQueueProcessorCountQuery(Processors);
        CreateJobQueue("Plenx Job System", "Worker Thread", -1);
    }
    void TearDown() override
    {
        // The queue is destroyed before the query is removed and the count reset, so nothing reads
        // the count while workers still exist.
        DestroyJobQueue();
        SetJobQueueProcessorCountQuery(nullptr);
        g_Processors = 4;
        plenxtest::RuntimeTest::TearDown();
    }
};

void CountJob(void* counter)
{
    ++*static_cast<std::atomic<int>*>(counter);
}
void CountForEach(void* counter, unsigned)
{
    ++*static_cast<std::atomic<int>*>(counter);
}

// A job that blocks its worker until the test sets open. Any fence holding it stays unfinished, so
// a test must open the gate before it completes that fence, or it hangs.
struct Gate
{
    std::atomic<bool> open{false};
    std::atomic<int> waiting{0};
    static void WaitJob(void* gate)
    {
        auto* g = static_cast<Gate*>(gate);
        // Counted before spinning, so a test can poll waiting to learn that the job is running on
        // a worker.
        ++g->waiting;
        while (!g->open.load())
            std::this_thread::yield();
    }
};

TEST(BlockRange, JobCountsAreCappedByWorkersAndSixteen)
{
    // Each row holds an item count, a minimum number of indices per job, a worker count and the
    // expected job count. For example, 1000 items at 64 per job on 7 workers expect 16 jobs, 100
    // items expect 2, 64 items expect exactly one, and zero items expect none.
    const struct
    {
        int count, minIndices, workers, jobs;
    } cases[] = {
        {1000, 64, 7, 16}, {100, 64, 7, 2}, {1000, 1, 1, 4}, {1000, 1, 0, 1}, {0, 64, 7, 0}, {64, 64, 7, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.jobs, CalculateJobCountWithMinIndicesPerJob(c.count, c.minIndices, c.workers))
            << c.count << "/" << c.minIndices << " on " << c.workers;
    // Without a queue there are no workers.
    EXPECT_EQ(1, CalculateJobCountWithMinIndicesPerJob(1000, 1));
    // With no queue, the plain form still returns one job while the worker-capped form returns
    // zero.
    EXPECT_EQ(0, CalculateJobCountWithMinIndicesPerJobMaxWorkerThreads(1000, 1));
}

TEST(BlockRange, RangesSplitCountsEvenlyWithTheRestInTheLast)
{
    BlockRange ranges[16];
    // Ten items over four ranges take three per range, and the last range keeps the single
    // leftover item: 3, 3, 3, 1. Every range records the total of 4.
    ASSERT_EQ(4, ConfigureBlockRanges(ranges, 10, 4));
    const std::uint64_t expected[4][2] = {{0, 3}, {3, 3}, {6, 3}, {9, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i][0], ranges[i].startIndex);
        EXPECT_EQ(expected[i][1], ranges[i].rangeSize);
        EXPECT_EQ(4u, ranges[i].rangesTotal);
    }
    // Six ranges are asked for, but two items per range already cover all ten items in five
    // ranges, so only five are made.
    ASSERT_EQ(5, ConfigureBlockRanges(ranges, 10, 6));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(2u, ranges[i].rangeSize);
    // No items make no ranges instead of dividing by zero.
    EXPECT_EQ(0, ConfigureBlockRanges(ranges, 0, 4));
    EXPECT_EQ(0, ConfigureBlockRangesWithMinIndicesPerJob(ranges, 0, 8));
    // One item with sixteen ranges asked for still yields a single range.
    EXPECT_EQ(1, ConfigureBlockRanges(ranges, 1, 16));
}

TEST(BlockRange, WorkloadsPackGroupsIntoJobsSplittingThemAcrossJobs)
{
    BlockRangeJob jobs[4] = {};
    BlockRangeBalancedWorkload workload;
    workload.jobs = jobs;
    // Each job takes up to 100 indices. A group larger than that is cut into several ranges, and a
    // later small group fills the room left in the current job.
    workload.indicesPerJob = 100;
    dynamic_array<BlockRange> ranges;
    dynamic_array<std::uint32_t> groups;
    // 150 items become ranges {0,100} and {100,50}, so the pair is (0, 2). The 30 items then join
    // the 50-item range in job 1, giving (2, 1). The empty group adds no range.
    const auto first = AddGroupToWorkload(workload, 150, ranges, groups);
    const auto empty = AddGroupToWorkload(workload, 0, ranges, groups);
    const auto second = AddGroupToWorkload(workload, 30, ranges, groups);
    EXPECT_EQ(0u, first.first);
    EXPECT_EQ(2u, first.second);
    EXPECT_EQ(0u, empty.second);
    EXPECT_EQ(2u, second.first);
    EXPECT_EQ(1u, second.second);
    ASSERT_EQ(3u, ranges.size());
    const std::uint64_t expected[3][2] = {{0, 100}, {100, 50}, {0, 30}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expected[i][0], ranges[i].startIndex);
        EXPECT_EQ(expected[i][1], ranges[i].rangeSize);
    }
    // groups maps each range to the index of the group it came from. The empty group still used up
    // index 1, so the 30-item range is tagged 2.
    EXPECT_EQ(0u, groups[0]);
    EXPECT_EQ(0u, groups[1]);
    EXPECT_EQ(2u, groups[2]); // the empty group counted as group 1
    EXPECT_EQ(1u, workload.currentJobIndex);
    EXPECT_EQ(0u, jobs[0].firstRange);
    EXPECT_EQ(1u, jobs[0].rangeCount);
    EXPECT_EQ(1u, jobs[1].firstRange);
    EXPECT_EQ(2u, jobs[1].rangeCount);
    EXPECT_EQ(3u, workload.groupsAdded);
}

TEST(BlockRange, GapFillingHelpersScanFromTheLastRange)
{
    // Each range is written as {startIndex, rangeSize, rangesTotal}. The size from the last range
    // is 20 + 2 = 22, taken from the last range that is not empty.
    BlockRange ranges[3] = {{0, 3, 3}, {10, 0, 3}, {20, 2, 3}};
    EXPECT_EQ(22u, BlockRangeInternal::GetSizeFromLastBlockRange(ranges, 3));
    EXPECT_EQ(-1, BlockRangeInternal::PopLastNodeIndex(ranges, 3, 2));
    // Popping with 0 takes indices from the end of the last non-empty range, first 21 and then 20,
    // shrinking its size each time. The empty middle range is skipped. Afterwards only range 0
    // holds items, giving 0 + 3.
    EXPECT_EQ(21, BlockRangeInternal::PopLastNodeIndex(ranges, 3, 0));
    EXPECT_EQ(1u, ranges[2].rangeSize);
    EXPECT_EQ(20, BlockRangeInternal::PopLastNodeIndex(ranges, 3, 0));
    EXPECT_EQ(-1, BlockRangeInternal::PopLastNodeIndex(ranges, 3, 0)); // range 0 is not scanned
    EXPECT_EQ(3u, BlockRangeInternal::GetSizeFromLastBlockRange(ranges, 3));
    BlockRange none[2] = {{5, 0, 2}, {9, 0, 2}};
    EXPECT_EQ(0u, BlockRangeInternal::GetSizeFromLastBlockRange(none, 2));

    // Each range kept a prefix; the prefixes are packed in range order.
    int values[12] = {0, 1, 2, 9, 10, 11, 12, 9, 20, 21, 9, 9};
    const BlockRange packed[3] = {{0, 4, 3}, {4, 4, 3}, {8, 4, 3}};
    const std::uint64_t kept[3] = {3, 4, 2};
    // The kept prefixes 3, 4 and 2 of the ranges at 0, 4 and 8 are moved together in order:
    // {0,1,2}, then {10,11,12,9}, then {20,21}, which is 9 values in all.
    EXPECT_EQ(9u, CombineBlockRangesOrdered(values, sizeof(int), packed, kept, 3));
    const int expected[9] = {0, 1, 2, 10, 11, 12, 9, 20, 21};
    EXPECT_TRUE(std::equal(expected, expected + 9, values));
}

TEST_F(JobSchedulingTest, JobCountsUseTheGlobalQueuesWorkers)
{
    // With 4 processors the queue has 3 workers. The worker-capped form returns 3 jobs, while the
    // plain form gives 8 for 1000 single-index items.
    EXPECT_EQ(3u, GetJobQueue()->GetThreadCount());
    EXPECT_EQ(3, CalculateJobCountWithMinIndicesPerJobMaxWorkerThreads(1000, 1));
    EXPECT_EQ(8, CalculateJobCountWithMinIndicesPerJob(1000, 1));
    BlockRange ranges[16];
    EXPECT_EQ(8, ConfigureBlockRangesWithMinIndicesPerJob(ranges, 1000, 1));
}

TEST_F(JobSchedulingTest, SchedulingCompletesWhatTheFenceStillHolds)
{
    std::atomic<int> ran{0};
    JobFence fence;
    EXPECT_TRUE(IsFenceDone(fence));
    ScheduleJobInternal(fence, CountJob, &ran);
    EXPECT_FALSE(fence.IsEmpty());
    const JobFence firstCopy = fence;
    // The fence still holds the first job when the for-each is scheduled into it. The test expects
    // that job to be finished by then, so the copy of the old fence is already done.
    ScheduleJobForEachInternal(fence, CountForEach, &ran, 10, CountJob);
    // The first job was waited for before the fence took the new group.
    EXPECT_TRUE(IsFenceDone(firstCopy));
    // Waits without clearing, so the fence keeps its ID and stays non-empty while counting as
    // done. The count is 1 + 10 + 1 completion = 12.
    SyncFenceNoClear(fence);
    EXPECT_FALSE(fence.IsEmpty());
    EXPECT_TRUE(IsFenceDone(fence));
    EXPECT_EQ(12, ran.load());

    // A fence may name itself as the dependency.
    ScheduleJobDependsInternal(fence, CountJob, &ran, fence, kHighJobPriority);
    ScheduleJobForEachDependsInternal(fence, CountForEach, &ran, 5, fence, nullptr,
                                      kJobPriorityNoDefaultDependency);
    CompleteFenceInternal(fence);
    EXPECT_TRUE(fence.IsEmpty());
    EXPECT_EQ(18, ran.load());

    ScheduleJobInternal(fence, CountJob, &ran);
    const JobFence kept = fence;
    // Empties the fence without waiting. The copy still names the job, so syncing the copy lets it
    // finish and the count reaches 19.
    ClearFenceWithoutSync(fence);
    EXPECT_TRUE(fence.IsEmpty());
    SyncFenceNoClear(kept);
    EXPECT_EQ(19, ran.load());
}

TEST_F(JobSchedulingTest, ForEachOfNoJobsRunsItsCompletionWithoutAGroup)
{
    std::atomic<int> completions{0};
    JobFence fence;
    // With zero jobs the completion runs at once on the caller and no group is created, so the
    // fence stays empty.
    ScheduleJobForEachInternal(fence, CountForEach, &completions, 0, CountJob);
    EXPECT_TRUE(fence.IsEmpty());
    EXPECT_EQ(1, completions.load());

    Gate gate;
    JobFence blocker;
    ScheduleJobInternal(blocker, Gate::WaitJob, &gate);
    // With a pending dependency, the zero-job completion is deferred instead of run. The count
    // stays 1 until the gate opens and the fence is completed.
    ScheduleJobForEachDependsInternal(fence, CountForEach, &completions, 0, blocker, CountJob);
    EXPECT_EQ(1, completions.load());
    gate.open = true;
    CompleteFenceInternal(fence);
    EXPECT_EQ(2, completions.load());
    CompleteFenceInternal(blocker);
}

TEST_F(JobSchedulingTest, DifferentJobsRunInOneGroupAndNoneLeaveTheFenceAlone)
{
    std::atomic<int> a{0};
    std::atomic<int> b{0};
    const Job jobs[3] = {{CountJob, &a}, {CountJob, &b}, {CountJob, &a}};
    Gate gate;
    JobFence fence;
    ScheduleJobInternal(fence, Gate::WaitJob, &gate);
    const JobFence pending = fence;
    // An empty job list leaves the fence untouched, so it still names the gated job.
    ScheduleDifferentJobsConcurrent(fence, jobs, 0);
    EXPECT_EQ(pending.GetID(), fence.GetID());
    // The gate is opened first because the next call finishes what the fence holds before taking
    // the new group, and the gated job would otherwise block it. The jobs then add 2 to a and 1 to
    // b.
    gate.open = true;
    ScheduleDifferentJobsConcurrentDepends(fence, jobs, 3, JobFence(), kHighJobPriority);
    CompleteFenceInternal(fence);
    EXPECT_EQ(2, a.load());
    EXPECT_EQ(1, b.load());
}

struct SetCheck
{
    std::atomic<int> jobs{0};
    std::atomic<int> completions{0};
};

TEST_F(JobSchedulingTest, AJobSetFenceIsDoneOnlyWhenEveryGroupIsDone)
{
    JobFence fence;
    // Ending without a set and beginning a set of capacity 0 both leave the fence as it was.
    EndJobSet(fence); // no set: nothing
    EXPECT_TRUE(fence.IsEmpty());
    BeginJobSet(fence, 0);
    EXPECT_EQ(nullptr, fence.jobSet);

    Gate gate;
    SetCheck check;
    BeginJobSet(fence, 4);
    ASSERT_NE(nullptr, fence.jobSet);
    ScheduleJobForEachJobSetInternal(fence, CountForEach, &check.jobs, 20, JobFence(), nullptr);
    ScheduleJobForEachJobSetInternal(fence, [](void* g, unsigned) { Gate::WaitJob(g); }, &gate, 1, JobFence(),
                                     nullptr);
    ScheduleJobForEachJobSetInternal(fence, CountForEach, &check.jobs, 7, JobFence(), CountJob);
    EndJobSet(fence);
    EXPECT_EQ(nullptr, fence.jobSet);
    ASSERT_FALSE(fence.IsEmpty());
    // The short sleep gives the workers time to drain the ungated groups. The fence must still be
    // pending because of the gated one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(IsFenceDone(fence)); // the gated group holds it
    gate.open = true;
    CompleteFenceInternal(fence);
    // The completion is CountJob on the same counter, which is how 20 + 7 + 1 = 28.
    EXPECT_EQ(28, check.jobs.load()); // 20 + 7 jobs and one completion

    // A set that received no group leaves nothing behind.
    BeginJobSet(fence, 2);
    EndJobSet(fence);
    EXPECT_TRUE(fence.IsEmpty());

    // A full set waits for an extra group at once.
    BeginJobSet(fence, 1);
    ScheduleJobForEachJobSetInternal(fence, CountForEach, &check.jobs, 3, JobFence(), nullptr);
    EXPECT_LOG(kLogTypeAssert, "no open job set with room");
    // The set of one is already full. The extra group logs the expected assert and first waits for
    // the set, so at least the earlier 3 jobs have run.
    ScheduleJobForEachJobSetInternal(fence, CountForEach, &check.jobs, 3, JobFence(), nullptr);
    EXPECT_GE(check.jobs.load(), 31);
    EndJobSet(fence);
    CompleteFenceInternal(fence);
    // 28 + 3 + 3 = 34 once everything is complete.
    EXPECT_EQ(34, check.jobs.load());
}

// The waiting job of a set starts only after the set's first group: until then it takes
// no worker. Two workers: one held by the first group, the other must stay free for other
// work, which a waiting job started early would block.
TEST_F(JobSchedulingTest, AJobSetsWaitingJobTakesNoWorkerBeforeTheFirstGroupIsDone)
{
    DestroyJobQueue();
    // Three processors give two workers. Waiting for gate.waiting ensures one worker is held by
    // the gated group before the set is ended.
    g_Processors = 3;
    CreateJobQueue("Plenx Job System", "Worker Thread", -1);
    Gate gate;
    JobFence set;
    BeginJobSet(set, 2);
    ScheduleJobForEachJobSetInternal(
        set, [](void* g, unsigned) { Gate::WaitJob(g); }, &gate, 1, JobFence(), nullptr);
    while (gate.waiting.load() == 0)
        std::this_thread::yield();
    EndJobSet(set);
    std::atomic<int> ran{0};
    JobFence other;
    ScheduleJobInternal(other, CountJob, &ran);
    // The deadline turns a blocked worker into a test failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ran.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1, ran.load()) << "the other job found no free worker";
    EXPECT_FALSE(IsFenceDone(set));
    gate.open = true;
    CompleteFenceInternal(set);
    CompleteFenceInternal(other);
}

TEST_F(JobSchedulingTest, ADispatcherHandsOverFullBatchesAndOnKick)
{
    std::atomic<int> ran{0};
    {
        JobBatchDispatcher dispatcher(kNormalJobPriority, 2);
        JobFence a, b;
        // With a limit of 2, the first job stays batched. The second fills the batch and hands
        // both jobs to the queue, so b (which depends on a) finishing implies a is done.
        dispatcher.ScheduleJobDependsInternal(a, CountJob, &ran, JobFence());
        EXPECT_EQ(1, dispatcher.GetJobsBatched());
        dispatcher.ScheduleJobDependsInternal(b, CountJob, &ran, a);
        EXPECT_EQ(0, dispatcher.GetJobsBatched()); // handed over
        CompleteFenceInternal(b);
        EXPECT_TRUE(IsFenceDone(a));
        EXPECT_EQ(2, ran.load());
    }
    {
        JobBatchDispatcher dispatcher(kNormalJobPriority, JobBatchDispatcher::kUnlimitedJobs);
        JobFence a, b, c;
        dispatcher.ScheduleJobDependsInternal(a, CountJob, &ran, JobFence());
        dispatcher.ScheduleJobForEachInternal(b, CountForEach, &ran, 10, CountJob, JobFence());
        // A zero-job for-each runs its completion immediately even in an unlimited dispatcher,
        // which lifts the count from 2 to 3.
        dispatcher.ScheduleJobForEachInternal(c, CountForEach, &ran, 0, CountJob, JobFence());
        EXPECT_TRUE(c.IsEmpty()); // nothing to wait for: the completion ran
        EXPECT_EQ(3, ran.load());
        // The batch has not been kicked, so the workers never see a or b and the count stays 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(3, ran.load()); // invisible to the workers
        CompleteFenceInternal(a);  // a waiter runs the group itself
        EXPECT_EQ(4, ran.load());
        dispatcher.KickJobs();
        // After the kick, b's 10 jobs and its completion bring the count to 4 + 11 = 15.
        CompleteFenceInternal(b);
        EXPECT_EQ(15, ran.load());
    }
    {
        // Worker-count batches, handed over by the destructor at the latest.
        JobFence fence;
        {
            JobBatchDispatcher dispatcher;
            // A default dispatcher batches as many jobs as there are workers, here 3. Its
            // destructor hands over what is left, so the job runs after the scope ends.
            EXPECT_EQ(3, dispatcher.GetMaxJobs());
            dispatcher.ScheduleJobDependsInternal(fence, CountJob, &ran, JobFence());
        }
        CompleteFenceInternal(fence);
        EXPECT_EQ(16, ran.load());
    }
}

TEST_F(JobSchedulingTest, SeveralFencesBecomeOne)
{
    std::atomic<int> ran{0};
    JobBatchDispatcher dispatcher(kNormalJobPriority, JobBatchDispatcher::kUnlimitedJobs);
    JobFence fences[3];
    for (JobFence& f : fences)
        ScheduleJobInternal(f, CountJob, &ran);
    JobFence combined;
    // Zero fences leave the result empty, and a single fence is copied as is (same ID). Three
    // fences need a job through the dispatcher, which KickJobs hands to the workers.
    ScheduleMultiDependencyJob(combined, dispatcher, fences, 0);
    EXPECT_TRUE(combined.IsEmpty());
    ScheduleMultiDependencyJob(combined, dispatcher, fences, 1);
    EXPECT_EQ(fences[0].GetID(), combined.GetID());
    ScheduleMultiDependencyJob(combined, dispatcher, fences, 3);
    dispatcher.KickJobs();
    CompleteFenceInternal(combined);
    for (JobFence& f : fences)
        EXPECT_TRUE(IsFenceDone(f));
    EXPECT_EQ(3, ran.load());
}

TEST_F(JobSchedulingTest, TheSortJobSortsBehindItsFence)
{
    // A fixed seed keeps the input the same on every run.
    std::mt19937 random(9);
    std::vector<int> values(100000);
    for (int& v : values)
        v = static_cast<int>(random() % 5000);
    std::vector<int> expected = values;
    std::sort(expected.begin(), expected.end());

    Gate gate;
    JobFence before;
    ScheduleJobInternal(before, Gate::WaitJob, &gate);
    JobFence sorted;
    // The sort depends on the gated job, so it cannot start. After the short sleep, its fence must
    // still be pending.
    qsort_internal::QSortSingleJob(sorted, values.begin(), values.end(), std::less<int>(), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(IsFenceDone(sorted));
    gate.open = true;
    CompleteFenceInternal(sorted);
    EXPECT_EQ(expected, values);
    CompleteFenceInternal(before);

    // Many sorts at once on the workers, descending.
    std::vector<std::vector<int>> arrays(8, std::vector<int>(5000));
    std::vector<JobFence> fences(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i)
    {
        for (int& v : arrays[i])
            v = static_cast<int>(random());
        // Eight independent descending sorts are scheduled before any is completed, so they can
        // run on the workers at the same time.
        qsort_internal::QSortSingleJob(fences[i], arrays[i].begin(), arrays[i].end(), std::greater<int>());
    }
    for (std::size_t i = 0; i < arrays.size(); ++i)
    {
        CompleteFenceInternal(fences[i]);
        EXPECT_TRUE(std::is_sorted(arrays[i].begin(), arrays[i].end(), std::greater<int>()));
    }
}

// A for-each over block ranges from many threads at once: every index is visited once.
TEST_F(JobSchedulingTest, ForEachOverBlockRangesVisitsEveryIndexOnce)
{
    constexpr int kItems = 10000;
    struct Work
    {
        BlockRange ranges[16];
        std::vector<std::atomic<int>> visits = std::vector<std::atomic<int>>(kItems);
        std::atomic<int> completions{0};
    };
    auto job = [](void* data, unsigned index) {
        auto* w = static_cast<Work*>(data);
        const BlockRange& r = w->ranges[index];
        for (std::uint64_t i = r.startIndex; i < r.startIndex + r.rangeSize; ++i)
            ++w->visits[i];
    };
    auto done = [](void* data) { ++static_cast<Work*>(data)->completions; };
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Three threads each schedule 30 rounds at once, alternating normal and high priority. Each
    // round uses a fresh Work on its own thread's stack, which stays alive because the fence is
    // completed before the round ends.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 30; ++round)
            {
                Work work;
                // With at least 100 indices per job, 10000 items give at most 16 ranges, matching
                // the size of the ranges array.
                const int n = ConfigureBlockRangesWithMinIndicesPerJob(work.ranges, kItems, 100);
                JobFence fence;
                ScheduleJobForEachInternal(fence, job, &work, static_cast<std::uint32_t>(n), done,
                                           round % 2 == 0 ? kNormalJobPriority : kHighJobPriority);
                CompleteFenceInternal(fence);
                // Errors are gathered in an atomic and checked after join, not asserted inside the
                // worker threads. A round fails if the completion did not run exactly once or any
                // index was not visited exactly once.
                if (work.completions.load() != 1)
                    ++failures;
                for (auto& v : work.visits)
                    if (v.load() != 1)
                    {
                        ++failures;
                        break;
                    }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
}
} // namespace
