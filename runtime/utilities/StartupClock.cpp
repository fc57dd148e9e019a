#include "runtime/utilities/StartupClock.h"

#include "runtime/threads/Mutex.h"

#include <ctime>

namespace
{
double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct ClockState
{
    StartupClockSource source = MonotonicSeconds;
    bool started = false;
    double start = 0;
    double last = 0;
    double correction = 0;
};

// Plain statics: the clock is read before the memory manager exists and after it is gone.
ClockState s_Clock;
Mutex& ClockLock()
{
    static Mutex s_Lock;
    return s_Lock;
}
} // namespace

double GetTimeSinceStartup()
{
    Mutex::AutoLock lock(ClockLock());
    if (!s_Clock.started)
    {
        s_Clock.started = true;
        s_Clock.start = s_Clock.source();
        s_Clock.last = 0;
        s_Clock.correction = 0;
    }
    double reading = s_Clock.correction + (s_Clock.source() - s_Clock.start);
    if (reading < s_Clock.last - 1.0)
    {
        s_Clock.correction += s_Clock.last - reading;
        reading = s_Clock.last;
    }
    s_Clock.last = reading;
    return reading;
}

double GetTimeFromSystemBootToPlayerStartup()
{
    const double sinceStartup = GetTimeSinceStartup();
    timespec uptime;
    // The monotonic clock counts the uptime, as the toolkit and HID event times do.
    clock_gettime(CLOCK_MONOTONIC, &uptime);
    return static_cast<double>(uptime.tv_sec) + static_cast<double>(uptime.tv_nsec) * 1e-9 - sinceStartup;
}

void SetStartupClockSourceForTests(StartupClockSource source)
{
    Mutex::AutoLock lock(ClockLock());
    s_Clock = ClockState();
    s_Clock.source = source != nullptr ? source : MonotonicSeconds;
}
