/*
 * Runs long blocking work on a private JobQueue of kWorkerCount workers, and passes functions back
 * to the main thread through a lock-free queue of nodes. A background job goes straight to that
 * JobQueue at normal priority, and its JobFence copies the returned JobGroupID. A main-thread job
 * takes a node from m_NodePool, or allocates a node together with its record, fills the record and
 * enqueues the node. ExecuteMainThreadJobs dequeues each node, copies its record, returns the node
 * to the pool and then calls the function.
 */
#include "runtime/jobs/BackgroundJobQueue.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/threads/AtomicQueue.h"
#include "runtime/threads/AtomicStack.h"

#include <cstring>

namespace
{
BackgroundJobQueue* g_BackgroundJobQueue = nullptr;

// What a main-thread job node's first data word points to.
struct MainThreadJobRecord
{
    JobFunc function;
    void* userData;
};
} // namespace

BackgroundJobQueue::BackgroundJobQueue(MemLabelId label)
    : m_JobQueue(PLX_NEW(JobQueue, kMemJobScheduler)(kWorkerCount, kWorkerTempAllocatorSize, -1, 2,
                                                     "BackgroundWorker", "BackgroundWorker")),
      m_MainThreadJobs(CreateAtomicQueue(kMemThread)), m_NodePool(CreateAtomicStack()), m_Label(label)
{
    m_JobQueue->SetThreadPriority(0);
}

BackgroundJobQueue::~BackgroundJobQueue()
{
    // Shutdown acts only on its first call, guarded by a compare-exchange, so this mode beats the
    // immediate shutdown that the JobQueue destructor asks for: the workers drain the queued
    // groups before they exit.
    m_JobQueue->Shutdown(JobQueue::kShutdownWhenQueueEmpty);
    PLX_DELETE(m_JobQueue, kMemJobScheduler);
    // Queued main-thread nodes join the pool so that one loop frees every node with its record;
    // their functions never run.
    while (AtomicNode* node = m_MainThreadJobs->Dequeue())
        m_NodePool->Push(node);
    while (AtomicNode* node = m_NodePool->Pop())
    {
        PLX_FREE(kMemThread, node->data[0]);
        PLX_FREE(kMemThread, node);
    }
    DestroyAtomicQueue(m_MainThreadJobs, kMemThread);
    DestroyAtomicStack(m_NodePool);
}

BackgroundJobQueue::JobFence BackgroundJobQueue::ScheduleJobInternal(JobFunc function, void* userData,
                                                                     JobFence dependsOn)
{
    // An empty fence gives a null group, which the queue treats as no dependency.
    const JobGroupID dependency{dependsOn.group, dependsOn.tag};
    const JobGroupID id = m_JobQueue->ScheduleJob(function, userData, dependency, kJobQueuePriorityNormal);
    JobFence fence;
    fence.group = id.group;
    fence.tag = id.tag;
    return fence;
}

bool BackgroundJobQueue::IsFenceCompleted(JobFence fence) const
{
    return m_JobQueue->HasJobGroupCompleted(JobGroupID{fence.group, fence.tag});
}

void BackgroundJobQueue::WaitForFence(JobFence fence)
{
    m_JobQueue->WaitForJobGroup(JobGroupID{fence.group, fence.tag});
}

AtomicNode* BackgroundJobQueue::CreateMainThreadGroup()
{
    if (AtomicNode* node = m_NodePool->Pop())
        return node;
    // A pooled node already carries its record. A new one is zeroed and gets a record that stays
    // with it until the destructor frees both.
    auto* node = static_cast<AtomicNode*>(PLX_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    std::memset(static_cast<void*>(node), 0, sizeof(AtomicNode));
    node->data[0] = PLX_MALLOC(kMemThread, sizeof(MainThreadJobRecord));
    return node;
}

void BackgroundJobQueue::ScheduleMainThreadJobInternal(JobFunc function, void* userData)
{
    AtomicNode* node = CreateMainThreadGroup();
    auto* record = static_cast<MainThreadJobRecord*>(node->data[0]);
    record->function = function;
    record->userData = userData;
    m_MainThreadJobs->Enqueue(node);
}

void BackgroundJobQueue::ExecuteMainThreadJobs()
{
    while (AtomicNode* node = m_MainThreadJobs->Dequeue())
    {
        // The acquire load of the node's link makes the producer's record visible (the
        // queue's own reads of a new entry are hidden from the thread sanitizer).
        (void)node->Next();
        // The dequeued node carries the record pointer of the entry.
        const MainThreadJobRecord record = *static_cast<MainThreadJobRecord*>(node->data[0]);
        // The record is copied and the node pooled before the call, so the function may queue
        // further main-thread jobs. Those may reuse this node, and this loop runs them too.
        m_NodePool->Push(node);
        record.function(record.userData);
    }
}

void BackgroundJobQueue::Shutdown()
{
    m_JobQueue->Shutdown(JobQueue::kShutdownWhenQueueEmpty);
}

void CreateBackgroundJobQueue()
{
    if (g_BackgroundJobQueue == nullptr)
        g_BackgroundJobQueue = PLX_NEW(BackgroundJobQueue, kMemThread)(kMemThread);
}

void DestroyBackgroundJobQueue()
{
    PLX_DELETE(g_BackgroundJobQueue, kMemThread);
}

BackgroundJobQueue* GetBackgroundJobQueue()
{
    return g_BackgroundJobQueue;
}
