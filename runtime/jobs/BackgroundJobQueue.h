#pragma once
// Long, blocking work (archive loading, transfers, opening media) runs here, on a job queue
// of its own with 16 low-priority workers, so it never holds up the frame's job workers.
// Results come back to the main thread as main-thread jobs, which any thread may queue and
// which the main thread runs once per frame, each exactly once, in the order each producer
// queued them.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/jobs/JobGroup.h"

#include <cstdint>

class AtomicQueue;
class AtomicStack;
class JobQueue;
struct AtomicNode;

class BackgroundJobQueue
{
public:
    static constexpr std::uint32_t kWorkerCount = 16;
    static constexpr std::size_t kWorkerTempAllocatorSize = 32768;

    // A group and a tag of the background queue; empty (null group) means no dependency.
    struct JobFence
    {
        JobGroup* group = nullptr;
        std::uint32_t tag = 0;
        bool IsEmpty() const { return group == nullptr; }
    };

    explicit BackgroundJobQueue(MemLabelId label);
    // The workers finish every queued background job first; main-thread jobs still queued
    // are dropped without running.
    ~BackgroundJobQueue();
    BackgroundJobQueue(const BackgroundJobQueue&) = delete;
    BackgroundJobQueue& operator=(const BackgroundJobQueue&) = delete;

    // One job on the background workers, after the group of dependsOn when it is not empty.
    JobFence ScheduleJobInternal(JobFunc function, void* userData, JobFence dependsOn);
    JobFence ScheduleJobInternal(JobFunc function, void* userData)
    {
        return ScheduleJobInternal(function, userData, JobFence{nullptr, 0});
    }
    bool IsFenceCompleted(JobFence fence) const;
    // Waits for the fence's job (the calling thread may run it).
    void WaitForFence(JobFence fence);

    // Queues a function for the main thread. Any thread.
    void ScheduleMainThreadJobInternal(JobFunc function, void* userData);
    // Runs every queued main-thread job, those queued meanwhile included. Main thread only.
    void ExecuteMainThreadJobs();

    // The workers finish what is queued and exit.
    void Shutdown();

    // A node and its record, from the pool or new.
    AtomicNode* CreateMainThreadGroup();

    JobQueue& GetJobQueue() { return *m_JobQueue; }
    MemLabelId GetMemLabel() const { return m_Label; }

private:
    JobQueue* m_JobQueue;
    AtomicQueue* m_MainThreadJobs;
    AtomicStack* m_NodePool;
    MemLabelId m_Label;
};

void CreateBackgroundJobQueue();
void DestroyBackgroundJobQueue();
// Null outside the job system's lifetime.
BackgroundJobQueue* GetBackgroundJobQueue();
