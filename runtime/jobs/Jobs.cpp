/*
 * Turns fence-based scheduling calls into calls on the global JobQueue. Every schedule function
 * first picks the dependency, then completes whatever the target fence still holds, then stores
 * the new group's ID in the fence. A job set is a TempJobAlloc block of group IDs that the fence
 * points to while the set is open. EndJobSet hands that block to a WaitForJobSet job, which waits
 * for each recorded group and then frees the block.
 */
#include "runtime/jobs/Jobs.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/logging/LogAssert.h"

#include <cstddef>

namespace
{
inline JobQueuePriority QueuePriority(JobPriority priority)
{
    // ChooseDependency uses the no-default-dependency flag, and this removes it before the value
    // reaches the queue.
    return priority & ~kJobPriorityNoDefaultDependency;
}

// The dependency rule of every schedule function.
JobGroupID ChooseDependency(const JobQueue* queue, const JobFence& dependsOn, JobPriority priority)
{
    // An explicit fence wins. Otherwise the flag gives a default-constructed group ID, and without
    // the flag the work depends on the queue's empty group ID.
    if (!dependsOn.IsEmpty())
        return dependsOn.GetID();
    if ((priority & kJobPriorityNoDefaultDependency) != 0)
        return JobGroupID();
    return queue->GetEmptyGroupID();
}

inline void CompleteIfPending(JobFence& fence)
{
    if (!fence.IsEmpty())
        CompleteFenceInternal(fence);
}

void WaitForJobSet(void* userData)
{
    auto* set = static_cast<JobSetData*>(userData);
    JobQueue* queue = GetJobQueue();
    // Runs on a worker as the set's final job and waits for the entries in order. The first
    // entry's wait returns at once, because the job's own dependency already covers it. Afterwards
    // the block allocated in BeginJobSet is freed.
    for (std::int32_t i = 0; i < set->count; ++i)
        queue->WaitForJobGroup(set->entries[i]);
    PLX_FREE(kMemTempJobAlloc, set);
}
} // namespace

void ClearFenceWithoutSync(JobFence& fence)
{
    fence.group = nullptr;
    fence.tag = 0;
}

void CompleteFenceInternal(JobFence& fence)
{
    if (fence.group != nullptr)
        GetJobQueue()->WaitForJobGroup(fence.GetID());
    // The fence is cleared even when it held no group, so its tag is reset either way.
    ClearFenceWithoutSync(fence);
}

void SyncFenceNoClear(const JobFence& fence)
{
    if (fence.group != nullptr)
        GetJobQueue()->WaitForJobGroup(fence.GetID());
}

bool IsFenceDone(const JobFence& fence)
{
    // An empty fence counts as done without asking the queue.
    return fence.group == nullptr || GetJobQueue()->HasJobGroupCompleted(fence.GetID());
}

void ScheduleJobInternal(JobFence& fence, JobFunc function, void* userData, JobPriority priority)
{
    ScheduleJobDependsInternal(fence, function, userData, JobFence(), priority);
}

void ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn,
                                JobPriority priority)
{
    // Read before completing: the caller may pass the fence itself as the dependency.
    JobQueue* queue = GetJobQueue();
    const JobGroupID dependency = ChooseDependency(queue, dependsOn, priority);
    CompleteIfPending(fence);
    fence.SetID(queue->ScheduleJob(function, userData, dependency, QueuePriority(priority)));
}

void ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, std::uint32_t count,
                                JobCompletionFunc completion, JobPriority priority)
{
    ScheduleJobForEachDependsInternal(fence, function, userData, count, JobFence(), completion, priority);
}

void ScheduleJobForEachDependsInternal(JobFence& fence, JobForEachFunc function, void* userData,
                                       std::uint32_t count, const JobFence& dependsOn,
                                       JobCompletionFunc completion, JobPriority priority)
{
    JobQueue* queue = GetJobQueue();
    const JobGroupID dependency = ChooseDependency(queue, dependsOn, priority);
    CompleteIfPending(fence);
    fence.SetID(queue->ScheduleJobsForEach(function, userData, count, completion, dependency, QueuePriority(priority)));
}

void ScheduleDifferentJobsConcurrent(JobFence& fence, const Job* jobs, std::uint32_t count, JobPriority priority)
{
    ScheduleDifferentJobsConcurrentDepends(fence, jobs, count, JobFence(), priority);
}

void ScheduleDifferentJobsConcurrentDepends(JobFence& fence, const Job* jobs, std::uint32_t count,
                                            const JobFence& dependsOn, JobPriority priority)
{
    if (count == 0)
        return;
    JobQueue* queue = GetJobQueue();
    const JobGroupID dependency = ChooseDependency(queue, dependsOn, priority);
    CompleteIfPending(fence);
    JobGroup* group = queue->CreateGroup(count, dependency);
    std::uint32_t i = 0;
    // Walks the group's job list in step with jobs[], so jobs[i] fills in the i-th job of the
    // group created for count jobs.
    for (JobInfo* job = group->FirstJob(); job != nullptr; job = job->NextJob(), ++i)
    {
        job->SetFunction(reinterpret_cast<void*>(jobs[i].function));
        job->SetUserData(jobs[i].userData);
        // Each job gets kListBit as its index rather than its position i.
        job->index = JobInfo::kListBit;
    }
    fence.SetID(queue->ScheduleGroup(group, QueuePriority(priority)));
}

void BeginJobSet(JobFence& fence, std::int32_t capacity)
{
    // The fence is completed even when capacity is 0 or negative, and is then left empty with no
    // set.
    CompleteIfPending(fence);
    if (capacity <= 0)
        return;
    // entries is declared with one element, so the size is the header up to entries plus capacity
    // IDs. For example, capacity 4 gives offsetof(JobSetData, entries) + 4 * sizeof(JobGroupID).
    const std::size_t bytes = offsetof(JobSetData, entries) + sizeof(JobGroupID) * static_cast<std::size_t>(capacity);
    auto* set = static_cast<JobSetData*>(PLX_MALLOC_ALIGNED(kMemTempJobAlloc, bytes, 16));
    set->capacity = capacity;
    set->count = 0;
    set->closed = 0;
    fence.jobSet = set;
}

JobGroupID ScheduleJobForEachJobSetInternal(JobFence& fence, JobForEachFunc function, void* userData,
                                            std::uint32_t count, const JobFence& dependsOn,
                                            JobCompletionFunc completion, JobPriority priority)
{
    JobQueue* queue = GetJobQueue();
    // The group is scheduled before the set is checked, so it runs even when it cannot be
    // recorded.
    const JobGroupID id = queue->ScheduleJobsForEach(
        function, userData, count, completion, ChooseDependency(queue, dependsOn, priority), QueuePriority(priority));
    JobSetData* set = fence.jobSet;
    if (set == nullptr || set->count >= set->capacity)
    {
        // The fence could not stand for this group: wait for it here rather than let the
        // fence read as done while the group still runs.
        AssertString("ScheduleJobForEachJobSetInternal: no open job set with room for the group");
        queue->WaitForJobGroup(id);
        return id;
    }
    // count only grows, and the check above keeps this write below capacity.
    set->entries[set->count++] = id;
    return id;
}

void EndJobSet(JobFence& fence, JobPriority priority)
{
    JobSetData* set = fence.jobSet;
    if (set == nullptr)
        return;
    fence.jobSet = nullptr;
    set->closed = 1;
    if (set->count == 0)
    {
        PLX_FREE(kMemTempJobAlloc, set);
        ClearFenceWithoutSync(fence);
        return;
    }
    JobFence first;
    // A temporary fence lets ChooseDependency treat the first group as an explicit dependency, so
    // the waiting job starts only after that group.
    first.SetID(set->entries[0]);
    JobQueue* queue = GetJobQueue();
    const JobGroupID dependency = ChooseDependency(queue, first, priority);
    // set is now owned by WaitForJobSet, which frees it, and the fence stands for that single job.
    fence.SetID(queue->ScheduleJob(WaitForJobSet, set, dependency, QueuePriority(priority)));
}
