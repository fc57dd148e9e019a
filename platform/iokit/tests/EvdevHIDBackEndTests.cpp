/*
 * Checks the evdev back end at three levels: the pure helpers that turn evdev capabilities and hat
 * axes into HID descriptions and values, an EvdevHIDDevice fed hand-made events whose values are
 * read back through the HID utilities' queue, and the back end opening real nodes. MemoryDevice
 * builds libevdev devices in memory, so most tests need no kernel device. Only the last test goes
 * through /dev/uinput, and it skips itself when that is not writable. EvdevTest turns the system
 * back ends off for each test and disconnects every device afterwards.
 */
#include "platform/iokit/EvdevHIDBackEnd.h"

#include "platform/corefoundation/RunLoop.h"
#include "platform/iokit/HIDUtilities.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace
{
// A device built in memory, as the kernel would present it.
struct MemoryDevice
{
    // Owns the libevdev handle. Take hands it off and nulls the member, so the destructor frees
    // only a handle still owned here.
    libevdev* device = libevdev_new();
    explicit MemoryDevice(const char* name) { libevdev_set_name(device, name); }
    // Moving steals the handle, so the temporary returned by MakeGamePad is never freed twice.
    MemoryDevice(MemoryDevice&& other) noexcept : device(other.Take()) {}
    MemoryDevice(const MemoryDevice&) = delete;
    MemoryDevice& operator=(const MemoryDevice&) = delete;
    ~MemoryDevice()
    {
        if (device != nullptr)
            libevdev_free(device);
    }
    void Axis(unsigned code, int minimum, int maximum)
    {
        // Only the range is set; the other absinfo fields stay zero.
        input_absinfo info = {};
        info.minimum = minimum;
        info.maximum = maximum;
        libevdev_enable_event_code(device, EV_ABS, code, &info);
    }
    void Key(unsigned code) { libevdev_enable_event_code(device, EV_KEY, code, nullptr); }
    void Relative(unsigned code) { libevdev_enable_event_code(device, EV_REL, code, nullptr); }
    libevdev* Take()
    {
        libevdev* taken = device;
        device = nullptr;
        return taken;
    }
};

input_event Event(unsigned type, unsigned code, int value)
{
    input_event event = {};
    // The fixed time of 5 s and 250 µs is what the event test expects as the value timestamp: 5 ×
    // 1e9 + 250 × 1000 = 5000250000 ns.
    event.input_event_sec = 5;
    event.input_event_usec = 250;
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    return event;
}

MemoryDevice MakeGamePad()
{
    MemoryDevice pad("Test Pad");
    // Five axis codes and three buttons. The two hat axes become one hat element, so the
    // description has 1 collection + 4 axis elements + 3 buttons = 8.
    pad.Axis(ABS_X, -32768, 32767);
    pad.Axis(ABS_Y, -32768, 32767);
    pad.Axis(ABS_RX, 0, 255);
    pad.Axis(ABS_HAT0X, -1, 1);
    pad.Axis(ABS_HAT0Y, -1, 1);
    pad.Key(BTN_SOUTH);
    pad.Key(BTN_EAST);
    pad.Key(BTN_START);
    return pad;
}

class EvdevTest : public ::testing::Test
{
protected:
    // The system back ends are turned off so that only devices the test makes itself are
    // connected. TearDown turns them back on after disconnecting every device.
    void SetUp() override { HIDSystem::Get().SetSystemBackEndsEnabled(false); }
    void TearDown() override
    {
        HIDSystem::Get().DisconnectAll();
        HIDSystem::Get().SetSystemBackEndsEnabled(true);
    }
};
} // namespace

TEST(EvdevHatValue, CompassPointsClockwiseFromUpAndNullWhenCentred)
{
    // A y of -1 is up. Directions count clockwise from up as 0 to 7, and the centred hat gives 8,
    // the null state.
    EXPECT_EQ(0, EvdevHatValue(0, -1));
    EXPECT_EQ(1, EvdevHatValue(1, -1));
    EXPECT_EQ(2, EvdevHatValue(1, 0));
    EXPECT_EQ(3, EvdevHatValue(1, 1));
    EXPECT_EQ(4, EvdevHatValue(0, 1));
    EXPECT_EQ(5, EvdevHatValue(-1, 1));
    EXPECT_EQ(6, EvdevHatValue(-1, 0));
    EXPECT_EQ(7, EvdevHatValue(-1, -1));
    EXPECT_EQ(8, EvdevHatValue(0, 0));
    // Analog hats count by their sign.
    EXPECT_EQ(2, EvdevHatValue(32767, 0));
}

TEST(DescribeEvdevDevice, GamePadListsCollectionAxesHatThenButtons)
{
    MemoryDevice pad = MakeGamePad();
    libevdev_set_id_vendor(pad.device, 0x045e);
    libevdev_set_id_product(pad.device, 0x028e);
    libevdev_set_id_version(pad.device, 0x0110);
    libevdev_set_uniq(pad.device, "serial-1");
    HIDDeviceDescription description;
    EvdevElementMap map;
    // The element table below expects the collection first, then the axes with the hat as one
    // element ranged 0 to 7, then the buttons numbered 1 to 3 on the button page.
    ASSERT_TRUE(DescribeEvdevDevice(pad.device, description, map));
    EXPECT_EQ(kHIDPageGenericDesktop, description.usagePage);
    EXPECT_EQ(kHIDUsageGamePad, description.usage);
    EXPECT_EQ("Test Pad", description.product);
    EXPECT_EQ("serial-1", description.serialNumber);
    EXPECT_EQ(0x045e, description.vendorID);
    EXPECT_EQ(0x028e, description.productID);
    EXPECT_EQ(0x0110, description.versionNumber);

    struct Expected
    {
        HIDElementType type;
        std::uint32_t page;
        std::uint32_t usage;
        int minimum;
        int maximum;
    };
    const Expected expected[] = {
        {kHIDElementTypeCollection, 1, kHIDUsageGamePad, 0, 0},
        {kHIDElementTypeInputMisc, 1, kHIDUsageX, -32768, 32767},
        {kHIDElementTypeInputMisc, 1, kHIDUsageY, -32768, 32767},
        {kHIDElementTypeInputMisc, 1, 0x33, 0, 255},
        {kHIDElementTypeInputMisc, 1, kHIDUsageHatSwitch, 0, 7},
        {kHIDElementTypeInputButton, kHIDPageButton, 1, 0, 1},
        {kHIDElementTypeInputButton, kHIDPageButton, 2, 0, 1},
        {kHIDElementTypeInputButton, kHIDPageButton, 3, 0, 1},
    };
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), description.elements.size());
    for (std::size_t i = 0; i < description.elements.size(); ++i)
    {
        SCOPED_TRACE(i);
        const HIDElementDescription& element = description.elements[i];
        EXPECT_EQ(expected[i].type, element.type);
        EXPECT_EQ(expected[i].page, element.usagePage);
        EXPECT_EQ(expected[i].usage, element.usage);
        EXPECT_EQ(expected[i].minimum, element.logicalMin);
        EXPECT_EQ(expected[i].maximum, element.logicalMax);
    }
    EXPECT_EQ(kHIDCollectionTypeApplication, description.elements[0].collectionType);
    // Element 4 is the hat; its null state is the centred value 8 seen in the hat test.
    EXPECT_TRUE(description.elements[4].hasNullState);
}

TEST(DescribeEvdevDevice, KindsByTheirCodes)
{
    MemoryDevice stick("Stick");
    stick.Axis(ABS_X, 0, 1023);
    stick.Axis(ABS_THROTTLE, 0, 255);
    stick.Key(BTN_TRIGGER);
    MemoryDevice mouse("Mouse");
    mouse.Relative(REL_X);
    mouse.Relative(REL_Y);
    mouse.Relative(REL_WHEEL);
    mouse.Key(BTN_LEFT);
    mouse.Key(BTN_RIGHT);
    MemoryDevice keyboard("Keyboard");
    keyboard.Key(KEY_A);
    keyboard.Key(KEY_SPACE);
    keyboard.Key(KEY_ENTER);
    keyboard.Key(KEY_LEFTSHIFT);
    MemoryDevice touchpad("Touch pad");
    touchpad.Axis(ABS_X, 0, 1000);
    touchpad.Axis(ABS_Y, 0, 1000);
    touchpad.Key(BTN_LEFT);
    touchpad.Key(BTN_TOOL_FINGER);
    MemoryDevice lid("Lid switch");
    libevdev_enable_event_code(lid.device, EV_SW, SW_LID, nullptr);

    // description and map are reused across calls. The exact counts of 4, 6 and 5 show that each
    // call replaces the earlier elements rather than appending to them.
    HIDDeviceDescription description;
    EvdevElementMap map;
    ASSERT_TRUE(DescribeEvdevDevice(stick.device, description, map));
    EXPECT_EQ(kHIDUsageJoystick, description.usage);
    // The throttle is a simulation control, typed as an axis.
    ASSERT_EQ(4u, description.elements.size());
    EXPECT_EQ(kHIDPageSimulation, description.elements[2].usagePage);
    EXPECT_EQ(kHIDElementTypeInputAxis, description.elements[2].type);

    ASSERT_TRUE(DescribeEvdevDevice(mouse.device, description, map));
    EXPECT_EQ(kHIDUsageMouse, description.usage);
    // Collection, three relative axes and two buttons make 6 elements. Index 3 is the wheel and
    // index 5 the right button, numbered 2.
    ASSERT_EQ(6u, description.elements.size());
    EXPECT_TRUE(description.elements[1].isRelative);
    EXPECT_EQ(kHIDUsageWheel, description.elements[3].usage);
    EXPECT_EQ(2u, description.elements[5].usage);

    ASSERT_TRUE(DescribeEvdevDevice(keyboard.device, description, map));
    EXPECT_EQ(kHIDUsageKeyboard, description.usage);
    ASSERT_EQ(5u, description.elements.size());
    EXPECT_EQ(kHIDPageKeyboard, description.elements[1].usagePage);
    EXPECT_EQ(0x04u, description.elements[1].usage);
    EXPECT_EQ(0xE1u, description.elements[4].usage);

    // A pointer device with a finger tool and a device with only a switch are both refused.
    EXPECT_FALSE(DescribeEvdevDevice(touchpad.device, description, map));
    EXPECT_FALSE(DescribeEvdevDevice(lid.device, description, map));
}

TEST_F(EvdevTest, EventsBecomeElementValuesWithHatsAtTheEndOfTheirReport)
{
    MemoryDevice pad = MakeGamePad();
    HIDDeviceDescription description;
    EvdevElementMap map;
    ASSERT_TRUE(DescribeEvdevDevice(pad.device, description, map));
    // The taken handle and a file descriptor of -1 let the device run on events passed straight to
    // HandleEvent, with no node behind it.
    EvdevHIDDevice device(pad.Take(), -1, description, map);
    IOHIDDeviceRef hid = device.GetDevice();
    // Queueing must start before the events; values posted earlier are not kept.
    HIDQueueDevice(hid);

    device.HandleEvent(Event(EV_ABS, ABS_X, -200));
    device.HandleEvent(Event(EV_KEY, BTN_EAST, 1));
    device.HandleEvent(Event(EV_ABS, ABS_HAT0X, 1));
    device.HandleEvent(Event(EV_ABS, ABS_HAT0Y, -1));
    // Axis and button values are posted as their events arrive, while the two hat axes are
    // combined and posted at the report, giving (1, -1) → 1.
    device.HandleEvent(Event(EV_SYN, SYN_REPORT, 0));
    // An unchanged hat is not posted again; centring posts the null state.
    device.HandleEvent(Event(EV_ABS, ABS_HAT0X, 1));
    device.HandleEvent(Event(EV_SYN, SYN_REPORT, 0));
    device.HandleEvent(Event(EV_ABS, ABS_HAT0X, 0));
    device.HandleEvent(Event(EV_ABS, ABS_HAT0Y, 0));
    device.HandleEvent(Event(EV_SYN, SYN_REPORT, 0));
    // A button release needs no report and is queued at once, as the last expected value shows.
    device.HandleEvent(Event(EV_KEY, BTN_EAST, 0));

    struct Expected
    {
        std::uint32_t usagePage;
        std::uint32_t usage;
        std::int32_t value;
    };
    const Expected expected[] = {
        {1, kHIDUsageX, -200},      {kHIDPageButton, 2, 1}, {1, kHIDUsageHatSwitch, 1},
        {1, kHIDUsageHatSwitch, 8}, {kHIDPageButton, 2, 0},
    };
    for (const Expected& want : expected)
    {
        HIDValue value;
        ASSERT_TRUE(HIDGetEvent(hid, value));
        EXPECT_EQ(want.usagePage, value.element->description.usagePage);
        EXPECT_EQ(want.usage, value.element->description.usage);
        EXPECT_EQ(want.value, value.integerValue);
        EXPECT_EQ(5000250000ull, value.timestamp);
    }
    HIDValue rest;
    // The five expected values account for every posted value, so the queue is now empty.
    EXPECT_FALSE(HIDGetEvent(hid, rest));
    HIDSystem::Get().SetQueueEnabled(hid, false);
}

TEST_F(EvdevTest, FolderWithoutReadableDevicesGivesNone)
{
    plenxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // A node that is no event device.
    std::ofstream(folder.Path("event0")) << "not a device";
    EvdevHIDBackEnd backEnd(folder.Path().c_str());
    RunLoop* loop = RunLoop::GetCurrent();
    backEnd.Start(*loop);
    EXPECT_EQ(0, backEnd.GetOpenDeviceCount());
    // No node named event7 exists in the folder, so opening it fails.
    EXPECT_FALSE(backEnd.OpenNode(*loop, "event7"));
    backEnd.Stop(*loop);
}

TEST_F(EvdevTest, VirtualGamePadThroughTheKernel)
{
    if (access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput is not writable here: no virtual device can be made";
    MemoryDevice pad = MakeGamePad();
    libevdev_uinput* uinput = nullptr;
    if (libevdev_uinput_create_from_device(pad.device, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput) != 0)
        GTEST_SKIP() << "the kernel refused the virtual device";
    const char* node = libevdev_uinput_get_devnode(uinput);
    ASSERT_NE(nullptr, node);
    // The node name relative to /dev/input, as OpenNode takes it.
    const char* name = strrchr(node, '/') + 1;
    EvdevHIDBackEnd backEnd("/dev/input");
    RunLoop* loop = RunLoop::GetCurrent();
    backEnd.Start(*loop);
    // The node may need a moment for its permissions.
    for (int i = 0; i < 50 && !backEnd.OpenNode(*loop, name); ++i)
        usleep(20000);
    ASSERT_TRUE(backEnd.OpenNode(*loop, name));
    // Matching by page and usage may also list real game pads, so the loop below picks the virtual
    // one by its product name.
    ASSERT_TRUE(HIDBuildDeviceList(kHIDPageGenericDesktop, kHIDUsageGamePad));
    IOHIDDeviceRef found = nullptr;
    for (IOHIDDeviceRef device = HIDGetFirstDevice(); device != nullptr; device = HIDGetNextDevice(device))
        if (device->GetDescription().product == "Test Pad")
            found = device;
    ASSERT_NE(nullptr, found);
    HIDQueueDevice(found);
    libevdev_uinput_write_event(uinput, EV_KEY, BTN_SOUTH, 1);
    libevdev_uinput_write_event(uinput, EV_SYN, SYN_REPORT, 0);
    HIDValue value;
    // The back end delivers values through the run loop, so the loop is pumped for up to 50 rounds
    // of 0.02 s until a value arrives.
    for (int i = 0; i < 50 && !HIDGetEvent(found, value); ++i)
        loop->RunOnce(0.02);
    EXPECT_EQ(1, value.integerValue);
    // The list is released before the back end stops and before the virtual device is destroyed.
    HIDReleaseDeviceList();
    backEnd.Stop(*loop);
    libevdev_uinput_destroy(uinput);
}
