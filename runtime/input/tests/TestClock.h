#pragma once
// Real time as a test says it is, for the time manager (TimeManager::SetClock). A sleep
// moves the clock by what was asked times a factor (below 1 leaves the frame-rate limiter
// something to spin for; 0 stops the clock); each reading may advance it by a tick.

#include "runtime/input/TimeManager.h"

#include <vector>

namespace plenxtest
{
struct TestClock
{
    double now = 100.0;
    double sleepFactor = 1.0;
    double tick = 0.0;
    std::vector<double> sleeps;
    int reads = 0;

    static double Now(void* self)
    {
        TestClock& clock = *static_cast<TestClock*>(self);
        ++clock.reads;
        clock.now += clock.tick;
        return clock.now;
    }
    static void Sleep(double seconds, void* self)
    {
        TestClock& clock = *static_cast<TestClock*>(self);
        clock.sleeps.push_back(seconds);
        clock.now += seconds * clock.sleepFactor;
    }

    // Makes this clock the time managers' until Uninstall.
    void Install()
    {
        const TimeManager::Clock clock = {Now, Sleep, this};
        TimeManager::SetClock(&clock);
    }
    static void Uninstall() { TimeManager::SetClock(nullptr); }
};
} // namespace plenxtest
