// Device choice and creation with the command line, the build's graphics APIs and the player
// settings injected, as the engine start will drive them.
#include "runtime/gfxdevice/GfxDeviceCreation.h"

#include "runtime/gfxdevice/GfxBackEndFactories.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/ProcessorCount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <string>

namespace
{
using gfxtest::CommandLine;
using gfxtest::GfxDeviceTest;
using gfxtest::ScopedSettings;

TEST_F(GfxDeviceTest, GraphicsOptionsSetTheForcedValuesInTheirPrecedence)
{
    // One command line with the threading mode, renderer and GL level the parse must leave behind.
    struct Case
    {
        std::vector<const char*> args;
        GfxThreadingMode mode;
        int renderer;
        int glLevel;
    };
    // These rows pin several rules. Flags match regardless of case ("-FORCE-GFX-ST"). A later
    // thread flag overrides an earlier one. The value after -force-gfx-jobs is case-sensitive:
    // "Native" falls back to JobsFromSettings, the same as giving no value, and "off" gives
    // Threaded. A GL-core flag overrides -force-metal.
    const Case cases[] = {
        {{}, kGfxThreadingModeNotForced, -1, 0},
        {{"-force-gfx-direct"}, kGfxThreadingModeDirect, -1, 0},
        {{"-FORCE-GFX-ST"}, kGfxThreadingModeNonThreadedClient, -1, 0},
        {{"-force-gfx-mt", "-force-gfx-direct"}, kGfxThreadingModeDirect, -1, 0},
        {{"-force-gfx-st", "-force-gfx-jobs", "legacy"}, kGfxThreadingModeLegacyJobs, -1, 0},
        {{"-force-gfx-jobs", "native"}, kGfxThreadingModeNativeJobs, -1, 0},
        {{"-force-gfx-jobs", "Native"}, kGfxThreadingModeJobsFromSettings, -1, 0},
        {{"-force-gfx-jobs", "off"}, kGfxThreadingModeThreaded, -1, 0},
        {{"-force-gfx-jobs"}, kGfxThreadingModeJobsFromSettings, -1, 0},
        {{"-force-metal"}, kGfxThreadingModeNotForced, kGfxRendererMetal, 0},
        {{"-force-metal", "-force-glcore41"}, kGfxThreadingModeNotForced, kGfxRendererOpenGLCore, 8},
        {{"-force-glcore"}, kGfxThreadingModeNotForced, kGfxRendererOpenGLCore, 12},
        {{"-force-opengl", "-force-glcore32"}, kGfxThreadingModeNotForced, kGfxRendererOpenGLCore, 5},
        {{"-force-glcore45"}, kGfxThreadingModeNotForced, kGfxRendererOpenGLCore, 12},
    };
    for (const Case& c : cases)
    {
        // The globals are reset on every case because the parse writes only what it finds.
        g_ForcedGfxRenderer = -1;
        g_ForcedGLLevel = 0;
        g_ForcedGfxThreadingMode = kGfxThreadingModeNotForced;
        CommandLine commandLine(c.args);
        ParseGfxDeviceArgs();
        // Only the first argument labels a failing case.
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(g_ForcedGfxThreadingMode, c.mode) << label;
        EXPECT_EQ(g_ForcedGfxRenderer, c.renderer) << label;
        EXPECT_EQ(g_ForcedGLLevel, c.glLevel) << label;
    }
}

TEST_F(GfxDeviceTest, ThreadingModeFollowsTheForcedModeTheSettingsAndTheMachine)
{
    // Without a forced mode or graphics jobs, a machine with two or more processors runs threaded,
    // and a single-processor machine runs direct.
    const GfxThreadingMode machineMode =
        systeminfo::GetProcessorCount() >= 2 ? kGfxThreadingModeThreaded : kGfxThreadingModeDirect;
    {
        // Before the settings load, graphics jobs are off.
        CommandLine human({});
        EXPECT_EQ(ChooseGfxThreadingMode(), machineMode);
        g_ForcedGfxThreadingMode = kGfxThreadingModeJobsFromSettings;
        // Before the settings load, JobsFromSettings still resolves to native jobs.
        EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeNativeJobs);
        g_ForcedGfxThreadingMode = kGfxThreadingModeNotForced;
    }
    ScopedSettings settings;
    PlayerSettings& player = settings.player;
    {
        CommandLine batch({"-batchmode"});
        player.graphicsJobs = true;
        // -batchmode wins over graphicsJobs being on.
        EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeNonThreadedClient) << "batch mode, whatever the settings";
    }
    CommandLine human({});
    player.graphicsJobs = true;
    // graphicsJobMode 0 selects native jobs and 1 selects legacy jobs; with graphicsJobs off the
    // machine mode applies.
    player.graphicsJobMode = 0;
    EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeNativeJobs);
    player.graphicsJobMode = 1;
    EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeLegacyJobs);
    player.graphicsJobs = false;
    EXPECT_EQ(ChooseGfxThreadingMode(), machineMode);

    // A forced JobsFromSettings follows graphicsJobMode.
    g_ForcedGfxThreadingMode = kGfxThreadingModeJobsFromSettings;
    player.graphicsJobMode = 0;
    EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeNativeJobs);
    // Jobs of the native kind become legacy jobs on this player's renderers, which are threadable.
    EXPECT_EQ(AdjustThreadingModeForAPI(kGfxThreadingModeNativeJobs, kGfxRendererOpenGLCore, 0),
              kGfxThreadingModeLegacyJobs);
    EXPECT_EQ(AdjustThreadingModeForAPI(kGfxThreadingModeNativeJobs, kGfxRendererMetal, 0), kGfxThreadingModeLegacyJobs);
    // A concrete forced mode is returned as it is, whatever the settings.
    g_ForcedGfxThreadingMode = kGfxThreadingModeThreaded;
    EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeThreaded);
}

TEST_F(GfxDeviceTest, ABackEndThatCannotChangeThreadsIsDrivenDirectlyInEveryMode)
{
    // The factory builds nothing; only the threadable flag passed at registration matters here.
    const GfxBackEndFactory factory = [](GfxDeviceRenderer) -> GfxDevice* { return nullptr; };
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, factory, false);
    EXPECT_FALSE(IsGfxBackEndThreadable(kGfxRendererOpenGLCore));
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded,
                                  kGfxThreadingModeLegacyJobs, kGfxThreadingModeNativeJobs})
        EXPECT_EQ(AdjustThreadingModeForAPI(mode, kGfxRendererOpenGLCore, 0), kGfxThreadingModeDirect) << mode;
    // A threadable registration, or none, leaves the modes to the renderer's own rules.
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, factory);
    EXPECT_EQ(AdjustThreadingModeForAPI(kGfxThreadingModeThreaded, kGfxRendererOpenGLCore, 0), kGfxThreadingModeThreaded);
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, factory, false);
    // Registering nullptr clears the non-threadable mark, which also restores the state for later
    // tests.
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, nullptr);
    EXPECT_TRUE(IsGfxBackEndThreadable(kGfxRendererOpenGLCore));
}

TEST_F(GfxDeviceTest, RendererMasksAndNames)
{
    struct Case
    {
        int renderer;
        bool threadable;
        bool nativeJobs;
        GfxThreadingMode adjustedNativeJobs;
        GfxThreadingMode adjustedThreaded;
    };
    // The rows show that non-threadable renderers turn both modes into Direct. Threadable ones
    // keep Threaded and turn NativeJobs into LegacyJobs unless they support native jobs.
    const Case cases[] = {
        {0, false, false, kGfxThreadingModeDirect, kGfxThreadingModeDirect},
        {2, true, false, kGfxThreadingModeLegacyJobs, kGfxThreadingModeThreaded},
        {3, false, false, kGfxThreadingModeDirect, kGfxThreadingModeDirect},
        {4, true, false, kGfxThreadingModeLegacyJobs, kGfxThreadingModeThreaded},
        {13, true, true, kGfxThreadingModeNativeJobs, kGfxThreadingModeThreaded},
        {15, false, false, kGfxThreadingModeDirect, kGfxThreadingModeDirect},
        {16, true, false, kGfxThreadingModeLegacyJobs, kGfxThreadingModeThreaded},
        {17, true, false, kGfxThreadingModeLegacyJobs, kGfxThreadingModeThreaded},
        {18, true, true, kGfxThreadingModeNativeJobs, kGfxThreadingModeThreaded},
        {19, false, false, kGfxThreadingModeDirect, kGfxThreadingModeDirect},
        {23, true, true, kGfxThreadingModeNativeJobs, kGfxThreadingModeThreaded},
        {24, false, false, kGfxThreadingModeDirect, kGfxThreadingModeDirect},
    };
    for (const Case& c : cases)
    {
        const GfxDeviceRenderer renderer = static_cast<GfxDeviceRenderer>(c.renderer);
        EXPECT_EQ(IsThreadableGfxDevice(renderer), c.threadable) << c.renderer;
        EXPECT_EQ(SupportsNativeGraphicsJobs(renderer), c.nativeJobs) << c.renderer;
        EXPECT_EQ(AdjustThreadingModeForAPI(kGfxThreadingModeNativeJobs, renderer, 0), c.adjustedNativeJobs) << c.renderer;
        EXPECT_EQ(AdjustThreadingModeForAPI(kGfxThreadingModeThreaded, renderer, 1), c.adjustedThreaded) << c.renderer;
    }

    EXPECT_STREQ(GetGfxDeviceTypeName(kGfxRendererNull), "Null");
    EXPECT_STREQ(GetGfxDeviceTypeName(kGfxRendererOpenGLCore), "OpenGL Core");
    EXPECT_STREQ(GetGfxDeviceTypeName(kGfxRendererMetal), "Metal");
    EXPECT_STREQ(GetGfxDeviceTypeName(static_cast<GfxDeviceRenderer>(22)), "Nintendo Switch (NVN)");
    EXPECT_STREQ(GetGfxDeviceTypeName(static_cast<GfxDeviceRenderer>(0)), "");
    // Values at or past the count, and negative values, get the fallback name.
    EXPECT_STREQ(GetGfxDeviceTypeName(kGfxRendererCount), "Unknown device type");
    EXPECT_STREQ(GetGfxDeviceTypeName(static_cast<GfxDeviceRenderer>(-1)), "Unknown device type");

    // Only the OpenGL family has contexts for the shell to clean up; the null device has none.
    EXPECT_FALSE(IsOpenGLGfxDeviceRenderer(kGfxRendererNull));
    EXPECT_FALSE(IsOpenGLGfxDeviceRenderer(kGfxRendererMetal));
    EXPECT_TRUE(IsOpenGLGfxDeviceRenderer(kGfxRendererOpenGLCore));
    EXPECT_TRUE(IsOpenGLGfxDeviceRenderer(kGfxRendererOpenGLES20));
    EXPECT_TRUE(IsOpenGLGfxDeviceRenderer(kGfxRendererOpenGLES3x));
}

// InitializeGfxDevice with its console output.
std::string InitializeCapturingConsole(bool& result)
{
    // Stdout is captured so the tests can search for console lines. The flush pushes buffered
    // output into the capture before it is read.
    testing::internal::CaptureStdout();
    result = InitializeGfxDevice();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(GfxDeviceTest, ForcedRendererMissingFromTheBuildStopsUnlessAllowed)
{
    {
        CommandLine commandLine({"-force-glcore", "-force-gfx-direct"});
        ParseGfxDeviceArgs();
        // EXPECT_LOG is placed before the call that emits the error. The forced renderer is
        // missing from the build's API list, so initialization stops, although the "Forcing" line
        // is still printed.
        EXPECT_LOG(kLogTypeError, "Forced GfxDevice 'OpenGL Core' was not built from editor, shaders will not be available");
        bool ok = true;
        const std::string console = InitializeCapturingConsole(ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(console.find("Forcing GfxDevice: OpenGL Core\n"), std::string::npos);
        EXPECT_FALSE(IsGfxDevice());
    }
    // Allowed, the forced renderer is tried; Metal cannot be made here, so the selected one is used.
    CommandLine commandLine({"-force-metal", "-force-gfx-direct", "-force-gfx-without-build"});
    ParseGfxDeviceArgs();
    // With -force-gfx-without-build the error is still logged, but initialization continues.
    EXPECT_LOG(kLogTypeError, "Forced GfxDevice 'Metal' was not built from editor");
    bool ok = false;
    InitializeCapturingConsole(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(GetGfxDevice().GetRenderer(), kGfxRendererNull);
}

// Metal is listed in the build, so no error is expected; creating it fails and the null device is
// used.
TEST_F(GfxDeviceTest, ForcedRendererInTheBuildThatCannotBeMadeFallsBackSilently)
{
    ScopedSettings settings;
    settings.build.m_GraphicsAPIs.push_back(kGfxRendererMetal);
    CommandLine commandLine({"-force-metal", "-force-gfx-direct"});
    ParseGfxDeviceArgs();
    bool ok = false;
    InitializeCapturingConsole(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(GetGfxDevice().GetRenderer(), kGfxRendererNull);
}

TEST_F(GfxDeviceTest, ForcedNullPassesTheBuildCheckWhateverTheBuildLists)
{
    ScopedSettings settings;
    settings.build.m_GraphicsAPIs.push_back(kGfxRendererOpenGLCore);
    CommandLine commandLine({"-force-gfx-direct"});
    ParseGfxDeviceArgs();
    // Setting the global after the parse forces the null renderer even though the build lists only
    // OpenGL Core.
    g_ForcedGfxRenderer = kGfxRendererNull;
    bool ok = false;
    InitializeCapturingConsole(ok);
    EXPECT_TRUE(ok);
}

TEST_F(GfxDeviceTest, SelectedRendererThatCannotBeMadeFailsAndRestoresTheMode)
{
    // The renderer comes from the fake services rather than the command line, so no "Forcing" line
    // is printed.
    gfxtest::GetFakeDeviceServices().selectedRenderer = kGfxRendererMetal;
    CommandLine commandLine({"-force-gfx-st"});
    ParseGfxDeviceArgs();
    bool ok = true;
    const std::string console = InitializeCapturingConsole(ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(IsGfxDevice());
    // The mode decided from -force-gfx-st is restored after the failed creation.
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeNonThreadedClient) << "back to the decided mode";
    EXPECT_EQ(console.find("Forcing GfxDevice"), std::string::npos);
}

TEST_F(GfxDeviceTest, EachThreadFindsItsOwnDeviceOrTheMainOne)
{
    gfxtest::RecordingDevice main;
    gfxtest::RecordingDevice pooled;
    gfxtest::ScopedMainDevice scoped(main);
    EXPECT_TRUE(IsMainGfxDeviceThread());
    GfxDevice* seenUnchecked = nullptr;
    GfxDevice* seenSlot = &main;
    GfxDevice* seenAfterSet = nullptr;
    bool mainThreadThere = true;
    std::thread job([&] {
        // A thread with no device of its own resolves to the main device, while its own slot reads
        // null.
        seenUnchecked = GetUncheckedGfxDevice();
        seenSlot = GetThreadedGfxDevice();
        SetThreadedGfxDevice(&pooled);
        seenAfterSet = &GetGfxDevice();
        mainThreadThere = IsMainGfxDeviceThread();
    });
    job.join();
    EXPECT_EQ(seenUnchecked, &main) << "a thread without a device falls back to the main one";
    EXPECT_EQ(seenSlot, nullptr);
    EXPECT_EQ(seenAfterSet, &pooled);
    EXPECT_FALSE(mainThreadThere);
    EXPECT_EQ(&GetGfxDevice(), &main) << "the other thread's slot is its own";

    SetRealGfxDevice(&main);
    // Only the thread whose id was recorded counts as the real device thread.
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    EXPECT_TRUE(IsRealGfxDeviceThread());
    bool realThereToo = true;
    std::thread other([&] { realThereToo = IsRealGfxDeviceThread(); });
    other.join();
    EXPECT_FALSE(realThereToo);
    // Clears the real device so later tests do not see it.
    SetRealGfxDevice(nullptr);
}

TEST_F(GfxDeviceTest, GraphicsJobCountFollowsTheLegacyJobsMode)
{
    gfxtest::RecordingDevice device;
    const GfxThreadingMode modes[] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient,
                                      kGfxThreadingModeThreaded, kGfxThreadingModeNativeJobs};
    for (GfxThreadingMode mode : modes)
    {
        SetGfxThreadingMode(mode);
        // Outside legacy jobs the count is 1, even when 1000 is passed.
        EXPECT_EQ(device.GetNumGraphicsJobs(1000), 1) << mode;
    }
    CreateJobQueue("Plenx Job System", "Worker Thread", 3);
    SetGfxThreadingMode(kGfxThreadingModeLegacyJobs);
    ASSERT_GT(JobSystem::GetJobQueueThreadCount(), 0u);
    // In legacy-jobs mode the count equals the job queue's worker threads; the queue is destroyed
    // afterwards.
    EXPECT_EQ(device.GetNumGraphicsJobs(0), static_cast<int>(JobSystem::GetJobQueueThreadCount()));
    DestroyJobQueue();
}

// A device that defers its jobs' synchronisation to the graphics-jobs step.
class DeferredJobsDevice : public gfxtest::RecordingDevice
{
public:
    // Returning false moves the device's job synchronization into EndGraphicsJobsLate.
    bool ShouldJobsSyncAtEndOfFrame() const override { return false; }
    void SwapDynamicVBOBuffers(std::uint32_t frame) override
    {
        swappedFrame = frame;
        ++swaps;
    }
    std::uint32_t swappedFrame = 0;
    int swaps = 0;
};

TEST_F(GfxDeviceTest, EndGraphicsJobsLateRunsOnlyForDevicesThatDeferTheirJobs)
{
    gfxtest::RecordingDevice syncing;
    {
        gfxtest::ScopedMainDevice scoped(syncing);
        // A device that synchronizes at the end of the frame makes this call do nothing.
        GfxDevice::EndGraphicsJobsLate(); // nothing to do
    }

    DeferredJobsDevice deferred;
    gfxtest::ScopedMainDevice scoped(deferred);
    // The fence pool is initialized before the call and cleaned up after it.
    GetGfxFencePoolHooks().initialize();
    const int sweeps = gfxtest::GetFakeDeviceServices().fenceSweeps;
    const std::uint32_t frame = DynamicVBO::GetCurrentFrame();
    // Swaps the dynamic VBO buffers once for the current frame, advances the frame by one and
    // sweeps the fence pool at least once.
    GfxDevice::EndGraphicsJobsLate();
    EXPECT_EQ(deferred.swaps, 1);
    EXPECT_EQ(deferred.swappedFrame, frame);
    EXPECT_EQ(DynamicVBO::GetCurrentFrame(), frame + 1);
    EXPECT_GE(gfxtest::GetFakeDeviceServices().fenceSweeps, sweeps + 1);
    GetGfxFencePoolHooks().cleanup();
}
} // namespace
