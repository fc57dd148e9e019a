#pragma once
// Collects job groups and hands them to the global job queue together, in one enqueue,
// so that many small groups cost one hand-over. Until a batch is handed over its groups
// are invisible to the workers; a thread that waits on one of their fences runs that
// group's jobs itself. A dispatcher belongs to one thread and is not thread-safe.

#include "runtime/jobs/JobFence.h"

#include <cstdint>

class JobBatchDispatcher
{
public:
    // Never hands a batch over on its own.
    static constexpr std::int32_t kUnlimitedJobs = -1;
    // At construction: the worker count (at least 1).
    static constexpr std::int32_t kWorkerCountJobs = -2;

    // The priority only decides the default dependency (bit value 2: none); batches always
    // go through the group queue.
    explicit JobBatchDispatcher(JobPriority priority = kNormalJobPriority, std::int32_t maxJobs = kWorkerCountJobs);
    // Hands over what is batched.
    ~JobBatchDispatcher();
    JobBatchDispatcher(const JobBatchDispatcher&) = delete;
    JobBatchDispatcher& operator=(const JobBatchDispatcher&) = delete;

    // Complete the fence, add a group to the batch and set the fence to it; the batch is
    // handed over once it holds the maximum number of jobs.
    void ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn);
    void ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, std::uint32_t count,
                                    JobCompletionFunc completion, const JobFence& dependsOn);
    // Hands the current batch to the queue.
    void KickJobs();

    std::int32_t GetMaxJobs() const { return m_MaxJobs; }
    std::int32_t GetJobsBatched() const { return m_JobsBatched; }

private:
    void Append(JobFence& fence, JobGroup* group, std::int32_t jobs);

    JobGroup* m_FirstGroup;
    JobGroup* m_LastGroup;
    JobGroupID m_DefaultDependency;
    std::int32_t m_MaxJobs;
    std::int32_t m_JobsBatched;
};

// The process-wide dispatcher (label JobScheduler, no maximum).
void InitializeBatchedJobs();
// Hands over what it still holds and frees it.
void CleanupBatchedJobs();
JobBatchDispatcher* GetBatchedJobDispatcher();
