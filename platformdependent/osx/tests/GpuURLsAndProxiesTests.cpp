/*
 * Tests GpuDeviceManagerOSX, which offers device choice only when the command line asks for Metal.
 * It lists devices through a replaceable lister function and picks an index from a requested index
 * and name. ArgvScope installs a command line for its lifetime, with "player" as argument zero,
 * and restores the bare one when it ends.
 */
#include "platformdependent/osx/GpuDeviceManager.h"
#include "runtime/utilities/Argv.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
void TwoAlikeAndOneOther(dynamic_array<GpuDevice>& out)
{
    out.clear();
    out.push_back(GpuDevice{"Card"});
    out.push_back(GpuDevice{"Card"});
    out.push_back(GpuDevice{"Other"});
}

struct ArgvScope
{
    // The vector keeps the strings' pointers alive for as long as the command line refers to them.
    explicit ArgvScope(std::initializer_list<const char*> args) : m_Argv{"player"}
    {
        m_Argv.insert(m_Argv.end(), args.begin(), args.end());
        SetupArgv(static_cast<int>(m_Argv.size()), m_Argv.data());
    }
    ~ArgvScope()
    {
        static const char* const s_Argv[] = {"player"};
        SetupArgv(1, s_Argv);
    }
    // The command line keeps pointers into the vector.
    std::vector<const char*> m_Argv;
};
} // namespace

TEST(GpuDeviceManager, SelectionAppliesOnlyToMetalAndPrefersTheIndexThenTheLastOfTheName)
{
    GpuDeviceManagerOSX::SetDeviceListerForTests(TwoAlikeAndOneOther);
    GpuDeviceManagerOSX manager;
    {
        // Under -force-glcore nothing is listed and no choice sticks.
        ArgvScope args({"-force-glcore"});
        EXPECT_FALSE(manager.IsSupported());
        EXPECT_TRUE(manager.GetDevices().empty());
        manager.SetDevice(0, "Card");
        EXPECT_EQ(manager.GetDeviceIndex(), -1);
    }
    ArgvScope args({"-force-metal"});
    ASSERT_TRUE(manager.IsSupported());
    EXPECT_EQ(manager.GetDevices().size(), 3u);
    const struct
    {
        int index;
        const char* name;
        int chosen;
    } cases[] = {{1, "Card", 1}, {5, "Card", 1}, {0, "Card", 0}, {0, "Other", 2}, {2, "Missing", -1}};
    for (const auto& c : cases)
    {
        manager.SetDevice(c.index, c.name);
        EXPECT_EQ(manager.GetDeviceIndex(), c.chosen) << c.index << " " << c.name;
        EXPECT_EQ(manager.GetSelectedName(), c.chosen >= 0 ? core::string(c.name) : core::string());
    }
    GpuDeviceManagerOSX::SetDeviceListerForTests(nullptr);
    // Without the replacement lister, the real lister runs and finds no device on this machine.
    EXPECT_TRUE(manager.GetDevices().empty()) << "this machine has no Metal device";
}
