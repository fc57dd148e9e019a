/*
 * Collects job groups for the global queue and hands them over in one EnqueueAll. CreateJobBatch
 * and CreateForEachJobBatch link each new group's pool node behind m_LastGroup's node and set its
 * queue reference bit. Append records the first and last group, points the fence at the new group
 * and counts jobs. KickJobs passes the chain to ScheduleGroups and resets the batch; it runs once
 * the count reaches m_MaxJobs and again at destruction.
 */
#include "runtime/jobs/JobBatchDispatcher.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/Jobs.h"

namespace
{
JobBatchDispatcher* g_BatchDispatcher = nullptr;
}

JobBatchDispatcher::JobBatchDispatcher(JobPriority priority, std::int32_t maxJobs)
    : m_FirstGroup(nullptr), m_LastGroup(nullptr), m_MaxJobs(maxJobs), m_JobsBatched(0)
{
    JobQueue* queue = GetJobQueue();
    // Otherwise the default dependency stays a null group, meaning none.
    if ((priority & kJobPriorityNoDefaultDependency) == 0 && queue != nullptr)
        m_DefaultDependency = queue->GetEmptyGroupID();
    if (m_MaxJobs == kWorkerCountJobs)
    {
        const std::int32_t workers = queue != nullptr ? static_cast<std::int32_t>(queue->GetThreadCount()) : 0;
        m_MaxJobs = workers > 1 ? workers : 1;
    }
}

JobBatchDispatcher::~JobBatchDispatcher()
{
    // Groups still batched would never reach the workers, so they are handed over here.
    KickJobs();
}

void JobBatchDispatcher::Append(JobFence& fence, JobGroup* group, std::int32_t jobs)
{
    if (group != nullptr)
    {
        if (m_FirstGroup == nullptr)
            m_FirstGroup = group;
        m_LastGroup = group;
        // The id carries the done tag of this group's use.
        fence.SetID(GetJobQueue()->GetJobGroupID(group));
    }
    m_JobsBatched += jobs;
    // Counts jobs as reported, not group records. Example: with m_MaxJobs 4, a for-each of 10
    // items brings the count to 10 and kicks at once. kUnlimitedJobs never kicks here.
    if (m_MaxJobs != kUnlimitedJobs && m_JobsBatched >= m_MaxJobs && m_FirstGroup != nullptr)
        KickJobs();
}

void JobBatchDispatcher::ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData,
                                                    const JobFence& dependsOn)
{
    // An empty dependsOn falls back to the default dependency set at construction.
    const JobGroupID dependency = dependsOn.IsEmpty() ? m_DefaultDependency : dependsOn.GetID();
    if (!fence.IsEmpty())
        CompleteFenceInternal(fence);
    JobGroup* group = GetJobQueue()->CreateJobBatch(function, userData, dependency, m_LastGroup);
    Append(fence, group, 1);
}

void JobBatchDispatcher::ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData,
                                                    std::uint32_t count, JobCompletionFunc completion,
                                                    const JobFence& dependsOn)
{
    const JobGroupID dependency = dependsOn.IsEmpty() ? m_DefaultDependency : dependsOn.GetID();
    if (!fence.IsEmpty())
        CompleteFenceInternal(fence);
    // No group comes back for 0 jobs: the completion ran, or went into the batch as a job.
    JobGroup* group =
        GetJobQueue()->CreateForEachJobBatch(function, userData, count, completion, dependency, m_LastGroup);
    // For 0 items, a returned group is the completion as one job and counts 1. Without one nothing
    // is counted, and the fence stays empty because it was completed above.
    Append(fence, group, static_cast<std::int32_t>(count != 0 ? count : (group != nullptr ? 1 : 0)));
}

void JobBatchDispatcher::KickJobs()
{
    if (m_FirstGroup != nullptr && m_JobsBatched > 0)
        GetJobQueue()->ScheduleGroups(m_FirstGroup, m_LastGroup);
    m_FirstGroup = nullptr;
    m_LastGroup = nullptr;
    m_JobsBatched = 0;
}

void InitializeBatchedJobs()
{
    if (g_BatchDispatcher == nullptr)
        g_BatchDispatcher = PLX_NEW(JobBatchDispatcher, kMemJobScheduler)(kNormalJobPriority,
                                                                           JobBatchDispatcher::kUnlimitedJobs);
}

void CleanupBatchedJobs()
{
    PLX_DELETE(g_BatchDispatcher, kMemJobScheduler);
}

JobBatchDispatcher* GetBatchedJobDispatcher()
{
    return g_BatchDispatcher;
}
