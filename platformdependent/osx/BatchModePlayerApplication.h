#pragma once
// The player without a window: a repeating run-loop timer ticks the player loop at the
// scripts' target frame rate (60 when unset) and re-arms itself whenever that rate and the
// engine's actual target rate differ. No input is read and no splash screen runs. The
// process's interrupt and terminate signals are the application's terminate request,
// which quits through DoQuit. Main thread.

#include "platform/corefoundation/RunLoop.h"

class BatchModePlayerApplication
{
public:
    BatchModePlayerApplication();
    ~BatchModePlayerApplication();

    // Arms the timer and runs the current run loop; returns only when the loop stops.
    void StartPlayerLoop();
    void UpdateTimer();
    // One tick: re-arm when the rate changed, one player loop, quit when asked to.
    void UpdatePlayer();

    int GetTargetFrameRate() const { return m_TargetFrameRate; }
    // The armed timer's interval in seconds; 0 before UpdateTimer.
    double GetTimerInterval() const { return m_TimerInterval; }
    RunLoop* GetRunLoop() const { return m_RunLoop; }

    BatchModePlayerApplication(const BatchModePlayerApplication&) = delete;
    BatchModePlayerApplication& operator=(const BatchModePlayerApplication&) = delete;

private:
    static void OnTimer(void* self);
    static void OnTerminate(void* self);

    RunLoop* m_RunLoop;
    RunLoop::TimerID m_UpdateTimer = 0;
    int m_TargetFrameRate = 0;
    double m_TimerInterval = 0;
};

// The interval of a timer armed for a frame rate: 1 / rate in double precision, rounded
// to single precision.
double FrameTimerInterval(int rate);
