/*
 * Adds up, for each side, the monotonic-clock ticks from the start of a sleep to the wake that
 * ends it, keeping them in the static accumulatedTime of the client or the worker profiler.
 * startTime marks an interval that is still open.
 */
#include "runtime/gfxdevice/threaded/GfxDeviceWaitProfiler.h"

#include "runtime/threads/TimeToNanoseconds.h"

std::int64_t GfxDeviceClientWaitProfiler::startTime = GfxDeviceClientWaitProfiler::kNotWaiting;
std::uint64_t GfxDeviceClientWaitProfiler::accumulatedTime = 0;
std::int64_t GfxDeviceWorkerWaitProfiler::startTime = GfxDeviceWorkerWaitProfiler::kNotWaiting;
std::uint64_t GfxDeviceWorkerWaitProfiler::accumulatedTime = 0;

namespace
{
// A wake with no recorded start adds nothing, because start stays -2, the value of kNotWaiting.
// Each wake resets start, so a repeated wake is not counted twice. Example: a start of 100 and a
// wake at 350 add 250 ticks.
void Account(bool waiting, std::int64_t& start, std::uint64_t& accumulated)
{
    const std::int64_t now = static_cast<std::int64_t>(GetMonotonicClockTicks());
    if (waiting)
    {
        start = now;
        return;
    }
    if (start >= 0)
        accumulated += static_cast<std::uint64_t>(now - start);
    start = -2;
}
} // namespace

void GfxDeviceClientWaitProfiler::Callback(bool waiting)
{
    Account(waiting, startTime, accumulatedTime);
}

void GfxDeviceWorkerWaitProfiler::Callback(bool waiting)
{
    Account(waiting, startTime, accumulatedTime);
}
