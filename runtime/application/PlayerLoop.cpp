/*
 * Runs one frame of the player. PlayerLoop calls each non-null slot of gPlayerLoopCallbacks in a
 * fixed phase order: initialization, early update, any number of fixed steps, pre-update, update,
 * pre-late update and post-late update. It refuses to run while already running.
 * InitPlayerLoopCallbacks writes forwarders into the slots it names and leaves every other slot as
 * it finds it. File-level flags carry state between steps and between frames: whether the world
 * plays this frame, whether a drawn frame is waiting to be presented, and whether the next drawn
 * frame must be presented at once.
 */
#include "runtime/application/PlayerLoop.h"

#include "runtime/allocator/MemoryManager.h"
#include "runtime/application/FrameRendering.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gamecode/BehaviourManager.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/graphics/substance/SubstanceSystemStandIn.h"
#include "runtime/input/GUIEventManager.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/interfaces/IClusterRenderer.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/BackgroundJobQueue.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/shaders/Shader.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Argv.h"

namespace
{
// Set for the whole of PlayerLoop; a nested call logs an error and returns without running any
// step, while the outer call goes on.
bool s_InsidePlayerLoop = false;
// Sampled once when the frame starts, so every step of that frame sees the same answer even if the
// play state changes partway through.
bool s_IsWorldPlayingThisFrame = false;
// True while a drawn frame has not been presented. It starts true; PlayerRender sets it, while
// PresentFrame and a changed resolution clear it.
bool s_HasFrameToPresent = true;
// Gates custom render textures, frame rendering, batch-mode updates, the frame-complete and
// post-present events, invisibility notification and PresentAfterDraw.
bool s_NeedToPerformRendering = true;
// Forces the frame just drawn to be presented right away, even for a device that presents before
// the next update. PresentAfterDraw clears it, and a resolution change sets it again.
bool s_IsFirstFrame = true;
// A value of -1 means no target; GetActualTargetFrameRate turns every non-positive value into -1.
int s_TargetFrameRate = -1;
// The text-field focus as it stood in the pre-update phase. ResetInputAxis compares it with the
// focus at frame end to spot a focus gained during the frame.
bool s_OldTextFocus = false;

// Caps the paced rate, and is also the limiter's rate when no target is set.
constexpr float kMaximumTargetFrameRate = 1000.0f;
// The temporary render textures not requested again for longer are destroyed.
constexpr int kRenderBufferMaximumAge = 15;
// Used when the screen manager is missing or reports a refresh rate of zero or less.
constexpr int kDefaultRefreshRate = 60;

// Pastes PHASE and STEP into the slot name and calls that slot when it is non-null; for example,
// EarlyUpdate and ClearLines give gPlayerLoopCallbacks.EarlyUpdateClearLines.
#define PLENX_CALL_SLOT(PHASE, STEP)                                                                                   \
    if (PlayerLoopCallbacks::Function function = gPlayerLoopCallbacks.PHASE##STEP)                                     \
        function();

// Runs the delayed calls of the given mode; it does nothing when there is no delayed-call manager.
void CallDelayedCalls(int modeMask)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(modeMask);
}

void UpdateGameManager(int slot)
{
    if (GameManager* manager = static_cast<GameManager*>(GetGameManagerIfExists(slot)))
        manager->NetworkUpdate();
}

// A static method of the engine's own managed classes, called by name with at most one
// integer argument; nothing runs without a managed runtime that loaded the class.
void InvokeEngineMethod(const char* className, const char* methodName, int parameterCount, int argument = 0)
{
    // The class is looked up by namespace and name in the engine's managed assembly. When no
    // method matches the name and parameter count, the call ends quietly.
    ScriptingClassPtr klass = scripting_class_from_fullname("PlenxEngine.dll", "PlenxEngine", className);
    ScriptingMethodPtr method = scripting_class_get_method_from_name(klass, methodName, parameterCount);
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    if (parameterCount == 1)
        invocation.AddInt(argument);
    // Whatever Invoke stores here is not inspected, so a managed exception does not stop the
    // frame.
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(exception);
}

// The current quality level's vertical-sync count; 0 without quality settings.
int GetQualityVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentVSyncCount() : 0;
}

// Software pacing is used when vertical sync is off, or when the count is larger than the device's
// maximum interval; for example, a count of 3 on a device whose maximum is 2.
bool UsesSoftwareVSync(int vSyncCount)
{
    return vSyncCount == 0 || vSyncCount > GetGraphicsCaps().maxVSyncInterval;
}

// Frame-rate pacing and the time manager's frame step.
void PlayerUpdateTime()
{
    // A cluster client takes its time from the master.
    if (IClusterRenderer* cluster = GetIClusterRenderer())
        if (!cluster->IsMasterOfCluster() && !cluster->IsDisconnected())
            return;
    // Without a time manager there is no pacing and no time step.
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;

    const float rate = GetActualTargetFrameRate();
    // With a VR device, VR pacing applies unless that device disabled vertical sync, in which case
    // no Sync runs this frame.
    if (IVRDevice* vr = GetIVRDevice())
    {
        if (!vr->GetDisableVSync())
            time->Sync(rate, kVSyncBehaviorVR);
    }
    else
    {
        // Example: a count of 0 with target -1 syncs at 1000 with no vertical-sync behaviour. A
        // count of 1 within the device's limit skips Sync and leaves pacing to the device.
        const int vSyncCount = GetQualityVSyncCount();
        // Vertical sync the device paces itself needs no limiter.
        if (UsesSoftwareVSync(vSyncCount))
            time->Sync(rate > 0.0f ? rate : kMaximumTargetFrameRate,
                       vSyncCount > 0 ? kVSyncBehaviorSoftware : kVSyncBehaviorNone);
    }

    // The renderer frame counter and the previous-frame matrices move forward before the time
    // step, so the motion vectors of this frame compare against the last one.
    if (AreCamerasUsingMotionVectors())
    {
        if (RendererUpdateManager* renderers = GetRendererUpdateManagerPtr())
            renderers->IncrementCurrentFrame();
        UpdatePreviousFrameMatrices();
    }
    // The time step runs last, after any pacing wait.
    time->Update();
}

void PresentAfterDraw()
{
    // With rendering off or in batch mode nothing is presented, and the first-frame flag stays
    // set.
    if (!s_NeedToPerformRendering || IsBatchmode())
        return;
    GfxDevice& device = GetGfxDevice();
    const PresentMode mode = device.GetPresentMode();
    // The frame that PlayerRender opened is closed whether or not it is presented now.
    if (device.IsInsideFrame())
        device.EndFrame();
    // A device that presents before the next update still shows the first frame at once.
    if (mode == kPresentAfterDraw || (mode == kPresentBeforeUpdate && s_IsFirstFrame))
        PresentFrame();
    // From here on, a before-update device presents the frame at the start of the next frame
    // through the PresentBeforeUpdate step, provided the frame-to-present flag is set.
    s_IsFirstFrame = false;
}
} // namespace

void PlayerLoop()
{
    // Re-entry, for example from a step that runs the loop again, is refused before any flag
    // changes.
    if (s_InsidePlayerLoop)
    {
        DebugStringToFile("An abnormal situation has occurred: the PlayerLoop internal function has been called "
                          "recursively. Please contact Customer Support with a sample project so that we can "
                          "reproduce the problem and troubleshoot it.",
                          0, "", 47, kLogFlagError);
        return;
    }
    s_InsidePlayerLoop = true;
    // Read here, before any step runs, so that steps which change the play state affect only later
    // frames.
    s_IsWorldPlayingThisFrame = IsWorldPlaying();

    // Slots run strictly in the order written, Reserved slots included when filled. Reordering
    // them changes what each step can see, such as input before scripts, or renderers updated
    // before PlayerRender.
    PLENX_CALL_SLOT(Initialization, PlayerUpdateTime)
    PLENX_CALL_SLOT(Initialization, AsyncUploadTimeSlicedUpdate)
    PLENX_CALL_SLOT(Initialization, SynchronizeInputs)
    PLENX_CALL_SLOT(Initialization, SynchronizeState)
    PLENX_CALL_SLOT(Initialization, XREarlyUpdate)
    PLENX_CALL_SLOT(Initialization, Reserved5)
    PLENX_CALL_SLOT(Initialization, Reserved6)

    PLENX_CALL_SLOT(EarlyUpdate, GpuTimestamp)
    PLENX_CALL_SLOT(EarlyUpdate, PlenxConnectClientUpdate)
    PLENX_CALL_SLOT(EarlyUpdate, CloudWebServicesUpdate)
    PLENX_CALL_SLOT(EarlyUpdate, PlenxWebRequestUpdate)
    PLENX_CALL_SLOT(EarlyUpdate, ExecuteMainThreadJobs)
    PLENX_CALL_SLOT(EarlyUpdate, ProcessMouseInWindow)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved14)
    PLENX_CALL_SLOT(EarlyUpdate, ClearLines)
    PLENX_CALL_SLOT(EarlyUpdate, PresentBeforeUpdate)
    PLENX_CALL_SLOT(EarlyUpdate, ResetFrameStatsAfterPresent)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved18)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved19)
    PLENX_CALL_SLOT(EarlyUpdate, UpdatePreloading)
    PLENX_CALL_SLOT(EarlyUpdate, RendererNotifyInvisible)
    PLENX_CALL_SLOT(EarlyUpdate, PlayerCleanupCachedData)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved23)
    PLENX_CALL_SLOT(EarlyUpdate, UpdateCanvasRectTransform)
    PLENX_CALL_SLOT(EarlyUpdate, UpdateInputManager)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved26)
    PLENX_CALL_SLOT(EarlyUpdate, XRUpdate)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved36)
    PLENX_CALL_SLOT(EarlyUpdate, ScriptRunDelayedStartupFrame)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved29)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved30)
    PLENX_CALL_SLOT(EarlyUpdate, Reserved31)
    PLENX_CALL_SLOT(EarlyUpdate, DirectorSampleTime)
    PLENX_CALL_SLOT(EarlyUpdate, PhysicsResetInterpolatedTransformPosition)
    PLENX_CALL_SLOT(EarlyUpdate, NewInputBeginFrame)
    PLENX_CALL_SLOT(EarlyUpdate, SpriteAtlasManagerUpdate)
    PLENX_CALL_SLOT(EarlyUpdate, PerformanceAnalyticsUpdate)

    // The time manager is asked before every pass, the first included.
    if (TimeManager* time = GetTimeManagerPtr())
    {
        // Zero passes are possible; how many run depends only on the time manager. Each pass runs
        // the whole fixed-update sequence.
        while (time->StepFixedTime())
        {
            PLENX_CALL_SLOT(FixedUpdate, ClearLines)
            PLENX_CALL_SLOT(FixedUpdate, NewInputEndFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, DirectorFixedSampleTime)
            PLENX_CALL_SLOT(FixedUpdate, AudioFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, ScriptRunBehaviourFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, DirectorFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, LegacyFixedAnimationUpdate)
            PLENX_CALL_SLOT(FixedUpdate, XRFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, PhysicsFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, Physics2DFixedUpdate)
            PLENX_CALL_SLOT(FixedUpdate, DirectorFixedUpdatePostPhysics)
            PLENX_CALL_SLOT(FixedUpdate, ScriptRunDelayedFixedFrameRate)
            PLENX_CALL_SLOT(FixedUpdate, ScriptRunDelayedTasks)
            PLENX_CALL_SLOT(FixedUpdate, NewInputBeginFixedUpdate)
        }
    }

    PLENX_CALL_SLOT(PreUpdate, PhysicsUpdate)
    PLENX_CALL_SLOT(PreUpdate, Physics2DUpdate)
    PLENX_CALL_SLOT(PreUpdate, CheckTexFieldInput)
    PLENX_CALL_SLOT(PreUpdate, IMGUISendQueuedEvents)
    PLENX_CALL_SLOT(PreUpdate, NewInputUpdate)
    PLENX_CALL_SLOT(PreUpdate, SendMouseEvents)
    PLENX_CALL_SLOT(PreUpdate, AIUpdate)
    PLENX_CALL_SLOT(PreUpdate, WindUpdate)
    PLENX_CALL_SLOT(PreUpdate, UpdateVideo)

    PLENX_CALL_SLOT(Update, ScriptRunBehaviourUpdate)
    PLENX_CALL_SLOT(Update, ScriptRunDelayedDynamicFrameRate)
    PLENX_CALL_SLOT(Update, DirectorUpdate)

    PLENX_CALL_SLOT(PreLateUpdate, AIUpdatePostScript)
    PLENX_CALL_SLOT(PreLateUpdate, DirectorUpdateAnimationBegin)
    PLENX_CALL_SLOT(PreLateUpdate, LegacyAnimationUpdate)
    PLENX_CALL_SLOT(PreLateUpdate, DirectorUpdateAnimationEnd)
    PLENX_CALL_SLOT(PreLateUpdate, DirectorDeferredEvaluate)
    PLENX_CALL_SLOT(PreLateUpdate, UpdateNetworkManager)
    PLENX_CALL_SLOT(PreLateUpdate, UpdateMasterServerInterface)
    PLENX_CALL_SLOT(PreLateUpdate, PNETUpdate)
    PLENX_CALL_SLOT(PreLateUpdate, EndGraphicsJobsLate)
    PLENX_CALL_SLOT(PreLateUpdate, ParticleSystemBeginUpdateAll)
    PLENX_CALL_SLOT(PreLateUpdate, ScriptRunBehaviourLateUpdate)

    PLENX_CALL_SLOT(PostLateUpdate, PlayerSendFrameStarted)
    PLENX_CALL_SLOT(PostLateUpdate, DirectorLateUpdate)
    PLENX_CALL_SLOT(PostLateUpdate, ScriptRunDelayedDynamicFrameRate)
    PLENX_CALL_SLOT(PostLateUpdate, PhysicsSkinnedClothBeginUpdate)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateCanvasRectTransform)
    PLENX_CALL_SLOT(PostLateUpdate, PlayerUpdateCanvases)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateAudio)
    PLENX_CALL_SLOT(PostLateUpdate, ParticlesLegacyUpdateAllParticleSystems)
    PLENX_CALL_SLOT(PostLateUpdate, ParticleSystemEndUpdateAll)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateSubstance)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateCustomRenderTextures)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateAllRenderers)
    PLENX_CALL_SLOT(PostLateUpdate, EnlightenRuntimeUpdate)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateAllSkinnedMeshes)
    PLENX_CALL_SLOT(PostLateUpdate, Reserved89)
    PLENX_CALL_SLOT(PostLateUpdate, SortingGroupsUpdate)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateVideoTextures)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateVideo)
    PLENX_CALL_SLOT(PostLateUpdate, DirectorRenderImage)
    PLENX_CALL_SLOT(PostLateUpdate, PlayerEmitCanvasGeometry)
    PLENX_CALL_SLOT(PostLateUpdate, PhysicsSkinnedClothFinishUpdate)
    PLENX_CALL_SLOT(PostLateUpdate, FinishFrameRendering)
    PLENX_CALL_SLOT(PostLateUpdate, BatchModeUpdate)
    PLENX_CALL_SLOT(PostLateUpdate, PlayerSendFrameComplete)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateCaptureScreenshot)
    PLENX_CALL_SLOT(PostLateUpdate, PresentAfterDraw)
    PLENX_CALL_SLOT(PostLateUpdate, ClearImmediateRenderers)
    PLENX_CALL_SLOT(PostLateUpdate, PlayerSendFramePostPresent)
    PLENX_CALL_SLOT(PostLateUpdate, UpdateResolution)
    PLENX_CALL_SLOT(PostLateUpdate, InputEndFrame)
    PLENX_CALL_SLOT(PostLateUpdate, TriggerEndOfFrameCallbacks)
    PLENX_CALL_SLOT(PostLateUpdate, GUIClearEvents)
    PLENX_CALL_SLOT(PostLateUpdate, ShaderHandleErrors)
    PLENX_CALL_SLOT(PostLateUpdate, ResetInputAxis)
    PLENX_CALL_SLOT(PostLateUpdate, Reserved106)
    PLENX_CALL_SLOT(PostLateUpdate, Reserved107)
    PLENX_CALL_SLOT(PostLateUpdate, MemoryFrameMaintenance)
    PLENX_CALL_SLOT(PostLateUpdate, ExecuteGameCenterCallbacks)
    PLENX_CALL_SLOT(PostLateUpdate, ProfilerEndFrame)

    s_InsidePlayerLoop = false;
}

// Each step is a forwarder written into its slot.
#define PLENX_REGISTER_STEP(PHASE, STEP, BODY)                                                                         \
    struct PHASE##STEP##Registrator                                                                                    \
    {                                                                                                                  \
        static void Forward() BODY                                                                                     \
    };                                                                                                                 \
    gPlayerLoopCallbacks.PHASE##STEP = PHASE##STEP##Registrator::Forward;

// Each registration assigns one slot, so calling this again rewrites only the same slots with the
// same forwarders. Slots it does not name, such as the XR and physics slots, keep whatever they
// held.
void InitPlayerLoopCallbacks()
{
    // The forwarders read the file-level flags when they run, not when they are registered. Steps
    // that depend on the world read s_IsWorldPlayingThisFrame, rendering steps read
    // s_NeedToPerformRendering and batch mode, and missing managers are skipped. The two present
    // points, PresentBeforeUpdate and PresentAfterDraw, are chosen by the device's present mode,
    // and frame statistics are reset after the present of that same mode. Canvases update before
    // the renderers and emit their geometry after them, so PlayerRender sees both.
    PLENX_REGISTER_STEP(Initialization, PlayerUpdateTime, { PlayerUpdateTime(); })
    PLENX_REGISTER_STEP(Initialization, AsyncUploadTimeSlicedUpdate, { GetAsyncUploadManager().TimeSlicedUpdate(); })

    PLENX_REGISTER_STEP(EarlyUpdate, GpuTimestamp, {})
    PLENX_REGISTER_STEP(EarlyUpdate, ExecuteMainThreadJobs, {
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
    })
    PLENX_REGISTER_STEP(EarlyUpdate, ProcessMouseInWindow, {
        if (!IsBatchmode())
            if (ScreenManager* screen = GetScreenManagerPtr())
                screen->UpdateCursorInsideWindowFromInputManager();
    })
    PLENX_REGISTER_STEP(EarlyUpdate, ClearLines, {})
    PLENX_REGISTER_STEP(EarlyUpdate, PresentBeforeUpdate, {
        if (!IsBatchmode() && GetGfxDevice().GetPresentMode() == kPresentBeforeUpdate && s_HasFrameToPresent)
            PresentFrame();
    })
    PLENX_REGISTER_STEP(EarlyUpdate, ResetFrameStatsAfterPresent, {
        GfxDevice& device = GetGfxDevice();
        if (device.GetPresentMode() == kPresentBeforeUpdate)
            device.ResetFrameStats();
    })
    PLENX_REGISTER_STEP(EarlyUpdate, UpdatePreloading, { GetPreloadManager().UpdatePreloading(); })
    PLENX_REGISTER_STEP(EarlyUpdate, RendererNotifyInvisible, {
        if (s_NeedToPerformRendering)
            if (RendererScene* scene = GetRendererScene())
                scene->NotifyInvisible();
    })
    PLENX_REGISTER_STEP(EarlyUpdate, PlayerCleanupCachedData, {
        GarbageCollectRenderBuffers(kRenderBufferMaximumAge);
        PLENX_CALL_SLOT(CleanUp, TextRenderingGarbageCollect)
    })
    PLENX_REGISTER_STEP(EarlyUpdate, UpdateInputManager, {
        if (s_IsWorldPlayingThisFrame)
            if (InputManager* input = GetInputManagerPtr())
                input->ProcessInput();
    })
    PLENX_REGISTER_STEP(EarlyUpdate, ScriptRunDelayedStartupFrame,
                        { CallDelayedCalls(DelayedCallManager::kFrameStartMode); })

    PLENX_REGISTER_STEP(FixedUpdate, ClearLines, {})
    PLENX_REGISTER_STEP(FixedUpdate, ScriptRunBehaviourFixedUpdate, {
        if (s_IsWorldPlayingThisFrame)
            GetFixedBehaviourManager().Update();
    })
    PLENX_REGISTER_STEP(FixedUpdate, ScriptRunDelayedFixedFrameRate, {
        if (s_IsWorldPlayingThisFrame)
            CallDelayedCalls(DelayedCallManager::kFixedStepMode);
    })
    PLENX_REGISTER_STEP(FixedUpdate, ScriptRunDelayedTasks,
                        { InvokeEngineMethod("PlenxSynchronizationContext", "ExecuteTasks", 0); })

    PLENX_REGISTER_STEP(PreUpdate, CheckTexFieldInput, {
        const InputManager* input = GetInputManagerPtr();
        s_OldTextFocus = input != nullptr && input->GetTextFieldInput();
    })
    PLENX_REGISTER_STEP(PreUpdate, SendMouseEvents, {
        const BuildSettings* build = GetBuildSettingsPtr();
        if (s_IsWorldPlayingThisFrame && build != nullptr && build->usesOnMouseEvents)
            InvokeEngineMethod("SendMouseEvents", "DoSendMouseEvents", 1, 1);
    })

    PLENX_REGISTER_STEP(Update, ScriptRunBehaviourUpdate, { GetBehaviourManager().Update(); })
    PLENX_REGISTER_STEP(Update, ScriptRunDelayedDynamicFrameRate,
                        { CallDelayedCalls(DelayedCallManager::kDynamicStepMode); })

    PLENX_REGISTER_STEP(PreLateUpdate, UpdateNetworkManager, {
        if (s_IsWorldPlayingThisFrame)
            UpdateGameManager(ManagerContext::kNetworkManager);
    })
    PLENX_REGISTER_STEP(PreLateUpdate, UpdateMasterServerInterface, {
        if (s_IsWorldPlayingThisFrame)
            UpdateGameManager(ManagerContext::kMasterServerInterface);
    })
    PLENX_REGISTER_STEP(PreLateUpdate, ScriptRunBehaviourLateUpdate, { GetLateBehaviourManager().Update(); })

    PLENX_REGISTER_STEP(PostLateUpdate, PlayerSendFrameStarted, {
        PLENX_CALL_SLOT(FrameEvents, XRBeginFrame)
        PLENX_CALL_SLOT(FrameEvents, Reserved126)
        PLENX_CALL_SLOT(FrameEvents, NewInputSystemBeforeRenderSendEvents)
        PLENX_CALL_SLOT(FrameEvents, OnBeforeRenderCallback)
    })
    PLENX_REGISTER_STEP(PostLateUpdate, PlayerUpdateCanvases, { PlayerUpdateCanvases(); })
    PLENX_REGISTER_STEP(PostLateUpdate, ScriptRunDelayedDynamicFrameRate,
                        { CallDelayedCalls(DelayedCallManager::kDynamicStepMode); })
    PLENX_REGISTER_STEP(PostLateUpdate, UpdateSubstance, {
        if (HasSubstanceSystem())
            UpdateSubstance();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, UpdateCustomRenderTextures, {
        if (s_NeedToPerformRendering && GetGfxDevice().IsValidState())
            UpdateCustomRenderTextures();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, UpdateAllRenderers, { UpdateAllRenderers(); })
    PLENX_REGISTER_STEP(PostLateUpdate, PlayerEmitCanvasGeometry, { PlayerEmitCanvasGeometry(); })
    PLENX_REGISTER_STEP(PostLateUpdate, FinishFrameRendering, {
        if (s_NeedToPerformRendering && !IsBatchmode())
            PlayerRender(false);
    })
    PLENX_REGISTER_STEP(PostLateUpdate, BatchModeUpdate, {
        if (s_NeedToPerformRendering && IsBatchmode())
            BatchModeUpdate();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, PlayerSendFrameComplete, {
        if (!s_NeedToPerformRendering)
            return;
        CallDelayedCalls(DelayedCallManager::kFrameEndMode);
        PLENX_CALL_SLOT(FrameEvents, XREndFrame)
    })
    PLENX_REGISTER_STEP(PostLateUpdate, PresentAfterDraw, { PresentAfterDraw(); })
    PLENX_REGISTER_STEP(PostLateUpdate, ClearImmediateRenderers, {
        if (RendererScene* scene = GetRendererScene())
            scene->ClearIntermediateRenderers();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, UpdateResolution, {
        ScreenManager* screen = GetScreenManagerPtr();
        if (screen != nullptr && screen->SetRequestedResolution())
        {
            // A changed resolution drops the frame already drawn: it is not presented before the
            // next update, and the next frame drawn is presented at once, as if it were the first.
            s_HasFrameToPresent = false;
            s_IsFirstFrame = true;
        }
    })
    PLENX_REGISTER_STEP(PostLateUpdate, InputEndFrame, {
        if (InputManager* input = GetInputManagerPtr())
            input->InputEndFrame();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, GUIClearEvents, {
        if (GUIEventManager* events = GetGUIEventManagerPtr())
            events->ClearEvents();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, ShaderHandleErrors, { Shader::HandleShadersWithErrors(); })
    PLENX_REGISTER_STEP(PostLateUpdate, ResetInputAxis, {
        // A text field that took the focus during this frame.
        InputManager* input = GetInputManagerPtr();
        if (input != nullptr && input->GetTextFieldInput() && !s_OldTextFocus)
            input->ResetInputAxes();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, MemoryFrameMaintenance, { GetMemoryManager().FrameMaintenance(false); })
    PLENX_REGISTER_STEP(PostLateUpdate, ProfilerEndFrame, {
        GfxDevice& device = GetGfxDevice();
        if (device.GetPresentMode() == kPresentAfterDraw)
            device.ResetFrameStats();
    })
    PLENX_REGISTER_STEP(PostLateUpdate, PlayerSendFramePostPresent, {
        if (s_NeedToPerformRendering)
            PLENX_CALL_SLOT(PostLateUpdate, XRPostPresent)
    })
    PLENX_REGISTER_STEP(PostLateUpdate, TriggerEndOfFrameCallbacks, { EndOfFrameCallbacks::DequeAll(); })

    PLENX_REGISTER_STEP(FrameEvents, OnBeforeRenderCallback,
                        { InvokeEngineMethod("Application", "InvokeOnBeforeRender", 0); })
}

// With vertical sync on (count 1 or more) and VR not disabling it, the rate is the refresh rate
// divided by the count and the set target is ignored; for example, 60 Hz at count 2 gives 30.
// Otherwise the set target is used.
float GetActualTargetFrameRate()
{
    float rate = static_cast<float>(s_TargetFrameRate);
    IVRDevice* vr = GetIVRDevice();
    const int vSyncCount = GetQualityVSyncCount();
    if ((vr == nullptr || !vr->GetDisableVSync()) && vSyncCount >= 1)
    {
        ScreenManager* screen = GetScreenManagerPtr();
        // Example: a reported refresh of 0 at count 1 falls back to 60.
        int refreshRate = screen != nullptr ? screen->GetCurrentResolution().m_RefreshRate : 0;
        if (refreshRate <= 0)
            refreshRate = kDefaultRefreshRate;
        rate = static_cast<float>(refreshRate) / static_cast<float>(vSyncCount);
    }
    // Example: 144 Hz at count 1 gives 144. A target of 5000 with sync off is capped at 1000, and
    // a target of 0 or -1 returns -1.
    if (rate > 0.0f)
        return rate < kMaximumTargetFrameRate ? rate : kMaximumTargetFrameRate;
    return -1.0f;
}

// Only waits a short fixed time per call and does no loading work itself.
void SceneLoadingLoop()
{
    Thread::Sleep(0.01);
}

// Quality settings are re-awakened before the screen manager switches; the result of the switch is
// ignored.
void SwitchToBatchmode()
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->AwakeFromLoad(kDefaultAwakeFromLoad);
    if (ScreenManager* screen = GetScreenManagerPtr())
        (void)screen->SwitchToBatchmode();
}

// The value sampled at the start of the current frame, or of the last one when called outside
// PlayerLoop.
bool IsWorldPlayingThisFrame()
{
    return s_IsWorldPlayingThisFrame;
}

bool HasFrameToPresent()
{
    return s_HasFrameToPresent;
}

// Set by PlayerRender and cleared by PresentFrame; the before-update present step reads it.
void SetHasFrameToPresent(bool value)
{
    s_HasFrameToPresent = value;
}

bool NeedToPerformRendering()
{
    return s_NeedToPerformRendering;
}

int GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

// Stored as given; GetActualTargetFrameRate treats any non-positive value as no target.
void SetTargetFrameRate(int rate)
{
    s_TargetFrameRate = rate;
}
