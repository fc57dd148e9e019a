/*
 * Implements the player settings manager. The constructor resets every field and installs two
 * queries through which the console's player-log choice and the active colour space are read from
 * whatever settings the manager context holds at the time. Reset sets the defaults,
 * CheckConsistency clamps out-of-range values, and Transfer moves the fields in their stored order
 * with alignment padding after groups of narrow fields. After loading, AwakeFromLoad repairs
 * values read from disk, tells the cursor service and pushes the per-log-type stack-trace modes
 * into the logger; the class setup registers older field names and sets cursors from settings
 * already loaded.
 */
#include "runtime/misc/PlayerSettings.h"

#include "runtime/logging/LogHooks.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/misc/ICursors.h"
#include "runtime/serialize/TransferNameConversions.h"

#include <cmath>

namespace
{
// Script-only mode: what the stack-trace list is filled with when it is resized, and what
// AwakeFromLoad uses for any log type past the end of a short list.
constexpr std::int32_t kDefaultStackTraceType = kStackTraceLogScriptOnly;

// What the console and the colour conversions ask of the loaded settings.
bool QueryPlayerLogChoice(bool& usePlayerLog)
{
    // False means no settings are loaded yet and usePlayerLog keeps the caller's value; the slot
    // is looked up on every call, so settings loaded later take effect without reinstalling the
    // query.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return false;
    usePlayerLog = settings->usePlayerLog;
    return true;
}

ColorSpace QueryActiveColorSpace()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Before any settings are loaded the answer is kUninitializedColorSpace; afterwards the stored
    // integer, which the consistency check keeps at 0 or 1 for settings read from disk, is cast to
    // ColorSpace.
    return settings != nullptr ? static_cast<ColorSpace>(settings->GetColorSpace()) : kUninitializedColorSpace;
}

void InitializeCursorsFrom(const PlayerSettings& settings)
{
    // Without a cursor interface nothing happens; the cursor texture and hotspot come straight
    // from the given settings.
    if (ICursors* cursors = GetICursors())
        cursors->InitializeCursors(settings.defaultCursor.As<Texture2D>(), settings.cursorHotspot);
}
} // namespace

// Every member that allocates takes the object's memory label, and the splash screen settings are
// bound to this owner.
PlayerSettings::PlayerSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), productGUID(), companyName(label), productName(label), m_SplashScreen(*this),
      m_StackTraceTypes(label), macAppStoreCategory(label), bundleVersion(label), preloadedAssets(label),
      m_ColorGamuts(label), cloudProjectId(label), projectName(label), organizationId(label), m_AbsoluteURL(label)
{
    // Every field holds its default from the start, so a settings object that is never
    // reset or read is still consistent.
    PlayerSettings::Reset();
    // From now on the console and the colour conversions read the settings loaded into the
    // manager context (none yet: both go on as without settings).
    SetPlayerLogChoiceQuery(QueryPlayerLogChoice);
    // The queries hold no pointer to this object, so a second settings object reinstalls the same
    // functions and both resolve through the context slot.
    SetActiveColorSpaceQuery(QueryActiveColorSpace);
}

PlayerSettings::~PlayerSettings() = default;

void PlayerSettings::InitializeClass()
{
    // Each call lets data stored under the older name (the second argument) be read into the field
    // Transfer now names (the third), e.g. a record holding iPhoneBundleVersion fills
    // bundleVersion.
    RegisterAllowNameConversion("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    RegisterAllowNameConversion("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
    RegisterAllowNameConversion("PlayerSettings", "iPhoneBundleVersion", "bundleVersion");
    RegisterAllowNameConversion("PlayerSettings", "enableHWStatistics", "submitAnalytics");
    RegisterAllowNameConversion("PlayerSettings", "preloadShaders", "keepLoadedShadersAlive");
    RegisterAllowNameConversion("PlayerSettings", "Override IPod Music", "muteOtherAudioSources");
    RegisterAllowNameConversion("PlayerSettings", "singlePassStereoRendering", "m_StereoRenderingPath");
}

void PlayerSettings::PostInitializeClass()
{
    // Acts only when settings already sit in the context slot; otherwise no cursor is set up here.
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        InitializeCursorsFrom(*settings);
}

void PlayerSettings::Reset()
{
    // The base defaults go first so that every assignment below takes precedence over them.
    Super::Reset();
    AndroidProfiler = false;
    AndroidFilterTouchesWhenObscured = false;
    defaultScreenOrientation = 4;
    targetDevice = 2;
    useOnDemandResources = false;
    accelerometerFrequency = 60;
    defaultCursor = Texture2DReference();
    cursorHotspot = Vector2f(0.0f, 0.0f);
    m_HolographicTrackingLossScreen = Texture2DReference();
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    defaultScreenWidthWeb = 960;
    defaultScreenHeightWeb = 600;
    m_StereoRenderingPath = 0;
    m_ActiveColorSpace = 0;
    m_MTRendering = true;
    mobileMTRenderingBaked = false;
    // Brings the stack-trace list to one entry per log type before anything indexes it.
    ResizeStackTraceTypes();
    iosShowActivityIndicatorOnLoading = -1;
    androidShowActivityIndicatorOnLoading = -1;
    tizenShowActivityIndicatorOnLoading = -1;
    iosAppInBackgroundBehavior = 0;
    displayResolutionDialog = 1;
    iosAllowHTTPDownload = true;
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    preserveFramebufferAlpha = false;
    disableDepthAndStencilBuffers = false;
    androidBlitType = 0;
    defaultIsFullScreen = true;
    defaultIsNativeResolution = true;
    macRetinaSupport = true;
    runInBackground = false;
    captureSingleScreen = false;
    muteOtherAudioSources = false;
    prepareIOSForRecording = false;
    forceIOSSpeakersWhenRecording = false;
    deferSystemGesturesMode = 0;
    hideHomeButton = false;
    submitAnalytics = true;
    usePlayerLog = true;
    bakeCollisionMeshes = false;
    forceSingleInstance = false;
    resizableWindow = false;
    reservedPlayerFlag = false;
    macAppStoreCategory.assign("public.app-category.games");
    gpuSkinning = false;
    graphicsJobs = false;
    xboxPIXTextureCapture = false;
    xboxEnableAvatar = false;
    xboxEnableKinect = false;
    xboxEnableKinectAutoTracking = false;
    xboxEnableFitness = false;
    visibleInBackground = true;
    allowFullscreenSwitch = true;
    graphicsJobMode = 0;
    // The default is the window with dock and menu bar; the capture-display value 0 is never a
    // default, and Transfer rewrites it to the plain window whenever it travels.
    macFullscreenMode = kMacFullscreenWindowWithDockAndMenuBar;
    d3d11FullscreenMode = 1;
    xboxSpeechDB = 0;
    xboxEnableHeadOrientation = false;
    xboxEnableGuest = false;
    xboxEnablePIXSampling = false;
    metalFramebufferOnly = false;
    n3dsDisableStereoscopicView = false;
    n3dsEnableSharedListOpt = true;
    n3dsEnableVSync = false;
    xboxOneResolution = 0;
    xboxOneSResolution = 0;
    xboxOneXResolution = 3;
    xboxOneMonoLoggingLevel = 0;
    xboxOneLoggingLevel = 1;
    xboxOneDisableEsram = false;
    xboxOnePresentImmediateThreshold = 0;
    videoMemoryForVertexBuffers = 0;
    psp2PowerMode = 0;
    psp2AcquireBGM = true;
    wiiUTVResolution = 0;
    wiiUGamePadMSAA = 1;
    wiiUSupportsNunchuk = false;
    wiiUSupportsClassicController = false;
    wiiUSupportsBalanceBoard = false;
    wiiUSupportsMotionPlus = false;
    wiiUSupportsProController = false;
    wiiUAllowScreenCapture = true;
    wiiUControllerCount = 0;
    bundleVersion.assign("1.0");
    preloadedAssets.clear();
    metroInputSource = 0;
    wsaTransparentSwapchain = false;
    m_HolographicPauseOnTrackingLoss = true;
    xboxOneDisableKinectGpuReservation = false;
    xboxOneEnable7thCore = false;
    protectGraphicsMemory = false;
    useHDRDisplay = false;
    // After a reset the gamut list holds exactly one entry, 0, the default gamut, so a reader of
    // the first preference always finds one.
    m_ColorGamuts.clear();
    m_ColorGamuts.push_back(0);
    // Zero lies below the range the consistency check enforces: a check on these defaults raises
    // it to 30.
    targetPixelDensity = 0;
    resolutionScalingMode = 0;
    androidSupportedAspectRatio = 1;
    androidMaxAspectRatio = 2.1f;
    cloudEnabled = false;
    enableNativePlatformBackendsForNewInputSystem = false;
    disableOldInputManagerSupport = false;

    // Nested settings reset themselves; with every aspect ratio allowed, DoesSupportResolution
    // accepts any display mode, e.g. 2560x1080 passes through the kOthers flag.
    m_SplashScreen.Reset();
    for (bool& ratio : m_SupportedAspectRatios.m_Ratios)
        ratio = true;
    vrSettings.Reset();
}

void PlayerSettings::ResizeStackTraceTypes()
{
    m_StackTraceTypes.resize_initialized(kStackTraceTypeCount, kDefaultStackTraceType);
}

void PlayerSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // Colour space is clamped to 0 or 1, e.g. -2 becomes 0 and 7 becomes 1, so the cast in
    // QueryActiveColorSpace sees only those two values after a check.
    m_ActiveColorSpace = m_ActiveColorSpace < 0 ? 0 : (m_ActiveColorSpace > 1 ? 1 : m_ActiveColorSpace);
    // Pixel density is clamped to 30..1000: the reset value 0 becomes 30 and 1500 becomes 1000.
    targetPixelDensity = targetPixelDensity < 30 ? 30 : (targetPixelDensity > 1000 ? 1000 : targetPixelDensity);
    // A list of the wrong length is brought to one entry per log type; a list of the right length
    // is left untouched.
    if (m_StackTraceTypes.size() != kStackTraceTypeCount)
        ResizeStackTraceTypes();
    // The threshold is unsigned, so only the upper bound needs checking: 250 becomes 100.
    if (xboxOnePresentImmediateThreshold > 100)
        xboxOnePresentImmediateThreshold = 100;
}

void PlayerSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    // The base class wakes first, before this object's own repair and notifications.
    Super::AwakeFromLoad(mode);
    // The engine's loading path runs no consistency pass: loaded settings repair themselves
    // before anything reads them.
    if (mode == kDidLoadFromDisk)
        CheckConsistency();
    // Loaded from a file or made from code: the modes of the two lowest bits.
    if ((static_cast<std::int32_t>(mode) & 3) != 0)
        if (ICursors* cursors = GetICursors())
            cursors->PlayerSettingsAwoke(*this);
    // Read without the consistency check, the list may be short.
    for (int type = 0; type < kStackTraceTypeCount; ++type)
    {
        // An index past the list's end takes the default: with only three entries, log types 3 and
        // up get kDefaultStackTraceType, so a short list read without the check is never indexed
        // past its end.
        const std::int32_t value = static_cast<std::size_t>(type) < m_StackTraceTypes.size() ? m_StackTraceTypes[type]
                                                                                             : kDefaultStackTraceType;
        // Each log type's mode is pushed into the logger on every awake, whatever the awake mode,
        // replacing the mode set before.
        SetStackTraceLogType(static_cast<LogType>(type), static_cast<StackTraceLogType>(value));
    }
}

bool PlayerSettings::GetAutoRotationAllowed(std::int32_t orientation) const
{
    switch (orientation)
    {
    case 0:
        return allowedAutorotateToPortrait;
    case 1:
        return allowedAutorotateToPortraitUpsideDown;
    case 2:
        return allowedAutorotateToLandscapeRight;
    case 3:
        return allowedAutorotateToLandscapeLeft;
    default:
        // The message carries this object's instance ID, so the log entry points at these
        // settings.
        DebugStringToFile("orientation out of range", 0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
        return false;
    }
}

bool PlayerSettings::DoesSupportResolution(std::int32_t width, std::int32_t height) const
{
    const bool* ratios = m_SupportedAspectRatios.m_Ratios;
    // A zero side gives no ratio and would divide by zero, so such modes fall under the kOthers
    // flag.
    if (width == 0 || height == 0)
        return ratios[AspectRatios::kOthers];
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    // Reference ratios 4:3, 5:4, 16:10 and 16:9, checked in that order; a mode matches one when
    // its ratio lies within 0.05 of it, e.g. 1366x768 gives 1.779 and matches 16:9.
    static const struct
    {
        float value;
        AspectRatios::Ratio flag;
    } kReferences[] = {{4.0f / 3.0f, AspectRatios::k4by3},
                       {5.0f / 4.0f, AspectRatios::k5by4},
                       {16.0f / 10.0f, AspectRatios::k16by10},
                       {16.0f / 9.0f, AspectRatios::k16by9}};
    // Set when a matching reference is disallowed; a later allowed match can still accept the
    // mode, e.g. a ratio of 1.29 lies within 0.05 of both 4:3 and 5:4, so a cleared 4:3 and an
    // allowed 5:4 give true.
    bool matchedClearedRatio = false;
    for (const auto& reference : kReferences)
    {
        if (!(std::fabs(ratio - reference.value) < 0.05f))
            continue;
        // An allowed match accepts at once; 16:9, the last reference, returns its flag even when
        // cleared, which gives the same false as falling through.
        if (ratios[reference.flag] || reference.flag == AspectRatios::k16by9)
            return ratios[reference.flag];
        matchedClearedRatio = true;
    }
    // Only a mode that matched no reference at all falls back to kOthers, e.g. 2560x1080 at 2.37;
    // one that matched only cleared references is refused.
    return matchedClearedRatio ? false : ratios[AspectRatios::kOthers];
}

template <class TransferFunction> void PlayerSettings::Transfer(TransferFunction& transfer)
{
    // Base fields come first in the stream; everything below follows in the stored order, and
    // moving, adding or removing a field or an Align call shifts the layout so older data no
    // longer lines up.
    Super::Transfer(transfer);
    // The record is tagged with this version; no read below branches on it.
    transfer.SetVersion(14);

    transfer.Transfer(productGUID, "productGUID");
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    transfer.Transfer(AndroidFilterTouchesWhenObscured, "AndroidFilterTouchesWhenObscured");
    // Align pads after a run of narrow fields so the next field starts on an aligned boundary; the
    // padding is part of the stored layout.
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(useOnDemandResources, "useOnDemandResources");
    transfer.Align();
    transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    transfer.Transfer(defaultCursor, "defaultCursor");
    transfer.Transfer(cursorHotspot, "cursorHotspot", kDebugFieldMeta);

    // The splash screen transfers its fields straight into this record, not as a named child, so
    // they sit between the cursor hotspot and the tracking-loss screen.
    m_SplashScreen.Transfer(transfer);

    transfer.Transfer(m_HolographicTrackingLossScreen, "m_HolographicTrackingLossScreen");
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_StereoRenderingPath, "m_StereoRenderingPath");
    transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
    transfer.Transfer(m_MTRendering, "m_MTRendering");
    // Read from older data, never written: the writer pads the group with zero bytes, which
    // a later read takes as false.
    if (transfer.IsReading())
        transfer.Transfer(mobileMTRenderingBaked, "mobileMTRenderingBaked");
    transfer.Align();
    // The stack-trace list travels with whatever length it has; AwakeFromLoad copes with a short
    // one.
    transfer.Transfer(m_StackTraceTypes, "m_StackTraceTypes");
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(tizenShowActivityIndicatorOnLoading, "tizenShowActivityIndicatorOnLoading");
    transfer.Transfer(iosAppInBackgroundBehavior, "iosAppInBackgroundBehavior");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(iosAllowHTTPDownload, "iosAllowHTTPDownload");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Transfer(preserveFramebufferAlpha, "preserveFramebufferAlpha");
    transfer.Transfer(disableDepthAndStencilBuffers, "disableDepthAndStencilBuffers");
    transfer.Align();
    transfer.Transfer(androidBlitType, "androidBlitType");
    transfer.Align();
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(defaultIsNativeResolution, "defaultIsNativeResolution");
    transfer.Transfer(macRetinaSupport, "macRetinaSupport");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    transfer.Transfer(muteOtherAudioSources, "muteOtherAudioSources");
    // These two stored names contain spaces and differ from the member names; they are the names
    // in the stream and stay as written.
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    transfer.Transfer(forceIOSSpeakersWhenRecording, "Force IOS Speakers When Recording");
    transfer.Align();
    transfer.Transfer(deferSystemGesturesMode, "deferSystemGesturesMode");
    transfer.Transfer(hideHomeButton, "hideHomeButton");
    transfer.Transfer(submitAnalytics, "submitAnalytics");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(bakeCollisionMeshes, "bakeCollisionMeshes");
    transfer.Transfer(forceSingleInstance, "forceSingleInstance");
    transfer.Transfer(resizableWindow, "resizableWindow");
    transfer.Transfer(reservedPlayerFlag, "reservedPlayerFlag");
    transfer.Align();
    transfer.Transfer(macAppStoreCategory, "macAppStoreCategory");
    transfer.Transfer(gpuSkinning, "gpuSkinning");
    transfer.Transfer(graphicsJobs, "graphicsJobs");
    transfer.Transfer(xboxPIXTextureCapture, "xboxPIXTextureCapture");
    transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
    transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
    transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
    transfer.Transfer(xboxEnableFitness, "xboxEnableFitness");
    transfer.Transfer(visibleInBackground, "visibleInBackground");
    transfer.Transfer(allowFullscreenSwitch, "allowFullscreenSwitch");
    transfer.Align();
    transfer.Transfer(graphicsJobMode, "graphicsJobMode");
    transfer.Transfer(macFullscreenMode, "macFullscreenMode");
    // The older capture-the-display mode is gone: whichever way the value travels, it
    // becomes a full-screen window.
    if (macFullscreenMode == kMacFullscreenCaptureDisplay)
        macFullscreenMode = kMacFullscreenWindow;
    transfer.Transfer(d3d11FullscreenMode, "d3d11FullscreenMode");
    transfer.Align();
    transfer.Transfer(xboxSpeechDB, "xboxSpeechDB");
    transfer.Transfer(xboxEnableHeadOrientation, "xboxEnableHeadOrientation");
    transfer.Align();
    transfer.Transfer(xboxEnableGuest, "xboxEnableGuest");
    transfer.Align();
    transfer.Transfer(xboxEnablePIXSampling, "xboxEnablePIXSampling");
    transfer.Align();
    transfer.Transfer(metalFramebufferOnly, "metalFramebufferOnly");
    transfer.Transfer(n3dsDisableStereoscopicView, "n3dsDisableStereoscopicView");
    transfer.Transfer(n3dsEnableSharedListOpt, "n3dsEnableSharedListOpt");
    transfer.Transfer(n3dsEnableVSync, "n3dsEnableVSync");
    transfer.Transfer(xboxOneResolution, "xboxOneResolution");
    transfer.Transfer(xboxOneSResolution, "xboxOneSResolution");
    transfer.Transfer(xboxOneXResolution, "xboxOneXResolution");
    transfer.Transfer(xboxOneMonoLoggingLevel, "xboxOneMonoLoggingLevel");
    transfer.Transfer(xboxOneLoggingLevel, "xboxOneLoggingLevel");
    transfer.Transfer(xboxOneDisableEsram, "xboxOneDisableEsram");
    transfer.Align();
    // Read as stored; values above 100 read from disk are capped by the consistency check that
    // AwakeFromLoad runs.
    transfer.Transfer(xboxOnePresentImmediateThreshold, "xboxOnePresentImmediateThreshold");
    transfer.Transfer(videoMemoryForVertexBuffers, "videoMemoryForVertexBuffers");
    transfer.Transfer(psp2PowerMode, "psp2PowerMode");
    transfer.Transfer(psp2AcquireBGM, "psp2AcquireBGM");
    transfer.Align();
    transfer.Transfer(wiiUTVResolution, "wiiUTVResolution");
    transfer.Transfer(wiiUGamePadMSAA, "wiiUGamePadMSAA");
    transfer.Transfer(wiiUSupportsNunchuk, "wiiUSupportsNunchuk");
    transfer.Transfer(wiiUSupportsClassicController, "wiiUSupportsClassicController");
    transfer.Transfer(wiiUSupportsBalanceBoard, "wiiUSupportsBalanceBoard");
    transfer.Transfer(wiiUSupportsMotionPlus, "wiiUSupportsMotionPlus");
    transfer.Transfer(wiiUSupportsProController, "wiiUSupportsProController");
    transfer.Transfer(wiiUAllowScreenCapture, "wiiUAllowScreenCapture");
    transfer.Align();
    transfer.Transfer(wiiUControllerCount, "wiiUControllerCount");
    // The aspect-ratio flags that DoesSupportResolution consults.
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
    transfer.Transfer(bundleVersion, "bundleVersion");
    transfer.Transfer(preloadedAssets, "preloadedAssets");
    // The enum goes through a helper that fixes its stored size at 4 bytes, whatever the enum's
    // own size.
    TransferEnumWithNameForceIntSize(transfer, metroInputSource, "metroInputSource");
    transfer.Transfer(wsaTransparentSwapchain, "wsaTransparentSwapchain");
    transfer.Align();
    transfer.Transfer(m_HolographicPauseOnTrackingLoss, "m_HolographicPauseOnTrackingLoss");
    transfer.Transfer(xboxOneDisableKinectGpuReservation, "xboxOneDisableKinectGpuReservation");
    transfer.Transfer(xboxOneEnable7thCore, "xboxOneEnable7thCore");
    transfer.Align();
    transfer.Transfer(vrSettings, "vrSettings");
    transfer.Align();
    // protectGraphicsMemory and useHDRDisplay each get their own Align, so each lone bool takes a
    // full aligned slot in the stream.
    transfer.Transfer(protectGraphicsMemory, "protectGraphicsMemory");
    transfer.Align();
    transfer.Transfer(useHDRDisplay, "useHDRDisplay");
    transfer.Align();
    transfer.Transfer(m_ColorGamuts, "m_ColorGamuts");
    transfer.Transfer(targetPixelDensity, "targetPixelDensity");
    transfer.Transfer(resolutionScalingMode, "resolutionScalingMode");
    transfer.Transfer(androidSupportedAspectRatio, "androidSupportedAspectRatio");
    transfer.Transfer(androidMaxAspectRatio, "androidMaxAspectRatio");
    transfer.Align();
    transfer.Transfer(cloudProjectId, "cloudProjectId");
    transfer.Transfer(projectName, "projectName");
    transfer.Transfer(organizationId, "organizationId");
    transfer.Transfer(cloudEnabled, "cloudEnabled");
    transfer.Transfer(enableNativePlatformBackendsForNewInputSystem, "enableNativePlatformBackendsForNewInputSystem");
    transfer.Transfer(disableOldInputManagerSupport, "disableOldInputManagerSupport");
}

// Instantiates the serialization for this class and registers it under the persistent type the
// header names.
PLX_IMPLEMENT_SERIALIZE(PlayerSettings)
PLX_IMPLEMENT_CLASS(PlayerSettings, 129, kClassNoFlags)
