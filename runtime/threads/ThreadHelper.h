#pragma once
// Platform services of the calling thread: sleeping, naming, processor affinity and CPU
// time. All functions act on the calling thread.

#include <cstdint>

class Thread;

class ThreadHelper
{
public:
    // The longest name the system keeps for a thread; longer names are cut.
    static constexpr int kMaxThreadNameLength = 15;

    // One sleep of microsecond resolution; an interruption is not resumed. 0 seconds (and
    // anything that rounds to 0) yields the processor; a negative duration returns at once.
    static void SleepInSeconds(double seconds);
    // The whole seconds and nanoseconds SleepInSeconds asks for; false for a negative
    // duration.
    [[nodiscard]] static bool SplitSleepDuration(double seconds, std::int64_t& wholeSeconds,
                                                 std::int64_t& nanoseconds);

    // Names the calling thread with the thread's name (null does nothing).
    static void SetThreadName(const Thread* thread);
    static void SetCurrentThreadName(const char* name);
    // The id is ignored: the calling thread is named.
    static void SetThreadNameInternal(std::uint64_t id, const char* name);

    // Processor -1 does nothing, and so does a thread other than the calling one (affinity
    // is only applied by a thread to itself). Otherwise the calling thread records the
    // affinity tag processor + 1: a placement hint whose bits group threads, not a
    // processor index, so it is kept for the engine and not turned into a processor mask.
    static void SetThreadProcessor(const Thread* thread, int processor);
    // The calling thread's affinity tag; 0 when none was applied.
    static std::uint32_t GetCurrentThreadAffinityTag();

    // CPU seconds (user and system) of the thread with this id; 0 when the query fails.
    static double GetThreadRunningTime(std::uint64_t threadId);
};
