#pragma once
// A keyboard layout from an XKB keyboard description: the X server's own (the layout the
// user chose for the display) or one compiled from layout names. Keys are reached by
// hardware code through their Linux code (HardwareKeyCodes.h); an X key code is the Linux
// code plus 8. Main thread only.

#include "platform/carbon/KeyboardLayout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class XkbKeyboardLayout : public KeyboardLayout
{
public:
    // The layout of the server's core keyboard, in its current group; null (logged as a
    // warning) when the server cannot be reached or lacks the keyboard extension.
    static XkbKeyboardLayout* CreateFromDisplay(const char* displayName);
    // A layout compiled from names ("us", "fr", "de" with an optional variant); null when
    // the machine's keyboard descriptions do not know it.
    static XkbKeyboardLayout* CreateFromNames(const char* layout, const char* variant = nullptr);
    ~XkbKeyboardLayout() override;
    XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
    XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

    int TranslateKey(int hardwareCode, std::uint32_t modifierFlags, std::uint32_t& deadKeyState, char16_t* text,
                     int capacity) const override;

    // What an X key event types: its key code and its state (core modifier bits 0 to 7,
    // group in bits 13 and 14). A dead key types nothing.
    int TranslateX11Key(unsigned xKeyCode, unsigned xState, char16_t* text, int capacity) const;

    // The accent a dead keysym stands for; 0 for other keysyms.
    static char16_t DeadKeyAccent(std::uint32_t keysym);

private:
    XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, unsigned group);
    // Translates with the modifier mask and group already computed.
    int Translate(unsigned xKeyCode, std::uint32_t modifierMask, unsigned group, std::uint32_t& deadKeyState,
                  char16_t* text, int capacity) const;

    xkb_context* m_Context;
    xkb_keymap* m_Keymap;
    // Scratch state for translations, reset for each one.
    xkb_state* m_State;
    unsigned m_Group;
    // Masks of the core modifiers in the keymap's numbering: Shift, Lock, Control, Mod1 to
    // Mod5.
    std::uint32_t m_CoreModifierMasks[8];
};
