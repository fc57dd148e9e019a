/*
 * Splits index ranges into per-job blocks and folds several fences into one. Job counts round
 * count up over the minimum per job, then cap it at 2 x workers + 2 and at kMaxJobCount.
 * ConfigureBlockRanges cuts equal blocks with the rest in the last. AddGroupToWorkload packs
 * variable-size groups into jobs of indicesPerJob indices, splitting a group across jobs where
 * needed. CombineBlockRangesOrdered then compacts what each range produced into one contiguous
 * run.
 */
#include "runtime/jobs/BlockRange.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kMaxJobCount = 16;

// Variable length: fences holds count entries, allocated past the struct's end.
struct MultiDependencyData
{
    int count;
    JobFence fences[1];
};

// Runs as a job after the first fence, waits on each remaining fence without clearing it, then
// frees the block that ScheduleMultiDependencyJob allocated.
void CompleteOtherFences(void* userData)
{
    auto* data = static_cast<MultiDependencyData*>(userData);
    for (int i = 0; i < data->count; ++i)
        SyncFenceNoClear(data->fences[i]);
    PLX_FREE(kMemTempJobAlloc, data);
}
} // namespace

int CalculateJobCountWithMinIndicesPerJob(int count, int minIndicesPerJob, int workerCount)
{
    if (workerCount <= 0)
        return 1;
    if (minIndicesPerJob < 1)
        minIndicesPerJob = 1;
    // Example: 1000 items, at least 64 each, 7 workers gives 16 by rounding up, capped at 2 x 7 +
    // 2 = 16 and at 16. With 3 workers the cap is 8.
    int jobs = (count + minIndicesPerJob - 1) / minIndicesPerJob;
    jobs = std::min(jobs, 2 * workerCount + 2);
    return std::min(jobs, kMaxJobCount);
}

int CalculateJobCountWithMinIndicesPerJob(int count, int minIndicesPerJob)
{
    JobQueue* queue = GetJobQueue();
    return CalculateJobCountWithMinIndicesPerJob(count, minIndicesPerJob,
                                                 queue != nullptr ? static_cast<int>(queue->GetThreadCount()) : 0);
}

int CalculateJobCountWithMinIndicesPerJobMaxWorkerThreads(int count, int minIndicesPerJob)
{
    JobQueue* queue = GetJobQueue();
    const int workers = queue != nullptr ? static_cast<int>(queue->GetThreadCount()) : 0;
    // Without workers the result is min(1, 0) = 0.
    const int jobs = std::max(CalculateJobCountWithMinIndicesPerJob(count, minIndicesPerJob, workers), 1);
    return std::min(jobs, workers);
}

int ConfigureBlockRanges(BlockRange* ranges, int count, int jobCount)
{
    // No items make no ranges (and would otherwise divide by a per-job count of 0).
    if (count <= 0)
        return 0;
    if (jobCount < 1)
    {
        AssertString("ConfigureBlockRanges: the job count must be at least 1");
        jobCount = 1;
    }
    // 64-bit so count + jobCount - 1 cannot overflow. Example: 10 items over 4 jobs gives perJob 3
    // and n 4, with starts 0, 3, 6 and 9 and sizes 3, 3, 3 and 1. Over 6 jobs, perJob 2 leaves n
    // at 5, below jobCount.
    const std::int64_t perJob = (static_cast<std::int64_t>(count) + jobCount - 1) / jobCount;
    const std::int64_t n = (static_cast<std::int64_t>(count) + perJob - 1) / perJob;
    for (std::int64_t i = 0; i < n; ++i)
    {
        ranges[i].startIndex = static_cast<std::uint64_t>(i * perJob);
        ranges[i].rangeSize = static_cast<std::uint64_t>(i == n - 1 ? count - (n - 1) * perJob : perJob);
        ranges[i].rangesTotal = static_cast<std::uint64_t>(n);
    }
    return static_cast<int>(n);
}

int ConfigureBlockRangesWithMinIndicesPerJob(BlockRange* ranges, int count, int minIndicesPerJob)
{
    const int jobCount = CalculateJobCountWithMinIndicesPerJob(count, minIndicesPerJob);
    return ConfigureBlockRanges(ranges, count, std::max(jobCount, 1));
}

std::pair<std::uint64_t, std::uint64_t> AddGroupToWorkload(BlockRangeBalancedWorkload& workload,
                                                           std::uint64_t groupSize, dynamic_array<BlockRange>& ranges,
                                                           dynamic_array<std::uint32_t>& groupIndices)
{
    // Example with indicesPerJob 4 on a new workload: the fill starts at the maximum, so the index
    // wraps to job 0. A group of 6 gives range {0,4} in job 0 and {4,2} in job 1. A group of 3
    // then puts {0,2} in job 1 and {2,1} in job 2. rangesTotal stays 0. A group of size 0 adds no
    // range but still takes a group number.
    const std::uint64_t first = ranges.size();
    for (std::uint64_t pos = 0; pos < groupSize;)
    {
        if (workload.currentJobFill >= workload.indicesPerJob)
        {
            ++workload.currentJobIndex;
            workload.jobs[workload.currentJobIndex].firstRange = ranges.size();
            workload.jobs[workload.currentJobIndex].rangeCount = 0;
            workload.currentJobFill = 0;
        }
        const std::uint64_t take = std::min(workload.indicesPerJob - workload.currentJobFill, groupSize - pos);
        ranges.push_back(BlockRange{pos, take, 0});
        groupIndices.push_back(static_cast<std::uint32_t>(workload.groupsAdded));
        ++workload.jobs[workload.currentJobIndex].rangeCount;
        pos += take;
        workload.currentJobFill += take;
    }
    ++workload.groupsAdded;
    return {first, ranges.size() - first};
}

std::uint64_t CombineBlockRangesOrdered(void* buffer, std::size_t elementSize, const BlockRange* ranges,
                                        const std::uint64_t* counts, int rangeCount)
{
    char* bytes = static_cast<char*>(buffer);
    std::uint64_t total = 0;
    for (int r = 0; r < rangeCount; ++r)
    {
        // memmove, since the source and destination may overlap. With ranges in ascending order
        // and each count within its range's size, total never passes startIndex, so each move goes
        // downwards and never overwrites a source still to be moved.
        if (ranges[r].startIndex != total && counts[r] != 0)
            std::memmove(bytes + total * elementSize, bytes + ranges[r].startIndex * elementSize,
                         counts[r] * elementSize);
        total += counts[r];
    }
    return total;
}

void ScheduleMultiDependencyJob(JobFence& fence, JobBatchDispatcher& dispatcher, const JobFence* fences, int count)
{
    // The fence's earlier work is waited for and cleared before the fence is reused.
    if (!fence.IsEmpty())
        CompleteFenceInternal(fence);
    if (count <= 0)
        return;
    // A single fence passes trivially, so count 1 takes this path too.
    bool allEqual = true;
    for (int i = 1; i < count && allEqual; ++i)
        allEqual = fences[i].GetID() == fences[0].GetID();
    if (allEqual)
    {
        fence.SetID(fences[0].GetID());
        return;
    }
    // Example count 3: the block holds count and 2 fences, fences[1] and fences[2].
    const std::size_t bytes = offsetof(MultiDependencyData, fences) + sizeof(JobFence) * static_cast<std::size_t>(count - 1);
    auto* data = static_cast<MultiDependencyData*>(PLX_MALLOC_ALIGNED(kMemTempJobAlloc, bytes, 16));
    data->count = count - 1;
    for (int i = 1; i < count; ++i)
        new (&data->fences[i - 1]) JobFence(fences[i]);
    // The dispatcher sets the fence to this job's group, so waiting on it covers every input
    // fence.
    dispatcher.ScheduleJobDependsInternal(fence, CompleteOtherFences, data, fences[0]);
}

namespace BlockRangeInternal
{
std::uint32_t GetSizeFromLastBlockRange(const BlockRange* ranges, int rangeCount)
{
    for (int i = rangeCount - 1; i >= 0; --i)
        if (ranges[i].rangeSize != 0)
            return static_cast<std::uint32_t>(ranges[i].startIndex + ranges[i].rangeSize);
    return 0;
}

std::int32_t PopLastNodeIndex(BlockRange* ranges, int rangeCount, int lowerIndex)
{
    // Example: sizes {3,0} with starts {0,3} and lowerIndex -1. Range 1 is skipped; range 0 drops
    // to size 2 and the call returns index 2.
    for (int i = rangeCount - 1; i > lowerIndex; --i)
    {
        if (ranges[i].rangeSize == 0)
            continue;
        --ranges[i].rangeSize;
        return static_cast<std::int32_t>(ranges[i].startIndex + ranges[i].rangeSize);
    }
    return -1;
}
} // namespace BlockRangeInternal
