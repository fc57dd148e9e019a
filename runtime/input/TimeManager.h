#pragma once
// The time manager: every clock of the engine. The frame clock (scaled by the time
// scale), the unscaled frame clock, the fixed-step clock that drives the FixedUpdate
// phase, real time since the last reset, the per-frame delta times with a smoothed
// variant, the frame counters, the time scale, the largest allowed frame step and the
// capture frame rate; and the frame-rate limiter that the player loop calls at the start
// of each frame.
//
// Readers see the active clock: a copy of the fixed clock from a fixed step until the
// FixedUpdate phase ends, a copy of the frame clock otherwise, so code that runs in both
// phases reads the step it runs in. Clocks are double precision; what scripts read is
// handed out as float.
//
// Real time comes from a clock that tests may replace (SetClock), so that they step time
// exactly. A global game manager in manager-context slot 7, stored in "globalgamemanagers".
// Main thread only.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

// How the frame is paced; the limiter paces every kind alike.
enum VSyncBehavior : std::int32_t
{
    kVSyncBehaviorNone = 0,
    // The quality settings ask for more vertical sync than the device paces itself.
    kVSyncBehaviorSoftware = 1,
    // A VR device paces the frame.
    kVSyncBehaviorVR = 2,
};

// 1 / dt, or 1 for steps too small to divide by.
float CalcInvDeltaTime(float dt);

class TimeManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(TimeManager, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
public:
    TimeManager(MemLabelId label, ObjectCreationMode mode);
    ~TimeManager() override;

    // One clock.
    struct TimeHolder
    {
        double m_CurFrameTime = 0.0;
        double m_LastFrameTime = 0.0;
        // The same instant on the unscaled clock.
        double m_UnscaledTime = 0.0;
        float m_DeltaTime = 0.0f;
        float m_UnscaledDeltaTime = 0.0f;
        float m_SmoothDeltaTime = 0.0f;
        // 0 to 1: the bias correction of the smoothing.
        float m_SmoothingWeight = 0.0f;
        float m_InvDeltaTime = 0.0f;
    };

    // Where real time comes from: now() in seconds, and a sleep of the calling thread.
    struct Clock
    {
        double (*now)(void* userData);
        void (*sleep)(double seconds, void* userData);
        void* userData;
    };
    // Replaces the real clock for every time manager; null restores the system's.
    static void SetClock(const Clock* clock);

    // Restarts all clocks; the first Update after it counts the frame without advancing.
    void ResetTime(bool worldPlaying);
    // Advances the frame clock once per frame.
    void Update();
    // Advances the fixed clock by one step when one is due; the FixedUpdate phase runs
    // while it returns true. The first step after a reset runs without advancing.
    bool StepFixedTime();
    bool HasFixedTimeStep() const;
    // The frame-rate limiter: sleeps, then spins, until one period after the last frame
    // it released. A target of 0 or less never waits; a late frame does not catch up.
    void Sync(float targetFrameRate, VSyncBehavior behavior);
    // Any pause change: the next advancing Update takes one default step.
    void SetPause(bool paused);
    // A loaded scene was integrated: the next Update does not advance, the one after
    // takes one default step.
    void DidFinishLoadingScene();

    // Refused with a logged error outside 0 to 100 (and for NaN).
    void SetTimeScale(float scale);
    // Clamped to 0.0001 to 10; raises the maximum delta time to it.
    void SetFixedDeltaTime(float fixedStep);
    // Never below the fixed timestep.
    void SetMaximumDeltaTime(float maximum);
    void SetMaximumParticleDeltaTime(float maximum);
    void SetCaptureFramerate(int rate) { m_CaptureFramerate = rate; }

    // Real time since the last reset.
    double GetRealtime() const;
    // The start-up-clock time at which game time was 0: a clock time minus it is game time.
    double GetZeroTime() const { return m_ZeroTime; }

    // What readers get.
    double GetCurTime() const { return m_ActiveTime.m_CurFrameTime; }
    float GetDeltaTime() const { return m_ActiveTime.m_DeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.m_InvDeltaTime; }
    double GetUnscaledTime() const { return m_ActiveTime.m_UnscaledTime; }
    float GetUnscaledDeltaTime() const { return m_ActiveTime.m_UnscaledDeltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.m_SmoothDeltaTime; }
    double GetFixedTime() const { return m_FixedTime.m_CurFrameTime; }
    double GetFixedUnscaledTime() const { return m_FixedTime.m_UnscaledTime; }
    float GetFixedUnscaledDeltaTime() const { return m_FixedTime.m_UnscaledDeltaTime; }
    float GetFixedDeltaTime() const { return m_FixedTime.m_DeltaTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime.m_CurFrameTime + m_LevelLoadOffset; }
    // The frame clock, whatever phase runs.
    double GetFrameTime() const { return m_DynamicTime.m_CurFrameTime; }
    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    int GetCaptureFramerate() const { return m_CaptureFramerate; }
    bool IsInFixedTimeStep() const { return m_InFixedTimeStep; }
    float GetTimeScale() const { return m_TimeScale; }
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    float GetMaximumParticleDeltaTime() const { return m_MaximumParticleTimestep; }
    bool IsFirstFrameAfterReset() const { return m_FirstFrameAfterReset; }
    bool IsFirstFrameAfterPause() const { return m_FirstFrameAfterPause; }
    const TimeHolder& GetActiveTimeHolder() const { return m_ActiveTime; }

    // The clocks set directly, for tests of code that reads them in states no frame
    // sequence reaches (the fixed clock ahead of the frame clock, say).
    void SetClocksForTests(double fixedTime, double frameTime, bool inFixedTimeStep, int frameCount);

    // The state record the cluster master sends to the other nodes each frame: every
    // field, packed in native order (197 bytes). Reading overwrites every field it carries.
    void VirtualTransferState(StreamedBinaryWrite<false>& transfer);
    void VirtualTransferState(StreamedBinaryRead<false>& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;

private:
    template <class TransferFunction> void TransferState(TransferFunction& transfer);
    // Brings the stored settings into the ranges the clocks can run with.
    void RepairSettings();
    // Advances the frame clock to t and makes it the active one.
    void AdvanceDynamicTime(double t);
    double Now() const;

    TimeHolder m_FixedTime;
    TimeHolder m_DynamicTime;
    TimeHolder m_ActiveTime;
    bool m_FirstFrameAfterReset = true;
    bool m_FirstFrameAfterPause = true;
    bool m_FirstFixedFrameAfterReset = true;
    int m_FrameCount = 0;
    int m_RenderedFrameCount = 0;
    int m_Reserved = 0;
    int m_CaptureFramerate = 0;
    double m_ZeroTime = 0.0;
    double m_RealZeroTime = 0.0;
    double m_LevelLoadOffset = 0.0;
    bool m_Frozen = false;
    bool m_InFixedTimeStep = false;
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = 1.0f / 3.0f;
    float m_MaximumParticleTimestep = 0.03f;
    double m_SyncTime = 0.0;
};

// The manager of slot 7, which must exist; or null.
TimeManager& GetTimeManager();
TimeManager* GetTimeManagerPtr();
