#pragma once
// How long each side of the render thread sleeps on the other: the main thread waiting for
// room in the command queue, and the render thread waiting for commands. The frame
// statistics subtract these times from the frames' CPU times, so that a frame's time is the
// work done on that thread. Each profiler is touched by one thread only (the stream calls
// its Callback around that side's sleeps; the frame-statistics commands reset and read it
// on the same side). Ticks of the monotonic clock.

#include <cstdint>

class GfxDeviceClientWaitProfiler
{
public:
    static constexpr std::int64_t kNotWaiting = -2;
    // true before the main thread sleeps, false after it wakes.
    static void Callback(bool waiting);

    static std::int64_t startTime;
    static std::uint64_t accumulatedTime;
};

class GfxDeviceWorkerWaitProfiler
{
public:
    static constexpr std::int64_t kNotWaiting = -2;
    // true before the render thread sleeps, false after it wakes.
    static void Callback(bool waiting);

    static std::int64_t startTime;
    static std::uint64_t accumulatedTime;
};
