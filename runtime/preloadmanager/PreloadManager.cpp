/*
 * Runs queued operations on one background loading thread and integrates them on the main thread
 * in the order they were taken. AddToQueue retains an operation and wakes the thread. The thread
 * takes the highest-priority queued operation, moves it to the integrate queue and performs it;
 * unless the operation allows parallel execution, it then blocks until the main thread has
 * integrated it. UpdatePreloadingSingleStep works only on the integrate queue's head, finishes it
 * and drops the queue's reference. UpdatePreloading drives it every frame, and
 * WaitForAllAsyncOperationsToComplete and Stop drive it in loops. Both queues share m_QueueMutex,
 * and the manager is a lazily created singleton.
 */
#include "runtime/preloadmanager/PreloadManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/preloadmanager/ISubstanceSystem.h"
#include "runtime/threads/TimeToNanoseconds.h"

#include <climits>

namespace
{
PreloadManager* s_PreloadManager = nullptr;

// The pause between integration steps while waiting for the loading thread (the player
// loop's scene-loading wait: 10 ms).
void WaitForLoadingThread()
{
    Thread::Sleep(0.01);
}

float TicksToMilliseconds(std::uint64_t ticks)
{
    // Ticks become nanoseconds, then milliseconds: 2,500,000 ns gives 2.5 ms.
    return static_cast<float>(static_cast<double>(TimeToNanoseconds(ticks)) * 1e-9 * 1000.0);
}
} // namespace

PreloadManager::PreloadManager()
{
    m_Thread.SetName("PlenxPreload");
    m_Thread.SetTempAllocatorSize(kThreadTempAllocatorSize);
    m_Thread.SetPriority(m_ThreadPriority.load());
}

PreloadManager::~PreloadManager()
{
    Stop();
}

void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    // This is the queue's reference, dropped when the operation is done or when Stop discards it.
    operation->Retain();
    {
        Mutex::AutoLock lock(m_QueueMutex);
        m_OperationQueue.push_back(operation);
    }
    // There is one signal per queued operation, so the thread wakes once for each.
    m_QueueSemaphore.Signal();
}

std::size_t PreloadManager::GetQueuedCount()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return m_OperationQueue.size();
}

std::size_t PreloadManager::GetIntegrateCount()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return m_IntegrateQueue.size();
}

bool PreloadManager::IsLoadingOrQueued()
{
    Mutex::AutoLock lock(m_QueueMutex);
    return !m_OperationQueue.empty() || !m_IntegrateQueue.empty();
}

void PreloadManager::SetThreadPriority(ThreadPriority priority)
{
    m_ThreadPriority.store(priority, std::memory_order_relaxed);
    m_Thread.SetPriority(priority);
}

int PreloadManager::GetTimeSliceTimeoutForPriority(ThreadPriority priority)
{
    // The frame budget in milliseconds per thread priority: priority 4, which
    // WaitForAllAsyncOperationsToComplete sets, gives 50 ms, and unknown values fall back to 4 ms.
    switch (priority)
    {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 10;
    case 3:
        return 4;
    case 4:
        return 50;
    default:
        return 4;
    }
}

int PreloadManager::GetTimeSliceTimeout() const
{
    return GetTimeSliceTimeoutForPriority(GetThreadPriority());
}

void* PreloadManager::RunThread(void* self)
{
    static_cast<PreloadManager*>(self)->Run();
    return nullptr;
}

PreloadManagerOperation* PreloadManager::TakeNextOperation()
{
    Mutex::AutoLock lock(m_QueueMutex);
    // An index equal to the size marks that nothing was found.
    std::size_t best = m_OperationQueue.size();
    int bestPriority = INT_MIN;
    for (std::size_t i = 0; i < m_OperationQueue.size(); ++i)
    {
        const int priority = m_OperationQueue[i]->GetPriority();
        // Only a strictly greater priority replaces the pick, so equal priorities run in queue
        // order, e.g. priorities 0, 2, 2 pick index 1.
        if (best == m_OperationQueue.size() || priority > bestPriority)
        {
            best = i;
            bestPriority = priority;
        }
    }
    if (best == m_OperationQueue.size())
        return nullptr;
    PreloadManagerOperation* operation = m_OperationQueue[best];
    m_OperationQueue.erase(m_OperationQueue.begin() + static_cast<std::ptrdiff_t>(best));
    // The operation moves to the integrate queue before Perform, so IsLoadingOrQueued stays true
    // and the main thread already sees it as the pending head.
    m_IntegrateQueue.push_back(operation);
    return operation;
}

void PreloadManager::Run()
{
    for (;;)
    {
        m_QueueSemaphore.WaitForSignal();
        // Stop signals quit before the semaphore, so this check ends the loop even while
        // operations are still queued.
        if (m_Thread.IsQuitSignaled())
            break;
        if (PreloadManagerOperation* operation = TakeNextOperation())
        {
            operation->m_PerformStart = GetMonotonicClockTicks();
            operation->Perform();
            operation->m_PerformTime = GetMonotonicClockTicks() - operation->m_PerformStart;
            // Read before SetStatus, because once the status is published the main thread may
            // release and free the operation.
            const bool parallel = operation->GetAllowParallelExecution();
            // From here the main thread may integrate and release the operation.
            operation->SetStatus(kPreloadPerformed);
            if (!parallel)
                m_IntegrationSemaphore.WaitForSignal();
        }
        // Runs after every wake, including one that found nothing to take.
        GetMemoryManager().ThreadTempAllocFrameMaintenance();
    }
}

bool PreloadManager::UpdatePreloadingSingleStep(std::uint32_t flags, int budgetMs)
{
    // The thread starts lazily on the first step that finds queued work, never while stopping;
    // m_ThreadStarted keeps it from being started twice.
    if (!m_Thread.IsRunning() && !m_ThreadStarted.load() && (flags & kUpdatePreloadingStopping) == 0)
    {
        bool queued;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            queued = !m_OperationQueue.empty();
        }
        if (queued)
        {
            m_ThreadStarted.store(true);
            if (!m_Thread.Run(&PreloadManager::RunThread, this, kThreadStackSize, kThreadProcessor))
                m_ThreadStarted.store(false);
        }
    }

    // Uploads and procedural textures advance on every step, even when no operation is pending.
    if (IAsyncUploadManager* uploads = GetIAsyncUploadManager())
        uploads->TimeSlicedUpdate();
    if (ISubstanceSystem* substance = GetSubstanceSystemPtr())
        if (substance->IsProcessing())
            substance->Update((flags & kUpdatePreloadingStopping) != 0);

    PreloadManagerOperation* head = nullptr;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (!m_IntegrateQueue.empty())
            head = m_IntegrateQueue[0];
    }
    if (head == nullptr)
        return false;

    // The status is read before the time-sliced step, so IntegrateTimeSliced may run while Perform
    // is still going, and an operation that finishes during the step waits for the next step.
    const PreloadStatus status = head->GetStatus();
    const std::uint64_t sliceStart = GetMonotonicClockTicks();
    const bool sliced = head->IntegrateTimeSliced(budgetMs);
    head->m_TimeSlicedIntegrationTime += GetMonotonicClockTicks() - sliceStart;
    if (!sliced || status != kPreloadPerformed)
        return false;
    // An operation that withholds scene activation stays at the head and blocks every later one,
    // unless the caller is stopping or waiting for completion.
    if (!head->GetAllowSceneActivation() &&
        (flags & (kUpdatePreloadingStopping | kUpdatePreloadingWaitForCompletion)) == 0)
        return false;

    {
        Mutex::AutoLock lock(m_QueueMutex);
        m_IntegrateQueue.erase(m_IntegrateQueue.begin());
    }
    const std::uint64_t integrateStart = GetMonotonicClockTicks();
    head->IntegrateMainThread();
    const std::uint64_t integrateEnd = GetMonotonicClockTicks();
    if (!head->GetAllowParallelExecution())
        m_IntegrationSemaphore.Signal();

    head->SetFinalTiming(TicksToMilliseconds(head->m_PerformTime), TicksToMilliseconds(integrateEnd - integrateStart),
                         TicksToMilliseconds(head->m_TimeSlicedIntegrationTime),
                         TicksToMilliseconds(integrateEnd - head->m_PerformStart));
    // Done is set before the coroutine resumes, so scripts see the operation as complete; the
    // following Release drops the queue's reference and may free head.
    head->SetStatus(kPreloadDone);
    head->InvokeCoroutine();
    head->Release();
    return true;
}

void PreloadManager::UpdatePreloading()
{
    bool mustComplete = false;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        for (PreloadManagerOperation* operation : m_OperationQueue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
        for (PreloadManagerOperation* operation : m_IntegrateQueue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
    }
    // Any operation that must complete next frame makes this frame finish all loading
    // synchronously.
    if (mustComplete)
    {
        WaitForAllAsyncOperationsToComplete();
        return;
    }

    const int budget = GetTimeSliceTimeout();
    const std::uint64_t start = GetMonotonicClockTicks();
    int remaining = budget;
    while (UpdatePreloadingSingleStep(kUpdatePreloadingNone, remaining))
    {
        // Elapsed whole milliseconds, e.g. a 4 ms budget with 3 ms spent leaves 1 ms for the next
        // step; the loop ends when nothing remains or no operation finished.
        const int elapsed = static_cast<int>(TimeToNanoseconds(GetMonotonicClockTicks() - start) / 1000000u);
        remaining = budget - elapsed;
        if (remaining <= 0)
            break;
    }
}

void PreloadManager::WaitForAllAsyncOperationsToComplete()
{
    const ThreadPriority previous = GetThreadPriority();
    // Priority 4 holds only for the wait; the previous priority is restored at the end.
    SetThreadPriority(4);
    while (IsLoadingOrQueued())
    {
        // Each step gets a 16 ms budget, and the completion flag lets operations that withhold
        // activation finish.
        UpdatePreloadingSingleStep(kUpdatePreloadingWaitForCompletion, 16);
        // Only sleep while nothing could be integrated right away.
        if (IsLoadingOrQueued())
            WaitForLoadingThread();
    }
    SetThreadPriority(previous);
}

void PreloadManager::Stop()
{
    // When the thread never started, only the queue cleanup below runs.
    if (m_ThreadStarted.load())
    {
        m_Thread.SignalQuit();
        // Wakes a thread blocked on the semaphore so it sees the quit signal.
        m_QueueSemaphore.Signal();
        for (;;)
        {
            bool hasHead;
            {
                Mutex::AutoLock lock(m_QueueMutex);
                hasHead = !m_IntegrateQueue.empty();
            }
            if (!m_Thread.IsRunning() && !hasHead)
                break;
            // Integration goes on while stopping, so a serial operation's waiting thread is
            // released and can exit; INT_MAX lifts the time budget.
            UpdatePreloadingSingleStep(kUpdatePreloadingStopping, INT_MAX);
            WaitForLoadingThread();
        }
        m_Thread.WaitForExit(false);
        m_ThreadStarted.store(false);
    }
    // Clears signals left behind for operations that were never taken.
    m_QueueSemaphore.Reset();

    // The swap hands the local's label to the member, so the local takes the member's.
    dynamic_array<PreloadManagerOperation*> never(m_OperationQueue.get_memory_label());
    {
        Mutex::AutoLock lock(m_QueueMutex);
        never.swap(m_OperationQueue);
    }
    // Operations that were never taken: their waiting coroutines are cleaned up without resuming,
    // and the queue's reference is dropped.
    for (PreloadManagerOperation* operation : never)
    {
        operation->CleanupCoroutine();
        operation->Release();
    }
}

PreloadManager& GetPreloadManager()
{
    // Created on first use; GetPreloadManagerPtr returns null until then.
    if (s_PreloadManager == nullptr)
        s_PreloadManager = PLX_NEW(PreloadManager, kMemManager)();
    return *s_PreloadManager;
}

PreloadManager* GetPreloadManagerPtr()
{
    return s_PreloadManager;
}

void StopPreloadManager()
{
    if (s_PreloadManager != nullptr)
        s_PreloadManager->Stop();
}

void ReleasePreloadManager()
{
    if (s_PreloadManager == nullptr)
        return;
    s_PreloadManager->Stop();
    // The destructor calls Stop again, which finds the thread stopped and the queue already empty.
    PLX_DELETE(s_PreloadManager, kMemManager);
    s_PreloadManager = nullptr;
}
