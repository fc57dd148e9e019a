/*
 * Tests the legacy input back end through the fixture's fake HID system. A test describes a device
 * with PadBuilder, connects it, posts element values by cookie, then calls Frame, which ends the
 * input manager's frame before the joystick and mouse reads. A posted value therefore shows only
 * after the next Frame, and every test calls Frame once right after Connect so the device is read
 * before anything is posted. The later tests call the back end's free functions directly to check
 * axis scaling, mouse delta and position, stopping the back end, modifier flags, the scancode map,
 * the IME flag and the sensor stubs.
 */
#include "runtime/input/LegacyInputBackEnd.h"

#include "platform/appkit/ToolkitEvent.h"
#include "platform/carbon/KeyboardLayout.h"
#include "platform/carbon/TextInputSources.h"
#include "platform/carbon/XkbKeyboardLayout.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/SensorStubs.h"
#include "runtime/input/tests/InputTestFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{
// A device built as a back end would describe it, with cookies from 1 in element order.
struct PadBuilder
{
    // The whole device handed to Connect. Each builder method appends one element to it, and the
    // element's cookie comes back for Post.
    HIDDeviceDescription description;
    // The usage defaults to a gamepad. Tests pass the mouse or joystick usage instead, and the
    // "Maker" manufacturer appears in front of the product in joystick names ("Maker First").
    explicit PadBuilder(const char* product, std::uint32_t usage = kHIDUsageGamePad)
    {
        description.usagePage = kHIDPageGenericDesktop;
        description.usage = usage;
        description.product = product;
        description.manufacturer = "Maker";
    }
    // The default range is 0 to 255, so posting 0 reads -1 and 255 reads 1. A non-empty name
    // replaces the generic axis name in GetJoystickAxisName, followed by the product.
    std::uint32_t Axis(std::uint32_t usage, int minimum = 0, int maximum = 255, const char* name = "")
    {
        HIDElementDescription& element =
            description.AddElement(kHIDElementTypeInputMisc, kHIDPageGenericDesktop, usage, minimum, maximum);
        element.name = name;
        return element.cookie;
    }
    // The element's range is 0 to 7, yet the tests also post 8 for the null state and -1, which
    // must leave the reading as it was.
    std::uint32_t Hat() { return description.AddElement(kHIDElementTypeInputMisc, 1, kHIDUsageHatSwitch, 0, 7).cookie; }
    std::uint32_t Button(const char* name = "")
    {
        // The usage number is the element count before this button is added, so it counts every
        // earlier element, not only buttons. On a pad of 21 buttons alone the usages run 0 to 20.
        const std::uint32_t number = static_cast<std::uint32_t>(description.elements.size());
        HIDElementDescription& element =
            description.AddElement(kHIDElementTypeInputButton, kHIDPageButton, number, 0, 1);
        element.name = name;
        return element.cookie;
    }
};

// Declaring Connect here hides the base's overload, so this Connect calls the base explicitly with
// the builder's description.
class LegacyInputTest : public plenxtest::LegacyInputTest
{
protected:
    IOHIDDeviceRef Connect(PadBuilder& builder) { return plenxtest::LegacyInputTest::Connect(builder.description); }
    void Post(IOHIDDeviceRef device, std::uint32_t cookie, int value)
    {
        HIDSystem::Get().PostValue(device, cookie, value);
    }
    // Reads the held state through the key's name, such as "joystick 1 button 3".
    bool Key(const char* name) { return m_Input->GetKey(StringToKey(name)); }
    // One frame: the end of the previous one, then the frame tick's reads.
    void Frame()
    {
        m_Input->InputEndFrame();
        InputReadJoysticks();
        InputReadMouseState();
    }
};
} // namespace

TEST_F(LegacyInputTest, AxesAreNumberedFirstThenTheHatTakesTwo)
{
    PadBuilder pad("Pad");
    pad.Button();
    const std::uint32_t hat = pad.Hat();
    std::uint32_t axes[4];
    for (int i = 0; i < 4; ++i)
        axes[i] = pad.Axis(kHIDUsageX + static_cast<std::uint32_t>(i));
    IOHIDDeviceRef device = Connect(pad);
    Frame();

    // The button, then the hat, then axes X to X+3. The axes take positions 0 to 3 and the hat
    // takes 4 and 5. Axis 0 posted 0 reads -1, axis 2 posted 255 reads 1, and hat value 2 reads x
    // 1 and y 0.
    Post(device, hat, 2);
    Post(device, axes[2], 255);
    Post(device, axes[0], 0);
    Frame();
    EXPECT_EQ(-1.0f, m_Input->GetJoystickPosition(1, 0));
    EXPECT_EQ(1.0f, m_Input->GetJoystickPosition(1, 2));
    EXPECT_EQ(1.0f, m_Input->GetJoystickPosition(1, 4));
    EXPECT_EQ(0.0f, m_Input->GetJoystickPosition(1, 5));
    // Every direction of the hat, the null state and a negative value, which changes nothing.
    const struct
    {
        int value;
        float x;
        float y;
    } directions[] = {{0, 0, -1}, {1, 1, -1},  {3, 1, 1}, {4, 0, 1},   {5, -1, 1},
                      {6, -1, 0}, {7, -1, -1}, {8, 0, 0}, {7, -1, -1}, {-1, -1, -1}};
    // Each value is read after a single Frame. The -1 entry follows 7, so the unchanged reading it
    // expects is (-1, -1).
    for (const auto& direction : directions)
    {
        Post(device, hat, direction.value);
        Frame();
        EXPECT_EQ(direction.x, m_Input->GetJoystickPosition(1, 4)) << direction.value;
        EXPECT_EQ(direction.y, m_Input->GetJoystickPosition(1, 5)) << direction.value;
    }
}

TEST_F(LegacyInputTest, AHatNeedsTwoFreeAxes)
{
    const struct
    {
        int axes;
        int hatAxis;
    } cases[] = {{26, 26}, {27, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.axes);
        PadBuilder pad("Many axes");
        for (int i = 0; i < c.axes; ++i)
            pad.description.AddElement(kHIDElementTypeInputAxis, 0xFF00, static_cast<std::uint32_t>(i + 1), 0, 2);
        const std::uint32_t hat = pad.Hat();
        IOHIDDeviceRef device = Connect(pad);
        Frame();
        Post(device, hat, 2);
        Frame();
        // With 26 axes the hat's x lands on axis 26 and value 2 reads 1 there. With 27 the hat
        // gets no axes, so every axis reads 0 and no key is down.
        if (c.hatAxis >= 0)
        {
            EXPECT_EQ(1.0f, m_Input->GetJoystickPosition(1, c.hatAxis));
        }
        for (int axis = 0; axis < kJoystickAxisCount && c.hatAxis < 0; ++axis)
            EXPECT_EQ(0.0f, m_Input->GetJoystickPosition(1, axis)) << axis;
        EXPECT_FALSE(m_Input->GetAnyKey());
        // Disconnected so that the next case's Connect rebuilds the list with only the new pad as
        // joystick 1.
        HIDSystem::Get().DisconnectDevice(device);
    }
}

TEST_F(LegacyInputTest, ButtonsPressedAndReleasedBetweenFramesAreHeldForOneFrame)
{
    PadBuilder pad("Pad");
    std::uint32_t buttons[21];
    for (std::uint32_t& button : buttons)
        button = pad.Button();
    IOHIDDeviceRef device = Connect(pad);
    Frame();

    // A press and release between two frames still reads held for the next frame, under the
    // numbered and the any-joystick name. The frame after that reports the key up.
    Post(device, buttons[3], 1);
    Post(device, buttons[3], 0);
    Frame();
    EXPECT_TRUE(Key("joystick 1 button 3"));
    EXPECT_TRUE(Key("joystick button 3"));
    Frame();
    EXPECT_FALSE(Key("joystick 1 button 3"));
    EXPECT_TRUE(m_Input->GetKeyUp(StringToKey("joystick button 3")));

    // Held over several frames, then released.
    Post(device, buttons[0], 1);
    Frame();
    Frame();
    EXPECT_TRUE(Key("joystick 1 button 0"));
    Post(device, buttons[0], 0);
    Frame();
    Frame();
    EXPECT_FALSE(Key("joystick 1 button 0"));

    // The 21st button has no number and presses nothing.
    Post(device, buttons[20], 1);
    Frame();
    // Besides the 21st button, nothing else is posted, so any key down here could only come from
    // it.
    EXPECT_FALSE(m_Input->GetAnyKey());
}

TEST_F(LegacyInputTest, JoysticksAreNumberedInListOrderAndMiceAndKeyboardsAreNot)
{
    PadBuilder mouse("Mouse", kHIDUsageMouse);
    mouse.Axis(kHIDUsageX, -127, 127);
    PadBuilder first("First", kHIDUsageJoystick);
    const std::uint32_t firstButton = first.Button("Trigger");
    first.Axis(kHIDUsageX, 0, 255, "Stick X");
    PadBuilder second("Second");
    const std::uint32_t secondButton = second.Button();
    // The mouse comes first in the list but is not counted, so the two pads become joysticks 1 and
    // 2.
    Connect(mouse);
    Connect(first);
    IOHIDDeviceRef secondDevice = Connect(second);
    Frame();

    std::vector<core::string> names;
    GetJoystickNames(names);
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ("Maker First", names[0]);
    EXPECT_EQ("Maker Second", names[1]);
    Post(secondDevice, secondButton, 1);
    Frame();
    EXPECT_TRUE(Key("joystick 2 button 0"));

    // A named button reads as its name, then the product. An unnamed one keeps its key name, and
    // keyboard and mouse keys keep their own names.
    EXPECT_EQ("Trigger First", GetNiceKeyname(StringToKey("joystick 1 button 0")));
    EXPECT_EQ("joystick 2 button 0", GetNiceKeyname(StringToKey("joystick 2 button 0")));
    EXPECT_EQ("Left Mouse", GetNiceKeyname(323));
    EXPECT_EQ("space", GetNiceKeyname(32));
    EXPECT_EQ("Stick X First", GetJoystickAxisName(1, 0));
    // Joystick 0 stands for any joystick and gives the unnumbered axis name.
    EXPECT_EQ("joystick axis 3", GetJoystickAxisName(0, 3));
    EXPECT_EQ("joystick 2 axis 1", GetJoystickAxisName(2, 1));
    (void)firstButton;
}

TEST_F(LegacyInputTest, AHotPlugRenumbersAndResetsAllInput)
{
    PadBuilder pad("Pad");
    const std::uint32_t button = pad.Button();
    IOHIDDeviceRef device = Connect(pad);
    Frame();
    Post(device, button, 1);
    // A keyboard key is held as well, to show that the rebuild also clears keys outside the
    // joysticks.
    m_Input->SetKeyState(StringToKey("a"), true);
    Frame();
    EXPECT_TRUE(Key("joystick 1 button 0"));

    PadBuilder other("Other");
    // Connecting rebuilds the device list, which renumbers the joysticks and resets every key's
    // state.
    Connect(other);
    Frame();
    EXPECT_FALSE(Key("a")) << "the rebuild resets every key";
    EXPECT_FALSE(Key("joystick 1 button 0"));
}

TEST(ScaleJoystickAxisValue, FullRangeWithoutOverflowAndAnEmptyRangeReadsCentred)
{
    // 128 on 0 to 255 gives -1 + 256/255, about 0.0039. The full int range reaches exactly -1 and
    // 1, and an empty range such as 7 to 7 reads 0 instead of dividing by zero.
    EXPECT_NEAR(-1.0 + 2.0 * 128.0 / 255.0, ScaleJoystickAxisValue(128, 0, 255), 1e-6);
    EXPECT_FLOAT_EQ(-1.0f, ScaleJoystickAxisValue(INT_MIN, INT_MIN, INT_MAX));
    EXPECT_FLOAT_EQ(1.0f, ScaleJoystickAxisValue(INT_MAX, INT_MIN, INT_MAX));
    EXPECT_EQ(0.0f, ScaleJoystickAxisValue(5, 7, 7));
}

TEST_F(LegacyInputTest, MouseDeltaFromTheHIDMouseOnceItMovedElseFromTheToolkit)
{
    // No HID motion yet: the toolkit's events, else the system's pointer motion.
    ToolkitAddPointerDelta(8, -4);
    // The toolkit's (8, -4) reads (2, 1) and the system's move (4, 8) reads (1, -2): a quarter of
    // each, with y negated.
    InputReadMouseState();
    EXPECT_EQ(Vector2f(2, 1), m_Input->m_MouseDelta);
    InputProcessMouseMove(4, 8);
    InputReadMouseState();
    EXPECT_EQ(Vector2f(1, -2), m_Input->m_MouseDelta);

    PadBuilder mouse("Mouse", kHIDUsageMouse);
    const std::uint32_t x = mouse.Axis(kHIDUsageX, -127, 127);
    const std::uint32_t y = mouse.Axis(kHIDUsageY, -127, 127);
    IOHIDDeviceRef device = Connect(mouse);
    // The mouse device is read once first, so the motion posted next counts as HID mouse motion.
    InputReadJoysticks();
    Post(device, x, 4);
    Post(device, y, 6);
    Post(device, x, 2);
    InputReadMouseState();
    // The x posts add up: 4 + 2 and 6 read (3, -3), half of each with y negated.
    EXPECT_EQ(Vector2f(3, -3), m_Input->m_MouseDelta);
    // Once the HID mouse moved, a frame without its motion reads still.
    InputProcessMouseMove(10, 10);
    ToolkitAddPointerDelta(5, 5);
    InputReadMouseState();
    EXPECT_EQ(Vector2f(0, 0), m_Input->m_MouseDelta);
}

TEST_F(LegacyInputTest, MousePositionIsFlippedIntoTheViewsPixels)
{
    // The pointer (150, 60) with origin (100, 50) and scale 2 gives x = (150 - 100) * 2 = 100 and
    // y = 600 - (60 - 50) * 2 = 580.
    m_Screen->SetSize(800, 600);
    m_Screen->mouseOrigin = Vector2f(100, 50);
    m_Screen->mouseScale = 2;
    ToolkitSetGlobalPointerLocation(150, 60);
    InputReadMousePosition();
    EXPECT_EQ(Vector2f(100, 580), m_Input->m_MousePosition);
}

// A stopped back end (the new input system alone) leaves the input manager as it is.
TEST_F(LegacyInputTest, AStoppedBackEndsReadersChangeNothing)
{
    PadBuilder pad("Pad");
    const std::uint32_t x = pad.Axis(kHIDUsageX);
    IOHIDDeviceRef device = Connect(pad);
    InputReadJoysticks();
    m_Screen->SetSize(800, 600);
    m_Input->m_MousePosition = Vector2f(7, 7);
    m_Input->m_MouseDelta = Vector2f(3, 3);
    // From here on, every reader must return without writing the values set just above.
    OldInputShutdown();
    ToolkitSetGlobalPointerLocation(150, 60);
    ToolkitAddPointerDelta(5, 5);
    InputProcessMouseMove(4, 8);
    Post(device, x, 255);
    InputReadMousePosition();
    InputReadMouseState();
    InputReadJoysticks();
    EXPECT_EQ(Vector2f(7, 7), m_Input->m_MousePosition);
    EXPECT_EQ(Vector2f(3, 3), m_Input->m_MouseDelta);
    EXPECT_EQ(0.0f, m_Input->GetJoystickPosition(1, 0));
    // Restarted so that the fixture's TearDown shutdown has a running back end to stop.
    OldInputInit();
    // The next test starts from no motion.
    InputReadMouseState();
}

TEST_F(LegacyInputTest, ModifierChangesSetBothSidesOfEachModifierKey)
{
    const struct
    {
        const char* name;
        unsigned flags;
        unsigned hidState;
        std::vector<const char*> held;
    } cases[] = {
        {"neutral control only", kToolkitModifierControl, 0, {"left ctrl"}},
        {"the HID state's sides", kToolkitModifierControl, kToolkitModifierRightControl, {"right ctrl"}},
        {"sides of the event",
         kToolkitModifierShift | kToolkitModifierRightShift | kToolkitModifierLeftCommand,
         kToolkitModifierLeftControl,
         {"right shift", "left cmd"}},
        {"all released", 0, 0, {}},
    };
    const char* const allKeys[] = {"left ctrl", "right ctrl", "left alt",   "right alt",
                                   "left cmd",  "right cmd",  "left shift", "right shift"};
    // Right ctrl is held beforehand, so the first case shows that a modifier change releases it.
    m_Input->SetKeyState(StringToKey("right ctrl"), true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The HID state's sides are used only when the event's flags carry none. In the third case
        // the left control there is ignored because the event names its own sides.
        ToolkitSetModifierFlags(0, c.hidState);
        GetKeyStateFromFlagsChangedEvent(c.flags);
        for (const char* key : allKeys)
        {
            bool expected = false;
            for (const char* held : c.held)
                expected = expected || std::string(held) == key;
            // A key counts as held only if it is down and was not released this frame. The
            // InputEndFrame after each case clears those per-frame states before the next case.
            EXPECT_EQ(expected, m_Input->GetKey(StringToKey(key)) && !m_Input->GetKeyUp(StringToKey(key))) << key;
        }
        m_Input->InputEndFrame();
    }
}

TEST_F(LegacyInputTest, KeyMapFollowsTheLayoutAndKeepsTheKeypad)
{
    RebuildCocoaScancodeToSDL();
    EXPECT_EQ(97, MapCocoaScancodeToSDL(0));
    EXPECT_EQ(13, MapCocoaScancodeToSDL(36));
    EXPECT_EQ(276, MapCocoaScancodeToSDL(123));
    EXPECT_EQ(257, MapCocoaScancodeToSDL(83));
    EXPECT_EQ(0, MapCocoaScancodeToSDL(60)) << "right-hand modifiers come from modifier changes only";
    // Scancodes outside the table's range map to 0.
    EXPECT_EQ(0, MapCocoaScancodeToSDL(-1));
    EXPECT_EQ(0, MapCocoaScancodeToSDL(256));

    XkbKeyboardLayout* french = XkbKeyboardLayout::CreateFromNames("fr");
    // Without the XKB descriptions no French layout can be built, so the layout half is skipped.
    if (french == nullptr)
        GTEST_SKIP() << "the machine's XKB keyboard descriptions are not installed";
    SetCurrentKeyboardLayout(french);
    RebuildCocoaScancodeToSDL();
    EXPECT_EQ(97, MapCocoaScancodeToSDL(12)) << "the key of Q types a";
    EXPECT_EQ(113, MapCocoaScancodeToSDL(0));
    // The first key typing a character above ASCII (é on the key of 2) is the first world key.
    EXPECT_EQ(160, MapCocoaScancodeToSDL(19));
    EXPECT_EQ(161, MapCocoaScancodeToSDL(25));
    EXPECT_EQ(257, MapCocoaScancodeToSDL(83)) << "the keypad keeps its keys";
    // The default layout is restored and the map rebuilt, so later tests see the standard mapping
    // again.
    SetCurrentKeyboardLayout(nullptr);
    PLX_DELETE(french, kMemInput);
    RebuildCocoaScancodeToSDL();
}

TEST_F(LegacyInputTest, TheIMEFlagFollowsTheInputSource)
{
    SetCurrentKeyboardInputSourceType(kTextInputSourceInputMethod);
    // The observer reads the current source when installed, which is why the flag is already true
    // before any change.
    InitKeyboardSelectionObserver();
    EXPECT_TRUE(m_Input->m_IMESelected) << "the flag starts correct";
    SetCurrentKeyboardInputSourceType(kTextInputSourceKeyboardLayout);
    EXPECT_FALSE(m_Input->m_IMESelected);
    ShutdownKeyboardSelectionObserver();
    // Once the observer is shut down, source changes no longer reach the flag, so it stays false.
    SetCurrentKeyboardInputSourceType(kTextInputSourceInputMethod);
    EXPECT_FALSE(m_Input->m_IMESelected);
    // Restores the plain keyboard layout source for the tests that follow.
    SetCurrentKeyboardInputSourceType(kTextInputSourceKeyboardLayout);
}

TEST(SensorStubs, EveryQueryGivesItsFixedAnswer)
{
    LocationService::StartUpdatingLocation();
    EXPECT_EQ(0, LocationService::GetLocationStatus());
    EXPECT_EQ(0.0f, LocationService::GetLastLocation().latitude);
    EXPECT_EQ(0.0, LocationService::GetLastLocation().timestamp);
    EXPECT_TRUE(LocationService::IsServiceEnabledByUser());
    LocationService::SetHeadingUpdatesEnabled(true);
    EXPECT_FALSE(LocationService::IsHeadingUpdatesEnabled());
    EXPECT_EQ(0.0f, LocationService::GetLastHeading().trueHeading);
    // Any gyro index, including a negative one, gives the same answers: zero rates and gravity, an
    // attitude with w 1, and a setter that leaves the gyro disabled.
    for (int gyro : {0, 1, -5})
    {
        EXPECT_EQ(Vector3f(0, 0, 0), GetGyroRotationRate(gyro));
        EXPECT_EQ(Vector3f(0, 0, 0), GetGravity(gyro));
        const Quaternionf attitude = GetAttitude(gyro);
        EXPECT_EQ(1.0f, attitude.w);
        SetGyroEnabled(gyro, true);
        EXPECT_FALSE(IsGyroEnabled(gyro));
        EXPECT_EQ(0.0f, GetGyroUpdateInterval(gyro));
    }
    EXPECT_FALSE(IsGyroAvailable());
    EXPECT_EQ(0, GetGyro());
    EXPECT_FALSE(IsTouchSupported());
    EXPECT_EQ(0u, GetAccelerationCount());
    Acceleration acceleration;
    acceleration.deltaTime = 3;
    // The query leaves the given struct untouched, so the deltaTime of 3 set beforehand survives.
    GetAcceleration(0, acceleration);
    EXPECT_EQ(3.0f, acceleration.deltaTime);
    EXPECT_EQ(Vector3f(0, 0, 0), GetAcceleration());
    EXPECT_EQ(0, GetTouchCount());
    EXPECT_TRUE(GetMousePresent());
    EXPECT_FALSE(IsMultiTouchEnabled());
}
