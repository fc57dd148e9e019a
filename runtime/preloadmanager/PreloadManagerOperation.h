#pragma once
// An operation of the preload manager: a loading-thread half (Perform) and a main-thread
// half (IntegrateTimeSliced within a millisecond budget, then IntegrateMainThread once).
// The status moves 0 queued -> 1 performed -> 2 done, each write behind a full barrier so
// that a status of 1 seen on the main thread implies everything Perform wrote.

#include "runtime/containers/String.h"
#include "runtime/preloadmanager/AsyncOperation.h"

#include <atomic>
#include <cstdint>

enum PreloadStatus : std::int32_t
{
    kPreloadQueued = 0,
    kPreloadPerformed = 1,
    kPreloadDone = 2,
};

class PreloadManagerOperation : public AsyncOperation
{
public:
    explicit PreloadManagerOperation(MemLabelId label) : AsyncOperation(label) {}

    bool IsDone() const override { return GetStatus() == kPreloadDone; }
    float GetProgress() const override { return m_Progress.load(std::memory_order_relaxed); }
    int GetPriority() const override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

    virtual void SetFinalTiming(float performMs, float mainThreadIntegrationMs, float timeSlicedIntegrationMs,
                                float totalMs)
    {
    }
    // Loading thread.
    virtual void Perform() = 0;
    // Main thread; true when this half is finished.
    virtual bool IntegrateTimeSliced(int budgetMs) { return true; }
    // Main thread, once, after the operation was performed.
    virtual void IntegrateMainThread() {}
    virtual bool MustCompleteNextFrame() const { return false; }
    // False keeps the loading thread from starting anything else until this operation's
    // main-thread half ran.
    virtual bool GetAllowParallelExecution() const { return true; }
    virtual core::string GetDebugName() const { return core::string(); }

    PreloadStatus GetStatus() const { return static_cast<PreloadStatus>(m_Status.load(std::memory_order_acquire)); }
    void SetStatus(PreloadStatus status)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        m_Status.store(status, std::memory_order_release);
    }
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_relaxed); }
    // The value the persistent manager writes the progress of a load to.
    std::atomic<float>* GetProgressAddress() { return &m_Progress; }

    // Ticks of the monotonic clock.
    std::uint64_t m_PerformStart = 0;
    std::uint64_t m_TimeSlicedIntegrationTime = 0;
    std::uint64_t m_PerformTime = 0;

private:
    std::atomic<std::int32_t> m_Status{kPreloadQueued};
    std::atomic<std::int32_t> m_Priority{0};
    std::atomic<float> m_Progress{0.0f};
};
