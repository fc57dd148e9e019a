#pragma once
// The engine's sort as a job: the range is sorted on a worker while the caller goes on;
// the caller owns the range again only once the fence is complete.

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/QSortInternal.h"
#include "runtime/jobs/Jobs.h"

#include <cstddef>
#include <new>
#include <utility>

namespace qsort_internal
{
// The job's record: the range, the budget and the predicate, allocated under TempJobAlloc
// and freed by the job once the range is sorted.
template <typename It, typename Pred>
struct QSortSingleJobData
{
    It first;
    It last;
    std::ptrdiff_t budget;
    Pred predicate;

    static void SortJob(void* userData)
    {
        auto* data = static_cast<QSortSingleJobData*>(userData);
        QSort(data->first, data->last, data->budget, data->predicate);
        data->~QSortSingleJobData();
        free_alloc_internal(data, kMemTempJobAlloc);
    }
};

// Sorts [first, last) by pred in one job behind dependsOn; fence receives the job.
template <typename It, typename Pred>
void QSortSingleJob(JobFence& fence, It first, It last, Pred pred, const JobFence& dependsOn = JobFence(),
                    JobPriority priority = kNormalJobPriority)
{
    typedef QSortSingleJobData<It, Pred> Data;
    void* memory = malloc_internal(sizeof(Data), alignof(Data) > 16 ? alignof(Data) : 16, kMemTempJobAlloc,
                                   kAllocateOptionNone, __FILE__, __LINE__);
    Data* data = new (memory) Data{first, last, static_cast<std::ptrdiff_t>(last - first), std::move(pred)};
    ScheduleJobDependsInternal(fence, &Data::SortJob, data, dependsOn, priority);
}
} // namespace qsort_internal
