/*
 * Tests joysticks that code registers by name, which take indices after the physical pads. PlugPad
 * connects a generic-desktop gamepad description with the given product name through the legacy
 * input fixture. With two pads plugged, the first virtual joystick gets index 2 and the next 3.
 * The names list holds only the virtual joysticks, with an empty string for a disconnected one.
 * Indices follow newly plugged pads only after the periodic name refresh.
 */
#include "runtime/input/VirtualJoystickManager.h"

#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/input/tests/InputTestFixture.h"
#include "runtime/utilities/StartupClock.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
class VirtualJoystickTest : public plenxtest::LegacyInputTest
{
protected:
    void PlugPad(const char* product)
    {
        HIDDeviceDescription pad;
        pad.usagePage = kHIDPageGenericDesktop;
        pad.usage = kHIDUsageGamePad;
        pad.product = product;
        Connect(pad);
    }
};
} // namespace

TEST_F(VirtualJoystickTest, VirtualJoysticksComeAfterThePhysicalOnes)
{
    PlugPad("one");
    PlugPad("two");
    // An unregistered name gives -1, and so does connecting with a null name.
    EXPECT_EQ(-1, GetVirtualJoystickIndex("left hand")) << "not registered, and no refresh";
    EXPECT_EQ(-1, ConnectVirtualJoystick(nullptr));
    EXPECT_EQ(2, ConnectVirtualJoystick("left hand"));
    EXPECT_EQ(2, GetVirtualJoystickIndex("left hand"));
    EXPECT_EQ(3, ConnectVirtualJoystick("right hand"));

    SetVirtualJoystickConnectedState("left hand", false);
    // An unknown name is ignored: the list below still has two entries.
    SetVirtualJoystickConnectedState("nobody", false);
    std::vector<core::string> names;
    GetVirtualJoystickNames(names);
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ("", names[0]);
    EXPECT_EQ("right hand", names[1]);
    // Connecting again keeps the index and the disconnected state.
    EXPECT_EQ(2, ConnectVirtualJoystick("left hand"));
    GetVirtualJoystickNames(names);
    EXPECT_EQ("", names[0]);
    SetVirtualJoystickConnectedState("left hand", true);
    GetVirtualJoystickNames(names);
    EXPECT_EQ("left hand", names[0]);

    // A physical joystick plugged in shifts the virtual ones once the names refresh, at
    // most a second later.
    PlugPad("three");
    // Right after the third pad the cached index is still 2.
    EXPECT_EQ(2, GetVirtualJoystickIndex("left hand"));
    const double start = GetTimeSinceStartup();
    // Waits on the real startup clock in 20 ms sleeps for 1.1 s, past the one-second refresh, so
    // this test takes over a second.
    while (GetTimeSinceStartup() - start < 1.1)
        usleep(20000);
    EXPECT_EQ(3, GetVirtualJoystickIndex("left hand"));
}
