#pragma once
// Splitting an index range into per-job block ranges, and the job counts behind them. Job
// counts are capped at 16 and at 2 x workers + 2 so that one call never floods the queue;
// a minimum of indices per job keeps jobs from getting too small.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>
#include <utility>

class JobBatchDispatcher;
struct JobFence;

// One job's share of an index range; rangesTotal is the number of ranges of the whole
// split, written into every range.
struct BlockRange
{
    std::uint64_t startIndex;
    std::uint64_t rangeSize;
    std::uint64_t rangesTotal;
};

// One job of a balanced workload: the index of its first range and its number of ranges.
struct BlockRangeJob
{
    std::uint64_t firstRange;
    std::uint64_t rangeCount;
    std::uint64_t reserved;
};

// Filled by the caller (job index and fill start at the maximum value, so that the first
// group opens job 0; jobs has room for every job), extended by AddGroupToWorkload.
struct BlockRangeBalancedWorkload
{
    std::uint64_t currentJobIndex = ~std::uint64_t(0);
    std::uint64_t currentJobFill = ~std::uint64_t(0);
    std::uint64_t groupsAdded = 0;
    BlockRangeJob* jobs = nullptr;
    std::uint64_t indicesPerJob = 1;
};

// Jobs for count items of at least minIndicesPerJob each, for the global queue's workers
// (1 when there is no worker).
int CalculateJobCountWithMinIndicesPerJob(int count, int minIndicesPerJob);
int CalculateJobCountWithMinIndicesPerJob(int count, int minIndicesPerJob, int workerCount);
// The same, at least 1 and at most the worker count (0 without workers).
int CalculateJobCountWithMinIndicesPerJobMaxWorkerThreads(int count, int minIndicesPerJob);

// Splits count items over at most jobCount ranges of equal size (the last takes the rest);
// returns the number of ranges, possibly below jobCount. No items give no ranges.
int ConfigureBlockRanges(BlockRange* ranges, int count, int jobCount);
// The same with the job count of CalculateJobCountWithMinIndicesPerJob (at most 16).
int ConfigureBlockRangesWithMinIndicesPerJob(BlockRange* ranges, int count, int minIndicesPerJob);

// Packs a group of groupSize items into the workload's jobs, splitting it over consecutive
// jobs; appends its ranges (starts within the group) and one group number per range.
// Returns the index of the first range added and the number added.
std::pair<std::uint64_t, std::uint64_t> AddGroupToWorkload(BlockRangeBalancedWorkload& workload,
                                                           std::uint64_t groupSize, dynamic_array<BlockRange>& ranges,
                                                           dynamic_array<std::uint32_t>& groupIndices);

// Moves each range's first counts[r] elements down behind those of the ranges before it;
// returns the total.
std::uint64_t CombineBlockRangesOrdered(void* buffer, std::size_t elementSize, const BlockRange* ranges,
                                        const std::uint64_t* counts, int rangeCount);

// One fence for several: none for 0 fences, the fence itself for 1 or all equal, else a
// job behind the first that completes the others, scheduled through the dispatcher.
void ScheduleMultiDependencyJob(JobFence& fence, JobBatchDispatcher& dispatcher, const JobFence* fences, int count);

namespace BlockRangeInternal
{
// From the last range backwards, the first with a non-zero size gives start + size
// (truncated to 32 bits); 0 when every size is 0.
std::uint32_t GetSizeFromLastBlockRange(const BlockRange* ranges, int rangeCount);
// From the last range down to (not including) range lowerIndex, the first non-empty range
// loses its last element, whose index is returned; -1 when there is none.
std::int32_t PopLastNodeIndex(BlockRange* ranges, int rangeCount, int lowerIndex);
} // namespace BlockRangeInternal
