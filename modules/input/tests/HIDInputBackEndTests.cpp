/*
 * Tests the macOS HID back end of the input module against a simulated HID system. Devices
 * connected through HIDSystem are read on a HID thread, described to the receiver as compact JSON,
 * and their element values become generic records that carry a scaled copy. The fixture registers
 * its own PlayerSettings, turns the system back ends off and installs a ManagedInputReceiver. Each
 * test calls InputInit before plugging devices, and Deliver syncs the HID thread before sending
 * events. Toolkit events, the legacy joystick list, settings that disable both back ends, and
 * OSXHIDElement's range scaling are covered too.
 */
#include "modules/input/HIDInputBackEnd.h"

#include "modules/input/InputDeviceDescriptor.h"
#include "modules/input/InputModuleBindings.h"
#include "modules/input/OSXHIDDevice.h"
#include "modules/input/tests/ManagedInputReceiver.h"
#include "platform/appkit/ToolkitEvent.h"
#include "platform/iokit/HIDSystem.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/utilities/StartupClock.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace
{
// Builds a game pad whose elements cover each case the back end handles: an application
// collection, an axis over 0..255, a one-bit button, vendor-page elements with an empty (0..0) and
// a flat (5..5) range, an axis over the whole int range, and an output element. The serial
// defaults to empty, so two pads made without one describe identically.
HIDDeviceDescription MakePad(const char* serial = "")
{
    HIDDeviceDescription pad;
    pad.usagePage = kHIDPageGenericDesktop;
    pad.usage = kHIDUsageGamePad;
    pad.product = "Pad";
    pad.manufacturer = "Maker";
    pad.serialNumber = serial;
    pad.vendorID = 0x45e;
    pad.productID = 0x28e;
    pad.versionNumber = 272;
    pad.AddElement(kHIDElementTypeCollection, kHIDPageGenericDesktop, kHIDUsageGamePad, 0, 0).collectionType =
        kHIDCollectionTypeApplication;
    pad.AddElement(kHIDElementTypeInputMisc, kHIDPageGenericDesktop, kHIDUsageX, 0, 255).name = "X";
    pad.AddElement(kHIDElementTypeInputButton, kHIDPageButton, 1, 0, 1);
    pad.AddElement(kHIDElementTypeInputMisc, 0xFF00, 0x21, 0, 0);
    pad.AddElement(kHIDElementTypeInputMisc, 0xFF00, 0x22, 5, 5);
    pad.AddElement(kHIDElementTypeInputMisc, kHIDPageGenericDesktop, kHIDUsageY, INT_MIN, INT_MAX);
    pad.AddElement(kHIDElementTypeOutput, 0x08, 1, 0, 1);
    return pad;
}

// Toolkit timestamps count from system boot, so adding 10 seconds to the boot-to-startup offset
// places the event 10 seconds after player startup, which the toolkit test expects back as each
// record's time.
ToolkitEvent Toolkit(ToolkitEventType type)
{
    ToolkitEvent event;
    event.type = type;
    event.timestamp = GetTimeFromSystemBootToPlayerStartup() + 10.0;
    return event;
}

class HIDInputBackEndTest : public plenxtest::ObjectModelTest
{
protected:
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        HIDSystem::Get().SetSystemBackEndsEnabled(false);
        m_Settings = std::make_unique<PlayerSettings>(kMemDefault, kProduceOnMainThread);
        m_Settings->enableNativePlatformBackendsForNewInputSystem = true;
        // The console stays on standard output, as the test runner reads it.
        m_Settings->usePlayerLog = false;
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Settings.get());
        m_Receiver.Install();
        // Without this flag device reports are held back and the receiver hears of no devices.
        InputModuleBindings::set_hasDeviceDiscoveredCallback(true);
    }
    void TearDown() override
    {
        // Input is shut down before the device references are released and the simulated devices
        // disconnected. The settings pointer is cleared from the context before the settings are
        // destroyed, so nothing is left pointing at freed objects.
        InputShutdown();
        for (IOHIDDeviceRef device : m_Devices)
            device->Release();
        HIDSystem::Get().DisconnectAll();
        HIDSystem::Get().SetSystemBackEndsEnabled(true);
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        m_Settings.reset();
        plenxtest::ObjectModelTest::TearDown();
    }
    IOHIDDeviceRef Plug(const HIDDeviceDescription& description)
    {
        // Every connected reference is kept so TearDown can release it; the returned one stays
        // usable for PostValue and DisconnectDevice until then.
        m_Devices.push_back(HIDSystem::Get().ConnectDevice(description));
        return m_Devices.back();
    }
    // Everything the HID thread queued, delivered to the receiver.
    void Deliver()
    {
        SyncHIDThread();
        InputSendEvents();
    }

    std::unique_ptr<PlayerSettings> m_Settings;
    plenxtest::ManagedInputReceiver m_Receiver;
    std::vector<IOHIDDeviceRef> m_Devices;
};
} // namespace

TEST_F(HIDInputBackEndTest, DevicesAreDescribedAsCompactJSON)
{
    InputInit();
    Plug(MakePad());
    Deliver();
    // The generic keyboard and mouse are reported first with ids 1 and 2, so the first HID device
    // gets id 3 and is the third report.
    ASSERT_EQ(3u, m_Receiver.devices.size());
    EXPECT_EQ(1, GetGenericKeyboardDeviceId());
    EXPECT_EQ(2, GetGenericMouseDeviceId());
    EXPECT_EQ("{\"interface\":\"\",\"type\":\"Keyboard\",\"product\":\"Generic\",\"manufacturer\":\"\",\"serial\":\"\","
              "\"version\":\"\"}",
              m_Receiver.devices[0].second);
    EXPECT_EQ("{\"interface\":\"\",\"type\":\"Mouse\",\"product\":\"Generic\",\"manufacturer\":\"\",\"serial\":\"\","
              "\"version\":\"\"}",
              m_Receiver.devices[1].second);
    const std::string& pad = m_Receiver.devices[2].second;
    // Element ids put the usage page in the high 16 bits and the usage in the low: the
    // collection's 65541 is 0x10005, page 1 usage 5, and the X axis's 65584 is 0x10030, page 1
    // usage 48. Vendor and product ids are written in decimal, 0x45e as 1118 and 0x28e as 654.
    EXPECT_EQ(0u, pad.find("{\"interface\":\"HID\",\"type\":\"HID(Page:0x1 Id:0x5)\",\"product\":\"Pad\","
                           "\"manufacturer\":\"Maker\",\"serial\":\"\",\"version\":\"272\",\"vendorID\":1118,"
                           "\"productID\":654,\"usageID\":5,\"usagePageID\":1,\"elements\":[{\"id\":65541,"))
        << pad;
    // Report fields MakePad leaves unset come out as zeros and false, and the physical range
    // repeats the logical 0..255.
    EXPECT_NE(std::string::npos,
              pad.find("{\"id\":65584,\"name\":\"X\",\"type\":\"Misc\",\"collectionType\":\"\",\"usageID\":48,"
                       "\"usagePageID\":1,\"unit\":0,\"unitExponent\":0,\"logicalMin\":0,\"logicalMax\":255,"
                       "\"physicalMin\":0,\"physicalMax\":255,\"reportType\":\"Input\",\"reportID\":0,"
                       "\"reportCount\":0,\"reportSizeInBits\":0,\"hasNullState\":false,\"hasPreferredState\":false,"
                       "\"isArray\":false,\"isNonLinear\":false,\"isRelative\":false,\"isVirtual\":false,"
                       "\"isWrapping\":false}"))
        << pad;
    EXPECT_NE(std::string::npos, pad.find("\"type\":\"Collection\",\"collectionType\":\"Application\""));
    // Page 0xFF00 in the high bits sets the sign bit: 0xFF000021 read as a signed 32-bit id is
    // -16777183.
    EXPECT_NE(std::string::npos, pad.find("\"id\":-16777183,")) << "vendor pages give negative ids";
    EXPECT_NE(std::string::npos, pad.find("\"type\":\"Output\",\"collectionType\":\"\""));
    EXPECT_NE(std::string::npos, pad.find("\"reportType\":\"Output\""));
    EXPECT_EQ('}', pad.back());

    // Only input elements are kept for values, at their place among all elements.
    ASSERT_EQ(1, GetOSXHIDDeviceCount());
    const OSXHIDDevice& record = *GetOSXHIDDevice(0);
    EXPECT_EQ("HIDDevice Maker Pad ", record.m_Name);
    // Five of MakePad's seven elements are inputs; the collection at position 0 is left out, so
    // the first kept element is X at position 1. The low bounds show an axis scales to -1..1 and a
    // button to 0..1.
    ASSERT_EQ(5u, record.m_Elements.size());
    EXPECT_EQ(1, record.m_Elements[0].index);
    EXPECT_EQ(-1.0, record.m_Elements[0].low);
    EXPECT_EQ(0.0, record.m_Elements[1].low);
}

TEST_F(HIDInputBackEndTest, ElementValuesBecomeScaledGenericRecords)
{
    InputInit();
    IOHIDDeviceRef pad = Plug(MakePad());
    Deliver();
    const double before = GetTimeSinceStartup();
    HIDSystem& hid = HIDSystem::Get();
    // PostValue's element argument is one more than the element's position in MakePad: 2 is X, 3
    // the button, 4 and 5 the vendor elements and 6 the Y axis, as the expected controls show.
    hid.PostValue(pad, 3, 1);
    hid.PostValue(pad, 2, 128);
    // 300 lies above X's 0..255 range and is clamped to 1.0.
    hid.PostValue(pad, 2, 300);
    hid.PostValue(pad, 4, 77);
    hid.PostValue(pad, 5, 9);
    hid.PostValue(pad, 6, INT_MAX);
    // Wider than 4 bytes: not a value.
    hid.PostValue(pad, 2, 1, 8);
    Deliver();
    const std::vector<plenxtest::ReceivedRecord> records = m_Receiver.OfType(kInputEventGeneric);
    // X's 128 in 0..255 gives -1 + 2 * 128 / 255, about 0.0039. The vendor elements' empty and
    // flat ranges pass the raw value through as the scaled one, and Y's whole-int range maps
    // INT_MAX to 1.0.
    const struct
    {
        int control;
        int value;
        double scaled;
    } expected[] = {
        {0x90001, 1, 1.0},
        {0x10030, 128, -1.0 + 2.0 * 128.0 / 255.0},
        {0x10030, 300, 1.0},
        {static_cast<int>(0xFF000021u), 77, 77.0},
        {static_cast<int>(0xFF000022u), 9, 9.0},
        {0x10031, INT_MAX, 1.0},
    };
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(3, records[i].Device());
        // Generic records put the control at byte 20, the raw value at 24 and the scaled double at
        // 28, after the header.
        EXPECT_EQ(expected[i].control, records[i].Read<std::int32_t>(20));
        EXPECT_EQ(expected[i].value, records[i].Read<std::int32_t>(24));
        EXPECT_NEAR(expected[i].scaled, records[i].Read<double>(28), 1e-12);
        EXPECT_NEAR(before, records[i].Time(), 1.0) << "HID times are on the player's clock";
    }
}

TEST_F(HIDInputBackEndTest, AReturningDeviceKeepsItsIdAndATwinIsIgnored)
{
    InputInit();
    IOHIDDeviceRef pad = Plug(MakePad());
    Deliver();
    HIDSystem::Get().DisconnectDevice(pad);
    Deliver();
    IOHIDDeviceRef again = Plug(MakePad());
    Deliver();
    ASSERT_EQ(3u, m_Receiver.devices.size()) << "no second report";
    ASSERT_EQ(2u, m_Receiver.records.size());
    // These are the type codes ReportInputDeviceDisconnect and ReportInputDeviceReconnect queue in
    // the other test file. The returning pad is matched to the one seen before and keeps id 3.
    EXPECT_EQ(0x44444953u, m_Receiver.records[0].Type());
    EXPECT_EQ(3, m_Receiver.records[0].Device());
    EXPECT_EQ(0x44434F4Eu, m_Receiver.records[1].Type());
    EXPECT_EQ(3, m_Receiver.records[1].Device());
    HIDSystem::Get().PostValue(again, 3, 1);
    Deliver();
    ASSERT_EQ(1u, m_Receiver.OfType(kInputEventGeneric).size());
    EXPECT_EQ(3, m_Receiver.OfType(kInputEventGeneric)[0].Device());

    // An identical pad without a serial number while the first is plugged in.
    IOHIDDeviceRef twin = Plug(MakePad());
    Deliver();
    HIDSystem::Get().PostValue(twin, 3, 1);
    Deliver();
    EXPECT_EQ(3u, m_Receiver.devices.size());
    EXPECT_EQ(1u, m_Receiver.OfType(kInputEventGeneric).size());
    // The twin yields neither a device report nor values, and no second OSXHIDDevice record
    // exists.
    EXPECT_EQ(1, GetOSXHIDDeviceCount());
    // With a serial number it is a device of its own.
    Plug(MakePad("B-2"));
    Deliver();
    EXPECT_EQ(4u, m_Receiver.devices.size());
}

TEST_F(HIDInputBackEndTest, ToolkitEventsBecomeMouseKeyAndTextRecords)
{
    InputInit();
    const int keyboard = GetGenericKeyboardDeviceId();
    const int mouse = GetGenericMouseDeviceId();

    // A held key: one key-down, then only text for each repeat.
    ToolkitEvent key = Toolkit(kToolkitEventKeyDown);
    // Key code 0 with the text "a" gives key and text records that both carry 97.
    key.keyCode = 0;
    key.SetCharacters(u"a", 1);
    ProcessEventForInput(key);
    // From here each repeat adds only a text record, so the expected list has one key-down, three
    // text records and one key-up.
    key.isARepeat = true;
    ProcessEventForInput(key);
    ProcessEventForInput(key);
    key.type = kToolkitEventKeyUp;
    ProcessEventForInput(key);
    // A double click.
    for (int clicks = 1; clicks <= 2; ++clicks)
    {
        ToolkitEvent click = Toolkit(kToolkitEventLeftMouseDown);
        // The first click's press gives only a button generic record, and its release adds a click
        // record with count 1. The second press, with count 2, queues a click record of its own
        // before its release adds another.
        click.clickCount = clicks;
        ProcessEventForInput(click);
        click.type = kToolkitEventLeftMouseUp;
        ProcessEventForInput(click);
    }
    // The other button's press becomes generic control 2 with no click record, despite its click
    // count of 2.
    ToolkitEvent other = Toolkit(kToolkitEventOtherMouseDown);
    other.clickCount = 2;
    ProcessEventForInput(other);
    // A drag gives a pointer-move record whose location and delta, checked below, differ from the
    // values set here.
    ToolkitEvent move = Toolkit(kToolkitEventLeftMouseDragged);
    move.locationX = 30;
    move.locationY = 41;
    move.deltaX = 8;
    move.deltaY = -4;
    ProcessEventForInput(move);
    // The scroll deltas become generic controls 3 and 4, whose integer values drop the fraction
    // (-1.75 to -1, 2.5 to 2).
    ToolkitEvent scroll = Toolkit(kToolkitEventScrollWheel);
    scroll.scrollingDeltaX = -1.75f;
    scroll.scrollingDeltaY = 2.5f;
    ProcessEventForInput(scroll);
    InputSendEvents();

    std::vector<std::string> seen;
    for (const plenxtest::ReceivedRecord& record : m_Receiver.records)
    {
        // The type code's first character is its most significant byte, so reversing the four
        // bytes read in memory order gives the readable name on a little-endian machine.
        std::string entry(reinterpret_cast<const char*>(record.bytes.data()), 4);
        entry = std::string(entry.rbegin(), entry.rend()) + " " + std::to_string(record.Device());
        // Generic records show control=value, click records the byte at 24 and the count at 28,
        // pointer moves only their device, and key and text records the value at 20.
        if (record.Type() == kInputEventGeneric)
            entry += " " + std::to_string(record.Read<std::int32_t>(20)) + "=" +
                     std::to_string(record.Read<std::int32_t>(24));
        else if (record.Type() == kInputEventClick)
            entry += " " + std::to_string(record.Read<std::uint8_t>(24)) + "x" +
                     std::to_string(record.Read<std::int32_t>(28));
        else if (record.Type() != kInputEventPointerMove)
            entry += " " + std::to_string(record.Read<std::int32_t>(20));
        seen.push_back(entry);
        // The 10-second offset set by Toolkit comes back as seconds since player startup.
        EXPECT_NEAR(10.0, record.Time(), 1e-3);
    }
    const std::string k = std::to_string(keyboard);
    const std::string m = std::to_string(mouse);
    EXPECT_EQ((std::vector<std::string>{
                  "KEYD " + k + " 97", "TEXT " + k + " 97", "TEXT " + k + " 97", "TEXT " + k + " 97",
                  "KEYU " + k + " 97", "GENR " + m + " 0=1", "GENR " + m + " 0=0", "CLIK " + m + " 0x1",
                  "GENR " + m + " 0=1", "CLIK " + m + " 1x2", "GENR " + m + " 0=0", "CLIK " + m + " 0x2",
                  "GENR " + m + " 2=1", "PTRM " + m, "GENR " + m + " 3=-1", "GENR " + m + " 4=2"}),
              seen);
    const plenxtest::ReceivedRecord pointer = m_Receiver.OfType(kInputEventPointerMove)[0];
    EXPECT_EQ(30.0f, pointer.Read<float>(24));
    EXPECT_EQ(40.0f, pointer.Read<float>(28));
    EXPECT_EQ(2.0f, pointer.Read<float>(36));
    EXPECT_EQ(-1.0f, pointer.Read<float>(40));
    // The sixth generic record is the horizontal scroll, whose scaled double keeps the fraction
    // that the integer value dropped.
    EXPECT_EQ(-1.75, m_Receiver.OfType(kInputEventGeneric)[5].Read<double>(28));
}

TEST_F(HIDInputBackEndTest, SettingsChooseTheBackEnds)
{
    // Both back ends: the legacy list comes from the HID thread's callbacks too.
    InputInit();
    EXPECT_TRUE(IsOldInputSystemRunning());
    EXPECT_TRUE(IsNewInputSystemRunning());
    Plug(MakePad());
    // SyncHIDThread alone fills the legacy list, before any InputSendEvents, with a name joining
    // manufacturer and product.
    SyncHIDThread();
    std::vector<core::string> names;
    GetJoystickNames(names);
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ("Maker Pad", names[0]);
    InputSendEvents();
    EXPECT_EQ(3u, m_Receiver.devices.size());
    // Shutting down lets the next InputInit read the changed settings.
    InputShutdown();
    EXPECT_FALSE(IsOldInputSystemRunning());

    // Neither: no reports, and toolkit events queue nothing.
    m_Settings->enableNativePlatformBackendsForNewInputSystem = false;
    m_Settings->disableOldInputManagerSupport = true;
    m_Receiver.devices.clear();
    m_Receiver.records.clear();
    InputInit();
    EXPECT_FALSE(IsOldInputSystemRunning());
    EXPECT_FALSE(IsNewInputSystemRunning());
    // A new serial keeps this pad from matching the one still connected, so its absence from the
    // reports is due to the settings alone.
    Plug(MakePad("second"));
    SyncHIDThread();
    ProcessEventForInput(Toolkit(kToolkitEventLeftMouseDown));
    InputSendEvents();
    EXPECT_TRUE(m_Receiver.devices.empty());
    EXPECT_TRUE(m_Receiver.records.empty());
    EXPECT_EQ(0, GetOSXHIDDeviceCount());
}

TEST(OSXHIDElement, ScalingNeverDividesByAnEmptyRange)
{
    // The second and third fields are the logical range and the fourth and fifth the range it maps
    // onto, as the axis shows: 0..255 onto -1..1. A value below the button's 0..1 range is clamped
    // to its low end.
    OSXHIDElement button = {0, 0, 1, 0.0, 1.0, 1, 9, 1};
    EXPECT_EQ(1.0, button.ScaleValue(1));
    EXPECT_EQ(0.0, button.ScaleValue(-3)) << "clamped";
    OSXHIDElement axis = {0, 0, 255, -1.0, 1.0, 0x30, 1, 2};
    EXPECT_NEAR(-1.0 + 2.0 * 128.0 / 255.0, axis.ScaleValue(128), 1e-12);
    // The whole int range maps its two ends exactly onto -1 and 1.
    OSXHIDElement wide = {0, INT_MIN, INT_MAX, -1.0, 1.0, 0x30, 1, 3};
    EXPECT_EQ(-1.0, wide.ScaleValue(INT_MIN));
    EXPECT_EQ(1.0, wide.ScaleValue(INT_MAX));
    // An empty range, 0..0, or a flat one, 4..4, leaves nothing to divide by, and the raw value is
    // returned unscaled.
    OSXHIDElement none = {0, 0, 0, -1.0, 1.0, 0x30, 1, 4};
    EXPECT_EQ(12.0, none.ScaleValue(12));
    OSXHIDElement flat = {0, 4, 4, -1.0, 1.0, 0x30, 1, 5};
    EXPECT_EQ(4.0, flat.ScaleValue(4));
}
