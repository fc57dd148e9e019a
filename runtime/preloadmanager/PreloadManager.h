#pragma once
// The preload manager: every background load of the player runs through it. One loading
// thread, "PlenxPreload", performs queued operations one at a time, highest priority first
// (ties in queue order); the main thread integrates their results in the player loop's
// EarlyUpdate step within a budget per frame chosen by the loading priority.
//
// An operation taken by the thread moves to the integrate queue before its Perform starts,
// so the main thread may time-slice it while the thread still performs it. Only the head of
// the integrate queue is integrated: a finished scene load whose activation is not allowed
// blocks every later integration until it is allowed (or everything is waited for).
//
// The queue mutex guards both queues and is never held while an operation runs, except
// for GetPriority while the next operation is chosen and MustCompleteNextFrame per frame.

#include "runtime/containers/DynamicArray.h"
#include "runtime/preloadmanager/PreloadManagerOperation.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/threads/Thread.h"

#include <atomic>
#include <cstdint>

enum UpdatePreloadingFlags : std::uint32_t
{
    kUpdatePreloadingNone = 0,
    // The caller stops the manager: do not start the thread; integrate what is ready
    // regardless of scene activation.
    kUpdatePreloadingStopping = 1,
    // The caller waits for completion: integrate regardless of scene activation.
    kUpdatePreloadingWaitForCompletion = 2,
};

class PreloadManager
{
public:
    static constexpr std::size_t kThreadStackSize = 131072;
    static constexpr std::size_t kThreadTempAllocatorSize = 262144;
    static constexpr int kThreadProcessor = 1;

    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Takes one reference, appends the operation and wakes the thread (it does not start it).
    // Any thread.
    void AddToQueue(PreloadManagerOperation* operation);
    // The player-loop step: integrates within the frame's budget, or everything when an
    // operation must complete next frame. Main thread.
    void UpdatePreloading();
    // One integration step; true when it completed one operation. Main thread.
    bool UpdatePreloadingSingleStep(std::uint32_t flags, int budgetMs);
    // Blocks until both queues are empty, integrating regardless of scene activation.
    void WaitForAllAsyncOperationsToComplete();
    bool IsLoadingOrQueued();

    void SetThreadPriority(ThreadPriority priority);
    ThreadPriority GetThreadPriority() const { return m_ThreadPriority.load(std::memory_order_relaxed); }
    // The per-frame integration budget of the current priority, in milliseconds.
    int GetTimeSliceTimeout() const;
    static int GetTimeSliceTimeoutForPriority(ThreadPriority priority);

    // Lets the operation being performed finish and integrate, ends the thread and drops the
    // operations never started (their coroutines are cleaned up). Main thread.
    void Stop();

    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    std::size_t GetQueuedCount();
    std::size_t GetIntegrateCount();

private:
    static void* RunThread(void* self);
    void Run();
    PreloadManagerOperation* TakeNextOperation();

    Thread m_Thread;
    std::atomic<ThreadPriority> m_ThreadPriority{1};
    Semaphore m_QueueSemaphore;
    Semaphore m_IntegrationSemaphore;
    Mutex m_QueueMutex;
    dynamic_array<PreloadManagerOperation*> m_OperationQueue{kMemDynamicArray};
    dynamic_array<PreloadManagerOperation*> m_IntegrateQueue{kMemDynamicArray};
    std::atomic<bool> m_ThreadStarted{false};
};

// The manager, created on first use. Main thread.
PreloadManager& GetPreloadManager();
PreloadManager* GetPreloadManagerPtr();
// Stop on the manager if it exists (when the player quits).
void StopPreloadManager();
// Stops and destroys the manager (at player clean-up).
void ReleasePreloadManager();
