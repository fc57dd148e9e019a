#pragma once
// Stand-in for the thread services that the lock-free structures and the heaps need
// (the main thread's id, the calling thread's id, sleeping) until the engine's Thread
// and ThreadHelper land; then the callers switch to Thread::mainThreadId,
// Thread::GetCurrentThreadID and ThreadHelper::SleepInSeconds.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace ThreadStandIn
{
inline std::uint64_t GetCurrentThreadID()
{
    return static_cast<std::uint64_t>(pthread_self());
}

// The thread that runs static initialisation.
inline std::uint64_t g_MainThreadId = GetCurrentThreadID();

inline bool CurrentThreadIsMainThread()
{
    return GetCurrentThreadID() == g_MainThreadId;
}

// The runtime start makes its own thread the main thread again.
inline void SetMainThreadId(std::uint64_t id)
{
    g_MainThreadId = id;
}

// Microsecond resolution; 0 yields the processor, a negative duration returns at once.
inline void SleepInSeconds(double seconds)
{
    if (seconds < 0.0)
        return;
    if (seconds == 0.0)
    {
        sched_yield();
        return;
    }
    const double whole = std::floor(seconds);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>((seconds - whole) * 1000000.0) * 1000;
    nanosleep(&ts, nullptr);
}
} // namespace ThreadStandIn
