/*
 * Builds the slot table from one X-macro list of (index, phase, step) entries. The member
 * declarations here and the offset checks in the source expand from that same list, so the two
 * cannot disagree about which steps exist. Each entry becomes a pointer member named by pasting
 * phase and step. The two display entries get the display signature and every other entry gets the
 * plain one. Every member starts as nullptr, so together with the source's constinit definition
 * the whole table is null before any constructor runs.
 */
#pragma once
// The player-loop slot table: one function slot per named step of the frame, 128 in all,
// in one zero-filled static record. Each module that owns a step writes its function into
// the step's slot when it initialises and writes null when it cleans up; the player loop
// and the frame-rendering helpers call the slots that are not empty. A slot holds at most
// one function: writing replaces it. Steps are named by phase and step, and the function
// written is a small forwarder, <Phase><Step>Registrator::Forward. Main thread only.
//
// PLENX_PLAYER_LOOP_SLOTS lists the slots in declaration order as (index, phase, step);
// the two overlay steps take the display index and are listed with the display form.

#define PLENX_PLAYER_LOOP_SLOTS(PLAYER_LOOP_SLOT, PLAYER_LOOP_DISPLAY_SLOT) \
    PLAYER_LOOP_SLOT(0, Initialization, PlayerUpdateTime) \
    PLAYER_LOOP_SLOT(1, Initialization, AsyncUploadTimeSlicedUpdate) \
    PLAYER_LOOP_SLOT(2, Initialization, SynchronizeState) \
    PLAYER_LOOP_SLOT(3, Initialization, SynchronizeInputs) \
    PLAYER_LOOP_SLOT(4, Initialization, XREarlyUpdate) \
    PLAYER_LOOP_SLOT(5, Initialization, Reserved5) \
    PLAYER_LOOP_SLOT(6, Initialization, Reserved6) \
    PLAYER_LOOP_SLOT(7, Initialization, Reserved7) \
    PLAYER_LOOP_SLOT(8, EarlyUpdate, GpuTimestamp) \
    PLAYER_LOOP_SLOT(9, EarlyUpdate, PlenxConnectClientUpdate) \
    PLAYER_LOOP_SLOT(10, EarlyUpdate, CloudWebServicesUpdate) \
    PLAYER_LOOP_SLOT(11, EarlyUpdate, PlenxWebRequestUpdate) \
    PLAYER_LOOP_SLOT(12, EarlyUpdate, ExecuteMainThreadJobs) \
    PLAYER_LOOP_SLOT(13, EarlyUpdate, ProcessMouseInWindow) \
    PLAYER_LOOP_SLOT(14, EarlyUpdate, Reserved14) \
    PLAYER_LOOP_SLOT(15, EarlyUpdate, ClearLines) \
    PLAYER_LOOP_SLOT(16, EarlyUpdate, PresentBeforeUpdate) \
    PLAYER_LOOP_SLOT(17, EarlyUpdate, ResetFrameStatsAfterPresent) \
    PLAYER_LOOP_SLOT(18, EarlyUpdate, Reserved18) \
    PLAYER_LOOP_SLOT(19, EarlyUpdate, Reserved19) \
    PLAYER_LOOP_SLOT(20, EarlyUpdate, UpdatePreloading) \
    PLAYER_LOOP_SLOT(21, EarlyUpdate, RendererNotifyInvisible) \
    PLAYER_LOOP_SLOT(22, EarlyUpdate, PlayerCleanupCachedData) \
    PLAYER_LOOP_SLOT(23, EarlyUpdate, Reserved23) \
    PLAYER_LOOP_SLOT(24, EarlyUpdate, UpdateCanvasRectTransform) \
    PLAYER_LOOP_SLOT(25, EarlyUpdate, UpdateInputManager) \
    PLAYER_LOOP_SLOT(26, EarlyUpdate, Reserved26) \
    PLAYER_LOOP_SLOT(27, EarlyUpdate, XRUpdate) \
    PLAYER_LOOP_SLOT(28, EarlyUpdate, ScriptRunDelayedStartupFrame) \
    PLAYER_LOOP_SLOT(29, EarlyUpdate, Reserved29) \
    PLAYER_LOOP_SLOT(30, EarlyUpdate, Reserved30) \
    PLAYER_LOOP_SLOT(31, EarlyUpdate, Reserved31) \
    PLAYER_LOOP_SLOT(32, EarlyUpdate, DirectorSampleTime) \
    PLAYER_LOOP_SLOT(33, EarlyUpdate, PhysicsResetInterpolatedTransformPosition) \
    PLAYER_LOOP_SLOT(34, EarlyUpdate, NewInputBeginFrame) \
    PLAYER_LOOP_SLOT(35, EarlyUpdate, SpriteAtlasManagerUpdate) \
    PLAYER_LOOP_SLOT(36, EarlyUpdate, Reserved36) \
    PLAYER_LOOP_SLOT(37, EarlyUpdate, PerformanceAnalyticsUpdate) \
    PLAYER_LOOP_SLOT(38, FixedUpdate, ClearLines) \
    PLAYER_LOOP_SLOT(39, FixedUpdate, DirectorFixedSampleTime) \
    PLAYER_LOOP_SLOT(40, FixedUpdate, AudioFixedUpdate) \
    PLAYER_LOOP_SLOT(41, FixedUpdate, ScriptRunBehaviourFixedUpdate) \
    PLAYER_LOOP_SLOT(42, FixedUpdate, DirectorFixedUpdate) \
    PLAYER_LOOP_SLOT(43, FixedUpdate, LegacyFixedAnimationUpdate) \
    PLAYER_LOOP_SLOT(44, FixedUpdate, XRFixedUpdate) \
    PLAYER_LOOP_SLOT(45, FixedUpdate, PhysicsFixedUpdate) \
    PLAYER_LOOP_SLOT(46, FixedUpdate, Physics2DFixedUpdate) \
    PLAYER_LOOP_SLOT(47, FixedUpdate, DirectorFixedUpdatePostPhysics) \
    PLAYER_LOOP_SLOT(48, FixedUpdate, ScriptRunDelayedFixedFrameRate) \
    PLAYER_LOOP_SLOT(49, FixedUpdate, ScriptRunDelayedTasks) \
    PLAYER_LOOP_SLOT(50, FixedUpdate, NewInputBeginFixedUpdate) \
    PLAYER_LOOP_SLOT(51, FixedUpdate, NewInputEndFixedUpdate) \
    PLAYER_LOOP_SLOT(52, PreUpdate, PhysicsUpdate) \
    PLAYER_LOOP_SLOT(53, PreUpdate, Physics2DUpdate) \
    PLAYER_LOOP_SLOT(54, PreUpdate, CheckTexFieldInput) \
    PLAYER_LOOP_SLOT(55, PreUpdate, IMGUISendQueuedEvents) \
    PLAYER_LOOP_SLOT(56, PreUpdate, SendMouseEvents) \
    PLAYER_LOOP_SLOT(57, PreUpdate, AIUpdate) \
    PLAYER_LOOP_SLOT(58, PreUpdate, WindUpdate) \
    PLAYER_LOOP_SLOT(59, PreUpdate, UpdateVideo) \
    PLAYER_LOOP_SLOT(60, PreUpdate, NewInputUpdate) \
    PLAYER_LOOP_SLOT(61, Update, ScriptRunBehaviourUpdate) \
    PLAYER_LOOP_SLOT(62, Update, DirectorUpdate) \
    PLAYER_LOOP_SLOT(63, Update, ScriptRunDelayedDynamicFrameRate) \
    PLAYER_LOOP_SLOT(64, PreLateUpdate, AIUpdatePostScript) \
    PLAYER_LOOP_SLOT(65, PreLateUpdate, DirectorUpdateAnimationBegin) \
    PLAYER_LOOP_SLOT(66, PreLateUpdate, LegacyAnimationUpdate) \
    PLAYER_LOOP_SLOT(67, PreLateUpdate, DirectorUpdateAnimationEnd) \
    PLAYER_LOOP_SLOT(68, PreLateUpdate, DirectorDeferredEvaluate) \
    PLAYER_LOOP_SLOT(69, PreLateUpdate, UpdateNetworkManager) \
    PLAYER_LOOP_SLOT(70, PreLateUpdate, UpdateMasterServerInterface) \
    PLAYER_LOOP_SLOT(71, PreLateUpdate, PNETUpdate) \
    PLAYER_LOOP_SLOT(72, PreLateUpdate, EndGraphicsJobsLate) \
    PLAYER_LOOP_SLOT(73, PreLateUpdate, ParticleSystemBeginUpdateAll) \
    PLAYER_LOOP_SLOT(74, PreLateUpdate, ScriptRunBehaviourLateUpdate) \
    PLAYER_LOOP_SLOT(75, PostLateUpdate, PlayerSendFrameStarted) \
    PLAYER_LOOP_SLOT(76, PostLateUpdate, UpdateCanvasRectTransform) \
    PLAYER_LOOP_SLOT(77, PostLateUpdate, PlayerUpdateCanvases) \
    PLAYER_LOOP_SLOT(78, PostLateUpdate, UpdateAudio) \
    PLAYER_LOOP_SLOT(79, PostLateUpdate, UpdateVideo) \
    PLAYER_LOOP_SLOT(80, PostLateUpdate, DirectorLateUpdate) \
    PLAYER_LOOP_SLOT(81, PostLateUpdate, ScriptRunDelayedDynamicFrameRate) \
    PLAYER_LOOP_SLOT(82, PostLateUpdate, ParticlesLegacyUpdateAllParticleSystems) \
    PLAYER_LOOP_SLOT(83, PostLateUpdate, ParticleSystemEndUpdateAll) \
    PLAYER_LOOP_SLOT(84, PostLateUpdate, UpdateSubstance) \
    PLAYER_LOOP_SLOT(85, PostLateUpdate, UpdateCustomRenderTextures) \
    PLAYER_LOOP_SLOT(86, PostLateUpdate, UpdateAllRenderers) \
    PLAYER_LOOP_SLOT(87, PostLateUpdate, EnlightenRuntimeUpdate) \
    PLAYER_LOOP_SLOT(88, PostLateUpdate, UpdateAllSkinnedMeshes) \
    PLAYER_LOOP_SLOT(89, PostLateUpdate, Reserved89) \
    PLAYER_LOOP_SLOT(90, PostLateUpdate, SortingGroupsUpdate) \
    PLAYER_LOOP_SLOT(91, PostLateUpdate, UpdateVideoTextures) \
    PLAYER_LOOP_SLOT(92, PostLateUpdate, DirectorRenderImage) \
    PLAYER_LOOP_SLOT(93, PostLateUpdate, PlayerEmitCanvasGeometry) \
    PLAYER_LOOP_SLOT(94, PostLateUpdate, FinishFrameRendering) \
    PLAYER_LOOP_SLOT(95, PostLateUpdate, BatchModeUpdate) \
    PLAYER_LOOP_SLOT(96, PostLateUpdate, PlayerSendFrameComplete) \
    PLAYER_LOOP_SLOT(97, PostLateUpdate, UpdateCaptureScreenshot) \
    PLAYER_LOOP_SLOT(98, PostLateUpdate, PresentAfterDraw) \
    PLAYER_LOOP_SLOT(99, PostLateUpdate, ClearImmediateRenderers) \
    PLAYER_LOOP_SLOT(100, PostLateUpdate, XRPostPresent) \
    PLAYER_LOOP_SLOT(101, PostLateUpdate, UpdateResolution) \
    PLAYER_LOOP_SLOT(102, PostLateUpdate, InputEndFrame) \
    PLAYER_LOOP_SLOT(103, PostLateUpdate, GUIClearEvents) \
    PLAYER_LOOP_SLOT(104, PostLateUpdate, ShaderHandleErrors) \
    PLAYER_LOOP_SLOT(105, PostLateUpdate, ResetInputAxis) \
    PLAYER_LOOP_SLOT(106, PostLateUpdate, Reserved106) \
    PLAYER_LOOP_SLOT(107, PostLateUpdate, Reserved107) \
    PLAYER_LOOP_SLOT(108, PostLateUpdate, MemoryFrameMaintenance) \
    PLAYER_LOOP_SLOT(109, PostLateUpdate, ExecuteGameCenterCallbacks) \
    PLAYER_LOOP_SLOT(110, PostLateUpdate, ProfilerEndFrame) \
    PLAYER_LOOP_SLOT(111, PostLateUpdate, PlayerSendFramePostPresent) \
    PLAYER_LOOP_SLOT(112, PostLateUpdate, PhysicsSkinnedClothBeginUpdate) \
    PLAYER_LOOP_SLOT(113, PostLateUpdate, PhysicsSkinnedClothFinishUpdate) \
    PLAYER_LOOP_SLOT(114, PostLateUpdate, TriggerEndOfFrameCallbacks) \
    PLAYER_LOOP_SLOT(115, UIEvents, Reserved115) \
    PLAYER_LOOP_SLOT(116, UIEvents, AlignCanvasRectTransformWithCamera) \
    PLAYER_LOOP_SLOT(117, UIEvents, WillRenderCanvases) \
    PLAYER_LOOP_SLOT(118, UIEvents, CanvasmanagerEmitOnScreenGeometry) \
    PLAYER_LOOP_SLOT(119, UIEvents, CanvasManagerEmitOffScreenGeometry) \
    PLAYER_LOOP_DISPLAY_SLOT(120, UIEvents, CanvasManagerRenderOverlays) \
    PLAYER_LOOP_DISPLAY_SLOT(121, UIEvents, IMGUIRenderOverlays) \
    PLAYER_LOOP_SLOT(122, FrameEvents, XRBeginFrame) \
    PLAYER_LOOP_SLOT(123, FrameEvents, XREndFrame) \
    PLAYER_LOOP_SLOT(124, FrameEvents, NewInputSystemBeforeRenderSendEvents) \
    PLAYER_LOOP_SLOT(125, FrameEvents, OnBeforeRenderCallback) \
    PLAYER_LOOP_SLOT(126, FrameEvents, Reserved126) \
    PLAYER_LOOP_SLOT(127, CleanUp, TextRenderingGarbageCollect)

// Must equal the number of list entries, 0 to 127 here. The source asserts that the struct's size
// is this count times the size of Function, so adding or removing an entry without updating this
// constant fails to compile. The Reserved entries hold their indexes so that every later slot
// keeps its offset.
inline constexpr int kPlayerLoopSlotCount = 128;

// A member is named from its phase and step. Entry (114, PostLateUpdate,
// TriggerEndOfFrameCallbacks) becomes PostLateUpdateTriggerEndOfFrameCallbacks, the 115th pointer
// in the record. Step names that appear in two phases stay distinct because the phase is part of
// the name. Examples are ClearLines (EarlyUpdate and FixedUpdate), UpdateVideo (PreUpdate and
// PostLateUpdate), UpdateCanvasRectTransform and ScriptRunDelayedDynamicFrameRate.
struct PlayerLoopCallbacks
{
    // The signature of every slot except the two overlay slots. A caller must check a slot for
    // null before calling it, because an unowned step stays empty.
    typedef void (*Function)();
    // The overlay steps draw one display.
    typedef void (*DisplayFunction)(int displayIndex);

// The index argument is dropped here. A member's position comes only from its place in the list,
// so the entries must stay in index order, and the source's offset assertions catch any entry
// whose index disagrees with its place.
#define PLENX_DECLARE_SLOT(index, phase, step) Function phase##step = nullptr;
// Used only for entries 120 and 121. Their callers pass the display index to draw.
#define PLENX_DECLARE_DISPLAY_SLOT(index, phase, step) DisplayFunction phase##step = nullptr;
    // Expands to 128 member declarations in list order.
    PLENX_PLAYER_LOOP_SLOTS(PLENX_DECLARE_SLOT, PLENX_DECLARE_DISPLAY_SLOT)
#undef PLENX_DECLARE_SLOT
#undef PLENX_DECLARE_DISPLAY_SLOT
};

// The one table, defined constinit in the source. Modules and the loop read and write its members
// directly, with nothing guarding a slot against being replaced while it is read.
extern PlayerLoopCallbacks gPlayerLoopCallbacks;
