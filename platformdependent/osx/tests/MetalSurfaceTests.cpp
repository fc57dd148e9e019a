#include "platformdependent/osx/MetalSurface.h"

#include "platform/metal/DisplayLink.h"
#include "platform/metal/MetalDevices.h"
#include "platformdependent/osx/GpuDeviceManager.h"
#include "runtime/utilities/Argv.h"

#include <gtest/gtest.h>

#include <chrono>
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
        SetArgv({});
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
    EXPECT_GE(GetDisplayLinkCopyCount(), 10u) << "one copy per refresh without quality settings";
}
