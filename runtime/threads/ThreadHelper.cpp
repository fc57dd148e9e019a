/*
 * Implements the calling thread's platform services. Sleeping turns a duration in seconds into a
 * timespec of microsecond resolution, or yields when that is 0. Names are cut to the system's
 * length before being set. Affinity is only recorded as a per-thread tag. CPU time is read from
 * the thread's CPU clock.
 */
#include "runtime/threads/ThreadHelper.h"

#include "runtime/threads/Thread.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace
{
// One per thread. 0 means no affinity was applied.
thread_local std::uint32_t t_AffinityTag = 0;
}

bool ThreadHelper::SplitSleepDuration(double seconds, std::int64_t& wholeSeconds, std::int64_t& nanoseconds)
{
    if (!(seconds >= 0.0))
        return false; // negative or not a number
    // The clamp keeps the cast to int64 in range.
    constexpr double kLongestSleep = 1.0e15;
    if (seconds >= kLongestSleep)
    {
        wholeSeconds = static_cast<std::int64_t>(kLongestSleep);
        nanoseconds = 0;
        return true;
    }
    // Rounding to float can move the whole part. For example, 16777217.5 becomes 16777218, so the
    // remainder is -0.5 and is corrected below to 16777217 s and 500000000 ns.
    const float single = static_cast<float>(seconds);
    // Truncation toward zero is floor for the values that get here.
    wholeSeconds = static_cast<std::int64_t>(single);
    const double remainder = seconds - static_cast<double>(wholeSeconds);
    // Truncated to whole microseconds. For example, 1.0000015 gives 1 s and 1000 ns.
    nanoseconds = static_cast<std::int64_t>(remainder * 1000000.0) * 1000;
    if (nanoseconds < 0)
    {
        // The single-precision value rounded up past the argument.
        wholeSeconds -= 1;
        nanoseconds += 1000000000;
    }
    // The float value rounded down by a second or more. For example, 33554433.9 becomes 33554432,
    // which gives 1900000000 ns and then 1 extra second.
    if (nanoseconds >= 1000000000)
    {
        wholeSeconds += 1;
        nanoseconds -= 1000000000;
    }
    return true;
}

void ThreadHelper::SleepInSeconds(double seconds)
{
    std::int64_t wholeSeconds = 0;
    std::int64_t nanoseconds = 0;
    if (!SplitSleepDuration(seconds, wholeSeconds, nanoseconds))
        return;
    // Durations under one microsecond, such as 0.0000005, reach this yield.
    if (wholeSeconds == 0 && nanoseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec duration;
    duration.tv_sec = static_cast<time_t>(wholeSeconds);
    duration.tv_nsec = static_cast<long>(nanoseconds);
    nanosleep(&duration, nullptr);
}

void ThreadHelper::SetThreadName(const Thread* thread)
{
    SetCurrentThreadName(thread->GetName());
}

void ThreadHelper::SetCurrentThreadName(const char* name)
{
    SetThreadNameInternal(0, name);
}

void ThreadHelper::SetThreadNameInternal(std::uint64_t, const char* name)
{
    if (name == nullptr)
        return;
    // strncpy leaves the copy unterminated when the name is 15 characters or longer, so the last
    // byte is set explicitly.
    char cut[kMaxThreadNameLength + 1];
    std::strncpy(cut, name, kMaxThreadNameLength);
    cut[kMaxThreadNameLength] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

void ThreadHelper::SetThreadProcessor(const Thread* thread, int processor)
{
    if (processor == -1)
        return;
    // A null thread stands for the calling thread, as SetCurrentThreadProcessor passes.
    if (thread != nullptr && !pthread_equal(thread->GetPlatformThread().GetHandle(), pthread_self()))
        return;
    // The + 1 keeps processor 0 apart from "no affinity": processor 0 gives tag 1 and processor 3
    // gives tag 4.
    t_AffinityTag = static_cast<std::uint32_t>(processor) + 1u;
}

std::uint32_t ThreadHelper::GetCurrentThreadAffinityTag()
{
    return t_AffinityTag;
}

double ThreadHelper::GetThreadRunningTime(std::uint64_t threadId)
{
    clockid_t clock;
    // The id is turned back into a pthread_t, as GetCurrentThreadID produced it.
    if (pthread_getcpuclockid(static_cast<pthread_t>(threadId), &clock) != 0)
        return 0.0;
    timespec used;
    if (clock_gettime(clock, &used) != 0)
        return 0.0;
    // For example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1000000000.0;
}
