// Device creation with the render thread's client: batch mode's client over the null
// device, the client's creation line in the modes that ask for one, the render thread of the
// threaded mode, and the plain back end in the direct mode.
#include "runtime/gfxdevice/threaded/RenderThreadStandIn.h"

#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/threads/Thread.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxRenderThreadHooks.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using gfxtest::CommandLine;

// The device tests' fixture with the render thread's hooks registered.
class GfxDeviceTest : public gfxtest::GfxDeviceTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, and the render thread's hooks are registered before any test
        // creates a device, so device creation goes through them.
        gfxtest::GfxDeviceTest::SetUp();
        RegisterRenderThreadStandIn();
    }
    void TearDown() override
    {
        gfxtest::GfxDeviceTest::TearDown();
        // The hooks are reset to a default-constructed set, so the next fixture does not inherit
        // this one's registration.
        GetGfxRenderThreadHooks() = GfxRenderThreadHooks();
    }
};

int s_BeforeGraphicsCalls = 0;
void CountBeforeGraphics()
{
    // The test sets this counter to zero before it registers the callback, so the count covers
    // only this initialisation.
    ++s_BeforeGraphicsCalls;
}
int s_CapsChangedCalls = 0;
void CountCapsChanged()
{
    ++s_CapsChangedCalls;
}

// InitializeGfxDevice with its console output.
std::string InitializeCapturingConsole(bool& result)
{
    // Capture starts before initialisation, so every console line the device prints is included in
    // the returned text.
    testing::internal::CaptureStdout();
    result = InitializeGfxDevice();
    // Flushing moves any output still buffered in stdout into the capture before it is read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(GfxDeviceTest, BatchModeWithoutGraphicsRunsAClientOverTheNullDevice)
{
    // The scoped command line supplies these arguments to ParseGfxDeviceArgs and to the mode
    // choice below.
    CommandLine commandLine({"-batchmode", "-nographics"});
    ParseGfxDeviceArgs();
    g_ForcedGfxRenderer = kGfxRendererNull; // what the process entry does for -nographics
    s_BeforeGraphicsCalls = 0;
    GlobalCallbacks::Get().beforeInitializeEngineGraphics.Register(CountBeforeGraphics);
    s_CapsChangedCalls = 0;
    GlobalCallbacks::Get().graphicsCapsChanged.Register(CountCapsChanged);
    // The fake services' counter carries over between tests, so the test records its value here
    // and later expects exactly one more call.
    const int initedBefore = gfxtest::GetFakeDeviceServices().graphicsInitializedCalls;

    // Batch mode with no graphics selects a client that is not threaded.
    EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeNonThreadedClient);
    bool ok = false;
    const std::string console = InitializeCapturingConsole(ok);
    // Both listeners are unregistered before the ASSERT, so a failing assertion cannot leave them
    // registered for later tests.
    GlobalCallbacks::Get().beforeInitializeEngineGraphics.Unregister(CountBeforeGraphics);
    GlobalCallbacks::Get().graphicsCapsChanged.Unregister(CountCapsChanged);
    ASSERT_TRUE(ok);

    EXPECT_NE(console.find("Forcing GfxDevice: Null\n"), std::string::npos) << console;
    EXPECT_NE(console.find("GfxDevice: creating device client; threaded=0\n"), std::string::npos) << console;
    EXPECT_NE(console.find("NullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n"), std::string::npos) << console;
    // The forcing line must appear before the null device prints its description.
    EXPECT_LT(console.find("Forcing GfxDevice"), console.find("NullGfxDevice:"));

    // Nobody controls the process: a client that calls the null device at once.
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeNonThreadedClient);
    ASSERT_TRUE(IsGfxDevice());
    GfxDevice& device = GetGfxDevice();
    EXPECT_EQ(device.GetRenderer(), kGfxRendererNull);
    ASSERT_NE(GetUncheckedRealGfxDevice(), nullptr);
    // The device the engine uses is the client, a separate object wrapping the real null device;
    // both report the null renderer.
    EXPECT_NE(GetUncheckedRealGfxDevice(), &device);
    EXPECT_EQ(GetUncheckedRealGfxDevice()->GetRenderer(), kGfxRendererNull);
    EXPECT_TRUE(IsMainGfxDeviceThread());
    // With no render thread, the test thread counts as both the main device thread and the real
    // device's thread.
    EXPECT_TRUE(IsRealGfxDeviceThread());

    EXPECT_EQ(s_BeforeGraphicsCalls, 1);
    EXPECT_EQ(s_CapsChangedCalls, 1) << "the capability listeners hear of the filled record";
    EXPECT_TRUE(TextureIdMap::IsInitialized());
    EXPECT_TRUE(gfxtest::GetFakeDeviceServices().renderTextureMapInitialized);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().setActiveBackBuffer, 1);
    // Initialisation installs the end-of-graphics-jobs step in the player loop; destruction must
    // remove it again.
    EXPECT_EQ(gPlayerLoopCallbacks.PreLateUpdateEndGraphicsJobsLate, &GfxDevice::EndGraphicsJobsLate);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().graphicsInitializedCalls, initedBefore + 1);
    EXPECT_FALSE(gfxtest::GetFakeDeviceServices().fencePoolExists) << "the null device has no GPU fences";

    // Destruction removes the client, the real device, the texture ID map and the player-loop
    // step, as the checks below show.
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(GetUncheckedGfxDevice(), nullptr);
    EXPECT_EQ(gPlayerLoopCallbacks.PreLateUpdateEndGraphicsJobsLate, nullptr) << "no step for a destroyed device";
    EXPECT_EQ(GetUncheckedRealGfxDevice(), nullptr);
    EXPECT_FALSE(TextureIdMap::IsInitialized());
    EXPECT_FALSE(gfxtest::GetFakeDeviceServices().renderTextureMapInitialized);
}

TEST_F(GfxDeviceTest, ForcedDirectModePrintsNoClientLine)
{
    // Adding -force-gfx-direct to the batch-mode flags overrides the client that those flags would
    // otherwise choose.
    CommandLine commandLine({"-batchmode", "-nographics", "-force-gfx-direct"});
    ParseGfxDeviceArgs();
    g_ForcedGfxRenderer = kGfxRendererNull;
    bool ok = false;
    const std::string console = InitializeCapturingConsole(ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(console.find("Forcing GfxDevice: Null\n"), std::string::npos);
    EXPECT_EQ(console.find("creating device client"), std::string::npos) << console;
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeDirect);
    // In direct mode no client wraps the device: the real device and the engine's device are the
    // same object.
    EXPECT_EQ(GetUncheckedRealGfxDevice(), GetUncheckedGfxDevice());
}

TEST_F(GfxDeviceTest, TheThreadedModeReplaysOnItsRenderThreadAndJoinsItOnDestruction)
{
    // Adding -force-gfx-mt to the batch-mode flags selects the threaded client.
    CommandLine commandLine({"-batchmode", "-nographics", "-force-gfx-mt"});
    ParseGfxDeviceArgs();
    g_ForcedGfxRenderer = kGfxRendererNull;
    bool ok = false;
    const std::string console = InitializeCapturingConsole(ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(console.find("GfxDevice: creating device client; threaded=1\n"), std::string::npos) << console;
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeThreaded);
    GfxDeviceClient& client = static_cast<GfxDeviceClient&>(GetGfxDevice());
    // ASSERT comes first because the thread is dereferenced on the next line.
    ASSERT_TRUE(client.GetWorker()->IsThreaded());
    const Thread& thread = *client.GetWorker()->GetThread();
    EXPECT_STREQ(thread.GetName(), "PlenxGfxDeviceWorker");
    EXPECT_EQ(thread.GetPriority(), kNormalThreadPriority);
    EXPECT_EQ(thread.GetTempAllocatorSize(), 256u * 1024u);
    EXPECT_TRUE(thread.IsRunning());
    // Once the render thread owns the back end, the test thread is no longer the real device's
    // thread.
    EXPECT_FALSE(IsRealGfxDeviceThread()) << "the render thread owns the back end";

    client.BeginFrame();
    client.EndFrame();
    client.PresentFrame();
    // A full frame is replayed and FinishRendering waits for it before destruction begins.
    client.FinishRendering();
    // The stop command is answered before the thread is joined and the back end destroyed.
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(GetUncheckedRealGfxDevice(), nullptr);
    // After destruction the test thread again counts as the real device's thread.
    EXPECT_TRUE(IsRealGfxDeviceThread());
}

TEST_F(GfxDeviceTest, ABackEndThatCannotBeMadeStartsNoThreadAndKeepsTheMode)
{
    // The mode is set before creation; the test expects it to stay the same when creation fails.
    SetGfxThreadingMode(kGfxThreadingModeThreaded);
    testing::internal::CaptureStdout();
    // The test expects no Metal back end to be created in this environment.
    GfxDevice* device = CreateGfxDevice(kGfxRendererMetal, 0);
    // The captured output is discarded; it only keeps the failed creation's console lines out of
    // the test log.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeThreaded);
    // A failed creation leaves no real device recorded.
    EXPECT_EQ(GetUncheckedRealGfxDevice(), nullptr);
}
} // namespace
