#include "runtime/jobs/JobSystem.h"

#include "runtime/jobs/BackgroundJobQueue.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/modules/ModuleManager.h"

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

namespace
{
void JobsRegisterICalls()
{
}
void JobsInitialize()
{
}
void JobsCleanup()
{
}
} // namespace

void RegisterModule_Jobs()
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    ModuleManager::Get().RegisterModule(JobsRegisterICalls, JobsInitialize, JobsCleanup);
}
