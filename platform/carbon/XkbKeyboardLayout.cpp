/*
 * Builds keyboard layouts from xkbcommon keymaps, read from the X server's core keyboard over a
 * short-lived xcb connection or compiled from layout names. Each layout owns its context, keymap
 * and one xkb_state; the private Translate sets that state's modifiers and group on every call,
 * then reads the key's keysym and UTF-32 text, keeping a dead-key accent in the caller's
 * deadKeyState. TranslateKey serves the KeyboardLayout interface, mapping hardware code to Linux
 * code to X key code and toolkit flags to an XKB mask; TranslateX11Key instead takes an X key code
 * and a core event state directly.
 */
#include "platform/carbon/XkbKeyboardLayout.h"

#include "platform/carbon/HardwareKeyCodes.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace
{
constexpr int kLinuxToXKeyCode = 8;
// Ordered as the X core state bits 0 to 7, so index i serves state bit i in TranslateX11Key, and
// indices 0 to 2 are shift, lock and control in TranslateKey.
constexpr const char* kCoreModifierNames[8] = {
    XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};

// Appends one code point as UTF-16 and returns the new count; 0 adds nothing. A pair is written
// only when both units fit, otherwise the code point is dropped whole: 0x1F600 becomes 0xF600
// after the subtraction, giving 0xD83D and 0xDE00.
int AppendUtf32(std::uint32_t codePoint, char16_t* text, int count, int capacity)
{
    if (codePoint == 0)
        return count;
    if (codePoint < 0x10000)
    {
        if (count < capacity)
            text[count++] = static_cast<char16_t>(codePoint);
        return count;
    }
    if (count + 2 <= capacity)
    {
        codePoint -= 0x10000;
        text[count++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
        text[count++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    }
    return count;
}
} // namespace

XkbKeyboardLayout::XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, unsigned group)
    : m_Context(context), m_Keymap(keymap), m_State(xkb_state_new(keymap)), m_Group(group)
{
    // A modifier the keymap does not name gets mask 0, so its state bit then changes nothing.
    for (int i = 0; i < 8; ++i)
    {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, kCoreModifierNames[i]);
        m_CoreModifierMasks[i] = index == XKB_MOD_INVALID ? 0 : (1u << index);
    }
}

XkbKeyboardLayout::~XkbKeyboardLayout()
{
    // Releases the references the constructor adopted; it took no extra references to the context
    // and keymap.
    xkb_state_unref(m_State);
    xkb_keymap_unref(m_Keymap);
    xkb_context_unref(m_Context);
}

XkbKeyboardLayout* XkbKeyboardLayout::CreateFromDisplay(const char* displayName)
{
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection))
    {
        xcb_disconnect(connection);
        WarningString(Format("The keyboard layout of display %s cannot be read: no connection",
                             displayName != nullptr ? displayName : "(default)"));
        return nullptr;
    }
    XkbKeyboardLayout* layout = nullptr;
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 1)
    {
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // A keymap is only asked for when the device id is valid and the context exists.
        xkb_keymap* keymap =
            device >= 0 && context != nullptr
                ? xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr;
        if (keymap != nullptr)
        {
            // The group the user has selected now is the current layout.
            xkb_state* current = xkb_x11_state_new_from_device(keymap, connection, device);
            const unsigned group =
                current != nullptr ? xkb_state_serialize_layout(current, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
            xkb_state_unref(current);
            layout = PLX_NEW(XkbKeyboardLayout, kMemInput)(context, keymap, group);
        }
        else
            xkb_context_unref(context);
    }
    if (layout == nullptr)
        WarningString("The keyboard layout of the display cannot be read: no keyboard extension");
    // The compiled keymap does not depend on the connection, so it is closed on every path.
    xcb_disconnect(connection);
    return layout;
}

// Fields of xkb_rule_names left null take xkbcommon's defaults; group 0 is the first layout of the
// names.
XkbKeyboardLayout* XkbKeyboardLayout::CreateFromNames(const char* layoutName, const char* variant)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr)
        return nullptr;
    xkb_rule_names names = {};
    names.layout = layoutName;
    names.variant = variant;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr)
    {
        xkb_context_unref(context);
        return nullptr;
    }
    return PLX_NEW(XkbKeyboardLayout, kMemInput)(context, keymap, 0);
}

// Non-zero only for the dead keysyms listed, which is how Translate tells a dead key from any
// other key.
char16_t XkbKeyboardLayout::DeadKeyAccent(std::uint32_t keysym)
{
    switch (keysym)
    {
    case XKB_KEY_dead_grave:
        return u'`';
    case XKB_KEY_dead_acute:
        return 0x00B4;
    case XKB_KEY_dead_circumflex:
        return u'^';
    case XKB_KEY_dead_tilde:
        return u'~';
    case XKB_KEY_dead_macron:
        return 0x00AF;
    case XKB_KEY_dead_breve:
        return 0x02D8;
    case XKB_KEY_dead_abovedot:
        return 0x02D9;
    case XKB_KEY_dead_diaeresis:
        return 0x00A8;
    case XKB_KEY_dead_abovering:
        return 0x02DA;
    case XKB_KEY_dead_doubleacute:
        return 0x02DD;
    case XKB_KEY_dead_caron:
        return 0x02C7;
    case XKB_KEY_dead_cedilla:
        return 0x00B8;
    case XKB_KEY_dead_ogonek:
        return 0x02DB;
    default:
        return 0;
    }
}

int XkbKeyboardLayout::Translate(unsigned xKeyCode, std::uint32_t modifierMask, unsigned group,
                                 std::uint32_t& deadKeyState, char16_t* text, int capacity) const
{
    // All modifiers are given as depressed and the group as locked; the whole state is
    // overwritten, so no call's result depends on the previous one except through deadKeyState.
    xkb_state_update_mask(m_State, modifierMask, 0, 0, 0, 0, group);
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_State, xKeyCode);
    const std::uint32_t pending = deadKeyState;
    // A new dead key replaces any pending accent, which is then dropped.
    if (DeadKeyAccent(keysym) != 0)
    {
        deadKeyState = keysym;
        return 0;
    }
    deadKeyState = 0;
    int count = 0;
    if (pending != 0)
    {
        // An accent followed by space is the accent itself; followed by another key, the
        // accent and the key.
        count = AppendUtf32(DeadKeyAccent(pending), text, count, capacity);
        if (keysym == XKB_KEY_space)
            return count;
    }
    // A key with no character adds nothing, so only a pending accent may be returned.
    return AppendUtf32(xkb_state_key_get_utf32(m_State, xKeyCode), text, count, capacity);
}

int XkbKeyboardLayout::TranslateKey(int hardwareCode, std::uint32_t modifierFlags, std::uint32_t& deadKeyState,
                                    char16_t* text, int capacity) const
{
    if (hardwareCode < 0 || hardwareCode >= kHardwareKeyCodeCount)
        return -1;
    // Keys that type no printable character type the same on every layout.
    if (const char16_t control = ControlKeyCharacter(hardwareCode))
    {
        deadKeyState = 0;
        if (capacity < 1)
            return 0;
        text[0] = control;
        return 1;
    }
    const int linuxCode = LinuxKeyCodeFromHardwareKeyCode(hardwareCode);
    // A hardware code with no Linux key types nothing and drops the pending accent.
    if (linuxCode < 0)
    {
        deadKeyState = 0;
        return 0;
    }
    // The toolkit's keypad always types digits: num lock is held for the translation.
    const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(m_Keymap, XKB_MOD_NAME_NUM);
    // Num lock is looked up in this keymap on each call; a keymap without it adds no bit.
    std::uint32_t mask = numLock == XKB_MOD_INVALID ? 0 : (1u << numLock);
    // The mask is built only from shift, caps lock and control, through the core masks at indices
    // 0 to 2.
    if ((modifierFlags & kKeyboardLayoutShift) != 0)
        mask |= m_CoreModifierMasks[0];
    if ((modifierFlags & kKeyboardLayoutCapsLock) != 0)
        mask |= m_CoreModifierMasks[1];
    if ((modifierFlags & kKeyboardLayoutControl) != 0)
        mask |= m_CoreModifierMasks[2];
    // Hardware code 12 becomes Linux code 16 and X key code 24.
    return Translate(static_cast<unsigned>(linuxCode + kLinuxToXKeyCode), mask, m_Group, deadKeyState, text, capacity);
}

// Each set bit among the low eight state bits adds its XKB modifier, so num lock applies only when
// Mod2 is set. The group is the two-bit field at bits 13 and 14 of the core state. The dead-key
// state is local: a dead key answers 0 and its accent is not kept for the next call.
int XkbKeyboardLayout::TranslateX11Key(unsigned xKeyCode, unsigned xState, char16_t* text, int capacity) const
{
    std::uint32_t mask = 0;
    for (int i = 0; i < 8; ++i)
        if ((xState & (1u << i)) != 0)
            mask |= m_CoreModifierMasks[i];
    std::uint32_t deadKeyState = 0;
    return Translate(xKeyCode, mask, (xState >> 13) & 3u, deadKeyState, text, capacity);
}
