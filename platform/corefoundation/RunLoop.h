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

class RunLoop
{
public:
    typedef void (*PerformFunction)(void* userData);
    typedef void (*DescriptorCallback)(int descriptor, void* userData);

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

    explicit RunLoop(int wakeDescriptor);
    // Waits at most timeoutMilliseconds (-1: no bound) and handles what arrived.
    void WaitAndHandle(int timeoutMilliseconds);
    void HandlePerformed();

    int m_WakeDescriptor;
    std::atomic<bool> m_StopRequested{false};
    Mutex m_PendingLock;
    dynamic_array<PendingWork> m_Pending;
    dynamic_array<WatchedDescriptor> m_Descriptors;
};
