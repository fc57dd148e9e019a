#include "platformdependent/osx/MetalSurface.h"

#include "platform/metal/DisplayLink.h"
#include "platform/metal/MTLCallLog.h"
#include "platform/metal/MTLGPU.h"
#include "platform/metal/MetalDevices.h"
#include "platformdependent/osx/GpuDeviceManager.h"
#include "platformdependent/osx/RenderingSurface.h"
#include "platformdependent/osx/tests/MetalDeviceTestFixture.h"
#include "runtime/camera/CameraTargetsStandIn.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/metal/MetalBackEndStandIn.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/utilities/Argv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
MTLDeviceDescription Device(const char* name, bool lowPower, bool removable)
{
    MTLDeviceDescription device;
    device.name = name;
    device.lowPower = lowPower;
    device.removable = removable;
    return device;
}

struct MetalTest : ::testing::Test
{
    void SetUp() override
    {
        provider.frameworkAvailable = true;
        MTLSetDeviceProviderForTests(&provider);
        ResetMetalDeviceChoice();
    }
    void TearDown() override
    {
        StopMetalDisplayLink();
        MTLSetDeviceProviderForTests(nullptr);
        ResetMetalDeviceChoice();
        // The fixture's argument list goes with it: leave none behind.
        SetupArgv(0, nullptr);
    }
    void SetArgv(std::initializer_list<const char*> args)
    {
        argv = {"player"};
        argv.insert(argv.end(), args.begin(), args.end());
        SetupArgv(static_cast<int>(argv.size()), argv.data());
    }
    MTLDeviceProvider provider;
    std::vector<const char*> argv;
};
} // namespace

TEST_F(MetalTest, WithoutMetalTheShellFallsBackToOpenGL)
{
    MTLSetDeviceProviderForTests(nullptr);
    EXPECT_FALSE(IsMetalSupported());
    EXPECT_EQ(PlenxGetMetalDevice(), -1);
    EXPECT_TRUE(MTLCopyAllDeviceNames().empty());
}

TEST_F(MetalTest, TheDeviceChoiceFollowsItsOrderOfPreferences)
{
    provider.devices.push_back(Device("Internal low", true, false));
    provider.devices.push_back(Device("Internal high", false, false));
    provider.devices.push_back(Device("External", false, true));
    EXPECT_TRUE(IsMetalSupported());
    struct Case
    {
        const char* name;
        int displayDevice;
        std::initializer_list<const char*> args;
        int chosen;
    };
    const Case cases[] = {
        {"a removable display device is preferred", 2, {}, 2},
        {"a non-removable display device is passed over", 0, {}, 1},
        {"the command line's index", 2, {"-force-device-index", "0"}, 0},
        {"an index outside the list is ignored", 0, {"-force-device-index", "9"}, 1},
        {"the low-power device when asked", 1, {"-force-low-power-device"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        provider.displayDevice = c.displayDevice;
        SetArgv(c.args);
        EXPECT_EQ(GetMetalDevice(false), c.chosen);
    }
    provider.devices.clear();
    provider.devices.push_back(Device("Only external", false, true));
    provider.displayDevice = -1;
    SetArgv({});
    EXPECT_EQ(GetMetalDevice(false), 0) << "else the first device";
    provider.devices.clear();
    EXPECT_EQ(GetMetalDevice(false), -1);
}

TEST_F(MetalTest, TheUsersChoiceWinsOverTheCommandLine)
{
    provider.devices.push_back(Device("A", false, false));
    provider.devices.push_back(Device("B", true, false));
    SetArgv({"-force-metal", "-force-low-power-device"});
    GetGpuDeviceManager().SetDevice(1, "B");
    ASSERT_EQ(GetGpuDeviceManager().GetDeviceIndex(), 1);
    EXPECT_EQ(PlenxGetMetalDevice(), 1);
    provider.devices.clear();
    EXPECT_EQ(PlenxGetMetalDevice(), 1) << "chosen once per process";
    GetGpuDeviceManager().SetDevice(-1, "");
}

TEST(MetalDisplayLink, TheVerticalSyncCountPicksTheRefreshesThatCopy)
{
    const struct
    {
        int vSyncCount;
        std::vector<std::uint64_t> acting;
    } cases[] = {{2, {2, 4, 6, 8}}, {0, {1, 2, 3, 4, 5, 6, 7, 8}}, {7, {4, 8}}, {1, {1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const auto& c : cases)
    {
        std::vector<std::uint64_t> acting;
        for (std::uint64_t counter = 1; counter <= 8; ++counter)
            if (MetalDisplayLinkActsOnRefresh(counter, c.vSyncCount))
                acting.push_back(counter);
        EXPECT_EQ(acting, c.acting) << "vSyncCount " << c.vSyncCount;
    }
}

TEST_F(MetalTest, TheDisplayLinkRunsOnlyInCopyModeAndCallsBackPerRefresh)
{
    provider.devices.push_back(Device("A", false, false));
    StartMetalDisplayLink(500);
    EXPECT_EQ(GetMetalDisplayLink(), nullptr) << "no copy mode";
    setenv("PLENX_DISPLAYLINK_BLIT", "1", 1);
    EXPECT_EQ(GetMetalDevice(false), 0);
    unsetenv("PLENX_DISPLAYLINK_BLIT");
    ASSERT_TRUE(IsDisplayLinkCopyEnabled());
    StartMetalDisplayLink(500);
    ASSERT_NE(GetMetalDisplayLink(), nullptr);
    EXPECT_EQ(GetMetalDisplayLink()->GetPeriodNanoseconds(), 2000000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (GetDisplayLinkFrameCounter() < 10 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    StopMetalDisplayLink();
    EXPECT_GE(GetDisplayLinkFrameCounter(), 10u);
    EXPECT_EQ(GetDisplayLinkCopyCount(), 0u) << "no surface, nothing to show";
}

namespace
{
// A window's drawable layer on one test GPU, the stand-in Metal device as the engine's
// device, and the surface holder the view would make.
struct MetalSurfaceTest : plenxtest::MetalDeviceTest
{
    void SetUp() override
    {
        plenxtest::MetalDeviceTest::SetUp();
        layer = MTLRef<CAMetalLayer>::Adopt(new CAMetalLayer());
        SetLayerSize(640, 480, 1.0);
    }
    void TearDown() override
    {
        MTLGPU::SetHeldForTests(false);
        MTLGPU::RunPendingForTests();
        StopMetalDisplayLink();
        holder.reset();
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
        if (settings != nullptr)
            DestroySingleObject(settings);
        if (quality != nullptr)
            DestroySingleObject(quality);
        SetIVRDevice(nullptr);
        GetCameraTargetsStandIn().clear();
        plenxtest::MetalDeviceTest::TearDown();
    }
    void SetLayerSize(double width, double height, double scale)
    {
        layer->SetBounds(CGSize{width, height});
        layer->SetContentsScale(scale);
        layer->SetDrawableSize(CGSize{width * scale, height * scale});
    }
    PlenxDisplaySurfaceMTL& MakeSurface(CGSize requested = CGSize())
    {
        holder.reset();
        holder = std::make_unique<MetalSurfaceHelper>(layer);
        SetCurrentMetalSurface(holder.get());
        holder->SetRequestedSize(requested);
        RecreateSurface(holder.get());
        return *holder->GetDisplaySurface();
    }
    PlayerSettings& Settings()
    {
        if (settings == nullptr)
        {
            settings = Object::Produce<PlayerSettings>();
            settings->usePlayerLog = false;
            SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
        }
        return *settings;
    }
    QualitySettings& Quality()
    {
        if (quality == nullptr)
        {
            quality = Object::Produce<QualitySettings>();
            SetManagerPtrInContext(ManagerContext::kQualitySettings, quality);
        }
        return *quality;
    }
    // Copy mode, as the device choice sets it from the environment. Tests that call the
    // display link's callback themselves turn it on after making the surface, so that no
    // link thread runs.
    static void UseDisplayLinkCopy()
    {
        setenv("PLENX_DISPLAYLINK_BLIT", "1", 1);
        EXPECT_EQ(GetMetalDevice(true), 0);
        unsetenv("PLENX_DISPLAYLINK_BLIT");
        ASSERT_TRUE(IsDisplayLinkCopyEnabled());
    }
    // One frame of the engine: drawn into the bound back buffer, then presented.
    void RenderFrame(std::uint64_t contents)
    {
        metal::DrawIntoActiveColorTarget(contents);
        device->PresentFrame();
    }
    static std::vector<std::string> Presents()
    {
        std::vector<std::string> presents;
        for (const core::string& call : MTLCallLog::GetCallsStartingWith("present "))
            presents.emplace_back(call.c_str());
        return presents;
    }

    MTLRef<CAMetalLayer> layer;
    std::unique_ptr<MetalSurfaceHelper> holder;
    PlayerSettings* settings = nullptr;
    QualitySettings* quality = nullptr;
};
} // namespace

// The engine renders at the requested size, or the drawable's when none is asked; a size
// other than the drawable's renders into "targetColorRT" and reaches the screen through the
// blit. Without a drawable the frame stays in its ring texture.
TEST_F(MetalSurfaceTest, TheTargetFollowsTheDrawableUnlessASizeIsRequested)
{
    const struct
    {
        const char* name;
        double width, height, scale;
        CGSize requested;
        std::int32_t systemWidth, systemHeight, targetWidth, targetHeight;
        bool targetTexture;
        std::uint32_t presents;
    } cases[] = {
        {"the drawable's size", 640, 480, 1, {0, 0}, 640, 480, 640, 480, false, 1},
        {"a scaled drawable", 640, 480, 2, {0, 0}, 1280, 960, 1280, 960, false, 1},
        {"a smaller requested size", 640, 480, 1, {320, 240}, 640, 480, 320, 240, true, 1},
        {"the drawable's own size requested", 640, 480, 1, {640, 480}, 640, 480, 640, 480, false, 1},
        {"no drawable yet", 0, 0, 1, {800, 600}, 800, 600, 800, 600, false, 0},
    };
    std::uint64_t frame = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetLayerSize(c.width, c.height, c.scale);
        const std::uint32_t presentsBefore = layer->GetPresentCount();
        PlenxDisplaySurfaceMTL& s = MakeSurface(c.requested);
        EXPECT_EQ(s.systemWidth, c.systemWidth);
        EXPECT_EQ(s.systemHeight, c.systemHeight);
        EXPECT_EQ(s.targetWidth, c.targetWidth);
        EXPECT_EQ(s.targetHeight, c.targetHeight);
        for (const MTLRef<MTLTexture>& ring : s.ringTextures)
        {
            ASSERT_TRUE(ring);
            EXPECT_EQ(ring->GetWidth(), static_cast<std::uint32_t>(c.systemWidth));
            EXPECT_EQ(ring->GetPixelFormat(), kMTLPixelFormatBGRA8Unorm);
        }
        ASSERT_EQ(static_cast<bool>(s.targetColorRT), c.targetTexture);
        if (c.targetTexture)
        {
            EXPECT_EQ(s.targetColorRT->GetWidth(), static_cast<std::uint32_t>(c.targetWidth));
        }
        ASSERT_NE(PlenxBackbufferColor(), nullptr);
        EXPECT_EQ(PlenxBackbufferColor()->width, c.targetWidth);
        EXPECT_EQ(PlenxBackbufferDepth()->width, c.targetWidth);
        EXPECT_EQ(s.systemColor->width, c.systemWidth);
        EXPECT_EQ(device->GetActiveRenderColorSurface(0).object, PlenxBackbufferColor()) << "bound as back buffer";
        EXPECT_EQ(device->GetBackBufferColorSurface().object->width, c.targetWidth) << "the device's back buffer";
        EXPECT_EQ(device->GetBackBufferDepthSurface().object->height, c.targetHeight);
        EXPECT_EQ(s.depthTexture, s.stencilTexture);
        EXPECT_EQ(s.depthTexture->GetPixelFormat(), kMTLPixelFormatDepth32Float_Stencil8);

        MTLCallLog::Clear();
        RenderFrame(++frame);
        MTLGPU::WaitIdle();
        EXPECT_EQ(layer->GetPresentCount() - presentsBefore, c.presents);
        if (c.presents > 0)
        {
            EXPECT_EQ(layer->GetLastPresentedContents(), frame);
        }
        EXPECT_EQ(MTLCallLog::GetCallsStartingWith("metal::BlitFramebuffer").size(), c.targetTexture ? 1u : 0u);
    }
}

// A tick rebuilds only what changed, and only when something did: a new drawable size
// rebuilds everything, a new requested size the rendering and depth textures, sRGB the
// system and rendering textures but not the depth buffer.
TEST_F(MetalSurfaceTest, ASurfaceIsRebuiltOnlyWhereSomethingChanged)
{
    const struct
    {
        const char* name;
        int change;
        bool rebuilt, ring, target, depth;
    } cases[] = {
        {"nothing changed", 0, false, false, false, false},
        {"the drawable grew", 1, true, true, true, true},
        {"another size requested", 2, true, false, true, true},
        {"sRGB turned on", 3, true, true, true, false},
        {"the same size requested again", 4, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetLayerSize(640, 480, 1.0);
        Settings().m_ActiveColorSpace = 0;
        PlenxDisplaySurfaceMTL& s = MakeSurface(CGSize{320, 240});
        const MTLRef<MTLTexture> ring = s.ringTextures[0];
        const MTLRef<MTLTexture> target = s.targetColorRT;
        const MTLRef<MTLTexture> depth = s.depthTexture;
        switch (c.change)
        {
        case 1: SetLayerSize(800, 600, 1.0); break;
        case 2: holder->SetRequestedSize(CGSize{400, 300}); break;
        case 3: Settings().m_ActiveColorSpace = 1; break;
        case 4: holder->SetRequestedSize(CGSize{320, 240}); break;
        default: break;
        }
        MTLCallLog::Clear();
        RecreateSurfaceIfNeeded();
        EXPECT_EQ(MTLCallLog::GetCallsStartingWith("metal::StartFrame").size(), c.rebuilt ? 1u : 0u);
        EXPECT_EQ(s.ringTextures[0] != ring, c.ring);
        EXPECT_EQ(s.targetColorRT != target, c.target);
        EXPECT_EQ(s.depthTexture != depth, c.depth);
        if (c.change == 3)
        {
            EXPECT_EQ(s.ringTextures[0]->GetPixelFormat(), kMTLPixelFormatBGRA8Unorm_sRGB);
            EXPECT_EQ(layer->GetPixelFormat(), kMTLPixelFormatBGRA8Unorm_sRGB);
        }
    }
    // A surface that follows its drawable is not rebuilt every tick.
    MakeSurface();
    MTLCallLog::Clear();
    RecreateSurfaceIfNeeded();
    RecreateSurfaceIfNeeded();
    EXPECT_TRUE(MTLCallLog::GetCallsStartingWith("metal::StartFrame").empty());
}

// Anti-aliasing renders into "targetAAColorRT" with the asked samples, or 4 where the device
// cannot; a device without the sample-count query is given one that answers 1 and 4.
TEST_F(MetalSurfaceTest, AntiAliasingTexturesUseTheSamplesTheDeviceSupports)
{
    const struct
    {
        std::int32_t samples;
        std::uint32_t mask;
        bool knowsQuery;
        std::uint32_t expected;
    } cases[] = {
        {2, 0x116, true, 2},
        {8, 0x116, true, 8},
        {8, 0x016, true, 4},
        {2, 0, false, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples);
        provider.devices[0].sampleCountMask = c.mask;
        provider.devices[0].knowsSampleCountQuery = c.knowsQuery;
        ResetMetalDeviceChoice();
        PlenxAddNewMetalAPIImplIfNeeded(PlenxGetMetalDeviceObject().Get());
        PlenxDisplaySurfaceMTL& s = MakeSurface();
        PlenxSurfaceRequestMTL request = MakeSurfaceRequestMTL(*holder);
        request.msaaSamples = c.samples;
        RecreateSurfaceMTL(&s, request);
        ASSERT_TRUE(s.targetAAColorRT);
        EXPECT_EQ(s.targetAAColorRT->GetDescriptor().textureType, kMTLTextureType2DMultisample);
        EXPECT_EQ(s.targetAAColorRT->GetSampleCount(), c.expected);
        EXPECT_EQ(s.depthTexture->GetSampleCount(), c.expected);
        EXPECT_EQ(s.depthTexture->GetDescriptor().textureType, kMTLTextureType2DMultisample);
        EXPECT_FALSE(s.targetColorRT) << "same size: nothing to resolve into but the drawable";
        EXPECT_EQ(PlenxBackbufferColor()->samples, static_cast<std::int32_t>(c.expected));
    }
}

// In copy mode frames go into the three ring textures and the display link shows each
// finished one once, in order; a refresh with nothing finished shows nothing.
TEST_F(MetalSurfaceTest, TheDisplayLinkShowsEachFinishedRingFrameOnceInOrder)
{
    PlenxDisplaySurfaceMTL& s = MakeSurface();
    UseDisplayLinkCopy();
    ASSERT_EQ(GetMetalDisplayLink(), nullptr);
    EXPECT_EQ(s.writeIndex.load(), 2);
    EXPECT_EQ(s.readIndex.load(), 1);
    EXPECT_EQ(s.ringCounts[0].load(), -1);
    EXPECT_EQ(s.ringCounts[1].load(), -1);
    EXPECT_EQ(s.ringCounts[2].load(), 0) << "the slot being rendered";
    MTLGPU::SetHeldForTests(true);
    MTLCallLog::Clear();

    MetalSurfaceCallback(nullptr);
    MTLGPU::RunPendingForTests();
    EXPECT_TRUE(Presents().empty()) << "nothing finished yet";

    std::vector<std::string> expected;
    for (std::uint64_t frame = 1; frame <= 5; ++frame)
    {
        SCOPED_TRACE(frame);
        const int slot = s.writeIndex.load() % kMetalRingSize;
        EXPECT_EQ(metal::DrawIntoActiveColorTarget(frame), s.ringTextures[slot].Get()) << "copy mode draws into the ring";
        device->PresentFrame();
        MTLGPU::RunPendingForTests();
        EXPECT_EQ(s.ringCounts[slot].load(), 1) << "the frame's completion counts it";
        for (int refresh = 0; refresh < 3; ++refresh)
        {
            MetalSurfaceCallback(nullptr);
            MTLGPU::RunPendingForTests();
            EXPECT_LE(s.readIndex.load(), s.writeIndex.load());
        }
        expected.push_back("present " + std::to_string(frame));
        EXPECT_EQ(Presents(), expected);
    }
    EXPECT_EQ(GetDisplayLinkCopyCount(), 5u);
    EXPECT_EQ(layer->GetPresentCount(), 5u);
    EXPECT_EQ(s.writeIndex.load(), 6) << "each shown frame moves rendering on to the next slot";
    EXPECT_EQ(s.readIndex.load(), 6);

    // Two frames finished before the display link runs are both in the ring: both are shown.
    RenderFrame(7);
    MTLGPU::RunPendingForTests();
    RenderFrame(8);
    MTLGPU::RunPendingForTests();
    for (int refresh = 0; refresh < 3; ++refresh)
    {
        MetalSurfaceCallback(nullptr);
        MTLGPU::RunPendingForTests();
    }
    expected.push_back("present 7");
    expected.push_back("present 8");
    EXPECT_EQ(Presents(), expected);

    // A layer whose bounds no longer match the ring frames takes no drawable for them.
    layer->SetBounds(CGSize{320, 240});
    RenderFrame(9);
    MTLGPU::RunPendingForTests();
    for (int refresh = 0; refresh < 3; ++refresh)
        MetalSurfaceCallback(nullptr);
    MTLGPU::RunPendingForTests();
    EXPECT_EQ(layer->GetPresentCount(), 7u);
}

// With the display link's own thread at a fast refresh and the GPU's thread completing
// frames when it gets to them, frames rendered on this thread reach the screen in order. (A
// frame whose slot was counted twice, rendered again before its first completion, may stay
// on screen for a second refresh, as a late frame does.)
TEST_F(MetalSurfaceTest, TheDisplayLinkThreadCopiesFramesWhileTheEngineRenders)
{
    UseDisplayLinkCopy();
    MakeSurface();
    ASSERT_NE(GetMetalDisplayLink(), nullptr) << "the first surface starts the link";
    StartMetalDisplayLink(500);
    ASSERT_NE(GetMetalDisplayLink(), nullptr);
    // Until a few frames have been shown, or two seconds on a starved machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::uint64_t frames = 0;
    while (layer->GetPresentCount() < 5 && std::chrono::steady_clock::now() < end)
    {
        RenderFrame(++frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    StopMetalDisplayLink();
    MTLGPU::WaitIdle();
    const std::vector<std::string> presents = Presents();
    ASSERT_FALSE(presents.empty());
    EXPECT_EQ(presents.size(), GetDisplayLinkCopyCount());
    EXPECT_GT(std::stol(presents.back().substr(8)), 1);
    long last = 1;
    for (const std::string& present : presents)
    {
        const long frame = std::stol(present.substr(8));
        EXPECT_GE(frame, last) << "shown in order";
        EXPECT_LE(frame, static_cast<long>(frames));
        last = frame;
    }
}

// The layer waits for the display's refresh unless the quality level's count is 0 or an
// active VR device asks for no vertical sync; a layer without the switch is left alone.
TEST_F(MetalSurfaceTest, VerticalSyncFollowsTheQualityLevelAndTheVRDevice)
{
    MakeSurface();
    plenxtest::FakeVRDevice vr;
    const struct
    {
        int vSyncCount; // -1: no quality settings
        bool vrDisables;
        bool enabled;
    } cases[] = {{-1, false, true}, {0, false, false}, {1, false, true}, {2, false, true}, {3, false, true},
                 {4, false, true}, {1, true, false}, {0, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.vSyncCount);
        if (c.vSyncCount >= 0)
            Quality().GetCurrentForWriting().vSyncCount = c.vSyncCount;
        vr.disableVSync = c.vrDisables;
        SetIVRDevice(c.vrDisables ? &vr : nullptr);
        layer->SetDisplaySyncEnabled(!c.enabled);
        MetalUpdateDisplaySync();
        EXPECT_EQ(layer->GetDisplaySyncEnabled(), c.enabled);
    }
    SetIVRDevice(nullptr);
    MTLRef<CAMetalLayer> old = MTLRef<CAMetalLayer>::Adopt(new CAMetalLayer(false));
    MetalSurfaceHelper oldHolder(old);
    SetCurrentMetalSurface(&oldHolder);
    MTLCallLog::Clear();
    MetalUpdateDisplaySync();
    EXPECT_TRUE(MTLCallLog::GetCallsStartingWith("displaySyncEnabled").empty());
    SetCurrentMetalSurface(holder.get());
}

// Without a ring texture (no device to make one) a frame has nowhere to go: cameras that
// render into the engine's back buffer go back to the screen, the others keep their target.
TEST_F(MetalSurfaceTest, AMissingRingTextureSendsTheBackBuffersCamerasToTheScreen)
{
    provider.devices.clear();
    ResetMetalDeviceChoice();
    PlenxDisplaySurfaceMTL& s = MakeSurface();
    ASSERT_FALSE(s.ringTextures[0]);
    int renderTexture = 0;
    int otherTexture = 0;
    RenderSurfaceBase other;
    CameraTargetStandIn intoBackBuffer{s.engineColor, nullptr, &renderTexture};
    CameraTargetStandIn intoDepth{nullptr, s.engineDepth, &renderTexture};
    CameraTargetStandIn elsewhere{&other, nullptr, &otherTexture};
    GetCameraTargetsStandIn().push_back(&intoBackBuffer);
    GetCameraTargetsStandIn().push_back(&intoDepth);
    GetCameraTargetsStandIn().push_back(&elsewhere);
    PlenxStartFrameRendering();
    EXPECT_EQ(intoBackBuffer.targetTexture, nullptr);
    EXPECT_EQ(intoDepth.targetTexture, nullptr);
    EXPECT_EQ(elsewhere.targetTexture, &otherTexture);
    EXPECT_EQ(PlenxGetMetalCommandQueue(), nullptr) << "no device, no queue";
}

// Without a current surface the back end's queues are one fallback queue on the device.
TEST_F(MetalSurfaceTest, WithoutASurfaceBothQueuesAreOneFallbackQueue)
{
    const MTLRef<MTLCommandQueue> fallback = PlenxGetMetalCommandQueue();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(PlenxGetMetalDrawableCommandQueue(), fallback);
    PlenxDisplaySurfaceMTL& s = MakeSurface();
    EXPECT_EQ(PlenxGetMetalCommandQueue(), s.commandQueue);
    EXPECT_EQ(PlenxGetMetalDrawableCommandQueue(), s.drawableCommandQueue);
    EXPECT_NE(s.commandQueue, s.drawableCommandQueue);
    holder.reset();
    EXPECT_EQ(GetCurrentMetalSurface(), nullptr) << "the holder clears itself";
    EXPECT_EQ(PlenxGetMetalCommandQueue(), fallback);
}

// Outside copy mode a frame renders into the layer's next drawable; the present schedules
// it on the frame's command buffer, commits the frame and starts the next one, and the
// drawable reaches the screen when the GPU has run the frame.
TEST_F(MetalSurfaceTest, APresentShowsTheDrawableOnceTheCommittedFrameHasRun)
{
    MakeSurface();
    MTLGPU::SetHeldForTests(true);
    MTLCallLog::Clear();
    RenderFrame(3);
    EXPECT_EQ(layer->GetPresentCount(), 0u);
    MTLGPU::RunPendingForTests();
    std::vector<std::string> order;
    for (const core::string& call : MTLCallLog::GetCalls())
        for (const char* step : {"nextDrawable", "PresentFrame", "FinishRendering", "presentDrawable",
                                 "metal::PrepareEndFrame", "commit", "metal::StartFrame", "present "})
            if (std::strncmp(call.c_str(), step, std::strlen(step)) == 0)
                order.emplace_back(step);
    const std::vector<std::string> expected = {"nextDrawable", "PresentFrame", "FinishRendering", "presentDrawable",
                                               "metal::PrepareEndFrame", "commit", "metal::StartFrame", "present "};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(layer->GetLastPresentedContents(), 3u);

    // Without a drawable to give, the frame stays in its ring texture and nothing is shown.
    layer->SetDrawablesAvailable(false);
    RenderFrame(4);
    MTLGPU::RunPendingForTests();
    EXPECT_EQ(layer->GetPresentCount(), 1u);
    PlenxDisplaySurfaceMTL& s = *holder->GetDisplaySurface();
    EXPECT_EQ(s.ringTextures[s.writeIndex.load() % kMetalRingSize]->GetContents(), 4u);

    // A screenshot reads the engine's back buffer.
    PlenxSetRenderTarget(s.systemColor, nullptr);
    PlenxPrepareScreenshot();
    EXPECT_EQ(device->GetActiveRenderColorSurface(0).object, PlenxBackbufferColor());
    EXPECT_EQ(device->GetActiveRenderDepthSurface().object, PlenxBackbufferDepth());
}

// A vertical-sync count of 2 lets the display link act on every second refresh only.
TEST_F(MetalSurfaceTest, TheDisplayLinkSkipsRefreshesForTheVerticalSyncCount)
{
    Quality().GetCurrentForWriting().vSyncCount = 2;
    PlenxDisplaySurfaceMTL& s = MakeSurface();
    UseDisplayLinkCopy();
    MTLGPU::SetHeldForTests(true);
    RenderFrame(1);
    MTLGPU::RunPendingForTests();
    // The counter goes on from earlier links; the refreshes that act are the even ones.
    if (GetDisplayLinkFrameCounter() % 2 == 1)
        MetalSurfaceCallback(nullptr);
    const auto state = [&s] {
        return std::vector<std::int64_t>{s.readIndex.load(), s.shown.load(),
                                         static_cast<std::int64_t>(GetDisplayLinkCopyCount())};
    };
    const std::vector<std::int64_t> before = state();
    MetalSurfaceCallback(nullptr);
    EXPECT_EQ(state(), before) << "an odd refresh is skipped";
    MetalSurfaceCallback(nullptr);
    EXPECT_NE(state(), before) << "an even refresh acts";
    MetalSurfaceCallback(nullptr);
    MetalSurfaceCallback(nullptr);
    MTLGPU::RunPendingForTests();
    EXPECT_EQ(Presents(), std::vector<std::string>{"present 1"});
}
