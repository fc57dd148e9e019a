#pragma once
// Keyboard layouts: what a key types, by hardware key code (HardwareKeyCodes.h) and
// modifier state. The current ASCII-capable layout is the one the window layer installs
// from the X server's keyboard description (XkbKeyboardLayout.h) when a display is open;
// until then, and without a display, it is the fixed US layout.
//
// A dead key (an accent that combines with the next key) types nothing and leaves its
// accent in the dead-key state; translating the space key with that state gives the
// accent itself.
//
// The current layout is set and read on the main thread.

#include <cstdint>

// Modifier flags of the toolkit's events that a translation looks at.
inline constexpr std::uint32_t kKeyboardLayoutCapsLock = 1u << 16;
inline constexpr std::uint32_t kKeyboardLayoutShift = 1u << 17;
inline constexpr std::uint32_t kKeyboardLayoutControl = 1u << 18;
inline constexpr std::uint32_t kKeyboardLayoutOption = 1u << 19;

class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;

    // Translates a key-down of the hardware code with the modifier flags. Writes at most
    // capacity UTF-16 units into text and returns their count (0 for a key that types
    // nothing, or a dead key, whose accent then is in deadKeyState); -1 when the code is
    // outside 0 to 127. A non-zero deadKeyState on entry combines with the key.
    virtual int TranslateKey(int hardwareCode, std::uint32_t modifierFlags, std::uint32_t& deadKeyState, char16_t* text,
                             int capacity) const = 0;
};

// What every layout types for the keys that type no printable character: return, tab,
// backspace, escape, keypad enter and clear, the editing and navigation keys (control
// characters) and the function keys (0x10); 0 for every other key.
char16_t ControlKeyCharacter(int hardwareCode);

// The fixed US (ANSI) layout: letters, digits and punctuation with and without shift
// (caps lock shifts the letters), control characters for return, tab, escape and the
// editing keys; no dead keys.
const KeyboardLayout& GetUSKeyboardLayout();

// The current layout; never null.
const KeyboardLayout& GetCurrentKeyboardLayout();
// Installs a layout (null: back to the US layout). The caller keeps ownership and keeps
// the layout alive while it is installed.
void SetCurrentKeyboardLayout(const KeyboardLayout* layout);
