#include "runtime/application/PlayerLoop.h"

#include "runtime/assetbundles/tests/SceneLoadingClassesForTests.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/core/callbacks/EndOfFrameCallback.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/tests/FrameCountingDevice.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/input/tests/TestClock.h"
#include "runtime/interfaces/IClusterRenderer.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using plenxtest::FakeScreenManager;

// The stand-ins the frame's steps call, with their counts at rest.
void ResetFrameStandIns()
{
    GetCamerasStandInCalls() = CamerasStandInCalls();
    GetRendererComponentsStandInCalls() = RendererComponentsStandInCalls();
}

std::vector<int> g_Slots;

template <int kSlot> void RecordSlot()
{
    g_Slots.push_back(kSlot);
}
template <int kSlot> void RecordDisplaySlot(int)
{
    g_Slots.push_back(kSlot);
}

void FillEverySlotWithARecorder()
{
#define PLENX_FILL_SLOT(index, phase, step) gPlayerLoopCallbacks.phase##step = RecordSlot<index>;
#define PLENX_FILL_DISPLAY_SLOT(index, phase, step) gPlayerLoopCallbacks.phase##step = RecordDisplaySlot<index>;
    PLENX_PLAYER_LOOP_SLOTS(PLENX_FILL_SLOT, PLENX_FILL_DISPLAY_SLOT)
#undef PLENX_FILL_SLOT
#undef PLENX_FILL_DISPLAY_SLOT
}

void EmptyEverySlot()
{
    gPlayerLoopCallbacks = PlayerLoopCallbacks();
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> out;
    for (int slot = first; slot <= last; ++slot)
        out.push_back(slot);
    return out;
}
void Append(std::vector<int>& to, const std::vector<int>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The order of one frame with this many fixed passes.
std::vector<int> FrameOrder(int fixedPasses)
{
    std::vector<int> order{0, 1, 3, 2, 4, 5, 6};
    Append(order, Range(8, 27));
    order.push_back(36);
    Append(order, Range(28, 35));
    order.push_back(37);
    for (int pass = 0; pass < fixedPasses; ++pass)
    {
        Append(order, {38, 51});
        Append(order, Range(39, 49));
        order.push_back(50);
    }
    Append(order, {52, 53, 54, 55, 60, 56, 57, 58, 59});
    Append(order, {61, 63, 62});
    Append(order, Range(64, 74));
    Append(order, {75, 80, 81, 112, 76, 77, 78});
    Append(order, Range(82, 91));
    Append(order, {79, 92, 93, 113});
    Append(order, Range(94, 99));
    Append(order, {111, 101, 102, 114});
    Append(order, Range(103, 110));
    return order;
}

class PlayerLoopTest : public plenxtest::ObjectModelTest
{
protected:
    // The classes up to scene loading, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterSceneLoadingClassesForTests();
        // The quality settings the frame reads are the graphics assets' class.
        RegisterClass<QualitySettings>();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        g_Slots.clear();
        EmptyEverySlot();
        ResetFrameStandIns();
        // The textures' upload manager that loading reaches, as the engine start connects it.
        RegisterTexturesStandIn();
        m_Screen = new FakeScreenManager();
        SetScreenManager(m_Screen);
        ResetGraphicsCaps();
        m_Device = std::make_unique<gfxtest::FrameCountingDevice>();
        m_Clock.Install();
        m_Time = Object::Produce<TimeManager>();
        SetManagerPtrInContext(ManagerContext::kTimeManager, m_Time);
        m_Quality = Object::Produce<QualitySettings>();
    }
    void TearDown() override
    {
        EmptyEverySlot();
        SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
        DestroySingleObject(m_Quality);
        DestroySingleObject(m_Time);
        plenxtest::TestClock::Uninstall();
        SetTargetFrameRate(-1);
        SetIVRDevice(nullptr);
        m_Device.reset();
        SetScreenManager(nullptr);
        ResetGraphicsCaps();
        plenxtest::ObjectModelTest::TearDown();
    }

    // The time manager with exactly this many fixed steps due in the next frame.
    void DueFixedSteps(int steps)
    {
        m_Time->ResetTime(true);
        while (m_Time->StepFixedTime())
        {
        }
        m_Time->SetClocksForTests(0.0, 0.02 * steps + 0.01, false, 0);
    }

    // Quality settings loaded (with the current level's vertical-sync count) or not.
    void UseQualitySettings(bool loaded, int vSyncCount)
    {
        m_Quality->GetCurrentForWriting().vSyncCount = vSyncCount;
        SetManagerPtrInContext(ManagerContext::kQualitySettings, loaded ? m_Quality : nullptr);
    }

    plenxtest::TestClock m_Clock;
    TimeManager* m_Time = nullptr;
    QualitySettings* m_Quality = nullptr;
    std::unique_ptr<gfxtest::FrameCountingDevice> m_Device;
    FakeScreenManager* m_Screen = nullptr;
};

TEST_F(PlayerLoopTest, EveryFilledSlotRunsInPhaseOrderWithAPassPerDueFixedStep)
{
    FillEverySlotWithARecorder();
    for (int passes : {0, 1, 3})
    {
        SCOPED_TRACE(passes);
        DueFixedSteps(passes);
        g_Slots.clear();
        PlayerLoop();
        EXPECT_EQ(g_Slots, FrameOrder(passes));
    }
    // Slots the loop never calls, and empty slots, are skipped.
    EmptyEverySlot();
    g_Slots.clear();
    DueFixedSteps(1);
    PlayerLoop();
    EXPECT_TRUE(g_Slots.empty());
}

void FillLaterSlot()
{
    g_Slots.push_back(20);
    gPlayerLoopCallbacks.PostLateUpdateInputEndFrame = RecordSlot<102>;
    gPlayerLoopCallbacks.EarlyUpdateGpuTimestamp = RecordSlot<8>;
}
void EnterTheLoopAgain()
{
    g_Slots.push_back(61);
    PlayerLoop();
}

TEST_F(PlayerLoopTest, ASlotIsReadWhenDueAndTheLoopRefusesToRunInsideItself)
{
    DueFixedSteps(0);
    gPlayerLoopCallbacks.EarlyUpdateUpdatePreloading = FillLaterSlot;
    gPlayerLoopCallbacks.UpdateScriptRunBehaviourUpdate = EnterTheLoopAgain;
    gPlayerLoopCallbacks.PreLateUpdateAIUpdatePostScript = RecordSlot<64>;
    EXPECT_LOG(kLogTypeError, "the PlayerLoop internal function has been called recursively");
    PlayerLoop();
    // A slot filled during the frame runs when its turn comes; an earlier one waits.
    EXPECT_EQ(g_Slots, (std::vector<int>{20, 61, 64, 102}));
    g_Slots.clear();
    gPlayerLoopCallbacks.UpdateScriptRunBehaviourUpdate = nullptr;
    gPlayerLoopCallbacks.EarlyUpdateUpdatePreloading = nullptr;
    PlayerLoop();
    EXPECT_EQ(g_Slots, (std::vector<int>{8, 64, 102})) << "the outer frame ended normally";
}

TEST_F(PlayerLoopTest, TheActualTargetFrameRateFollowsVerticalSyncOrTheScriptsTarget)
{
    plenxtest::FakeVRDevice vr;
    const struct
    {
        const char* name;
        int target;
        bool quality;
        int vSyncCount;
        int refreshRate;
        plenxtest::FakeVRDevice* vr;
        bool vrDisablesVSync;
        float rate;
    } cases[] = {
        {"no limit", -1, true, 0, 60, nullptr, false, -1.0f},
        {"a target of 0 is no limit", 0, true, 0, 60, nullptr, false, -1.0f},
        {"the target", 45, true, 0, 60, nullptr, false, 45.0f},
        {"capped", 5000, false, 0, 60, nullptr, false, 1000.0f},
        {"every second refresh", -1, true, 2, 144, nullptr, false, 72.0f},
        {"a screen without a rate counts as 60 Hz", 10, true, 2, 0, nullptr, false, 30.0f},
        {"no quality settings: no vertical sync", 20, false, 2, 60, nullptr, false, 20.0f},
        {"a VR device that disables vertical sync", 90, true, 1, 60, &vr, true, 90.0f},
        {"a VR device that keeps it", 90, true, 1, 75, &vr, false, 75.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetTargetFrameRate(c.target);
        UseQualitySettings(c.quality, c.vSyncCount);
        m_Screen->refreshRate = c.refreshRate;
        vr.disableVSync = c.vrDisablesVSync;
        SetIVRDevice(c.vr);
        EXPECT_EQ(GetActualTargetFrameRate(), c.rate);
    }
}

// The engine's managed methods the frame calls by name, as a loaded engine assembly has them.
struct ManagedFrameCalls
{
    int taskRuns = 0;
    int mouseEventSends = 0;
    std::int64_t lastMouseEventArgument = 0;
    int beforeRenderCalls = 0;
};
ManagedFrameCalls g_Managed;
void ExecuteTasks(ScriptingExceptionPtr&)
{
    ++g_Managed.taskRuns;
}
void DoSendMouseEvents(const std::int64_t* arguments, int count, ScriptingExceptionPtr&)
{
    ++g_Managed.mouseEventSends;
    g_Managed.lastMouseEventArgument = count == 1 ? arguments[0] : -1;
}
void InvokeOnBeforeRender(ScriptingExceptionPtr&)
{
    ++g_Managed.beforeRenderCalls;
}
const ScriptingMethodStandIn kContextMethods[] = {{"ExecuteTasks", 0, ExecuteTasks}};
const ScriptingMethodStandIn kMouseMethods[] = {{"DoSendMouseEvents", 1, nullptr, DoSendMouseEvents}};
const ScriptingMethodStandIn kApplicationMethods[] = {{"InvokeOnBeforeRender", 0, InvokeOnBeforeRender}};

ScriptingClassStandIn EngineClass(const char* name, const ScriptingMethodStandIn* methods)
{
    ScriptingClassStandIn klass;
    klass.name = name;
    klass.nameSpace = "PlenxEngine";
    klass.assemblyName = "PlenxEngine.dll";
    klass.methods = methods;
    klass.methodCount = 1;
    return klass;
}
const ScriptingClassStandIn kEngineClasses[] = {EngineClass("PlenxSynchronizationContext", kContextMethods),
                                                EngineClass("SendMouseEvents", kMouseMethods),
                                                EngineClass("Application", kApplicationMethods)};

// A frame with the player's own steps: present timing, input, delayed calls, end of frame.
class PlayerStepsTest : public PlayerLoopTest
{
protected:
    void SetUp() override
    {
        PlayerLoopTest::SetUp();
        InitPlayerLoopCallbacks();
        m_Input = Object::Produce<InputManager>();
        SetManagerPtrInContext(ManagerContext::kInputManager, m_Input);
        m_Calls = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Calls);
        m_Build = Object::Produce<BuildSettings>();
        SetManagerPtrInContext(ManagerContext::kBuildSettings, m_Build);
        g_Managed = ManagedFrameCalls();
        for (const ScriptingClassStandIn& klass : kEngineClasses)
            RegisterScriptingClassStandIn(&klass);
        StartAsAfterAResolutionChange();
    }
    // The frame flags belong to the process: every test starts as the player does after a
    // resolution change, with no frame waiting and the next one presented at once.
    void StartAsAfterAResolutionChange()
    {
        const PlayerLoopCallbacks::Function updateResolution = gPlayerLoopCallbacks.PostLateUpdateUpdateResolution;
        EmptyEverySlot();
        gPlayerLoopCallbacks.PostLateUpdateUpdateResolution = updateResolution;
        m_Screen->RequestResolution(800, 600, false, 0);
        PlayerLoop();
        InitPlayerLoopCallbacks();
        ResetFrameStandIns();
        m_Device = std::make_unique<gfxtest::FrameCountingDevice>();
        m_Time->ResetTime(true);
    }
    void TearDown() override
    {
        ClearScriptingClassesStandIn();
        SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
        DestroySingleObject(m_Build);
        DestroySingleObject(m_Calls);
        DestroySingleObject(m_Input);
        PlayerLoopTest::TearDown();
    }
    void Frame(double seconds = 0.05)
    {
        m_Clock.now += seconds;
        PlayerLoop();
    }
    int Presents() const { return m_Device->presents; }

    InputManager* m_Input = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    BuildSettings* m_Build = nullptr;
};

// Records the slots it runs in and the present count at that moment.
int g_PresentsAtPostLateUpdate = 0;
void NotePresentsBeforeDraw()
{
    g_PresentsAtPostLateUpdate = static_cast<gfxtest::FrameCountingDevice&>(GetGfxDevice()).presents;
}

TEST_F(PlayerStepsTest, AFrameIsPresentedAtTheNextUpdateExceptTheFirstAfterStartOrAResolutionChange)
{
    gPlayerLoopCallbacks.PostLateUpdateUpdateAudio = NotePresentsBeforeDraw;
    // The first frame is presented at once, after it was drawn.
    Frame();
    EXPECT_EQ(g_PresentsAtPostLateUpdate, 0);
    EXPECT_EQ(Presents(), 1);
    EXPECT_FALSE(HasFrameToPresent());
    // Later ones wait for the next frame's update.
    Frame();
    EXPECT_EQ(g_PresentsAtPostLateUpdate, 1);
    EXPECT_EQ(Presents(), 1);
    EXPECT_TRUE(HasFrameToPresent());
    Frame();
    EXPECT_EQ(g_PresentsAtPostLateUpdate, 2);
    EXPECT_EQ(Presents(), 2);
    EXPECT_EQ(GetCamerasStandInCalls().cameraRenders, 3) << "one display, three frames drawn";
    EXPECT_EQ(m_Device->frameBegins, 3);
    EXPECT_EQ(m_Device->frameEnds, 3);
    // A resolution change drops the waiting frame and presents the next one at once.
    m_Screen->RequestResolution(800, 600, false, 0);
    Frame();
    EXPECT_EQ(Presents(), 3);
    EXPECT_FALSE(HasFrameToPresent());
    Frame();
    EXPECT_EQ(g_PresentsAtPostLateUpdate, 3);
    EXPECT_EQ(Presents(), 4);

    // A device that presents after drawing presents every frame in the frame.
    m_Device->presentMode = kPresentAfterDraw;
    Frame();
    EXPECT_EQ(Presents(), 5);
    Frame();
    EXPECT_EQ(Presents(), 6);
    EXPECT_EQ(m_Device->frameStatResets, 7);
}

struct CountingCall : EndOfFrameCallback
{
    void operator()() override { ++runs; }
    int runs = 0;
};
std::vector<std::string> g_Delayed;
CallObjectState RecordDelayedCall(Object*, void* name)
{
    g_Delayed.push_back(static_cast<const char*>(name));
    return kCallObjectKeepUserData;
}
int g_FixedPasses = 0;
void CountFixedPass()
{
    ++g_FixedPasses;
}

TEST_F(PlayerStepsTest, TheStepsDriveTimeInputDelayedCallsAndTheEndOfTheFrame)
{
    gPlayerLoopCallbacks.FixedUpdatePhysicsFixedUpdate = CountFixedPass;
    const int uploadsBefore = GetAsyncUploadManager().m_TimeSlicedUpdates;
    g_FixedPasses = 0;
    g_Delayed.clear();
    static const char* const kModes[] = {"start", "fixed", "dynamic", "end"};
    const int modes[] = {DelayedCallManager::kFrameStartMode, DelayedCallManager::kFixedStepMode,
                         DelayedCallManager::kDynamicStepMode, DelayedCallManager::kFrameEndMode};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_Calls->CallDelayed(RecordDelayedCall, PPtr<Object>(m_Calls), -1.0f,
                                         const_cast<char*>(kModes[i]), 0.0f, nullptr, modes[i]));

    // The first frame counts without advancing and runs one fixed pass at time 0; the
    // second takes the default step.
    Frame(0.5);
    EXPECT_EQ(m_Time->GetFrameCount(), 1);
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_EQ(g_FixedPasses, 1);
    EXPECT_EQ(g_Delayed, (std::vector<std::string>{"start", "fixed", "dynamic", "end"}));
    Frame(0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(m_Time->GetCurTime()), 0.02f);
    EXPECT_EQ(g_FixedPasses, 2);
    Frame(0.05);
    EXPECT_EQ(g_FixedPasses, 4) << "the fixed clock catches up with 0.07";
    EXPECT_TRUE(m_Clock.sleeps.empty()) << "late frames never wait";

    // Input: keys move their axes by the frame's step; pressed keys last one frame.
    m_Input->SetKeyState(StringToKey("right"), true);
    Frame(0.1);
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), 0.3f, 1e-5);
    EXPECT_FALSE(m_Input->GetButtonDown("Horizontal")) << "the end of the frame cleared it";
    // A text field that takes the focus during a frame resets the axes at its end.
    gPlayerLoopCallbacks.UpdateDirectorUpdate = [] { GetInputManager().SetTextFieldInput(true); };
    Frame(0.1);
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.0f);
    EXPECT_FALSE(m_Input->GetKey(StringToKey("right")));
    m_Input->SetKeyState(StringToKey("right"), true);
    Frame(0.1);
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), 0.3f, 1e-5) << "a field that had the focus already does not";
    gPlayerLoopCallbacks.UpdateDirectorUpdate = nullptr;

    // Events the GUI did not take are dropped at the end of the frame.
    InputEvent key;
    key.type = InputEvent::kKeyDown;
    GetGUIEventManager().QueueEvent(key);
    Frame();
    EXPECT_EQ(GetGUIEventManager().GetEventCount(), 0);

    // One-shot end-of-frame callbacks: this frame's and the next one's.
    CountingCall now, next;
    EndOfFrameCallbacks::Enqueue(&now, false);
    EndOfFrameCallbacks::Enqueue(&next, true);
    Frame();
    EXPECT_EQ(now.runs, 1);
    EXPECT_EQ(next.runs, 0);
    Frame();
    EXPECT_EQ(next.runs, 1);

    EXPECT_EQ(GetRendererComponentsStandInCalls().lastRenderBufferAge, 15);
    EXPECT_EQ(g_Managed.mouseEventSends, m_Time->GetFrameCount());
    EXPECT_EQ(g_Managed.lastMouseEventArgument, 1);
    EXPECT_EQ(g_Managed.beforeRenderCalls, m_Time->GetFrameCount());
    EXPECT_EQ(g_Managed.taskRuns, g_FixedPasses);
    // Once in the Initialization step and once in the (idle) preloading step of each frame.
    EXPECT_EQ(GetAsyncUploadManager().m_TimeSlicedUpdates - uploadsBefore, 2 * m_Time->GetFrameCount());
    EXPECT_EQ(m_Screen->cursorInsideUpdates, m_Time->GetFrameCount());
    // Mouse events reach the scripts only for a game built with mouse-event handlers.
    const int sends = g_Managed.mouseEventSends;
    m_Build->usesOnMouseEvents = false;
    Frame();
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    Frame();
    EXPECT_EQ(g_Managed.mouseEventSends, sends);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, m_Build);
    m_Calls->ClearAll();

    // Re-applying the quality level gives the LOD group manager the level's bias.
    ASSERT_NE(GetLODGroupManagerPtr(), nullptr);
    GetLODGroupManager().SetLODBias(7.0f);
    SwitchToBatchmode();
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), 7.0f) << "not loaded, not re-applied";
    UseQualitySettings(true, 1);
    SwitchToBatchmode();
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), m_Quality->GetCurrent().lodBias);
    EXPECT_EQ(m_Screen->GetWidth(), 640);
    EXPECT_EQ(m_Screen->GetHeight(), 480);
    EXPECT_FALSE(m_Screen->IsFullScreen());
}

class FakeClusterRenderer : public IClusterRenderer
{
public:
    bool IsMasterOfCluster() const override { return master; }
    bool IsDisconnected() const override { return false; }
    bool master = false;
};

TEST_F(PlayerStepsTest, TheLimiterPacesFramesThatComeEarlyAndClusterClientsTakeTheMastersTime)
{
    SetTargetFrameRate(50);
    Frame(0.005);
    Frame(0.005);
    ASSERT_EQ(m_Clock.sleeps.size(), 1u);
    EXPECT_NEAR(m_Clock.sleeps[0], 0.02 - 0.0001 - 0.005, 1e-9);
    // Vertical sync the device paces itself needs no limiter; counts above what it paces do.
    GetGraphicsCaps().maxVSyncInterval = 4;
    UseQualitySettings(true, 1);
    Frame(0.001);
    EXPECT_EQ(m_Clock.sleeps.size(), 1u);
    UseQualitySettings(true, 5);
    Frame(0.001);
    EXPECT_EQ(m_Clock.sleeps.size(), 2u) << "five syncs per frame are more than the device paces";

    // A cluster client's clocks do not move on their own.
    FakeClusterRenderer cluster;
    SetIClusterRenderer(&cluster);
    const int frames = m_Time->GetFrameCount();
    Frame(0.5);
    EXPECT_EQ(m_Time->GetFrameCount(), frames);
    cluster.master = true;
    Frame(0.5);
    EXPECT_EQ(m_Time->GetFrameCount(), frames + 1);
    SetIClusterRenderer(nullptr);
}
} // namespace
