/*
 * Creates, shuts down and destroys the global queue, the background queue and the batched jobs as
 * one unit. The two queries check for a missing global queue and then return 0 or false.
 */
#include "runtime/jobs/JobSystem.h"

#include "runtime/jobs/BackgroundJobQueue.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"

namespace JobSystem
{
void CreateJobSystem()
{
    CreateJobQueue("Plenx Job System", "Worker Thread", -1);
    CreateBackgroundJobQueue();
    InitializeBatchedJobs();
}

void ShutdownJobThreads()
{
    if (JobQueue* queue = GetJobQueue())
        queue->Shutdown(JobQueue::kShutdownImmediate);
    if (BackgroundJobQueue* background = GetBackgroundJobQueue())
        background->Shutdown();
}

void DestroyJobSystem()
{
    // Teardown runs in the reverse of creation order.
    CleanupBatchedJobs();
    DestroyBackgroundJobQueue();
    DestroyJobQueue();
}

std::uint32_t GetJobQueueThreadCount()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr ? queue->GetThreadCount() : 0;
}

bool ExecuteOneJobQueueJob()
{
    JobQueue* queue = GetJobQueue();
    return queue != nullptr && queue->ExecuteOneJob();
}
} // namespace JobSystem
