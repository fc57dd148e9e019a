// The player settings with their splash-screen, aspect-ratio and VR records: the stored
// layout, defaults, conversions of older data, repairs and the queries other parts ask.
#include "runtime/misc/PlayerSettings.h"

#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
using plenxtest::SettingsTest;

// ---- Older layouts, as other writers stored them -------------------------------------------

// Fields of older player settings: the bundle version and screen sizes under their old
// names, the capture-the-display full-screen mode, a baked flag and a colour.
struct OldPlayerSettings
{
    // Version 12 is the version of the first read; the colour loop below rewrites it to 13, 12 and
    // 11 to see which versions have their old default splash colour converted.
    int version = 12;
    // Stored under its old name; the read is expected to land it in bundleVersion as "2.5.1".
    core::string iPhoneBundleVersion = core::string("2.5.1");
    // Old name of defaultScreenWidthWeb, so 800 is expected there after the read.
    int defaultWebScreenWidth = 800;
    // Zero is the capture-the-display mode, which the read is expected to turn into 1.
    int macFullscreenMode = 0;
    bool m_MTRendering = false;
    // Set to true so the test can show the safe reader takes it by name, where the streamed form
    // only pads over it.
    bool mobileMTRenderingBaked = true;
    // The old default, which versions up to 12 are expected to replace with the current default on
    // reading.
    ColorRGBAf m_SplashScreenBackgroundColor = PlayerSettingsSplashScreen::kOldDefaultBackgroundColor;
    // Read into submitAnalytics: false here must override the true default of new settings.
    bool enableHWStatistics = false;

    static const char* GetTypeString() { return "PlayerSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(iPhoneBundleVersion, "iPhoneBundleVersion");
        transfer.Transfer(defaultWebScreenWidth, "defaultWebScreenWidth");
        transfer.Transfer(macFullscreenMode, "macFullscreenMode");
        transfer.Transfer(m_MTRendering, "m_MTRendering");
        transfer.Transfer(mobileMTRenderingBaked, "mobileMTRenderingBaked");
        // Pads after the two bools so the colour starts at a four-byte boundary, as the stored
        // layout puts it.
        transfer.Align();
        transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
        transfer.Transfer(enableHWStatistics, "enableHWStatistics");
        transfer.Align();
    }
};

// VR settings stored without the Oculus record.
struct VRSettingsWithoutOculus
{
    // A HoloLens record of depth format 5 with depth-buffer sharing on, which the read must carry
    // into the current VR settings while the absent Oculus record keeps its defaults.
    VRSettings::DeviceNone none;
    VRSettings::HoloLens hololens{5, true};
    static const char* GetTypeString() { return "VRSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(none, "none");
        transfer.Align();
        transfer.Transfer(hololens, "hololens");
        transfer.Align();
    }
};
struct PlayerSettingsWithOlderVR
{
    VRSettingsWithoutOculus vrSettings;
    static const char* GetTypeString() { return "PlayerSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Version 14, the same as the current record, so the absent Oculus record is the only
        // difference the read has to cope with.
        transfer.SetVersion(14);
        transfer.Transfer(vrSettings, "vrSettings");
        transfer.Align();
    }
};

// ---- The layout -------------------------------------------------------------------------------

TEST_F(SettingsTest, TheRecordHoldsEveryFieldInItsStoredOrderWithItsPadding)
{
    // pad says whether the type tree marks the field as aligning after itself, which is what
    // decides the padding in the stored form.
    struct Field
    {
        const char* name;
        const char* type;
        bool pad;
    };
    // clang-format off
    const Field kFields[] = {
        {"productGUID", "GUID", false}, {"AndroidProfiler", "bool", false},
        {"AndroidFilterTouchesWhenObscured", "bool", true}, {"defaultScreenOrientation", "int", false},
        {"targetDevice", "int", false}, {"useOnDemandResources", "bool", true},
        {"accelerometerFrequency", "int", true}, {"companyName", "string", false}, {"productName", "string", false},
        {"defaultCursor", "PPtr<Texture2D>", false}, {"cursorHotspot", "Vector2f", false},
        {"m_SplashScreenBackgroundColor", "ColorRGBA", false}, {"m_ShowPlenxSplashScreen", "bool", false},
        {"m_ShowPlenxSplashLogo", "bool", true}, {"m_SplashScreenOverlayOpacity", "float", false},
        {"m_SplashScreenAnimation", "int", false}, {"m_SplashScreenLogoStyle", "int", false},
        {"m_SplashScreenDrawMode", "int", true}, {"m_SplashScreenBackgroundAnimationZoom", "float", false},
        {"m_SplashScreenLogoAnimationZoom", "float", false}, {"m_SplashScreenBackgroundLandscapeAspect", "float", false},
        {"m_SplashScreenBackgroundPortraitAspect", "float", false},
        {"m_SplashScreenBackgroundLandscapeUvs", "Rectf", false}, {"m_SplashScreenBackgroundPortraitUvs", "Rectf", false},
        {"m_SplashScreenLogos", "vector", true}, {"m_SplashScreenBackgroundLandscape", "PPtr<Texture2D>", false},
        {"m_SplashScreenBackgroundPortrait", "PPtr<Texture2D>", false},
        {"m_VirtualRealitySplashScreen", "PPtr<Texture2D>", false},
        {"m_HolographicTrackingLossScreen", "PPtr<Texture2D>", false}, {"defaultScreenWidth", "int", false},
        {"defaultScreenHeight", "int", false}, {"defaultScreenWidthWeb", "int", false},
        {"defaultScreenHeightWeb", "int", false}, {"m_StereoRenderingPath", "int", false},
        {"m_ActiveColorSpace", "int", false}, {"m_MTRendering", "bool", true}, {"m_StackTraceTypes", "vector", false},
        {"iosShowActivityIndicatorOnLoading", "int", false}, {"androidShowActivityIndicatorOnLoading", "int", false},
        {"tizenShowActivityIndicatorOnLoading", "int", false}, {"iosAppInBackgroundBehavior", "int", false},
        {"displayResolutionDialog", "int", false}, {"iosAllowHTTPDownload", "bool", false},
        {"allowedAutorotateToPortrait", "bool", false}, {"allowedAutorotateToPortraitUpsideDown", "bool", false},
        {"allowedAutorotateToLandscapeRight", "bool", false}, {"allowedAutorotateToLandscapeLeft", "bool", false},
        {"useOSAutorotation", "bool", false}, {"use32BitDisplayBuffer", "bool", false},
        {"preserveFramebufferAlpha", "bool", false}, {"disableDepthAndStencilBuffers", "bool", true},
        {"androidBlitType", "int", true}, {"defaultIsFullScreen", "bool", false},
        {"defaultIsNativeResolution", "bool", false}, {"macRetinaSupport", "bool", false},
        {"runInBackground", "bool", false}, {"captureSingleScreen", "bool", false},
        {"muteOtherAudioSources", "bool", false}, {"Prepare IOS For Recording", "bool", false},
        {"Force IOS Speakers When Recording", "bool", true}, {"deferSystemGesturesMode", "int", false},
        {"hideHomeButton", "bool", false}, {"submitAnalytics", "bool", false}, {"usePlayerLog", "bool", false},
        {"bakeCollisionMeshes", "bool", false}, {"forceSingleInstance", "bool", false},
        {"resizableWindow", "bool", false}, {"reservedPlayerFlag", "bool", true},
        {"macAppStoreCategory", "string", false}, {"gpuSkinning", "bool", false}, {"graphicsJobs", "bool", false},
        {"xboxPIXTextureCapture", "bool", false}, {"xboxEnableAvatar", "bool", false},
        {"xboxEnableKinect", "bool", false}, {"xboxEnableKinectAutoTracking", "bool", false},
        {"xboxEnableFitness", "bool", false}, {"visibleInBackground", "bool", false},
        {"allowFullscreenSwitch", "bool", true}, {"graphicsJobMode", "int", false}, {"macFullscreenMode", "int", false},
        {"d3d11FullscreenMode", "int", true}, {"xboxSpeechDB", "unsigned int", false},
        {"xboxEnableHeadOrientation", "bool", true}, {"xboxEnableGuest", "bool", true},
        {"xboxEnablePIXSampling", "bool", true}, {"metalFramebufferOnly", "bool", false},
        {"n3dsDisableStereoscopicView", "bool", false}, {"n3dsEnableSharedListOpt", "bool", false},
        {"n3dsEnableVSync", "bool", false}, {"xboxOneResolution", "int", false}, {"xboxOneSResolution", "int", false},
        {"xboxOneXResolution", "int", false}, {"xboxOneMonoLoggingLevel", "int", false},
        {"xboxOneLoggingLevel", "int", false}, {"xboxOneDisableEsram", "bool", true},
        {"xboxOnePresentImmediateThreshold", "unsigned int", false}, {"videoMemoryForVertexBuffers", "int", false},
        {"psp2PowerMode", "int", false}, {"psp2AcquireBGM", "bool", true}, {"wiiUTVResolution", "int", false},
        {"wiiUGamePadMSAA", "int", false}, {"wiiUSupportsNunchuk", "bool", false},
        {"wiiUSupportsClassicController", "bool", false}, {"wiiUSupportsBalanceBoard", "bool", false},
        {"wiiUSupportsMotionPlus", "bool", false}, {"wiiUSupportsProController", "bool", false},
        {"wiiUAllowScreenCapture", "bool", true}, {"wiiUControllerCount", "int", false},
        {"m_SupportedAspectRatios", "AspectRatios", false}, {"bundleVersion", "string", false},
        {"preloadedAssets", "vector", false}, {"metroInputSource", "int", false},
        {"wsaTransparentSwapchain", "bool", true}, {"m_HolographicPauseOnTrackingLoss", "bool", false},
        {"xboxOneDisableKinectGpuReservation", "bool", false}, {"xboxOneEnable7thCore", "bool", true},
        {"vrSettings", "VRSettings", true}, {"protectGraphicsMemory", "bool", true}, {"useHDRDisplay", "bool", true},
        {"m_ColorGamuts", "vector", false}, {"targetPixelDensity", "int", false},
        {"resolutionScalingMode", "int", false}, {"androidSupportedAspectRatio", "int", false},
        {"androidMaxAspectRatio", "float", true}, {"cloudProjectId", "string", false},
        {"projectName", "string", false}, {"organizationId", "string", false}, {"cloudEnabled", "bool", false},
        {"enableNativePlatformBackendsForNewInputSystem", "bool", false},
        {"disableOldInputManagerSupport", "bool", false},
    };
    // clang-format on
    PlayerSettings* settings = Make<PlayerSettings>();
    TypeTree tree(kMemTempAlloc);
    GenerateTypeTree(*settings, tree);
    EXPECT_STREQ(tree.Root().Name(), "Base");
    EXPECT_STREQ(tree.Root().Type(), "PlayerSettings");
    // The record version is 14; the older layouts above write 12 or 14 to pick the reader's
    // conversions.
    EXPECT_EQ(tree.Root().GetNode().m_Version, 14);

    std::size_t index = 0;
    // Walks only the top-level fields, in order, so index counts them and matches each against the
    // same position in the table.
    for (TypeTreeIterator field = tree.Root().Children(); !field.IsNull(); field = field.Next(), ++index)
    {
        // Stops before the table is indexed past its end if the tree has more fields than listed.
        ASSERT_LT(index, std::size(kFields)) << "an extra field " << field.Name();
        SCOPED_TRACE(kFields[index].name);
        EXPECT_STREQ(field.Name(), kFields[index].name);
        EXPECT_STREQ(field.Type(), kFields[index].type);
        EXPECT_EQ((field.GetNode().m_MetaFlag & kAlignAfterMeta) != 0, kFields[index].pad);
        // cursorHotspot alone is also checked for the debug-field flag.
        if (std::strcmp(field.Name(), "cursorHotspot") == 0)
        {
            EXPECT_NE(field.GetNode().m_MetaFlag & kDebugFieldMeta, 0u);
        }
    }
    // The stored record has 131 fields; the baked flag is only ever read.
    EXPECT_EQ(index, std::size(kFields));
    EXPECT_EQ(index, 130u);

    // The two nested records from an aligned position.
    AspectRatios ratios{};
    // The nested records are streamed on their own from an aligned start, so their trailing
    // padding is part of these sizes: 8 bytes for the aspect ratios and 36 for the VR settings.
    EXPECT_EQ(serializetest::WriteStreamed(ratios).size(), 8u);
    VRSettings vr{};
    EXPECT_EQ(serializetest::WriteStreamed(vr).size(), 36u);
}

TEST_F(SettingsTest, NewSettingsHoldTheDefaultsAndResetKeepsTheIdentity)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    EXPECT_EQ(settings->defaultScreenWidth, 1024);
    EXPECT_EQ(settings->defaultScreenHeight, 768);
    EXPECT_EQ(settings->macFullscreenMode, 2);
    EXPECT_EQ(settings->accelerometerFrequency, 60);
    EXPECT_TRUE(settings->usePlayerLog);
    EXPECT_TRUE(settings->submitAnalytics);
    EXPECT_STREQ(settings->bundleVersion.c_str(), "1.0");
    EXPECT_STREQ(settings->macAppStoreCategory.c_str(), "public.app-category.games");
    EXPECT_FLOAT_EQ(settings->androidMaxAspectRatio, 2.1f);
    ASSERT_EQ(settings->m_StackTraceTypes.size(), 6u);
    // Every one of the six stack-trace entries defaults to script-only logging.
    for (std::int32_t mode : settings->m_StackTraceTypes)
        EXPECT_EQ(mode, kStackTraceLogScriptOnly);
    ASSERT_EQ(settings->m_ColorGamuts.size(), 1u);
    EXPECT_EQ(settings->m_ColorGamuts[0], 0);
    for (bool ratio : settings->m_SupportedAspectRatios.m_Ratios)
        EXPECT_TRUE(ratio);
    EXPECT_EQ(settings->vrSettings.daydream.maximumSupportedHeadTracking, 1);
    EXPECT_EQ(settings->vrSettings.hololens.depthFormat, 1);
    EXPECT_TRUE(settings->vrSettings.oculus.dashSupport);
    const PlayerSettingsSplashScreen& splash = settings->GetSplashScreenSettings();
    // The default background colour, checked by its red channel of 35/255.
    EXPECT_FLOAT_EQ(splash.m_SplashScreenBackgroundColor.r, 35.0f / 255.0f);
    EXPECT_EQ(splash.m_SplashScreenAnimation, 1);
    EXPECT_EQ(splash.GetSplashScreenBackgroundLandscapeUvs(), Rectf(0, 0, 1, 1));

    // Identity fields and ordinary fields are changed alike so Reset can be seen to treat them
    // differently.
    settings->companyName.assign("Maker");
    settings->productGUID.data[2] = 7;
    settings->defaultScreenWidth = 1;
    // Grows the list to eight and sets every entry to full, with the first set to none, so Reset's
    // trim to six and its keeping of present values are both visible.
    settings->m_StackTraceTypes.resize_initialized(8, kStackTraceLogFull);
    for (std::int32_t& mode : settings->m_StackTraceTypes)
        mode = kStackTraceLogFull;
    settings->m_StackTraceTypes[0] = kStackTraceLogNone;
    settings->GetSplashScreenSettings().m_SplashScreenLogos.push_back(SplashScreenLogo());
    // Expected to restore defaults except for the company name and GUID, to trim the stack-trace
    // list to six while keeping its values, and to empty the splash logos.
    settings->Reset();
    EXPECT_STREQ(settings->companyName.c_str(), "Maker");
    EXPECT_EQ(settings->productGUID.data[2], 7u);
    EXPECT_EQ(settings->defaultScreenWidth, 1024);
    ASSERT_EQ(settings->m_StackTraceTypes.size(), 6u) << "entries past the sixth are dropped";
    EXPECT_EQ(settings->m_StackTraceTypes[0], kStackTraceLogNone) << "present entries keep their values";
    EXPECT_EQ(settings->m_StackTraceTypes[5], kStackTraceLogFull);
    EXPECT_TRUE(settings->GetSplashScreenSettings().m_SplashScreenLogos.empty());
}

// ---- Readers ----------------------------------------------------------------------------------

TEST_F(SettingsTest, TheStreamedFormReadsBackEveryFieldButTheBakedFlag)
{
    PlayerSettings* source = Make<PlayerSettings>();
    source->companyName.assign("Maker");
    source->productName.assign("Game");
    source->productGUID = PlenxGUID(1, 2, 3, 4);
    source->cursorHotspot = Vector2f(3, 4);
    source->m_ActiveColorSpace = 1;
    // Set to true so the read can show it is not carried: it is written as padding and comes back
    // false.
    source->mobileMTRenderingBaked = true;
    source->macFullscreenMode = 0;
    // The largest unsigned value, to check the field round-trips its full range.
    source->xboxSpeechDB = 0xFFFFFFFFu;
    // A reference to the settings themselves, so the remap pass below ends with the source's own
    // instance ID.
    source->preloadedAssets.push_back(PPtr<Object>(source));
    source->m_ColorGamuts.push_back(3);
    source->m_SupportedAspectRatios.m_Ratios[AspectRatios::k5by4] = false;
    source->vrSettings.oculus.sharedDepthBuffer = true;
    source->disableOldInputManagerSupport = true;
    PlayerSettingsSplashScreen& splash = source->GetSplashScreenSettings();
    // A logo with a null sprite must stay null through the transfer, beside one referring to 12.
    splash.m_SplashScreenLogos.push_back(SplashScreenLogo{SpriteReference(), 0.5f});
    splash.m_SplashScreenLogos.push_back(SplashScreenLogo{SpriteReference(12), 3.0f});
    splash.m_SplashScreenBackgroundPortraitUvs = Rectf(0.25f, 0.5f, 0.5f, 0.25f);

    PlayerSettings* read = Make<PlayerSettings>();
    // Writes the source in streamed form and reads it into the second object; the writer's own
    // capture mode is changed in passing.
    CopyStreamed(*source, *read);
    EXPECT_FALSE(read->mobileMTRenderingBaked) << "written as padding, read as false";
    EXPECT_EQ(read->macFullscreenMode, 1) << "the capture mode never survives a transfer";
    EXPECT_EQ(source->macFullscreenMode, 1) << "not even in the writer";
    // Copies the one field the transfer drops so the equality check covers all the others.
    read->mobileMTRenderingBaked = source->mobileMTRenderingBaked;
    EXPECT_TRUE(IsSerializedDataEqual(*source, *read));
    EXPECT_STREQ(read->productName.c_str(), "Game");
    EXPECT_EQ(read->productGUID, PlenxGUID(1, 2, 3, 4));
    ASSERT_EQ(read->GetSplashScreenSettings().m_SplashScreenLogos.size(), 2u);
    EXPECT_TRUE(read->GetSplashScreenSettings().m_SplashScreenLogos[0].logo.IsNull()) << "null logos stay";
    EXPECT_EQ(read->GetSplashScreenSettings().m_SplashScreenLogos[1].logo.GetInstanceID(), 12);
    EXPECT_EQ(read->GetSplashScreenSettings().m_SplashScreenLogos[1].duration, 3.0f);
    EXPECT_FALSE(read->m_SupportedAspectRatios.m_Ratios[AspectRatios::k5by4]);
    EXPECT_TRUE(read->vrSettings.oculus.sharedDepthBuffer);

    // The remapping pass visits the references in their stored order.
    struct Recorder : InstanceIDRemapFunctor
    {
        std::vector<int> ids;
        int GenerateInstanceID(int instanceID, TransferMetaFlags) override
        {
            ids.push_back(instanceID);
            return instanceID;
        }
    } recorder;
    // Distinct IDs on three textures make the visiting order readable from the recorded list.
    read->defaultCursor = Texture2DReference(2);
    read->GetSplashScreenSettings().m_SplashScreenBackgroundPortrait = Texture2DReference(14);
    read->m_HolographicTrackingLossScreen = Texture2DReference(16);
    RemapPPtrTransfer remap(kNoTransferInstructionFlags, false);
    remap.SetGenerateIDFunctor(&recorder);
    read->VirtualRedirectTransfer(remap);
    // The order follows the stored fields: cursor 2, logos 0 and 12, landscape background 0,
    // portrait background 14, VR splash 0, tracking-loss screen 16, then the preloaded asset that
    // refers to the source.
    EXPECT_EQ(recorder.ids, (std::vector<int>{2, 0, 12, 0, 14, 0, 16, source->GetInstanceID()}));
}

TEST_F(SettingsTest, OlderDataReadsUnderItsOldNamesAndConversions)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    // Set before the read so the test can show the read's reset keeps the product name.
    settings->productName.assign("kept");
    OldPlayerSettings old;
    SafeRead(*settings, old);
    EXPECT_STREQ(settings->bundleVersion.c_str(), "2.5.1");
    EXPECT_EQ(settings->defaultScreenWidthWeb, 800);
    EXPECT_FALSE(settings->submitAnalytics);
    EXPECT_EQ(settings->macFullscreenMode, 1);
    EXPECT_FALSE(settings->m_MTRendering);
    EXPECT_TRUE(settings->mobileMTRenderingBaked) << "the safe reader reads it by name";
    EXPECT_EQ(settings->m_SplashScreen.m_SplashScreenBackgroundColor.g, 31.0f / 255.0f)
        << "the old default colour of version 12 becomes the current default";
    EXPECT_EQ(settings->defaultScreenHeight, 768) << "a missing field keeps its default";
    EXPECT_STREQ(settings->productName.c_str(), "kept") << "Reset leaves the identity alone";

    // Each case reads the old record again with a version and a colour: only the old default
    // colour at a version below 13 is expected to become the current default, and a colour
    // differing from the old default stays even at version 12.
    const struct
    {
        int version;
        ColorRGBAf color;
        ColorRGBAf expected;
    } kColorCases[] = {
        {13, PlayerSettingsSplashScreen::kOldDefaultBackgroundColor,
         PlayerSettingsSplashScreen::kOldDefaultBackgroundColor},
        {12, ColorRGBAf(34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 0.5f),
         ColorRGBAf(34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 0.5f)},
        {11, PlayerSettingsSplashScreen::kOldDefaultBackgroundColor,
         PlayerSettingsSplashScreen::kDefaultBackgroundColor},
    };
    // The same settings are reread for each case; every read overwrites the colour, so no case
    // depends on the one before.
    for (const auto& c : kColorCases)
    {
        old.version = c.version;
        old.m_SplashScreenBackgroundColor = c.color;
        SafeRead(*settings, old);
        const ColorRGBAf& read = settings->m_SplashScreen.m_SplashScreenBackgroundColor;
        EXPECT_TRUE(read.r == c.expected.r && read.g == c.expected.g && read.b == c.expected.b &&
                    read.a == c.expected.a)
            << "version " << c.version;
    }

    // The streamed reader converts no colour.
    PlayerSettings* streamed = Make<PlayerSettings>();
    // Puts the old default back so the streamed copy can show it comes through with its green of
    // 44/255 unchanged.
    settings->m_SplashScreen.m_SplashScreenBackgroundColor = PlayerSettingsSplashScreen::kOldDefaultBackgroundColor;
    CopyStreamed(*settings, *streamed);
    EXPECT_EQ(streamed->m_SplashScreen.m_SplashScreenBackgroundColor.g, 44.0f / 255.0f);

    PlayerSettingsWithOlderVR olderVR;
    // Reading the older VR layout must leave Oculus at its defaults, with dash support on and the
    // shared depth buffer off, while taking the HoloLens values.
    SafeRead(*settings, olderVR);
    EXPECT_TRUE(settings->vrSettings.oculus.dashSupport);
    EXPECT_FALSE(settings->vrSettings.oculus.sharedDepthBuffer);
    EXPECT_EQ(settings->vrSettings.hololens.depthFormat, 5);
    EXPECT_TRUE(settings->vrSettings.hololens.depthBufferSharingEnabled);
}

TEST_F(SettingsTest, TheConsistencyCheckRepairsOutOfRangeValues)
{
    // Traced from the cases: colour space is held to 0..1 (-3 gives 0, 7 gives 1), pixel density
    // to 30..1000 (0 gives 30, 5000 gives 1000), the present threshold to at most 100 (250 gives
    // 100, 0 stays), and the stack-trace list is made six long, trimming extra entries and filling
    // missing ones with script-only.
    const struct
    {
        std::int32_t colorSpace, density;
        std::uint32_t threshold;
        std::size_t stackTraces;
        std::int32_t expectedColorSpace, expectedDensity;
        std::uint32_t expectedThreshold;
    } kCases[] = {
        {-3, 0, 250, 3, 0, 30, 100},
        {7, 5000, 100, 8, 1, 1000, 100},
        {1, 30, 0, 6, 1, 30, 0},
        {0, 1000, 99, 0, 0, 1000, 99},
    };
    PlayerSettings* settings = Make<PlayerSettings>();
    for (const auto& c : kCases)
    {
        settings->m_ActiveColorSpace = c.colorSpace;
        settings->targetPixelDensity = c.density;
        settings->xboxOnePresentImmediateThreshold = c.threshold;
        // Cleared and refilled so each case starts from its own count of full entries.
        settings->m_StackTraceTypes.clear();
        for (std::size_t i = 0; i < c.stackTraces; ++i)
            settings->m_StackTraceTypes.push_back(kStackTraceLogFull);
        settings->CheckConsistency();
        EXPECT_EQ(settings->m_ActiveColorSpace, c.expectedColorSpace);
        EXPECT_EQ(settings->targetPixelDensity, c.expectedDensity);
        EXPECT_EQ(settings->xboxOnePresentImmediateThreshold, c.expectedThreshold);
        ASSERT_EQ(settings->m_StackTraceTypes.size(), 6u);
        // The first min(count, 6) entries keep the full level and the rest are the script-only
        // filler; with eight entries all six stay full.
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(settings->m_StackTraceTypes[i],
                      i < c.stackTraces ? kStackTraceLogFull : kStackTraceLogScriptOnly);
    }
}

// ---- Queries ----------------------------------------------------------------------------------

TEST_F(SettingsTest, DisplayModesPassTheAspectRatioFilter)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    // An alias into the settings' flags, so setting it changes what DoesSupportResolution reads.
    bool* ratios = settings->m_SupportedAspectRatios.m_Ratios;
    // Traced from the cases: a size within 0.05 of a named ratio is answered by that ratio's flag
    // alone (1366x768 is near 16:9), while a size matching no named ratio, including a zero width
    // or 1:1, is answered by the others flag.
    const struct
    {
        int width, height;
        const char* cleared; // the flags cleared, by their letters: O 4 5 A (16:10) B (16:9)
        bool expected;
    } kCases[] = {
        {1366, 768, "45AO", true},  // within 0.05 of 16:9
        {1366, 768, "B", false},    // the 16:9 flag answers at once
        {1280, 1024, "4", true},    // 5:4
        {1280, 1024, "5", false},   //
        {1440, 900, "5B", true},    // 16:10
        {2560, 1080, "45AB", true}, // others
        {2560, 1080, "O", false},   //
        {0, 768, "45AB", true},     // no size: others
        {0, 768, "O", false},       //
        {1024, 768, "4", false},    // 4:3 cleared, others set: refused
        {1024, 768, "O", true},     // only others cleared: named ratios pass
        {1920, 1200, "O", true},    //
        {1000, 1000, "O", false},   // 1:1 is no named ratio
    };
    for (const auto& c : kCases)
    {
        // Sets every flag before each case so only that case's cleared letters are off.
        for (int i = 0; i < AspectRatios::kRatioCount; ++i)
            ratios[i] = true;
        for (const char* flag = c.cleared; *flag != '\0'; ++flag)
            ratios[std::string("O45AB").find(*flag)] = false;
        EXPECT_EQ(settings->DoesSupportResolution(c.width, c.height), c.expected)
            << c.width << "x" << c.height << " without " << c.cleared;
    }
}

TEST_F(SettingsTest, AutoRotationAndOverlayQueries)
{
    PlayerSettings* settings = Make<PlayerSettings>();
    // With landscape-right off, index 2 is expected to refuse while 0 and 3 are allowed, so index
    // 2 reads that flag.
    settings->allowedAutorotateToLandscapeRight = false;
    EXPECT_TRUE(settings->GetAutoRotationAllowed(0));
    EXPECT_FALSE(settings->GetAutoRotationAllowed(2));
    EXPECT_TRUE(settings->GetAutoRotationAllowed(3));
    // The expected error is declared before the call that logs it; indices outside 0..3 log and
    // refuse.
    EXPECT_LOG(kLogTypeError, "orientation out of range");
    EXPECT_FALSE(settings->GetAutoRotationAllowed(4));
    EXPECT_LOG(kLogTypeError, "orientation out of range");
    EXPECT_FALSE(settings->GetAutoRotationAllowed(-1));

    PlayerSettingsSplashScreen& splash = settings->GetSplashScreenSettings();
    // A negative opacity is read back as 0, while 0.75 is returned as stored.
    splash.m_SplashScreenOverlayOpacity = -0.5f;
    EXPECT_EQ(splash.GetSplashScreenOverlayOpacity(), 0.0f);
    splash.m_SplashScreenOverlayOpacity = 0.75f;
    EXPECT_EQ(splash.GetSplashScreenOverlayOpacity(), 0.75f);
    // The getter gives the texture's instance ID, here 44.
    splash.m_SplashScreenBackgroundLandscape = Texture2DReference(44);
    EXPECT_EQ(splash.GetSplashScreenBackgroundLandscape(), 44);
}

TEST(ColorSpace, ActiveColorSpaceFollowsThePlayerSettings)
{
    // With no settings in the context the colour space is uninitialized; after the settings are
    // cleared the query returns -1.
    EXPECT_EQ(GetActiveColorSpace(), kUninitializedColorSpace);
    // Made directly rather than through the fixture, and set in the context by hand, so the query
    // follows the context's pointer.
    PlayerSettings settings(kMemDefault, kProduceOnMainThread);
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, &settings);
    EXPECT_EQ(GetActiveColorSpace(), kGammaColorSpace);
    // Changing the field on the registered settings changes the answer at once: 1 is linear.
    settings.m_ActiveColorSpace = 1;
    EXPECT_EQ(GetActiveColorSpace(), kLinearColorSpace);
    SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
    EXPECT_EQ(GetActiveColorSpace(), -1);
}

// The console decides on the player log once the settings are loaded (in a child process:
// the decision holds for the rest of the run).
TEST(PlayerSettingsConsole, TheConsoleWritesThePlayerLogOnceTheSettingsAreLoaded)
{
    // EXPECT_EXIT runs the block in a child process, so the console's one-time decision about the
    // player log does not carry into other tests.
    const plenxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string log = folder.Path("custom.log");
    EXPECT_EXIT(
        {
            setenv("HOME", folder.Path().c_str(), 1);
            setenv("PLENX_LOG_FILE", log.c_str(), 1);
            PlayerSettings settings(kMemDefault, kProduceOnMainThread);
            printf_console("made, not loaded\n");
            SetManagerPtrInContext(ManagerContext::kPlayerSettings, &settings);
            printf_console("to the player log\n");
            std::exit(IsConsoleLogPathSet() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Only the line printed after the settings entered the context must reach the file; the line
    // from before is expected to be missing.
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "to the player log\n");
}
} // namespace
