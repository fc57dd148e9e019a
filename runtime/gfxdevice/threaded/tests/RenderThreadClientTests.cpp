// Device creation with the render thread's client: the client's creation line in the modes
// that ask for one, and none in the direct mode.
#include "runtime/gfxdevice/threaded/RenderThreadStandIn.h"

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
        gfxtest::GfxDeviceTest::SetUp();
        RegisterRenderThreadStandIn();
    }
    void TearDown() override
    {
        gfxtest::GfxDeviceTest::TearDown();
        GetGfxRenderThreadHooks() = GfxRenderThreadHooks();
    }
};

int s_BeforeGraphicsCalls = 0;
void CountBeforeGraphics()
{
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
    testing::internal::CaptureStdout();
    result = InitializeGfxDevice();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(GfxDeviceTest, BatchModeWithoutGraphicsRunsDirectlyOnTheNullDevice)
{
    CommandLine commandLine({"-batchmode", "-nographics"});
    ParseGfxDeviceArgs();
    g_ForcedGfxRenderer = kGfxRendererNull; // what the process entry does for -nographics
    s_BeforeGraphicsCalls = 0;
    GlobalCallbacks::Get().beforeInitializeEngineGraphics.Register(CountBeforeGraphics);
    s_CapsChangedCalls = 0;
    GlobalCallbacks::Get().graphicsCapsChanged.Register(CountCapsChanged);
    const int initedBefore = gfxtest::GetFakeDeviceServices().graphicsInitializedCalls;

    EXPECT_EQ(ChooseGfxThreadingMode(), kGfxThreadingModeNonThreadedClient);
    bool ok = false;
    const std::string console = InitializeCapturingConsole(ok);
    GlobalCallbacks::Get().beforeInitializeEngineGraphics.Unregister(CountBeforeGraphics);
    GlobalCallbacks::Get().graphicsCapsChanged.Unregister(CountCapsChanged);
    ASSERT_TRUE(ok);

    EXPECT_NE(console.find("Forcing GfxDevice: Null\n"), std::string::npos) << console;
    EXPECT_NE(console.find("GfxDevice: creating device client; threaded=0\n"), std::string::npos) << console;
    EXPECT_NE(console.find("NullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n"), std::string::npos) << console;
    EXPECT_LT(console.find("Forcing GfxDevice"), console.find("NullGfxDevice:"));

    // Until the render thread exists the client's mode runs in the direct mode.
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeDirect);
    ASSERT_TRUE(IsGfxDevice());
    GfxDevice& device = GetGfxDevice();
    EXPECT_EQ(device.GetRenderer(), kGfxRendererNull);
    EXPECT_EQ(GetUncheckedRealGfxDevice(), &device);
    EXPECT_TRUE(IsMainGfxDeviceThread());
    EXPECT_TRUE(IsRealGfxDeviceThread());

    EXPECT_EQ(s_BeforeGraphicsCalls, 1);
    EXPECT_EQ(s_CapsChangedCalls, 1) << "the capability listeners hear of the filled record";
    EXPECT_TRUE(TextureIdMap::IsInitialized());
    EXPECT_TRUE(gfxtest::GetFakeDeviceServices().renderTextureMapInitialized);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().setActiveBackBuffer, 1);
    EXPECT_EQ(gPlayerLoopCallbacks.PreLateUpdateEndGraphicsJobsLate, &GfxDevice::EndGraphicsJobsLate);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().graphicsInitializedCalls, initedBefore + 1);
    EXPECT_FALSE(gfxtest::GetFakeDeviceServices().fencePoolExists) << "the null device has no GPU fences";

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
    CommandLine commandLine({"-batchmode", "-nographics", "-force-gfx-direct"});
    ParseGfxDeviceArgs();
    g_ForcedGfxRenderer = kGfxRendererNull;
    bool ok = false;
    const std::string console = InitializeCapturingConsole(ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(console.find("Forcing GfxDevice: Null\n"), std::string::npos);
    EXPECT_EQ(console.find("creating device client"), std::string::npos) << console;
    EXPECT_EQ(GetGfxThreadingMode(), kGfxThreadingModeDirect);
    EXPECT_EQ(GetUncheckedRealGfxDevice(), GetUncheckedGfxDevice());
}
} // namespace
