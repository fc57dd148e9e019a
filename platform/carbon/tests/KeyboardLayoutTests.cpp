/*
 * Checks the hardware key code mapping, the fixed US layout, layouts compiled from XKB layout
 * names, and keyboard-selection observers. Type translates one key into a string, and NamedLayout
 * owns a compiled layout for the length of a test. The XKB test skips itself when any of its three
 * layouts fails to compile, so it passes on machines without keyboard descriptions.
 */
#include "platform/carbon/KeyboardLayout.h"

#include "platform/carbon/HardwareKeyCodes.h"
#include "platform/carbon/TextInputSources.h"
#include "platform/carbon/XkbKeyboardLayout.h"
#include "runtime/allocator/Allocation.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <string>

namespace
{
// Each call starts from a zero dead-key state and drops whatever state the key leaves behind. A
// count of 0 or below (a dead key, a modifier or an unknown code) gives the empty string.
std::u16string Type(const KeyboardLayout& layout, int code, std::uint32_t flags = 0)
{
    std::uint32_t deadKeyState = 0;
    char16_t text[8];
    const int count = layout.TranslateKey(code, flags, deadKeyState, text, 8);
    return count > 0 ? std::u16string(text, static_cast<std::size_t>(count)) : std::u16string();
}

// Layouts compiled from the machine's keyboard descriptions, freed with the object.
struct NamedLayout
{
    XkbKeyboardLayout* layout;
    explicit NamedLayout(const char* name) : layout(XkbKeyboardLayout::CreateFromNames(name)) {}
    ~NamedLayout()
    {
        // The layout is null when CreateFromNames failed, so it is freed only when it exists, with
        // the same allocator label it was made under.
        if (layout != nullptr)
            PLX_DELETE(layout, kMemInput);
    }
};
} // namespace

TEST(HardwareKeyCodes, LinuxCodesMapBothWays)
{
    EXPECT_EQ(0, HardwareKeyCodeFromLinuxKeyCode(KEY_A));
    EXPECT_EQ(36, HardwareKeyCodeFromLinuxKeyCode(KEY_ENTER));
    EXPECT_EQ(123, HardwareKeyCodeFromLinuxKeyCode(KEY_LEFT));
    EXPECT_EQ(-1, HardwareKeyCodeFromLinuxKeyCode(KEY_PLAYPAUSE));
    // The round trip is checked only from hardware codes that have a Linux code (a negative result
    // means none). Linux codes without a hardware code, such as KEY_PLAYPAUSE, are checked one by
    // one above.
    for (int code = 0; code < kHardwareKeyCodeCount; ++code)
    {
        const int linuxCode = LinuxKeyCodeFromHardwareKeyCode(code);
        if (linuxCode >= 0)
        {
            EXPECT_EQ(code, HardwareKeyCodeFromLinuxKeyCode(linuxCode)) << code;
        }
    }
}

TEST(USKeyboardLayout, LettersDigitsAndControlKeys)
{
    const KeyboardLayout& us = GetUSKeyboardLayout();
    EXPECT_EQ(u"a", Type(us, 0));
    EXPECT_EQ(u"A", Type(us, 0, kKeyboardLayoutShift));
    EXPECT_EQ(u"A", Type(us, 0, kKeyboardLayoutCapsLock));
    // Caps Lock and Shift cancel each other for letters, while Caps Lock leaves the digit below
    // unshifted.
    EXPECT_EQ(u"a", Type(us, 0, kKeyboardLayoutCapsLock | kKeyboardLayoutShift));
    EXPECT_EQ(u"1", Type(us, 18, kKeyboardLayoutCapsLock));
    EXPECT_EQ(u"!", Type(us, 18, kKeyboardLayoutShift));
    // Control turns the letter key into its control character, 0x03 here.
    EXPECT_EQ(u"\x03", Type(us, 8, kKeyboardLayoutControl));
    EXPECT_EQ(u"\r", Type(us, 36));
    EXPECT_EQ(u"\x1c", Type(us, 123));
    EXPECT_EQ(u"\x7f", Type(us, 117));
    EXPECT_EQ(u"", Type(us, 56)) << "a modifier key types nothing";
    std::uint32_t dead = 0;
    char16_t text[2];
    // Code 128 yields -1, unlike the 0 of a key that types nothing.
    EXPECT_EQ(-1, us.TranslateKey(128, 0, dead, text, 2));
    // The current layout is checked by identity: it must be the same object as the US layout.
    EXPECT_EQ(&us, &GetCurrentKeyboardLayout());
}

TEST(XkbKeyboardLayout, LayoutsByNameTypeTheirOwnCharacters)
{
    NamedLayout us("us");
    NamedLayout french("fr");
    NamedLayout german("de");
    if (us.layout == nullptr || french.layout == nullptr || german.layout == nullptr)
        GTEST_SKIP() << "the machine's XKB keyboard descriptions are not installed";
    // The US description agrees with the fixed US layout on the main block (code 10 is
    // the ISO key, which ANSI keyboards lack) and the keypad.
    for (int code = 0; code < 93; ++code)
        for (std::uint32_t flags : {0u, kKeyboardLayoutShift})
            if (code != 10 && !(code >= 65 && flags != 0))
            {
                // From code 65 up, only the unshifted translations are compared.
                EXPECT_EQ(Type(GetUSKeyboardLayout(), code, flags), Type(*us.layout, code, flags)) << code;
            }
    // The key of Q types "a" on French keyboards; Z and Y swap on German ones.
    EXPECT_EQ(u"a", Type(*french.layout, 12));
    EXPECT_EQ(u"y", Type(*german.layout, 6));
    EXPECT_EQ(u"\u00e4", Type(*german.layout, 39));
    // German's key left of 1 is the dead circumflex: it types nothing, then space gives
    // the accent.
    std::uint32_t dead = 0;
    char16_t text[4];
    // The same dead variable must reach the space translation, which is why Type is not used here:
    // Type would start again from 0 and lose the accent.
    EXPECT_EQ(0, german.layout->TranslateKey(50, 0, dead, text, 4));
    EXPECT_NE(0u, dead);
    ASSERT_EQ(1, german.layout->TranslateKey(kHardwareKeyCodeSpace, 0, dead, text, 4));
    EXPECT_EQ(u'^', text[0]);
    EXPECT_EQ(0u, dead);
    // An unknown name gives null rather than a fallback layout.
    EXPECT_EQ(nullptr, XkbKeyboardLayout::CreateFromNames("no-such-layout"));
}

TEST(TextInputSources, ObserversHearEachChange)
{
    struct Seen
    {
        int calls = 0;
        TextInputSourceType last = kTextInputSourceKeyboardLayout;
        // Reading the type inside the callback shows that the new type is already set when
        // observers run.
        static void Observe(void* self)
        {
            Seen& seen = *static_cast<Seen*>(self);
            ++seen.calls;
            seen.last = GetCurrentKeyboardInputSourceType();
        }
    } seen;
    const int token = AddKeyboardSelectionObserver(Seen::Observe, &seen);
    // A zero token means the observer was not registered.
    ASSERT_NE(0, token);
    SetCurrentKeyboardInputSourceType(kTextInputSourceInputMethod);
    EXPECT_EQ(1, seen.calls);
    EXPECT_EQ(kTextInputSourceInputMethod, seen.last);
    RemoveKeyboardSelectionObserver(token);
    SetCurrentKeyboardInputSourceType(kTextInputSourceKeyboardLayout);
    // After removal the count stays at 1, so the second change reached no observer.
    EXPECT_EQ(1, seen.calls);
}
