#include "runtime/input/TimeManager.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/StartupClock.h"

#include <cmath>
#include <immintrin.h>

PLX_IMPLEMENT_CLASS(TimeManager, 5, kClassNoFlags)
PLX_IMPLEMENT_SERIALIZE(TimeManager)

namespace
{
constexpr float kDefaultFixedTimestep = 0.02f;
constexpr float kDefaultMaximumTimestep = 1.0f / 3.0f;
constexpr float kDefaultMaximumParticleTimestep = 0.03f;
constexpr float kMinimumFixedTimestep = 0.0001f;
constexpr float kMaximumFixedTimestep = 10.0f;
constexpr float kMaximumTimeScale = 100.0f;
// The step taken by the first advancing frame after a reset, a pause or a scene load.
constexpr float kStepAfterPause = 0.02f;
// The smallest frame step: two frames never share a time.
constexpr float kMinimumFrameStep = 0.00001f;
// The smoothing of the smoothed delta time.
constexpr float kSmoothing = 0.2f;
// The limiter releases a frame this much before its period ends, so that it is not late.
constexpr double kSyncSlack = 0.0001;
// A spinning limiter looks this many readings back to see whether the clock still moves.
constexpr int kSpinReadsPerCheck = 1000;

double SystemNow(void*)
{
    return GetTimeSinceStartup();
}
void SystemSleep(double seconds, void*)
{
    Thread::Sleep(seconds);
}
TimeManager::Clock s_Clock = {SystemNow, SystemSleep, nullptr};

// A fixed timestep the fixed clock can advance by; a value that is not a number (from
// corrupt data) would let the FixedUpdate phase repeat forever and falls back to the default.
float ClampFixedTimestep(float value)
{
    if (std::isnan(value))
        return kDefaultFixedTimestep;
    return value < kMinimumFixedTimestep ? kMinimumFixedTimestep
                                         : (value > kMaximumFixedTimestep ? kMaximumFixedTimestep : value);
}

template <class TransferFunction> void TransferHolder(TransferFunction& transfer, TimeManager::TimeHolder& holder)
{
    transfer.Transfer(holder.m_CurFrameTime, "m_CurFrameTime");
    transfer.Transfer(holder.m_LastFrameTime, "m_LastFrameTime");
    transfer.Transfer(holder.m_UnscaledTime, "m_UnscaledTime");
    transfer.Transfer(holder.m_DeltaTime, "m_DeltaTime");
    transfer.Transfer(holder.m_UnscaledDeltaTime, "m_UnscaledDeltaTime");
    transfer.Transfer(holder.m_SmoothDeltaTime, "m_SmoothDeltaTime");
    transfer.Transfer(holder.m_SmoothingWeight, "m_SmoothingWeight");
    transfer.Transfer(holder.m_InvDeltaTime, "m_InvDeltaTime");
}

// The delayed calls are timed by this manager's clocks.
DelayedCallClock ReadDelayedCallClock()
{
    const TimeManager& time = GetTimeManager();
    DelayedCallClock clock;
    clock.curTime = time.GetCurTime();
    clock.fixedTime = time.GetFixedTime();
    clock.frameTime = time.GetFrameTime();
    clock.frameCount = time.GetFrameCount();
    return clock;
}

struct DelayedCallClockInstaller
{
    DelayedCallClockInstaller() { SetDelayedCallClock(&ReadDelayedCallClock); }
};
DelayedCallClockInstaller s_DelayedCallClockInstaller;
} // namespace

float CalcInvDeltaTime(float dt)
{
    return dt > kMinimumFrameStep ? 1.0f / dt : 1.0f;
}

void TimeManager::SetClock(const Clock* clock)
{
    s_Clock = clock != nullptr ? *clock : Clock{SystemNow, SystemSleep, nullptr};
}

double TimeManager::Now() const
{
    return s_Clock.now(s_Clock.userData);
}

TimeManager::TimeManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
    m_FixedTime.m_DeltaTime = kDefaultFixedTimestep;
    m_FixedTime.m_SmoothDeltaTime = kDefaultFixedTimestep;
    m_FixedTime.m_InvDeltaTime = 1.0f / kDefaultFixedTimestep;
    m_SyncTime = 0.0;
    ResetTime(IsWorldPlaying());
}

TimeManager::~TimeManager() = default;

void TimeManager::Reset()
{
    Super::Reset();
    m_FixedTime.m_DeltaTime = kDefaultFixedTimestep;
    m_MaximumTimestep = kDefaultMaximumTimestep;
    m_TimeScale = 1.0f;
    m_MaximumParticleTimestep = kDefaultMaximumParticleTimestep;
}

void TimeManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The loader runs no consistency pass, and values that corrupt data can hold would
    // keep the frame from ever ending: they are repaired before the clocks use them.
    RepairSettings();
    m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;
    m_FixedTime.m_SmoothDeltaTime = m_FixedTime.m_DeltaTime;
}

void TimeManager::CheckConsistency()
{
    Super::CheckConsistency();
    RepairSettings();
}

void TimeManager::RepairSettings()
{
    m_FixedTime.m_DeltaTime = ClampFixedTimestep(m_FixedTime.m_DeltaTime);
    // Written so that a value that is not a number is raised too.
    if (!(m_MaximumTimestep >= m_FixedTime.m_DeltaTime))
        m_MaximumTimestep = m_FixedTime.m_DeltaTime;
    if (!(m_MaximumParticleTimestep >= m_FixedTime.m_DeltaTime))
        m_MaximumParticleTimestep = m_FixedTime.m_DeltaTime;
    // A scale from corrupt data outside what the setter accepts would make frames run
    // without end (fixed steps scale with it); it is brought into the setter's range.
    if (std::isnan(m_TimeScale))
        m_TimeScale = 1.0f;
    else if (m_TimeScale < 0.0f)
        m_TimeScale = 0.0f;
    else if (m_TimeScale > kMaximumTimeScale)
        m_TimeScale = kMaximumTimeScale;
}

template <class TransferFunction> void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTime.m_DeltaTime, "Fixed Timestep");
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep");
    transfer.Transfer(m_TimeScale, "m_TimeScale");
    transfer.Transfer(m_MaximumParticleTimestep, "Maximum Particle Timestep");
}

template <class TransferFunction> void TimeManager::TransferState(TransferFunction& transfer)
{
    transfer.Transfer(m_FirstFrameAfterReset, "m_FirstFrameAfterReset");
    transfer.Transfer(m_FirstFrameAfterPause, "m_FirstFrameAfterPause");
    transfer.Transfer(m_FirstFixedFrameAfterReset, "m_FirstFixedFrameAfterReset");
    transfer.Transfer(m_FrameCount, "m_FrameCount");
    transfer.Transfer(m_RenderedFrameCount, "m_RenderedFrameCount");
    transfer.Transfer(m_Reserved, "m_Reserved");
    transfer.Transfer(m_CaptureFramerate, "m_CaptureFramerate");
    transfer.Transfer(m_ZeroTime, "m_ZeroTime");
    transfer.Transfer(m_RealZeroTime, "m_RealZeroTime");
    transfer.Transfer(m_LevelLoadOffset, "m_LevelLoadOffset");
    transfer.Transfer(m_Frozen, "m_Frozen");
    transfer.Transfer(m_InFixedTimeStep, "m_InFixedTimeStep");
    transfer.Transfer(m_TimeScale, "m_TimeScale");
    transfer.Transfer(m_MaximumTimestep, "m_MaximumTimestep");
    transfer.Transfer(m_MaximumParticleTimestep, "m_MaximumParticleTimestep");
    transfer.Transfer(m_SyncTime, "m_SyncTime");
    TransferHolder(transfer, m_DynamicTime);
    TransferHolder(transfer, m_FixedTime);
    TransferHolder(transfer, m_ActiveTime);
}

void TimeManager::VirtualTransferState(StreamedBinaryWrite<false>& transfer)
{
    TransferState(transfer);
}

void TimeManager::VirtualTransferState(StreamedBinaryRead<false>& transfer)
{
    TransferState(transfer);
}

void TimeManager::ResetTime(bool worldPlaying)
{
    m_DynamicTime = TimeHolder();
    if (worldPlaying)
    {
        m_DynamicTime.m_DeltaTime = kStepAfterPause;
        m_DynamicTime.m_UnscaledDeltaTime = kStepAfterPause;
        m_DynamicTime.m_InvDeltaTime = 1.0f / kStepAfterPause;
    }
    m_FixedTime.m_CurFrameTime = 0.0;
    m_FixedTime.m_LastFrameTime = 0.0;
    m_FixedTime.m_UnscaledTime = 0.0;
    m_FixedTime.m_UnscaledDeltaTime = m_FixedTime.m_DeltaTime;
    m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;
    m_ActiveTime = m_DynamicTime;
    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
    m_FirstFixedFrameAfterReset = true;
    m_FrameCount = 0;
    m_RenderedFrameCount = 0;
    m_ZeroTime = Now();
    m_RealZeroTime = m_ZeroTime;
    m_LevelLoadOffset = 0.0;
    m_CaptureFramerate = 0;
}

void TimeManager::AdvanceDynamicTime(double t)
{
    TimeHolder& time = m_DynamicTime;
    time.m_LastFrameTime = time.m_CurFrameTime;
    time.m_CurFrameTime = t;
    time.m_DeltaTime = static_cast<float>(t - time.m_LastFrameTime);
    time.m_InvDeltaTime = CalcInvDeltaTime(time.m_DeltaTime);
    // The weight corrects the bias of an average that starts from 0: the first step after
    // a restart of the smoothing takes the delta time as it is.
    time.m_SmoothingWeight = time.m_SmoothingWeight * (1.0f - kSmoothing) + kSmoothing;
    const float share = kSmoothing / time.m_SmoothingWeight;
    time.m_SmoothDeltaTime = (1.0f - share) * time.m_SmoothDeltaTime + time.m_DeltaTime * share;
    m_ActiveTime = m_DynamicTime;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_RenderedFrameCount;
    if (m_Frozen)
        return;

    const double now = Now();
    const double unscaledTime = now - m_RealZeroTime;
    m_DynamicTime.m_UnscaledDeltaTime = static_cast<float>(unscaledTime - m_DynamicTime.m_UnscaledTime);
    m_DynamicTime.m_UnscaledTime = unscaledTime;

    const bool afterPause = m_FirstFrameAfterPause;
    const double current = m_DynamicTime.m_CurFrameTime;
    double t;
    if (m_CaptureFramerate > 0)
        t = current + static_cast<double>(1.0f / static_cast<float>(m_CaptureFramerate) * m_TimeScale);
    else
    {
        if (m_FirstFrameAfterReset)
        {
            m_FirstFrameAfterReset = false;
            return;
        }
        if (afterPause)
            t = current + static_cast<double>(kStepAfterPause * m_TimeScale);
        else
        {
            // Real time since the last advancing Update.
            const double elapsed = (now - m_ZeroTime) - current;
            if (elapsed > m_MaximumTimestep)
                t = current + static_cast<double>(m_MaximumTimestep * m_TimeScale);
            else if (elapsed < kMinimumFrameStep)
                t = current + static_cast<double>(kMinimumFrameStep * m_TimeScale);
            else if (std::fabs(m_TimeScale - 1.0f) > 0.000001f)
                t = current + static_cast<double>(static_cast<float>(elapsed) * m_TimeScale);
            else
                t = now - m_ZeroTime;
        }
    }
    AdvanceDynamicTime(t);
    m_ZeroTime = now - t;
    if (afterPause)
    {
        m_FirstFrameAfterPause = false;
        m_DynamicTime.m_SmoothingWeight = 0.0f;
    }
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedTime.m_CurFrameTime + static_cast<double>(m_FixedTime.m_DeltaTime);
    // A step that cannot move the fixed clock (a degenerate timestep) is never due: the
    // FixedUpdate phase would repeat forever.
    const bool due = next <= m_DynamicTime.m_CurFrameTime && next > m_FixedTime.m_CurFrameTime;
    if (!due && !m_FirstFixedFrameAfterReset)
    {
        m_ActiveTime = m_DynamicTime;
        m_InFixedTimeStep = false;
        return false;
    }
    m_FixedTime.m_LastFrameTime = m_FixedTime.m_CurFrameTime;
    if (!m_FirstFixedFrameAfterReset)
        m_FixedTime.m_CurFrameTime = next;
    if (m_TimeScale != 0.0f)
    {
        const double unscaled = (m_FixedTime.m_CurFrameTime - m_DynamicTime.m_CurFrameTime) / m_TimeScale +
                                m_DynamicTime.m_UnscaledTime;
        m_FixedTime.m_UnscaledDeltaTime = static_cast<float>(unscaled - m_FixedTime.m_UnscaledTime);
        m_FixedTime.m_UnscaledTime = unscaled;
    }
    m_ActiveTime = m_FixedTime;
    m_InFixedTimeStep = true;
    m_FirstFixedFrameAfterReset = false;
    return true;
}

bool TimeManager::HasFixedTimeStep() const
{
    return m_FixedTime.m_CurFrameTime + static_cast<double>(m_FixedTime.m_DeltaTime) <= m_DynamicTime.m_CurFrameTime ||
           m_FirstFixedFrameAfterReset;
}

void TimeManager::Sync(float targetFrameRate, VSyncBehavior)
{
    const double now = Now();
    // Written so that a rate that is not a number never waits either.
    if (!(targetFrameRate > 0.0f))
    {
        m_SyncTime = Now();
        return;
    }
    if (std::fabs(now - m_SyncTime) <= 0.000001 && IsHumanControllingUs())
    {
        m_SyncTime = Now();
        return;
    }
    const double period = 1.0 / static_cast<double>(targetFrameRate) - kSyncSlack;
    if (period <= now - m_SyncTime)
    {
        m_SyncTime = Now();
        return;
    }
    // Sleep for most of the rest of the period, spin for what the sleep leaves over.
    s_Clock.sleep(period - (now - m_SyncTime), s_Clock.userData);
    double reading = Now();
    double checked = reading;
    int reads = 0;
    while (reading - m_SyncTime < period)
    {
        _mm_pause();
        reading = Now();
        if (++reads == kSpinReadsPerCheck)
        {
            if (reading == checked)
            {
                // The clock stopped: waiting longer would never end.
                m_SyncTime = Now();
                return;
            }
            checked = reading;
            reads = 0;
        }
    }
    // Exactly one period later, so that the rate does not drift.
    m_SyncTime += period;
}

void TimeManager::SetPause(bool)
{
    m_FirstFrameAfterPause = true;
}

void TimeManager::DidFinishLoadingScene()
{
    m_LevelLoadOffset = -m_DynamicTime.m_CurFrameTime;
    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
}

void TimeManager::SetTimeScale(float scale)
{
    if (scale >= 0.0f && scale <= kMaximumTimeScale)
        m_TimeScale = scale;
    else
        ErrorString("Time.timeScale is out of range. Needs to be between 0 and 100.");
}

void TimeManager::SetFixedDeltaTime(float fixedStep)
{
    const float step = ClampFixedTimestep(fixedStep);
    m_FixedTime.m_DeltaTime = step;
    m_FixedTime.m_SmoothDeltaTime = step;
    m_FixedTime.m_InvDeltaTime = 1.0f / step;
    if (!(m_MaximumTimestep >= step))
        m_MaximumTimestep = step;
}

void TimeManager::SetMaximumDeltaTime(float maximum)
{
    m_MaximumTimestep = maximum >= m_FixedTime.m_DeltaTime ? maximum : m_FixedTime.m_DeltaTime;
}

void TimeManager::SetMaximumParticleDeltaTime(float maximum)
{
    m_MaximumParticleTimestep = maximum >= m_FixedTime.m_DeltaTime ? maximum : m_FixedTime.m_DeltaTime;
}

double TimeManager::GetRealtime() const
{
    return Now() - m_RealZeroTime;
}

void TimeManager::SetClocksForTests(double fixedTime, double frameTime, bool inFixedTimeStep, int frameCount)
{
    m_FixedTime.m_CurFrameTime = fixedTime;
    m_DynamicTime.m_CurFrameTime = frameTime;
    m_InFixedTimeStep = inFixedTimeStep;
    m_ActiveTime = inFixedTimeStep ? m_FixedTime : m_DynamicTime;
    m_FrameCount = frameCount;
}

TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(GetManagerPtrFromContext(ManagerContext::kTimeManager));
}

TimeManager& GetTimeManager()
{
    return *GetTimeManagerPtr();
}
