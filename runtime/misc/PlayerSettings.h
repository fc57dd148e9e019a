#pragma once
// The player settings: the global game manager (context slot 0, persistent type 129) that
// carries what the game's author chose when the game was built: its identity, the window
// and resolution defaults, the colour space, rendering switches, stack-trace modes per log
// type, the default cursor, the splash screen, the VR options and the allowed aspect
// ratios, and the choice between the two input systems. The record also holds the options
// of other target platforms; the player reads them so that the stream stays in step,
// keeps them and never acts on them.
//
// Loaded from the global managers file at engine start; afterwards read on the main thread
// (and by code it drives) through GetPlayerSettings and GetPlayerSettingsPtr, which read
// the manager slot directly. Only the run-in-background setter writes after loading. No
// lock. Fields are public under their serialized names so that readers take them directly.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/Vector2f.h"
#include "runtime/misc/AspectRatios.h"
#include "runtime/misc/PlayerSettingsSplashScreen.h"
#include "runtime/misc/VRSettings.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/utilities/PlenxGUID.h"

#include <cstdint>

class PlayerSettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(PlayerSettings, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
    PlayerSettings(MemLabelId label, ObjectCreationMode mode);
    ~PlayerSettings() override;

    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass() {}

    void Reset() override;
    // The values stay as they are.
    void SmartReset() override {}
    // Repairs out-of-range values silently.
    void CheckConsistency() override;
    // Settings loaded from a file are checked first; then the cursor is set up (with a
    // graphics device) and the stack-trace modes are applied to the log.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    enum
    {
        kStackTraceTypeCount = kLogTypeNumLevels
    };
    // Values of "macFullscreenMode"; 0, an older mode, is never kept.
    enum MacFullscreenMode : std::int32_t
    {
        kMacFullscreenCaptureDisplay = 0,
        kMacFullscreenWindow = 1,
        kMacFullscreenWindowWithDockAndMenuBar = 2,
    };

    std::int32_t GetColorSpace() const { return m_ActiveColorSpace; }
    bool GetSubmitAnalytics() const { return submitAnalytics; }
    // Orientation 0 portrait, 1 portrait upside down, 2 landscape right, 3 landscape left;
    // any other value logs "orientation out of range" and answers false.
    bool GetAutoRotationAllowed(std::int32_t orientation) const;
    // Whether a display mode passes the aspect-ratio filter of m_SupportedAspectRatios.
    bool DoesSupportResolution(std::int32_t width, std::int32_t height) const;

    PlayerSettingsSplashScreen& GetSplashScreenSettings() { return m_SplashScreen; }
    const PlayerSettingsSplashScreen& GetSplashScreenSettings() const { return m_SplashScreen; }
    // Never serialized; empty in this player.
    const core::string& GetAbsoluteURL() const { return m_AbsoluteURL; }

    // ---- The serialized record, in its stored order --------------------------------------
    PlenxGUID productGUID;
    bool AndroidProfiler;
    bool AndroidFilterTouchesWhenObscured;
    std::int32_t defaultScreenOrientation;
    std::int32_t targetDevice;
    bool useOnDemandResources;
    std::int32_t accelerometerFrequency;
    core::string companyName;
    core::string productName;
    Texture2DReference defaultCursor;
    Vector2f cursorHotspot;
    // Fields 12 to 28.
    PlayerSettingsSplashScreen m_SplashScreen;
    Texture2DReference m_HolographicTrackingLossScreen;
    std::int32_t defaultScreenWidth;
    std::int32_t defaultScreenHeight;
    std::int32_t defaultScreenWidthWeb;
    std::int32_t defaultScreenHeightWeb;
    std::int32_t m_StereoRenderingPath;
    std::int32_t m_ActiveColorSpace;
    bool m_MTRendering;
    // Read, never written.
    bool mobileMTRenderingBaked;
    // One StackTraceLogType per LogType.
    dynamic_array<std::int32_t> m_StackTraceTypes;
    std::int32_t iosShowActivityIndicatorOnLoading;
    std::int32_t androidShowActivityIndicatorOnLoading;
    std::int32_t tizenShowActivityIndicatorOnLoading;
    std::int32_t iosAppInBackgroundBehavior;
    std::int32_t displayResolutionDialog;
    bool iosAllowHTTPDownload;
    bool allowedAutorotateToPortrait;
    bool allowedAutorotateToPortraitUpsideDown;
    bool allowedAutorotateToLandscapeRight;
    bool allowedAutorotateToLandscapeLeft;
    bool useOSAutorotation;
    bool use32BitDisplayBuffer;
    bool preserveFramebufferAlpha;
    bool disableDepthAndStencilBuffers;
    std::int32_t androidBlitType;
    bool defaultIsFullScreen;
    bool defaultIsNativeResolution;
    bool macRetinaSupport;
    bool runInBackground;
    bool captureSingleScreen;
    bool muteOtherAudioSources;
    bool prepareIOSForRecording;
    bool forceIOSSpeakersWhenRecording;
    std::int32_t deferSystemGesturesMode;
    bool hideHomeButton;
    bool submitAnalytics;
    bool usePlayerLog;
    bool bakeCollisionMeshes;
    bool forceSingleInstance;
    bool resizableWindow;
    // A switch of another target that this player reads and ignores.
    bool reservedPlayerFlag;
    core::string macAppStoreCategory;
    bool gpuSkinning;
    bool graphicsJobs;
    bool xboxPIXTextureCapture;
    bool xboxEnableAvatar;
    bool xboxEnableKinect;
    bool xboxEnableKinectAutoTracking;
    bool xboxEnableFitness;
    bool visibleInBackground;
    bool allowFullscreenSwitch;
    std::int32_t graphicsJobMode;
    std::int32_t macFullscreenMode;
    std::int32_t d3d11FullscreenMode;
    std::uint32_t xboxSpeechDB;
    bool xboxEnableHeadOrientation;
    bool xboxEnableGuest;
    bool xboxEnablePIXSampling;
    bool metalFramebufferOnly;
    bool n3dsDisableStereoscopicView;
    bool n3dsEnableSharedListOpt;
    bool n3dsEnableVSync;
    std::int32_t xboxOneResolution;
    std::int32_t xboxOneSResolution;
    std::int32_t xboxOneXResolution;
    std::int32_t xboxOneMonoLoggingLevel;
    std::int32_t xboxOneLoggingLevel;
    bool xboxOneDisableEsram;
    std::uint32_t xboxOnePresentImmediateThreshold;
    std::int32_t videoMemoryForVertexBuffers;
    std::int32_t psp2PowerMode;
    bool psp2AcquireBGM;
    std::int32_t wiiUTVResolution;
    std::int32_t wiiUGamePadMSAA;
    bool wiiUSupportsNunchuk;
    bool wiiUSupportsClassicController;
    bool wiiUSupportsBalanceBoard;
    bool wiiUSupportsMotionPlus;
    bool wiiUSupportsProController;
    bool wiiUAllowScreenCapture;
    std::int32_t wiiUControllerCount;
    AspectRatios m_SupportedAspectRatios;
    core::string bundleVersion;
    dynamic_array<PPtr<Object>> preloadedAssets;
    // A WSAInputSource, stored in 4 bytes.
    std::int32_t metroInputSource;
    bool wsaTransparentSwapchain;
    bool m_HolographicPauseOnTrackingLoss;
    bool xboxOneDisableKinectGpuReservation;
    bool xboxOneEnable7thCore;
    VRSettings vrSettings;
    bool protectGraphicsMemory;
    bool useHDRDisplay;
    // Colour gamuts in order of preference; 0 is the default gamut.
    dynamic_array<std::int32_t> m_ColorGamuts;
    std::int32_t targetPixelDensity;
    std::int32_t resolutionScalingMode;
    std::int32_t androidSupportedAspectRatio;
    float androidMaxAspectRatio;
    core::string cloudProjectId;
    core::string projectName;
    core::string organizationId;
    bool cloudEnabled;
    bool enableNativePlatformBackendsForNewInputSystem;
    bool disableOldInputManagerSupport;

private:
    // Resizes the stack-trace list to exactly six entries; added entries are script only.
    void ResizeStackTraceTypes();

    core::string m_AbsoluteURL;
};

// The settings of context slot 0, which must be loaded.
inline PlayerSettings& GetPlayerSettings()
{
    return *static_cast<PlayerSettings*>(GetManagerFromContext(ManagerContext::kPlayerSettings));
}
// The settings, or null before they are loaded.
inline PlayerSettings* GetPlayerSettingsPtr()
{
    return static_cast<PlayerSettings*>(GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
}
