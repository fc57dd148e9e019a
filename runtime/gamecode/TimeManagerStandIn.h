#pragma once
// Stand-in for the clocks of the time manager that the delayed calls read, until input
// and time land: the fixed-step clock, the frame clock, whether a fixed step is running
// (the active clock is then the fixed one, else the frame clock) and the frame count.
// Whoever drives the frames (the player loop, tests) sets them. Replaced by the time
// manager of the manager context, which holds the same four readings. Main thread.

class TimeManagerClocksStandIn
{
public:
    // The fixed-step clock's current time, in seconds.
    double GetFixedTime() const { return m_FixedTime; }
    // The frame clock's current time, in seconds.
    double GetCurTime() const { return m_CurTime; }
    // The fixed clock's time during fixed steps, the frame clock's otherwise.
    double GetActiveTime() const { return m_InFixedStep ? m_FixedTime : m_CurTime; }
    int GetFrameCount() const { return m_FrameCount; }
    bool IsInFixedStep() const { return m_InFixedStep; }

    void SetFixedTime(double time) { m_FixedTime = time; }
    void SetCurTime(double time) { m_CurTime = time; }
    void SetInFixedStep(bool inFixedStep) { m_InFixedStep = inFixedStep; }
    void SetFrameCount(int frameCount) { m_FrameCount = frameCount; }
    // Back to time 0, frame 0, outside a fixed step.
    void Reset() { *this = TimeManagerClocksStandIn(); }

private:
    double m_FixedTime = 0.0;
    double m_CurTime = 0.0;
    int m_FrameCount = 0;
    bool m_InFixedStep = false;
};

TimeManagerClocksStandIn& GetTimeManagerClocks();
