/*
 * Turns X key events into toolkit key-down, key-up and flags-changed events and keeps the
 * side-specific modifier state that X does not report. X11KeyboardOpen installs an XKB layout
 * built from the display as the current keyboard layout and keeps ownership of it in
 * s_DisplayLayout. TranslateX11KeyEvent then maps each X keycode to a hardware code, updates the
 * held modifier bits for modifier keys, and derives the event's text from the function-key table,
 * the display layout or the current layout, in that order. X11ResetModifierKeys clears the held
 * bits, since they are only updated by translated events.
 */
#include "platform/appkit/X11KeyEvents.h"

#include "platform/appkit/ToolkitState.h"
#include "platform/carbon/HardwareKeyCodes.h"
#include "platform/carbon/KeyboardLayout.h"
#include "platform/carbon/XkbKeyboardLayout.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/threads/TimeToNanoseconds.h"

#include <X11/Xlib.h>

namespace
{
// X keycodes are the Linux evdev codes plus this offset, so 326 subtracts it before mapping to a
// hardware code.
constexpr int kLinuxToXKeyCode = 8;

XkbKeyboardLayout* s_DisplayLayout = nullptr;
// Side-specific bits of the modifier keys held now.
std::uint32_t s_HeldModifierKeys = 0;

// Each entry pairs a modifier key's hardware code with its left- or right-side flag and the
// side-neutral flag that either side implies.
struct ModifierKey
{
    int hardwareCode;
    std::uint32_t sideBit;
    std::uint32_t neutralBit;
};
constexpr ModifierKey kModifierKeys[] = {
    {59, kToolkitModifierLeftControl, kToolkitModifierControl},
    {62, kToolkitModifierRightControl, kToolkitModifierControl},
    {56, kToolkitModifierLeftShift, kToolkitModifierShift},
    {60, kToolkitModifierRightShift, kToolkitModifierShift},
    {58, kToolkitModifierLeftOption, kToolkitModifierOption},
    {61, kToolkitModifierRightOption, kToolkitModifierOption},
    {55, kToolkitModifierLeftCommand, kToolkitModifierCommand},
    {54, kToolkitModifierRightCommand, kToolkitModifierCommand},
};

const ModifierKey* FindModifierKey(int hardwareCode)
{
    for (const ModifierKey& key : kModifierKeys)
        if (key.hardwareCode == hardwareCode)
            return &key;
    return nullptr;
}

// Folds held side bits into neutral flags: left shift held alone gives kToolkitModifierShift.
std::uint32_t NeutralBitsOfHeldKeys()
{
    std::uint32_t flags = 0;
    for (const ModifierKey& key : kModifierKeys)
        if ((s_HeldModifierKeys & key.sideBit) != 0)
            flags |= key.neutralBit;
    return flags;
}

// Keys the toolkit marks as function keys (no text of their own) and as keypad keys.
bool IsFunctionKey(int hardwareCode)
{
    // The threshold leaves out backspace (0x7F), keypad enter (0x03) and keys without a special
    // character (0).
    return ToolkitFunctionKeyCharacter(hardwareCode) >= 0xF700;
}

bool IsKeypadKey(int hardwareCode)
{
    // Codes 123 to 126 also map to characters from 0xF700 in ToolkitFunctionKeyCharacter, so those
    // keys get both the function and the numeric-pad flags.
    return hardwareCode == 65 || hardwareCode == 67 || hardwareCode == 69 || hardwareCode == 71 || hardwareCode == 75 ||
           hardwareCode == 76 || hardwareCode == 78 || hardwareCode == 81 ||
           (hardwareCode >= 82 && hardwareCode <= 92 && hardwareCode != 90) ||
           (hardwareCode >= 123 && hardwareCode <= 126);
}
} // namespace

bool X11KeyboardOpen(const char* displayName)
{
    // A null layout makes the open fail and leaves any previous layout current.
    XkbKeyboardLayout* layout = XkbKeyboardLayout::CreateFromDisplay(displayName);
    if (layout == nullptr)
        return false;
    // The new layout becomes current before the old one is deleted, so the current layout never
    // refers to a freed one.
    SetCurrentKeyboardLayout(layout);
    if (s_DisplayLayout != nullptr)
        PLX_DELETE(s_DisplayLayout, kMemInput);
    s_DisplayLayout = layout;
    return true;
}

void X11KeyboardClose()
{
    SetCurrentKeyboardLayout(nullptr);
    if (s_DisplayLayout != nullptr)
        PLX_DELETE(s_DisplayLayout, kMemInput);
}

void X11ResetModifierKeys()
{
    s_HeldModifierKeys = 0;
}

// Only these five masks are read: Mod1 counts as Option, Mod4 as Command, and every other bit of
// the state is ignored.
std::uint32_t ModifierFlagsFromX11State(unsigned state)
{
    std::uint32_t flags = 0;
    if ((state & ShiftMask) != 0)
        flags |= kToolkitModifierShift;
    if ((state & LockMask) != 0)
        flags |= kToolkitModifierCapsLock;
    if ((state & ControlMask) != 0)
        flags |= kToolkitModifierControl;
    if ((state & Mod1Mask) != 0)
        flags |= kToolkitModifierOption;
    if ((state & Mod4Mask) != 0)
        flags |= kToolkitModifierCommand;
    return flags;
}

double X11TimeToSecondsSinceBoot(unsigned long serverTime)
{
    const std::uint64_t nowMilliseconds = TimeToNanoseconds(GetMonotonicClockTicks()) / 1000000ull;
    // Server times are 32-bit milliseconds that wrap, so the subtraction is done in 32 bits: now
    // 1000500 ms and server time 1000200 give an age of 300 and a result of 1000.2 seconds.
    const std::uint32_t age = static_cast<std::uint32_t>(nowMilliseconds) - static_cast<std::uint32_t>(serverTime);
    // A server on another clock (a remote display) gives meaningless ages.
    if (age > 60000u || age > nowMilliseconds)
        return static_cast<double>(nowMilliseconds) / 1000.0;
    return static_cast<double>(nowMilliseconds - age) / 1000.0;
}

// Returns the character a key produces regardless of layout, or 0 when its text comes from the
// layout; 370 relies on that 0.
char16_t ToolkitFunctionKeyCharacter(int hardwareCode)
{
    switch (hardwareCode)
    {
    case 51:
        return 0x7F; // backspace
    case 76:
        return 0x03; // keypad enter
    case 126:
        return 0xF700;
    case 125:
        return 0xF701;
    case 123:
        return 0xF702;
    case 124:
        return 0xF703;
    case 122:
        return 0xF704; // f1
    case 120:
        return 0xF705;
    case 99:
        return 0xF706;
    case 118:
        return 0xF707;
    case 96:
        return 0xF708;
    case 97:
        return 0xF709;
    case 98:
        return 0xF70A;
    case 100:
        return 0xF70B;
    case 101:
        return 0xF70C;
    case 109:
        return 0xF70D;
    case 103:
        return 0xF70E;
    case 111:
        return 0xF70F;
    case 105:
        return 0xF710; // f13
    case 107:
        return 0xF711;
    case 113:
        return 0xF712;
    case 106:
        return 0xF713;
    case 64:
        return 0xF714;
    case 79:
        return 0xF715;
    case 80:
        return 0xF716;
    case 90:
        return 0xF717; // f20
    case 117:
        return 0xF728; // forward delete
    case 115:
        return 0xF729; // home
    case 119:
        return 0xF72B; // end
    case 116:
        return 0xF72C; // page up
    case 121:
        return 0xF72D; // page down
    case 114:
        return 0xF746; // help (insert)
    default:
        return 0;
    }
}

bool TranslateX11KeyEvent(const XEvent& xevent, bool isRepeat, ToolkitEvent& out)
{
    // Other event types return false and leave the output untouched.
    if (xevent.type != KeyPress && xevent.type != KeyRelease)
        return false;
    const XKeyEvent& event = xevent.xkey;
    const bool press = event.type == KeyPress;
    const int linuxCode = static_cast<int>(event.keycode) - kLinuxToXKeyCode;
    const int hardwareCode = HardwareKeyCodeFromLinuxKeyCode(linuxCode);

    // Resetting the output keeps fields of an earlier event from leaking into this one.
    out = ToolkitEvent();
    out.timestamp = X11TimeToSecondsSinceBoot(event.time);
    out.locationX = static_cast<float>(event.x);
    out.locationY = static_cast<float>(event.y);
    // Keys the toolkit does not number (media keys) get a code past the keyboard's, which
    // the engine's key map leaves without a key.
    out.keyCode = static_cast<std::uint16_t>(hardwareCode >= 0 ? hardwareCode : 0xFF);

    // Only caps lock is taken from the X state; the other modifier flags of a flags-changed event
    // come from the held-key bits.
    std::uint32_t neutral = ModifierFlagsFromX11State(event.state) & kToolkitModifierCapsLock;
    const ModifierKey* modifier = FindModifierKey(hardwareCode);
    // Code 57 is handled like a modifier key but tracked through the caps-lock bit instead of a
    // side bit: its press flips the state's caps-lock flag, and its release keeps the flag the
    // state reports.
    if (modifier != nullptr || hardwareCode == 57)
    {
        // The state of an X event is the one before the key: a modifier event reports the
        // state after it.
        if (modifier != nullptr)
        {
            if (press)
                s_HeldModifierKeys |= modifier->sideBit;
            else
                s_HeldModifierKeys &= ~modifier->sideBit;
        }
        else if (press)
            neutral ^= kToolkitModifierCapsLock;
        out.type = kToolkitEventFlagsChanged;
        out.modifierFlags = neutral | NeutralBitsOfHeldKeys() | s_HeldModifierKeys;
        // The toolkit's flags get the neutral bits alone and, separately, the same bits with the
        // side bits added.
        ToolkitSetModifierFlags(neutral | NeutralBitsOfHeldKeys(), out.modifierFlags);
        return true;
    }

    out.type = press ? kToolkitEventKeyDown : kToolkitEventKeyUp;
    out.isARepeat = press && isRepeat;
    const std::uint32_t stateFlags = ModifierFlagsFromX11State(event.state);
    out.modifierFlags = stateFlags;
    if (hardwareCode >= 0 && IsFunctionKey(hardwareCode))
        out.modifierFlags |= kToolkitModifierFunction;
    if (hardwareCode >= 0 && IsKeypadKey(hardwareCode))
        out.modifierFlags |= kToolkitModifierNumericPad;
    // Key events report the X state as it is, but the toolkit's flags still gain the side bits
    // held now.
    ToolkitSetModifierFlags(stateFlags, stateFlags | s_HeldModifierKeys);

    char16_t text[ToolkitEvent::kMaxCharacters];
    int count = 0;
    if (const char16_t special = hardwareCode >= 0 ? ToolkitFunctionKeyCharacter(hardwareCode) : 0)
    {
        text[0] = special;
        count = 1;
    }
    else if (s_DisplayLayout != nullptr && &GetCurrentKeyboardLayout() == s_DisplayLayout)
        count = s_DisplayLayout->TranslateX11Key(event.keycode, event.state, text, ToolkitEvent::kMaxCharacters);
    else if (hardwareCode >= 0)
    {
        // The dead-key state starts at zero on each call, so this path does not compose a dead key
        // with the key of a later event.
        std::uint32_t deadKeyState = 0;
        count = GetCurrentKeyboardLayout().TranslateKey(hardwareCode, stateFlags, deadKeyState, text,
                                                        ToolkitEvent::kMaxCharacters);
    }
    out.SetCharacters(text, count);
    return true;
}
