#pragma once
// How the engine hands work to the global job queue: single jobs, for-each jobs over an
// index range, groups of different jobs and job sets, each behind a fence. A non-empty
// dependsOn fence makes the new work wait for that fence's group; without one the work
// depends on nothing.

#include "runtime/jobs/JobFence.h"

#include <cstdint>

struct Job
{
    JobFunc function;
    void* userData;
};

void ScheduleJobInternal(JobFence& fence, JobFunc function, void* userData, JobPriority priority = kNormalJobPriority);
void ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn,
                                JobPriority priority = kNormalJobPriority);
// count jobs, job i receiving (userData, i); the completion (may be null) runs once after
// all of them with userData. With a count of 0 the completion runs at once when nothing is
// waited for, else as one job behind dependsOn.
void ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, std::uint32_t count,
                                JobCompletionFunc completion, JobPriority priority = kNormalJobPriority);
void ScheduleJobForEachDependsInternal(JobFence& fence, JobForEachFunc function, void* userData,
                                       std::uint32_t count, const JobFence& dependsOn,
                                       JobCompletionFunc completion, JobPriority priority = kNormalJobPriority);
// One group of count different jobs, in list order; a count of 0 leaves the fence alone.
void ScheduleDifferentJobsConcurrent(JobFence& fence, const Job* jobs, std::uint32_t count,
                                     JobPriority priority = kNormalJobPriority);
void ScheduleDifferentJobsConcurrentDepends(JobFence& fence, const Job* jobs, std::uint32_t count,
                                            const JobFence& dependsOn, JobPriority priority = kNormalJobPriority);

// ---- Job sets ---------------------------------------------------------------------------
// One fence for several for-each groups. Between BeginJobSet and EndJobSet the fence holds
// the open set and is only used with ScheduleJobForEachJobSetInternal and EndJobSet; then
// the fence stands for one job that starts after the set's first group and waits for every
// group of the set, so no thread blocks while the set runs.

struct JobSetData
{
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t closed;
    JobGroupID entries[1];
};

// Completes the fence; with a capacity above 0 opens a set (label TempJobAlloc) in it.
void BeginJobSet(JobFence& fence, std::int32_t capacity);
// Schedules a for-each group and adds it to the fence's open set; the fence is not
// completed. A set that is already full gets the group waited for at once instead.
JobGroupID ScheduleJobForEachJobSetInternal(JobFence& fence, JobForEachFunc function, void* userData,
                                            std::uint32_t count, const JobFence& dependsOn,
                                            JobCompletionFunc completion, JobPriority priority = kNormalJobPriority);
// Closes the set and replaces it by the waiting job; nothing without a set. A set that
// received no group is freed and leaves the fence empty.
void EndJobSet(JobFence& fence, JobPriority priority = kNormalJobPriority);
