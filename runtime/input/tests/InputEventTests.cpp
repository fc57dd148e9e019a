/*
 * Tests building an InputEvent from a toolkit event. It covers mouse position mapping with and
 * without a view, drag deltas, modifiers read from the current flags rather than the event, and
 * ignoring a click above the view. It also covers scroll reversal with a threshold, key code and
 * character clean-up, modifier bit conversion, command-name copy ownership, and the copy buffer on
 * the pasteboard. SetUp gives the screen and the view the same 800 × 600 size, so both flips use
 * the height 600.
 */
#include "runtime/input/InputEvent.h"

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/ToolkitEvent.h"
#include "platform/appkit/ToolkitView.h"
#include "platform/appkit/tests/ToolkitEventBuilders.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/tests/InputTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Fixed button, pressure and delta values let the tests see which fields the constructor copies
// and which it replaces.
ToolkitEvent Mouse(ToolkitEventType type, float x, float y, int clicks = 1)
{
    ToolkitEvent event;
    event.type = type;
    event.locationX = x;
    event.locationY = y;
    event.clickCount = clicks;
    event.buttonNumber = 1;
    event.pressure = 0.5f;
    event.deltaX = 3;
    event.deltaY = -2;
    return event;
}

ToolkitEvent Scroll(float dx, float dy)
{
    ToolkitEvent event;
    event.type = kToolkitEventScrollWheel;
    event.deltaX = dx;
    event.deltaY = dy;
    return event;
}

class InputEventTest : public plenxtest::InputTest
{
protected:
    void SetUp() override
    {
        plenxtest::InputTest::SetUp();
        // The key map must be filled before key events can map their codes.
        InitCocoaScancodeToSDL();
        m_Screen->SetSize(800, 600);
        m_View.SetFrame(0, 0, 800, 600);
    }
    ToolkitView m_View;
};
} // namespace

TEST_F(InputEventTest, MouseEventsTakeTheirPositionFromTheViewOrTheInputManager)
{
    // With a view: window coordinates rounded and flipped; the delta of a drag; modifiers
    // as they are now, not as the event recorded them.
    ToolkitSetModifierFlags(kToolkitModifierShift, kToolkitModifierShift);
    // Example: x 10.4 rounds to 10, and y becomes 600 − 99.6 = 500.4, which rounds to 500.
    ToolkitEvent drag = Mouse(kToolkitEventLeftMouseDragged, 10.4f, 99.6f);
    drag.modifierFlags = kToolkitModifierCommand;
    InputEvent event(drag, &m_View, true);
    EXPECT_EQ(InputEvent::kMouseDrag, event.type);
    EXPECT_EQ(Vector2f(10, 500), event.mousePosition);
    EXPECT_EQ(Vector2f(3, -2), event.delta);
    // The event recorded Command, but the constructor reads the flags as they are now, which are
    // Shift.
    EXPECT_EQ(InputEvent::kShift, event.modifiers);
    // A drag reports 0 clicks even though the event carries 1.
    EXPECT_EQ(0, event.clickCount);
    EXPECT_EQ(1, event.button);
    EXPECT_EQ(0.5f, event.pressure);

    // Without a view: the input manager's bottom-left position flipped by the screen.
    m_Input->m_MousePosition = Vector2f(20, 100);
    // With no view, the input manager's bottom-left (20, 100) is flipped by the screen height: 600
    // − 100 = 500.
    InputEvent down(Mouse(kToolkitEventRightMouseDown, 0, 0, 2));
    EXPECT_EQ(InputEvent::kMouseDown, down.type);
    EXPECT_EQ(Vector2f(20, 500), down.mousePosition);
    EXPECT_EQ(2, down.clickCount);
    EXPECT_EQ(Vector2f(0, 0), down.delta);
    // A mouse-up always counts one click.
    EXPECT_EQ(1, InputEvent(Mouse(kToolkitEventLeftMouseUp, 0, 0, 3)).clickCount);
}

TEST_F(InputEventTest, AClickAboveTheViewIsIgnoredWhenAsked)
{
    m_Input->m_MousePosition = Vector2f(20, 610);
    // y 610 lies above the 600-point screen. With the last argument true a mouse-down there is
    // ignored; with false it is kept.
    EXPECT_EQ(InputEvent::kIgnore, InputEvent(Mouse(kToolkitEventLeftMouseDown, 0, 0), nullptr, true).type);
    EXPECT_EQ(InputEvent::kMouseDown, InputEvent(Mouse(kToolkitEventLeftMouseDown, 0, 0), nullptr, false).type);
    EXPECT_EQ(InputEvent::kMouseUp, InputEvent(Mouse(kToolkitEventLeftMouseUp, 0, 0), nullptr, true).type)
        << "only a click down is the window's";
}

TEST_F(InputEventTest, ScrollsReverseTheirDeltaAndTinyOnesAreIgnored)
{
    m_Input->m_MousePosition = Vector2f(5, 50);
    // The delta's y is negated and the position flipped: 600 − 50 = 550.
    InputEvent scroll(Scroll(0, 0.5f));
    EXPECT_EQ(InputEvent::kScrollWheel, scroll.type);
    EXPECT_EQ(Vector2f(0, -0.5f), scroll.delta);
    EXPECT_EQ(Vector2f(5, 550), scroll.mousePosition);
    // A delta this small is dropped as kIgnore.
    EXPECT_EQ(InputEvent::kIgnore, InputEvent(Scroll(0, 0.0000005f)).type);
    // Types the record does not know.
    ToolkitEvent flags;
    flags.type = kToolkitEventFlagsChanged;
    EXPECT_EQ(InputEvent::kIgnore, InputEvent(flags).type);
    ToolkitEvent entered;
    entered.type = kToolkitEventMouseEntered;
    EXPECT_EQ(InputEvent::kMouseEnterWindow, InputEvent(entered).type);
}

TEST_F(InputEventTest, KeyEventsAreCleanedUp)
{
    // Each case lists the raw toolkit key code, its text and the modifiers held now, then the
    // expected game keycode, character and function-key flag. Return's 13 is normalised to 10,
    // Control removes the character, arrows lose their text whatever it is, keypad 1 clears the
    // function bit even while held, and Insert keeps its private-use character.
    const struct
    {
        const char* name;
        ToolkitEventType type;
        int code;
        const char16_t* text;
        std::uint32_t modifiersNow;
        int keycode;
        int character;
        bool functionKey;
    } cases[] = {
        {"return types a line feed", kToolkitEventKeyDown, 36, u"\r", 0, 13, 10, false},
        {"with control nothing", kToolkitEventKeyDown, 36, u"\r", kToolkitModifierControl, 13, 0, false},
        {"left arrow", kToolkitEventKeyDown, 123, u"\uf702", 0, 276, 0, true},
        {"left arrow whatever it types", kToolkitEventKeyDown, 123, u"x", 0, 276, 0, true},
        {"keypad 1 is no function key", kToolkitEventKeyDown, 83, u"1", kToolkitModifierFunction, 257, '1', false},
        {"backspace", kToolkitEventKeyDown, 51, u"\x7f", 0, 8, 0, true},
        {"insert keeps its character", kToolkitEventKeyDown, 114, u"\uf746", 0, 277, 0xF746, false},
        {"a key-up never carries a character", kToolkitEventKeyUp, 0, u"a", 0, 97, 0, false},
        {"an empty text still maps the key", kToolkitEventKeyDown, 0, u"", 0, 97, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolkitSetModifierFlags(c.modifiersNow, c.modifiersNow);
        ToolkitEvent key = plenxtest::MakeKeyEvent(c.type, c.code, c.text);
        // Every case is marked as a repeat to check that keyRepeat is carried over for both
        // key-downs and key-ups.
        key.isARepeat = true;
        InputEvent event(key);
        EXPECT_EQ(c.type == kToolkitEventKeyDown ? InputEvent::kKeyDown : InputEvent::kKeyUp, event.type);
        EXPECT_EQ(c.keycode, event.keycode);
        EXPECT_EQ(c.character, event.character);
        EXPECT_EQ(c.functionKey, (event.modifiers & InputEvent::kFunctionKey) != 0);
        EXPECT_TRUE(event.keyRepeat);
        EXPECT_EQ(nullptr, event.commandName);
        EXPECT_EQ(0, event.displayIndex);
    }
}

TEST(ConvertCocoaModifierFlags, EachToolkitBitToItsModifier)
{
    EXPECT_EQ(InputEvent::kCapsLock, ConvertCocoaModifierFlags(kToolkitModifierCapsLock));
    EXPECT_EQ(InputEvent::kShift | InputEvent::kControl | InputEvent::kAlt | InputEvent::kCommand,
              ConvertCocoaModifierFlags(kToolkitModifierShift | kToolkitModifierControl | kToolkitModifierOption |
                                        kToolkitModifierCommand));
    EXPECT_EQ(InputEvent::kFunctionKey, ConvertCocoaModifierFlags(kToolkitModifierFunction));
    // Bits with no game modifier, such as the numeric pad and the device-specific left shift, give
    // 0.
    EXPECT_EQ(0, ConvertCocoaModifierFlags(kToolkitModifierNumericPad | kToolkitModifierLeftShift));
}

// Assignment replaces the target's name with a separate copy, and self-assignment keeps the name.
// Init clears the name, sets the display index and resets the type to kIgnore.
TEST(InputEventRecord, CopiesOwnTheirCommandNames)
{
    InputEvent a;
    a.type = InputEvent::kExecuteCommand;
    a.SetCommandName("Copy");
    InputEvent b;
    b.SetCommandName("Paste");
    b = a;
    ASSERT_NE(nullptr, b.commandName);
    EXPECT_STREQ("Copy", b.commandName);
    EXPECT_NE(a.commandName, b.commandName);
    InputEvent c(a);
    EXPECT_STREQ("Copy", c.commandName);
    EXPECT_NE(a.commandName, c.commandName);
    c = c;
    EXPECT_STREQ("Copy", c.commandName);
    c.Init(2);
    EXPECT_EQ(nullptr, c.commandName);
    EXPECT_EQ(2, c.displayIndex);
    EXPECT_EQ(InputEvent::kIgnore, c.type);
    InputEvent noName;
    InputEvent copy(noName);
    EXPECT_EQ(nullptr, copy.commandName);
}

TEST(CopyBuffer, ThePasteboardsPlainText)
{
    MemoryPasteboardBackEnd memory;
    // The memory back end starts empty, so the buffer reads as "". It is unset at the end so later
    // tests do not reach this stack object.
    SetGeneralPasteboardBackEnd(&memory);
    EXPECT_EQ("", GetCopyBuffer());
    SetCopyBuffer("copied \xe2\x9c\x93");
    EXPECT_EQ("copied \xe2\x9c\x93", GetCopyBuffer());
    SetGeneralPasteboardBackEnd(nullptr);
}
