#include "runtime/gamecode/DelayedCallManager.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class DelayedCallTarget : public NamedObject
{
    PLX_DECLARE_OBJECT(DelayedCallTarget, NamedObject)
    DelayedCallTarget(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};
PLX_IMPLEMENT_CLASS(DelayedCallTarget, 9320, kClassNoFlags)

namespace
{
typedef DelayedCallManager DCM;

// User data of a test call: its name in the record of calls, an action run by the
// callback, what the callback returns, and how often the cleanup ran.
struct Call
{
    explicit Call(std::string callName, std::function<void()> callAction = nullptr,
                  CallObjectState callResult = kCallObjectKeepUserData)
        : name(std::move(callName)), action(std::move(callAction)), result(callResult)
    {
    }
    std::string name;
    std::function<void()> action;
    CallObjectState result = kCallObjectKeepUserData;
    int cleanups = 0;
};
std::vector<std::string> g_Ran;

CallObjectState RunCall(Object*, void* userData)
{
    Call* call = static_cast<Call*>(userData);
    g_Ran.push_back(call->name);
    if (call->action)
        call->action();
    return call->result;
}
CallObjectState OtherCall(Object* object, void* userData)
{
    return RunCall(object, userData);
}
CallObjectState CleanupCall(void* userData)
{
    ++static_cast<Call*>(userData)->cleanups;
    return kCallObjectKeepUserData;
}

// The time manager's clocks (runtime/input), which time the calls in the player, set the
// way the time manager's own test setter sets them.
struct FakeClocks
{
    void SetClocksForTests(double fixed, double frame, bool inFixedStep, int count)
    {
        fixedTime = fixed;
        frameTime = frame;
        inFixedTimeStep = inFixedStep;
        frameCount = count;
    }
    double GetFixedTime() const { return fixedTime; }
    int GetFrameCount() const { return frameCount; }

    double fixedTime = 0.0;
    double frameTime = 0.0;
    bool inFixedTimeStep = false;
    int frameCount = 0;
};
FakeClocks g_Clocks;

DelayedCallClock ReadFakeClocks()
{
    DelayedCallClock clock;
    clock.curTime = g_Clocks.inFixedTimeStep ? g_Clocks.fixedTime : g_Clocks.frameTime;
    clock.fixedTime = g_Clocks.fixedTime;
    clock.frameTime = g_Clocks.frameTime;
    clock.frameCount = g_Clocks.frameCount;
    return clock;
}

class DelayedCalls : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<DelayedCallTarget>(); }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        InitializeBatchDelete();
        g_Ran.clear();
        g_Clocks = FakeClocks();
        SetDelayedCallClock(&ReadFakeClocks);
        m_Manager = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Manager);
        m_Target = Object::Produce<DelayedCallTarget>();
    }
    void TearDown() override
    {
        // The user data of the tests' calls lives on their stacks: each test clears its calls.
        if (m_Manager != nullptr)
        {
            EXPECT_EQ(m_Manager->GetCallCount(), 0u);
            DestroySingleObject(m_Manager);
        }
        DestroySingleObject(Object::IDToPointer(m_TargetID()));
        SetDelayedCallClock(nullptr);
        CleanupBatchDelete();
        plenxtest::ObjectModelTest::TearDown();
    }
    int m_TargetID() const { return m_Target != nullptr ? m_Target->GetInstanceID() : 0; }

    void Schedule(Call& call, float delay, int mode, float rate = 0.0f)
    {
        ASSERT_TRUE(m_Manager->CallDelayed(RunCall, m_Target, delay, &call, rate, CleanupCall, mode));
    }
    // One frame at the frame clock's time t: its start, Update and the end of a rendered frame.
    void Frame(double t)
    {
        m_Time->SetClocksForTests(m_Time->GetFixedTime(), t, false, m_Time->GetFrameCount() + 1);
        m_Manager->Update(DCM::kFrameStartMode);
        m_Manager->Update(DCM::kDynamicStepMode);
        m_Manager->Update(DCM::kFrameEndMode);
    }

    FakeClocks* m_Time = &g_Clocks;
    DelayedCallManager* m_Manager = nullptr;
    DelayedCallTarget* m_Target = nullptr;
};

TEST_F(DelayedCalls, DueTimeFollowsTheClockOfItsMode)
{
    struct Case
    {
        int mode;
        double fixedAtCall, frameAtCall;
        int updateMask;
        bool inFixedStep;
        double fixedAtUpdate, frameAtUpdate;
        bool runs;
    };
    const Case cases[] = {
        // Fixed-step calls are due on the fixed clock and run only in fixed steps.
        {DCM::kFixedStepMode, 10, 20, DCM::kFixedStepMode, true, 11, 0, true},
        {DCM::kFixedStepMode, 10, 20, DCM::kFixedStepMode, true, 10.5, 0, false},
        {DCM::kFixedStepMode, 10, 20, DCM::kDynamicStepMode, false, 11, 30, false},
        // Dynamic calls are due on the frame clock.
        {DCM::kDynamicStepMode, 10, 20, DCM::kDynamicStepMode, false, 0, 20.5, false},
        {DCM::kDynamicStepMode, 10, 20, DCM::kDynamicStepMode, false, 0, 21, true},
        // Both: due on the earlier clock, in either kind of update.
        {DCM::kFixedStepMode | DCM::kDynamicStepMode, 20, 10, DCM::kDynamicStepMode, false, 0, 11, true},
        {DCM::kFixedStepMode | DCM::kDynamicStepMode, 10, 20, DCM::kFixedStepMode, true, 11, 0, true},
        {DCM::kFixedStepMode | DCM::kDynamicStepMode, 10, 20, DCM::kDynamicStepMode, false, 0, 20, true},
        // Neither: due on the active clock, here the fixed one.
        {DCM::kFrameStartMode, 10, 20, DCM::kFrameStartMode, true, 11, 0, true},
        {DCM::kFrameStartMode, 10, 20, DCM::kFrameStartMode, false, 0, 21, true},
        {DCM::kFrameStartMode, 10, 20, DCM::kFrameStartMode, false, 0, 11, false},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("case " + std::to_string(index++));
        m_Time->SetClocksForTests(c.fixedAtCall, c.frameAtCall, c.mode == DCM::kFrameStartMode && c.inFixedStep, 0);
        Call call{"call"};
        Schedule(call, 1.0f, c.mode);
        m_Time->SetClocksForTests(c.fixedAtUpdate, c.frameAtUpdate, c.inFixedStep, 0);
        g_Ran.clear();
        m_Manager->Update(c.updateMask);
        EXPECT_EQ(g_Ran.size(), c.runs ? 1u : 0u);
        m_Manager->ClearAll();
        EXPECT_EQ(call.cleanups, c.runs ? 0 : 1) << "a one-shot call that ran keeps its user data";
    }
}

TEST_F(DelayedCalls, CallsMadeDuringAnUpdateWaitForTheNext)
{
    Call later{"later"};
    Call first{"first", [&] { Schedule(later, 0.0f, DCM::kDynamicStepMode); }};
    Schedule(first, 0.0f, DCM::kDynamicStepMode);
    Frame(1.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"first"}));
    Frame(1.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"first", "later"}));
    // Also when the update reaches the new call: a due call after it carries the walk on.
    g_Ran.clear();
    Call again{"again"};
    Call early{"early", [&] { Schedule(again, 0.0f, DCM::kDynamicStepMode); }};
    Call due{"due"};
    Schedule(early, 0.5f, DCM::kDynamicStepMode);
    Schedule(due, 1.0f, DCM::kDynamicStepMode);
    Frame(2.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"early", "due"}));
    Frame(2.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"early", "due", "again"}));
    // Equal due times run in the order they were made.
    Call a{"a"}, b{"b"}, c{"c"};
    Schedule(a, 1.0f, DCM::kDynamicStepMode);
    Schedule(b, 1.0f, DCM::kDynamicStepMode);
    Schedule(c, 0.5f, DCM::kDynamicStepMode);
    g_Ran.clear();
    Frame(3.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(DelayedCalls, RepeatingCallsCatchUpUnlessHeldToOnePerFrame)
{
    Call repeat{"repeat"};
    Schedule(repeat, 0.1f, DCM::kDynamicStepMode, 0.1f);
    Frame(0.35);
    EXPECT_EQ(g_Ran.size(), 3u) << "due at 0.1, 0.2 and 0.3";
    Frame(0.38);
    EXPECT_EQ(g_Ran.size(), 3u);
    Frame(0.41);
    EXPECT_EQ(g_Ran.size(), 4u);
    EXPECT_EQ(m_Manager->CancelCallDelayed(m_Target, RunCall, nullptr, nullptr), 1);
    EXPECT_EQ(repeat.cleanups, 1);

    g_Ran.clear();
    Call held{"held"};
    Schedule(held, 0.0f, DCM::kDynamicStepMode | DCM::kNotThisFrameMode, 0.1f);
    Frame(0.5);
    Frame(5.0);
    Frame(5.0);
    EXPECT_EQ(g_Ran.size(), 3u) << "once per frame, from the next frame on";
    m_Manager->ClearAll();
}

TEST_F(DelayedCalls, RepeatRatesThatCouldNeverCatchUpAreRefusedOrBounded)
{
    // A negative rate is refused; the user data is still cleaned up.
    Call negative{"negative"};
    EXPECT_LOG(kLogTypeError, "repeat rate");
    EXPECT_FALSE(m_Manager->CallDelayed(RunCall, m_Target, 0.0f, &negative, -1.0f, CleanupCall, DCM::kDynamicStepMode));
    EXPECT_EQ(negative.cleanups, 1);
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);

    // A tiny rate is raised to the minimum: a millisecond holds about a hundred runs.
    Call tiny{"tiny"};
    Schedule(tiny, 0.0f, DCM::kDynamicStepMode, 1e-12f);
    Frame(0.001);
    EXPECT_GE(g_Ran.size(), 100u);
    EXPECT_LE(g_Ran.size(), 102u);
    m_Manager->ClearAll();

    // At a time so large that the rate cannot move it, the call waits for a later update.
    g_Ran.clear();
    m_Time->SetClocksForTests(m_Time->GetFixedTime(), 1e20, false, m_Time->GetFrameCount());
    Call huge{"huge"};
    Schedule(huge, 0.0f, DCM::kDynamicStepMode, 0.001f);
    Frame(1e20);
    EXPECT_EQ(g_Ran.size(), 1u);
    m_Manager->ClearAll();
}

TEST_F(DelayedCalls, CancellingFromACallbackSkipsTheCancelledCalls)
{
    Call second{"second"};
    Call third{"third"};
    Call first{"first", [&] { EXPECT_EQ(m_Manager->CancelCallDelayed2(m_Target, OtherCall, OtherCall), 1); }};
    Schedule(first, 0.0f, DCM::kDynamicStepMode);
    ASSERT_TRUE(m_Manager->CallDelayed(OtherCall, m_Target, 0.0f, &second, 0.0f, CleanupCall, DCM::kDynamicStepMode));
    Schedule(third, 0.0f, DCM::kDynamicStepMode);
    Frame(1.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(second.cleanups, 1);

    // The match function picks among the calls of one callback.
    Call keep{"keep"}, drop{"drop"};
    Schedule(keep, 1.0f, DCM::kDynamicStepMode);
    Schedule(drop, 1.0f, DCM::kDynamicStepMode);
    auto sameCall = [](void* callData, void* cancelData) { return callData == cancelData; };
    EXPECT_TRUE(m_Manager->HasDelayedCall(m_Target, RunCall, sameCall, &drop));
    EXPECT_EQ(m_Manager->CancelCallDelayed(m_Target, RunCall, sameCall, &drop), 1);
    EXPECT_FALSE(m_Manager->HasDelayedCall(m_Target, RunCall, sameCall, &drop));
    EXPECT_TRUE(m_Manager->HasDelayedCall(m_Target, RunCall, nullptr, nullptr));
    EXPECT_EQ(drop.cleanups, 1);
    EXPECT_EQ(keep.cleanups, 0);
    m_Manager->ClearAll();
}

TEST_F(DelayedCalls, CallsOfDestroyedObjectsAreDroppedAndCleanedUp)
{
    Call call{"call", nullptr, kCallObjectCleanUp};
    Schedule(call, 0.0f, DCM::kDynamicStepMode);
    Call kept{"kept", nullptr, kCallObjectCleanUp};
    DelayedCallTarget* other = Object::Produce<DelayedCallTarget>();
    ASSERT_TRUE(m_Manager->CallDelayed(RunCall, other, 0.0f, &kept, 0.0f, CleanupCall, DCM::kDynamicStepMode));
    DestroySingleObject(m_Target);
    m_Target = nullptr;
    Frame(1.0);
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(call.cleanups, 1);
    EXPECT_EQ(kept.cleanups, 1) << "a callback that returns 1 hands its user data to the cleanup";
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);

    // A delayed destruction of an object destroyed earlier does nothing when due.
    const int otherID = other->GetInstanceID();
    DestroyObjectDelayed(other, 0.5f);
    DestroySingleObject(other);
    Frame(2.0);
    EXPECT_EQ(Object::IDToPointer(otherID), nullptr);
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCalls, DelayedDestructionRunsWhenDue)
{
    const int id = m_Target->GetInstanceID();
    DestroyObjectDelayed(m_Target, 1.0f);
    Frame(0.5);
    EXPECT_NE(Object::IDToPointer(id), nullptr);
    Frame(1.0);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    m_Target = nullptr;

    // A game object goes with its components.
    GameObject* go = Object::Produce<GameObject>();
    go->AddComponentInternal(Object::Produce<Transform>());
    const int goID = go->GetInstanceID();
    const int transformID = go->QueryTransform()->GetInstanceID();
    DestroyObjectDelayed(go, 1.0f);
    Frame(2.0);
    EXPECT_EQ(Object::IDToPointer(goID), nullptr);
    EXPECT_EQ(Object::IDToPointer(transformID), nullptr);
}

TEST_F(DelayedCalls, ClearingRunsOnClearCallsAndEveryCleanupOnce)
{
    Call plain{"plain"};
    Call onClear{"onClear"};
    Call cancelled{"cancelled"};
    Call made{"made"};
    // This on-clear callback cancels a later call and makes a new one while the manager
    // is being cleared.
    onClear.action = [&] {
        m_Manager->CancelCallDelayed2(m_Target, OtherCall, nullptr);
        Schedule(made, 0.0f, DCM::kOnClearMode);
    };
    Schedule(plain, 1.0f, DCM::kDynamicStepMode);
    Schedule(onClear, 2.0f, DCM::kDynamicStepMode | DCM::kOnClearMode);
    ASSERT_TRUE(m_Manager->CallDelayed(OtherCall, m_Target, 3.0f, &cancelled, 0.0f, CleanupCall,
                                       DCM::kDynamicStepMode | DCM::kOnClearMode));
    // A pending delayed destruction still destroys its object.
    DelayedCallTarget* doomed = Object::Produce<DelayedCallTarget>();
    const int doomedID = doomed->GetInstanceID();
    DestroyObjectDelayed(doomed, 10.0f);

    m_Manager->ClearAll();
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"onClear"}));
    EXPECT_EQ(plain.cleanups, 1);
    EXPECT_EQ(onClear.cleanups, 1);
    EXPECT_EQ(cancelled.cleanups, 1);
    EXPECT_EQ(made.cleanups, 1);
    EXPECT_EQ(Object::IDToPointer(doomedID), nullptr);
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);

    // Destroying the manager clears it and takes it out of its context slot.
    Call last{"last"};
    Schedule(last, 0.0f, DCM::kOnClearMode);
    DestroySingleObject(m_Manager);
    m_Manager = nullptr;
    EXPECT_EQ(g_Ran.back(), "last");
    EXPECT_EQ(last.cleanups, 1);
    EXPECT_EQ(GetDelayedCallManagerPtr(), nullptr);

    EXPECT_LOG(kLogTypeError, "no delayed-call manager");
    Call orphan{"orphan"};
    EXPECT_FALSE(CallDelayed(RunCall, m_Target, 0.0f, &orphan, 0.0f, CleanupCall, DCM::kDynamicStepMode));
    EXPECT_EQ(orphan.cleanups, 1);
}
} // namespace
