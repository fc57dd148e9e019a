// The job system beside oneTBB, on every core (the global queue's workers plus the main
// thread, against TBB's default arena of as many threads).
//
// - For-each over 1000 items of about 2 microseconds of work each: the counter "speedup"
//   is the serial time of the same loop divided by the parallel time. The engine runs it as
//   one for-each group over block ranges (the engine's usual split, at most 16 ranges) and as
//   one for-each group of one index per item ("JobPerItem", whose indices the group's jobs
//   claim in chunks); TBB as parallel_for with its default partitioner and as a task_group
//   with one task per item.
// - 1000 empty jobs: scheduled one by one behind their own fences and then completed,
//   against 1000 task_group::run calls and one wait; and as one for-each group against
//   parallel_for over 1000 empty items.
// - One round trip: schedule one empty job and complete it, against task_group run + wait.
// - Idle workers: the process's user time while it sleeps one second with the workers
//   started and idle (counter "user_ms"); TBB's arena is woken just before, so its workers
//   are idle in the same way.
//
// The work item is a chain of dependent multiply-adds calibrated at start to about 2 us.

#include "runtime/jobs/BlockRange.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <chrono>
#include <cstdint>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr int kItems = 1000;
std::uint64_t g_RoundsPerItem = 1000;
double g_SerialSecondsPerLoop = 0.0;

__attribute__((noinline)) std::uint64_t Work(std::uint64_t seed)
{
    std::uint64_t x = seed | 1;
    const std::uint64_t rounds = g_RoundsPerItem;
    for (std::uint64_t i = 0; i < rounds; ++i)
    {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps every round: no closed form, no hoisting out of the benchmark loop.
        asm volatile("" : "+r"(x));
    }
    return x;
}

std::uint64_t g_Results[kItems];

void Item(int i)
{
    std::uint64_t result = Work(static_cast<std::uint64_t>(i));
    benchmark::DoNotOptimize(result);
    g_Results[i] = result;
}

double SecondsOfSerialLoop()
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kItems; ++i)
        Item(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rounds per item for about 2 microseconds, then the serial time of the whole loop.
void Calibrate()
{
    g_RoundsPerItem = 1000;
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, SecondsOfSerialLoop());
    g_RoundsPerItem = static_cast<std::uint64_t>(g_RoundsPerItem * (2e-6 * kItems) / best);
    best = 1e9;
    for (int i = 0; i < 10; ++i)
        best = std::min(best, SecondsOfSerialLoop());
    g_SerialSecondsPerLoop = best;
}

void SetSpeedup(benchmark::State& state)
{
    state.counters["speedup"] = benchmark::Counter(g_SerialSecondsPerLoop * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["item_us"] = g_SerialSecondsPerLoop * 1e6 / kItems;
}

// ---- For-each over 1000 items of 2 us -------------------------------------------------

void BM_ForEach_Serial(benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int i = 0; i < kItems; ++i)
            Item(i);
        benchmark::ClobberMemory();
    }
    SetSpeedup(state);
}

struct RangeWork
{
    BlockRange ranges[16];
};

void RangeJob(void* data, unsigned index)
{
    const BlockRange& range = static_cast<RangeWork*>(data)->ranges[index];
    for (std::uint64_t i = range.startIndex; i < range.startIndex + range.rangeSize; ++i)
        Item(static_cast<int>(i));
}

void BM_ForEach_Plenx_BlockRanges(benchmark::State& state)
{
    RangeWork work;
    const int jobs = ConfigureBlockRangesWithMinIndicesPerJob(work.ranges, kItems, 1);
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobForEachInternal(fence, RangeJob, &work, static_cast<std::uint32_t>(jobs), nullptr);
        CompleteFenceInternal(fence);
    }
    SetSpeedup(state);
    state.counters["jobs"] = jobs;
}

void ItemJob(void*, unsigned index)
{
    Item(static_cast<int>(index));
}

void BM_ForEach_Plenx_JobPerItem(benchmark::State& state)
{
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobForEachInternal(fence, ItemJob, nullptr, kItems, nullptr);
        CompleteFenceInternal(fence);
    }
    SetSpeedup(state);
}

void BM_ForEach_TBB_ParallelFor(benchmark::State& state)
{
    for (auto _ : state)
        tbb::parallel_for(0, kItems, [](int i) { Item(i); });
    SetSpeedup(state);
}

void BM_ForEach_TBB_TaskPerItem(benchmark::State& state)
{
    for (auto _ : state)
    {
        tbb::task_group group;
        for (int i = 0; i < kItems; ++i)
            group.run([i] { Item(i); });
        group.wait();
    }
    SetSpeedup(state);
}

// ---- 1000 empty jobs ------------------------------------------------------------------

void Empty(void*)
{
}
void EmptyForEach(void*, unsigned)
{
}

void BM_EmptyJobs_Plenx_Scheduled(benchmark::State& state)
{
    std::vector<JobFence> fences(kItems);
    for (auto _ : state)
    {
        for (JobFence& fence : fences)
            ScheduleJobInternal(fence, Empty, nullptr);
        for (JobFence& fence : fences)
            CompleteFenceInternal(fence);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_EmptyJobs_TBB_TaskGroup(benchmark::State& state)
{
    for (auto _ : state)
    {
        tbb::task_group group;
        for (int i = 0; i < kItems; ++i)
            group.run([] {});
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_EmptyJobs_Plenx_ForEach(benchmark::State& state)
{
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobForEachInternal(fence, EmptyForEach, nullptr, kItems, nullptr);
        CompleteFenceInternal(fence);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_EmptyJobs_TBB_ParallelFor(benchmark::State& state)
{
    for (auto _ : state)
        tbb::parallel_for(0, kItems, [](int) {});
    state.SetItemsProcessed(state.iterations() * kItems);
}

// ---- One round trip -------------------------------------------------------------------

void BM_RoundTrip_Plenx(benchmark::State& state)
{
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobInternal(fence, Empty, nullptr);
        CompleteFenceInternal(fence);
    }
}

void BM_RoundTrip_TBB(benchmark::State& state)
{
    for (auto _ : state)
    {
        tbb::task_group group;
        group.run([] {});
        group.wait();
    }
}

// ---- Idle workers ---------------------------------------------------------------------

double UserSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

void MeasureIdleSecond(benchmark::State& state)
{
    // Let every pool's workers go idle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = UserSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["user_ms"] = (UserSeconds() - before) * 1000.0;
}

void BM_IdleSecond_Plenx(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Wake every worker, then wait one second while they have nothing to do.
        JobFence fence;
        ScheduleJobForEachInternal(fence, EmptyForEach, nullptr, kItems, nullptr);
        CompleteFenceInternal(fence);
        MeasureIdleSecond(state);
    }
    state.counters["workers"] = JobSystem::GetJobQueueThreadCount();
}

void BM_IdleSecond_TBB(benchmark::State& state)
{
    for (auto _ : state)
    {
        tbb::parallel_for(0, kItems, [](int) {});
        MeasureIdleSecond(state);
    }
    state.counters["threads"] = tbb::info::default_concurrency();
}

BENCHMARK(BM_ForEach_Serial)->UseRealTime();
BENCHMARK(BM_ForEach_Plenx_BlockRanges)->UseRealTime();
BENCHMARK(BM_ForEach_TBB_ParallelFor)->UseRealTime();
BENCHMARK(BM_ForEach_Plenx_JobPerItem)->UseRealTime();
BENCHMARK(BM_ForEach_TBB_TaskPerItem)->UseRealTime();
BENCHMARK(BM_EmptyJobs_Plenx_Scheduled)->UseRealTime();
BENCHMARK(BM_EmptyJobs_TBB_TaskGroup)->UseRealTime();
BENCHMARK(BM_EmptyJobs_Plenx_ForEach)->UseRealTime();
BENCHMARK(BM_EmptyJobs_TBB_ParallelFor)->UseRealTime();
BENCHMARK(BM_RoundTrip_Plenx)->UseRealTime();
BENCHMARK(BM_RoundTrip_TBB)->UseRealTime();
BENCHMARK(BM_IdleSecond_Plenx)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleSecond_TBB)->Iterations(1)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RuntimeInitialize();
    JobSystem::CreateJobSystem();
    Calibrate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    JobSystem::ShutdownJobThreads();
    JobSystem::DestroyJobSystem();
    RuntimeCleanup();
    return 0;
}
