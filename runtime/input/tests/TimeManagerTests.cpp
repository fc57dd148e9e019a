#include "runtime/input/TimeManager.h"

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/input/tests/InputClassesForTests.h"
#include "runtime/input/tests/StateRecord.h"
#include "runtime/input/tests/TestClock.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
class TimeManagerTest : public plenxtest::ObjectModelTest
{
protected:
    // The classes up to input and time, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterInputClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        m_Clock.Install();
        m_Time = Object::Produce<TimeManager>();
        m_Time->ResetTime(true);
    }
    void TearDown() override
    {
        DestroySingleObject(m_Time);
        plenxtest::TestClock::Uninstall();
        plenxtest::ObjectModelTest::TearDown();
    }

    // Past the first frame and the default step that follows a reset.
    void StartFrames()
    {
        m_Time->Update();
        m_Time->Update();
        while (m_Time->StepFixedTime())
        {
        }
    }
    // One frame that took this long in real time; returns the frame step.
    double Frame(double seconds)
    {
        m_Clock.now += seconds;
        const double before = m_Time->GetCurTime();
        m_Time->Update();
        return m_Time->GetCurTime() - before;
    }
    int FixedSteps()
    {
        int steps = 0;
        while (m_Time->StepFixedTime())
            ++steps;
        return steps;
    }

    plenxtest::TestClock m_Clock;
    TimeManager* m_Time = nullptr;
};

TEST_F(TimeManagerTest, AfterAResetTheFirstFrameCountsTheSecondTakesTheDefaultStepThenRealTime)
{
    m_Clock.now += 0.5;
    m_Time->Update();
    EXPECT_EQ(m_Time->GetFrameCount(), 1);
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    // One fixed pass at fixed time 0, although the frame clock has not reached a step.
    EXPECT_TRUE(m_Time->StepFixedTime());
    EXPECT_EQ(m_Time->GetFixedTime(), 0.0);
    EXPECT_TRUE(m_Time->IsInFixedTimeStep());
    EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetFixedTime()) << "readers see the fixed clock";
    EXPECT_FALSE(m_Time->StepFixedTime());
    EXPECT_FALSE(m_Time->IsInFixedTimeStep());

    EXPECT_DOUBLE_EQ(Frame(0.5), 0.02f) << "the default step, not the half second that passed";
    EXPECT_NEAR(Frame(0.1), 0.1, 1e-9);
    EXPECT_NEAR(m_Time->GetUnscaledTime(), 1.1, 1e-9);
    EXPECT_NEAR(m_Time->GetUnscaledDeltaTime(), 0.1, 1e-6);
    EXPECT_EQ(m_Time->GetFrameCount(), 3);

    // After a pause change and after a scene load the same way back.
    m_Time->SetPause(true);
    EXPECT_DOUBLE_EQ(Frame(3.0), 0.02f);
    m_Time->DidFinishLoadingScene();
    EXPECT_EQ(Frame(1.0), 0.0);
    EXPECT_DOUBLE_EQ(Frame(1.0), 0.02f);
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.02, 1e-7);
}

TEST_F(TimeManagerTest, TheFrameStepIsScaledAndBounded)
{
    const struct
    {
        const char* name;
        float timeScale;
        int captureFramerate;
        double realStep;
        double expectedStep;
    } cases[] = {
        {"a long frame takes the largest step", 1.0f, 0, 2.0, 1.0f / 3.0f},
        {"scaled after the bound", 2.0f, 0, 2.0, (1.0f / 3.0f) * 2.0f},
        {"scaled", 0.5f, 0, 0.1, 0.05f},
        {"two frames never share a time", 1.0f, 0, 0.000001, 0.00001f},
        {"stopped time", 0.0f, 0, 0.1, 0.0},
        {"capture: a fixed step however long the frame took", 1.0f, 25, 3.0, 1.0f / 25.0f},
        {"capture, scaled", 2.0f, 25, 0.001, (1.0f / 25.0f) * 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Time->ResetTime(true);
        StartFrames();
        m_Time->SetTimeScale(c.timeScale);
        m_Time->SetCaptureFramerate(c.captureFramerate);
        EXPECT_NEAR(Frame(c.realStep), c.expectedStep, 1e-12);
        EXPECT_NEAR(m_Time->GetUnscaledDeltaTime(), c.realStep, 1e-6) << "unscaled time follows real time";
    }
    // With time standing still the fixed phase does not run and nothing divides by zero.
    m_Time->SetCaptureFramerate(0);
    m_Time->SetTimeScale(0.0f);
    FixedSteps();
    Frame(0.5);
    EXPECT_EQ(m_Time->GetDeltaTime(), 0.0f);
    EXPECT_EQ(m_Time->GetInvDeltaTime(), 1.0f);
    EXPECT_EQ(FixedSteps(), 0);
}

TEST_F(TimeManagerTest, FixedStepsCatchUpWithTheFrameClock)
{
    StartFrames();
    const double fixedStart = m_Time->GetFixedTime();
    Frame(0.05 - (m_Time->GetCurTime() - fixedStart));
    std::vector<double> fixedTimes;
    while (m_Time->StepFixedTime())
    {
        fixedTimes.push_back(m_Time->GetFixedTime() - fixedStart);
        EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f) << "readers see the fixed step";
    }
    ASSERT_EQ(fixedTimes.size(), 2u);
    EXPECT_NEAR(fixedTimes[0], 0.02, 1e-9);
    EXPECT_NEAR(fixedTimes[1], 0.04, 1e-9);
    EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetFrameTime()) << "the frame clock again after the phase";
    EXPECT_FALSE(m_Time->HasFixedTimeStep());
}

TEST_F(TimeManagerTest, SettersKeepTheClocksWorkable)
{
    m_Time->SetFixedDeltaTime(0.0f);
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 0.0001f);
    m_Time->SetFixedDeltaTime(20.0f);
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 10.0f);
    EXPECT_FLOAT_EQ(m_Time->GetMaximumDeltaTime(), 10.0f) << "raised to the fixed step";
    m_Time->SetFixedDeltaTime(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 0.02f);
    m_Time->SetMaximumDeltaTime(0.001f);
    EXPECT_FLOAT_EQ(m_Time->GetMaximumDeltaTime(), 0.02f);
    m_Time->SetMaximumParticleDeltaTime(0.5f);
    EXPECT_FLOAT_EQ(m_Time->GetMaximumParticleDeltaTime(), 0.5f);

    m_Time->SetTimeScale(100.0f);
    EXPECT_EQ(m_Time->GetTimeScale(), 100.0f);
    for (float refused : {100.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()})
    {
        EXPECT_LOG(kLogTypeError, "Time.timeScale is out of range. Needs to be between 0 and 100.");
        m_Time->SetTimeScale(refused);
        EXPECT_EQ(m_Time->GetTimeScale(), 100.0f);
    }
    EXPECT_FLOAT_EQ(CalcInvDeltaTime(0.5f), 2.0f);
    EXPECT_EQ(CalcInvDeltaTime(0.000001f), 1.0f);
}

TEST_F(TimeManagerTest, TheLimiterSleepsThenSpinsToOnePeriodAfterTheLastFrame)
{
    // No target: never waits.
    m_Time->Sync(0.0f, kVSyncBehaviorNone);
    m_Time->Sync(-1.0f, kVSyncBehaviorNone);
    m_Time->Sync(std::numeric_limits<float>::quiet_NaN(), kVSyncBehaviorNone);
    EXPECT_TRUE(m_Clock.sleeps.empty());

    // A frame 4 ms into a 10 ms period sleeps for the rest, spins over what the sleep left
    // and is released exactly one period after the last.
    const double period = 1.0 / 100.0 - 0.0001;
    double released = m_Clock.now;
    m_Clock.now += 0.004;
    m_Clock.sleepFactor = 0.9;
    m_Clock.tick = 0.00001;
    m_Time->Sync(100.0f, kVSyncBehaviorNone);
    ASSERT_EQ(m_Clock.sleeps.size(), 1u);
    EXPECT_NEAR(m_Clock.sleeps[0], period - 0.004, 2e-5);
    EXPECT_GE(m_Clock.now - released, period);
    released += period;

    // A late frame does not catch up: the period starts again now.
    m_Clock.tick = 0.0;
    m_Clock.now = released + 0.05;
    m_Time->Sync(100.0f, kVSyncBehaviorNone);
    EXPECT_EQ(m_Clock.sleeps.size(), 1u);
    released = m_Clock.now;

    // A clock that stops while the limiter spins ends the wait.
    m_Clock.sleepFactor = 0.0;
    m_Clock.now += 0.001;
    m_Clock.reads = 0;
    m_Time->Sync(100.0f, kVSyncBehaviorNone);
    EXPECT_EQ(m_Clock.sleeps.size(), 2u);
    EXPECT_LE(m_Clock.reads, 1003);
    EXPECT_EQ(m_Clock.now, released + 0.001) << "the clock never moved";
}

TEST_F(TimeManagerTest, SmoothingRestartsAfterAPause)
{
    StartFrames();
    Frame(0.1);
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetSmoothDeltaTime(), 0.1f, 1e-6);
    m_Time->SetPause(true);
    EXPECT_DOUBLE_EQ(Frame(3.0), 0.02f);
    // The first frame after the paused one takes its own delta time as the smoothed one,
    // with nothing of the frames before the pause.
    Frame(0.05);
    EXPECT_FLOAT_EQ(m_Time->GetSmoothDeltaTime(), m_Time->GetDeltaTime());
    EXPECT_NEAR(m_Time->GetSmoothDeltaTime(), 0.05f, 1e-6);
    // Then it smooths again: a fifth of the way toward the next delta time.
    Frame(0.15);
    EXPECT_NEAR(m_Time->GetSmoothDeltaTime(), 0.05f + (0.15f - 0.05f) * 0.2f / (0.2f * 0.8f + 0.2f), 1e-6);
}

TEST_F(TimeManagerTest, AnOvershootingSleepStillReleasesExactlyOnePeriodAfterTheLastFrame)
{
    // Frames keep their rhythm even when the sleep oversleeps past the release: each
    // release is the last one plus one period, so the sleep of the next frame is measured
    // from there and not from when the sleep happened to end.
    const double period = 1.0 / 100.0 - 0.0001;
    m_Time->Sync(100.0f, kVSyncBehaviorNone); // the first frame starts the rhythm now
    const double start = m_Clock.now;
    m_Clock.sleepFactor = 1.5;
    for (int frame = 1; frame <= 3; ++frame)
    {
        m_Clock.now += 0.001;
        const double before = m_Clock.now;
        m_Time->Sync(100.0f, kVSyncBehaviorNone);
        ASSERT_EQ(m_Clock.sleeps.size(), static_cast<std::size_t>(frame));
        EXPECT_NEAR(m_Clock.sleeps.back(), start + frame * period - before, 1e-9) << frame;
    }
}

// The stored record: four floats, read by name with defaults for what is absent.
struct StoredTime
{
    float fixedTimestep = 0.02f;
    float maximumTimestep = 1.0f / 3.0f;
    float timeScale = 1.0f;
    float maximumParticleTimestep = 0.03f;
    bool withParticleStep = true;
    static const char* GetTypeString() { return "TimeManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fixedTimestep, "Fixed Timestep");
        transfer.Transfer(maximumTimestep, "Maximum Allowed Timestep");
        transfer.Transfer(timeScale, "m_TimeScale");
        if (withParticleStep)
            transfer.Transfer(maximumParticleTimestep, "Maximum Particle Timestep");
    }
};

TEST_F(TimeManagerTest, TheStoredRecordIsReadByNameAndRepairedOnLoad)
{
    const struct
    {
        const char* name;
        StoredTime stored;
        float fixed, maximum, scale, particle;
    } cases[] = {
        {"as stored", {0.01f, 0.1f, 0.5f, 0.05f, true}, 0.01f, 0.1f, 0.5f, 0.05f},
        {"an absent field keeps its default", {0.01f, 0.1f, 0.5f, 0.05f, false}, 0.01f, 0.1f, 0.5f, 0.03f},
        {"maxima below the fixed step are raised", {0.5f, 0.1f, 1.0f, 0.05f, true}, 0.5f, 0.5f, 1.0f, 0.5f},
        {"the fixed step is clamped", {50.0f, 1.0f, 1.0f, 0.05f, true}, 10.0f, 10.0f, 1.0f, 10.0f},
        {"corrupt values that would hang the frame",
         {std::numeric_limits<float>::quiet_NaN(), 0.1f, std::numeric_limits<float>::quiet_NaN(), 0.05f, true},
         0.02f, 0.1f, 1.0f, 0.05f},
        {"a scale beyond the setter's range", {0.02f, 0.1f, 1e30f, 0.05f, true}, 0.02f, 0.1f, 100.0f, 0.05f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredTime stored = c.stored;
        m_Time->Reset();
        EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Time, stored));
        // As the loader does: no consistency pass, the awakening only.
        m_Time->AwakeFromLoad(kDidLoadFromDisk);
        EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), c.fixed);
        EXPECT_FLOAT_EQ(m_Time->GetMaximumDeltaTime(), c.maximum);
        EXPECT_FLOAT_EQ(m_Time->GetTimeScale(), c.scale);
        EXPECT_FLOAT_EQ(m_Time->GetMaximumParticleDeltaTime(), c.particle);
    }
}

TEST_F(TimeManagerTest, TheStateRecordCarriesEveryClockBetweenNodes)
{
    StartFrames();
    m_Time->SetTimeScale(0.5f);
    m_Time->SetCaptureFramerate(30);
    Frame(0.2);
    m_Time->StepFixedTime();

    const dynamic_array<std::uint8_t> record = plenxtest::WriteStateRecord(*m_Time);
    EXPECT_EQ(record.size(), 197u) << "packed, no alignment";
    TimeManager* node = Object::Produce<TimeManager>();
    plenxtest::ReadStateRecord(*node, record);
    EXPECT_EQ(node->GetFrameCount(), m_Time->GetFrameCount());
    EXPECT_EQ(node->GetCaptureFramerate(), 30);
    EXPECT_EQ(node->GetTimeScale(), 0.5f);
    EXPECT_EQ(node->GetCurTime(), m_Time->GetCurTime());
    EXPECT_EQ(node->GetFrameTime(), m_Time->GetFrameTime());
    EXPECT_EQ(node->GetFixedTime(), m_Time->GetFixedTime());
    EXPECT_EQ(node->IsInFixedTimeStep(), m_Time->IsInFixedTimeStep());
    EXPECT_EQ(node->GetRealtime(), m_Time->GetRealtime());
    // The node goes on exactly as the master does.
    Frame(0.1);
    node->Update();
    EXPECT_EQ(node->GetCurTime(), m_Time->GetCurTime());
    DestroySingleObject(node);
}
} // namespace
