/*
 * Feeds key events through TranslateX11KeyEvent against a private Xvfb server whose keyboard
 * description the keyboard layer reads in SetUp. The cases check hardware codes, typed text and
 * modifier flags, modifier keys becoming flags-changed events with their side, a layout change
 * made on the server, server-generated events with their time, and the conversion of server times.
 * Most events are built by hand with Key and never sent to the server; only the XTest case lets
 * the server produce them. Modifier tracking and toolkit state are reset before each test so keys
 * held in one test do not carry into the next.
 */
#include "platform/appkit/X11KeyEvents.h"

#include "platform/appkit/ToolkitState.h"
#include "platform/carbon/KeyboardLayout.h"
#include "runtime/testing/XvfbServer.h"
#include "runtime/threads/TimeToNanoseconds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#if PLENX_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

namespace
{
std::u16string Characters(const ToolkitEvent& event)
{
    // Copies exactly characterCount units, so an event with no text compares equal to an empty
    // string.
    return std::u16string(event.characters, static_cast<std::size_t>(event.characterCount));
}

// An X server of the test's own with the keyboard layer reading its layout.
class X11KeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (m_Server.Display().empty())
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        m_Display = XOpenDisplay(m_Server.Display().c_str());
        ASSERT_NE(nullptr, m_Display);
        ASSERT_TRUE(X11KeyboardOpen(m_Server.Display().c_str()));
        X11ResetModifierKeys();
        // Both resets are needed: held modifier keys and the toolkit's modifier state are kept
        // outside the event being translated.
        ToolkitResetState();
    }
    void TearDown() override
    {
        // Returns to the US layout before the server the XKB layout came from goes away.
        X11KeyboardClose();
        if (m_Display != nullptr)
            XCloseDisplay(m_Display);
    }

    // Zero-initialised, so time, window and the other unset fields are 0; the key code is the one
    // the server's current map gives the keysym.
    XEvent Key(KeySym keysym, bool press, unsigned state = 0)
    {
        XEvent event = {};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.display = m_Display;
        event.xkey.keycode = XKeysymToKeycode(m_Display, keysym);
        event.xkey.state = state;
        event.xkey.x = 10;
        event.xkey.y = 20;
        return event;
    }
    ToolkitEvent Translate(const XEvent& event, bool repeat = false)
    {
        ToolkitEvent out;
        // A failed translation fails the test but still returns the default event.
        EXPECT_TRUE(TranslateX11KeyEvent(event, repeat, out));
        return out;
    }

    plenxtest::XvfbServer m_Server;
    Display* m_Display = nullptr;
};
} // namespace

TEST_F(X11KeyTest, KeysBecomeHardwareCodesWithTheTextTheyType)
{
    struct Case
    {
        KeySym keysym;
        unsigned state;
        int hardwareCode;
        std::u16string text;
        std::uint32_t flags;
    };
    // Mod4 becomes command, the left arrow carries both function and numeric-pad flags, and keypad
    // enter types 0x03 with the numeric-pad flag; shift with the 1 key (hardware 18) types "!".
    const Case cases[] = {
        {XK_a, 0, 0, u"a", 0},
        {XK_a, ShiftMask, 0, u"A", kToolkitModifierShift},
        {XK_a, LockMask, 0, u"A", kToolkitModifierCapsLock},
        {XK_c, Mod4Mask, 8, u"c", kToolkitModifierCommand},
        {XK_1, ShiftMask, 18, u"!", kToolkitModifierShift},
        {XK_Return, 0, 36, u"\r", 0},
        {XK_BackSpace, 0, 51, u"\x7f", 0},
        {XK_Escape, 0, 53, u"\x1b", 0},
        {XK_Left, 0, 123, u"\uf702", kToolkitModifierFunction | kToolkitModifierNumericPad},
        {XK_F1, 0, 122, u"\uf704", kToolkitModifierFunction},
        {XK_KP_Enter, 0, 76, u"\x03", kToolkitModifierNumericPad},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(XKeysymToString(c.keysym));
        const ToolkitEvent down = Translate(Key(c.keysym, true, c.state));
        EXPECT_EQ(kToolkitEventKeyDown, down.type);
        EXPECT_EQ(c.hardwareCode, down.keyCode);
        EXPECT_EQ(c.text, Characters(down));
        EXPECT_EQ(c.flags, down.modifierFlags);
        // The release of every key becomes a key-up.
        EXPECT_EQ(kToolkitEventKeyUp, Translate(Key(c.keysym, false, c.state)).type);
    }
    EXPECT_TRUE(Translate(Key(XK_a, true), true).isARepeat);
    // The repeat flag is taken only for presses.
    EXPECT_FALSE(Translate(Key(XK_a, false), true).isARepeat) << "releases are never repeats";
}

TEST_F(X11KeyTest, ModifierKeysBecomeModifierChangesWithTheirSide)
{
    // Right shift (hardware 60) reports shift together with its right-side bit.
    ToolkitEvent event = Translate(Key(XK_Shift_R, true));
    EXPECT_EQ(kToolkitEventFlagsChanged, event.type);
    EXPECT_EQ(60, event.keyCode);
    EXPECT_EQ(kToolkitModifierShift | kToolkitModifierRightShift, event.modifierFlags);
    // Flags accumulate: the right shift held earlier stays in the event next to control and its
    // left-side bit.
    event = Translate(Key(XK_Control_L, true, ShiftMask));
    EXPECT_EQ(kToolkitModifierShift | kToolkitModifierRightShift | kToolkitModifierControl |
                  kToolkitModifierLeftControl,
              event.modifierFlags);
    // The current modifier flags are side-neutral, while the HID state keeps the side bits and
    // equals the event's flags.
    EXPECT_EQ(kToolkitModifierShift | kToolkitModifierControl, ToolkitGetCurrentModifierFlags());
    EXPECT_EQ(event.modifierFlags, ToolkitGetHIDStateModifierFlags());
    // An X key event's state is the state before the event, so ShiftMask is still set; releasing
    // right shift must still drop both shift bits.
    event = Translate(Key(XK_Shift_R, false, ShiftMask | ControlMask));
    EXPECT_EQ(kToolkitModifierControl | kToolkitModifierLeftControl, event.modifierFlags);
    // Caps lock reports the lock state after the key.
    event = Translate(Key(XK_Caps_Lock, true));
    EXPECT_EQ(kToolkitEventFlagsChanged, event.type);
    EXPECT_NE(0u, event.modifierFlags & kToolkitModifierCapsLock);
}

TEST_F(X11KeyTest, TheServersLayoutDecidesWhatKeysType)
{
    // setxkbmap changes the server's layout; a non-zero exit, such as a missing tool, skips the
    // test.
    const std::string command = "setxkbmap -display " + m_Server.Display() + " fr 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "setxkbmap cannot change the server's layout here";
    // Reads the layout again, as the header asks after a mapping change.
    ASSERT_TRUE(X11KeyboardOpen(m_Server.Display().c_str()));
    // The key of Q on a US keyboard types "a" in the French layout.
    XEvent event = {};
    event.xkey.type = KeyPress;
    // X key code 24 is Linux code 16, which is hardware code 12, the Q key of the US table.
    event.xkey.keycode = 16 + 8;
    const ToolkitEvent down = Translate(event);
    EXPECT_EQ(12, down.keyCode);
    EXPECT_EQ(u"a", Characters(down));
    std::uint32_t dead = 0;
    char16_t text[4];
    // The installed current layout gives the same 'a' for hardware code 12 through its own path.
    ASSERT_EQ(1, GetCurrentKeyboardLayout().TranslateKey(12, 0, dead, text, 4));
    EXPECT_EQ(u'a', text[0]);
}

#if PLENX_HAVE_XTEST
TEST_F(X11KeyTest, KeyEventsTheServerSendsTranslateWithTheirTime)
{
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(m_Display, &eventBase, &errorBase, &major, &minor))
        GTEST_SKIP() << "the server lacks the test extension";
    const Window window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(m_Display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(m_Display, window);
    XEvent event;
    // Waits until the window is mapped, because X refuses focus for a window that is not viewable.
    do
        XNextEvent(m_Display, &event);
    while (event.type != MapNotify);
    XSetInputFocus(m_Display, window, RevertToParent, CurrentTime);
    // XTest makes the server produce the press and release with its own time stamps.
    XTestFakeKeyEvent(m_Display, XKeysymToKeycode(m_Display, XK_z), True, 0);
    XTestFakeKeyEvent(m_Display, XKeysymToKeycode(m_Display, XK_z), False, 0);
    XFlush(m_Display);
    do
        XNextEvent(m_Display, &event);
    while (event.type != KeyPress);
    const ToolkitEvent down = Translate(event);
    EXPECT_EQ(6, down.keyCode);
    EXPECT_EQ(u"z", Characters(down));
    // The server counts on the same clock the engine does.
    const double now = static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks())) * 1e-9;
    // The two-second tolerance allows for the time between the key and this reading.
    EXPECT_NEAR(now, down.timestamp, 2.0);
    XDestroyWindow(m_Display, window);
}
#endif

// Converts the engine's monotonic time to whole milliseconds as a server time.
TEST(X11Time, ServerTimesFarFromNowAreTakenAsNow)
{
    const double now = static_cast<double>(TimeToNanoseconds(GetMonotonicClockTicks())) * 1e-9;
    const unsigned long nowMilliseconds = static_cast<unsigned long>(now * 1000.0);
    EXPECT_NEAR(now - 0.5, X11TimeToSecondsSinceBoot(nowMilliseconds - 500), 0.05);
    // A time an hour back lies more than a minute from now, so it is taken as now.
    EXPECT_NEAR(now, X11TimeToSecondsSinceBoot(nowMilliseconds - 3600000ul), 0.05);
}
