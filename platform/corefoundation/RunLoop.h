#pragma once
// A thread's run loop: the thread that runs it sleeps in one poll() until work arrives,
// then calls the work's function on itself. Work is of two kinds: functions that any
// thread hands in with Perform (called in the order they were handed in) and file
// descriptors the loop watches for input (device nodes, notification descriptors), whose
// callback runs while the descriptor is readable. Layers that deliver events on a thread
// of the caller's choice (the HID manager) are scheduled on a run loop and hand their
// events to it this way, so that the callbacks run where the caller expects them.
//
// Each thread has at most one run loop, made on the first GetCurrent and freed when the
// thread ends. Run and the descriptor operations belong to the loop's own thread; Perform,
// Stop and WakeUp may be called from any thread while the loop exists.

#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/Mutex.h"

#include <atomic>
#include <cstdint>

class RunLoop
{
public:
    typedef void (*PerformFunction)(void* userData);
    typedef void (*DescriptorCallback)(int descriptor, void* userData);
    typedef void (*TimerCallback)(void* userData);
    typedef std::uint32_t TimerID;
    // Intervals below this (zero and negative ones included) fire at this interval.
    static constexpr double kMinimumTimerInterval = 0.0001;

    // The calling thread's run loop. Null only when the system refuses a wake-up
    // descriptor (logged).
    static RunLoop* GetCurrent();

    // Handles work until Stop; a Stop that came before Run makes it return after the work
    // already handed in. Loop thread only.
    void Run();
    // Runs what is due now and returns, waiting at most timeoutSeconds for the first work.
    // Loop thread only.
    void RunOnce(double timeoutSeconds);
    // Any thread.
    void Stop();
    void WakeUp();
    // Calls function(userData) on the loop's thread. Any thread.
    void Perform(PerformFunction function, void* userData);

    // Watches a descriptor for input; callback runs on the loop's thread each time the
    // descriptor is readable (or hung up). Adding a watched descriptor again replaces its
    // callback. Loop thread only (or before the loop runs).
    void AddDescriptor(int descriptor, DescriptorCallback callback, void* userData);
    void RemoveDescriptor(int descriptor);

    // A repeating timer: callback(userData) runs on the loop's thread every interval
    // seconds, the first time one interval from now. A tick that comes late is not made up
    // for: the next one is due one interval after the late one ran. Never returns 0.
    // Loop thread only.
    TimerID AddTimer(double intervalSeconds, TimerCallback callback, void* userData);
    // Stops a timer; an unknown or already removed id is ignored. A timer may remove
    // itself from its own callback. Loop thread only.
    void RemoveTimer(TimerID timer);
    bool HasTimer(TimerID timer) const;

    // SIGINT and SIGTERM (the user's Ctrl-C, a supervisor's stop) call
    // callback(userData) once per signal on this loop's thread, through the loop's own
    // descriptor, never inside the signal handler. One loop of the process receives them:
    // a later call on another loop moves them there; on the same loop it only changes the
    // callback, and a signal that came before is delivered to the new one. False when the system refuses the pipe or the
    // handlers (logged). Loop thread only.
    [[nodiscard]] bool WatchTerminateSignals(PerformFunction callback, void* userData);
    // Restores the signals' default handling. Loop thread only.
    void StopWatchingTerminateSignals();
    // The descriptor that becomes readable when a terminate signal arrived, -1 while the
    // signals are not watched; DeliverTerminateSignals then calls the callback as the
    // loop would. For a modal loop of another kind that runs in place of this one (a
    // dialog's), so that the signals are not held until it ends. Loop thread only.
    int GetTerminateDescriptor() const { return m_TerminatePipe[0]; }
    void DeliverTerminateSignals();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

private:
    struct PendingWork
    {
        PerformFunction function;
        void* userData;
    };
    struct WatchedDescriptor
    {
        int descriptor;
        DescriptorCallback callback;
        void* userData;
    };
    struct Timer
    {
        TimerID id;
        double interval;
        double nextFire;
        TimerCallback callback;
        void* userData;
    };

    explicit RunLoop(int wakeDescriptor);
    // Waits at most timeoutMilliseconds (-1: no bound) and handles what arrived.
    void WaitAndHandle(int timeoutMilliseconds);
    void HandlePerformed();
    // Seconds until the earliest timer is due, capped by timeoutMilliseconds (-1: no
    // bound, which gives a negative result); 0 when one is due.
    double TimeoutForTimers(int timeoutMilliseconds) const;
    void FireDueTimers();
    static void HandleTerminatePipe(int descriptor, void* userData);

    int m_WakeDescriptor;
    std::atomic<bool> m_StopRequested{false};
    Mutex m_PendingLock;
    dynamic_array<PendingWork> m_Pending;
    dynamic_array<WatchedDescriptor> m_Descriptors;
    dynamic_array<Timer> m_Timers;
    TimerID m_NextTimerID = 1;
    int m_TerminatePipe[2] = {-1, -1};
    PerformFunction m_TerminateCallback = nullptr;
    void* m_TerminateUserData = nullptr;
};
