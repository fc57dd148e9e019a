#pragma once
// X11 key events as toolkit events: what the window layer calls for every KeyPress and
// KeyRelease of the player's window. The key becomes its hardware key code (the code the
// engine's key map reads), the text it types comes from the display's keyboard layout
// (XKB) once X11KeyboardOpen has read it, or from the fixed US layout, and modifier keys
// become modifier-change events carrying the side of the key, as the toolkit reports
// them. Every translation also updates the toolkit's current modifier state
// (ToolkitState.h). Main thread only.

#include "platform/appkit/ToolkitEvent.h"

#include <cstdint>

// Xlib's event union; declared here so that users of this header do not take in Xlib's
// macros.
union _XEvent;

// Reads the keyboard layout of the display (the name as the window layer opened it; null
// for the default) and makes it the current layout. False when it cannot be read: the US
// layout stays. Call again when the server reports a new keyboard mapping.
bool X11KeyboardOpen(const char* displayName);
// Back to the US layout.
void X11KeyboardClose();

// Translates a KeyPress or KeyRelease; false for other events. isRepeat: the window layer
// recognised an automatic repeat (a release and a press of the key at the same time).
bool TranslateX11KeyEvent(const union _XEvent& event, bool isRepeat, ToolkitEvent& out);

// The toolkit's side-neutral modifier flags of an X event state (Shift, Lock, Control,
// Mod1 as option, Mod4 as command).
std::uint32_t ModifierFlagsFromX11State(unsigned state);
// Seconds since boot of an X server time (the server's monotonic clock in milliseconds,
// wrapping at 32 bits); times further than a minute from now are taken as now.
double X11TimeToSecondsSinceBoot(unsigned long serverTime);
// The character the toolkit reports for keys that type no text (arrows, function and
// navigation keys, forward delete, backspace, keypad enter); 0 for other keys.
char16_t ToolkitFunctionKeyCharacter(int hardwareCode);
// Forgets which modifier keys are held (tests).
void X11ResetModifierKeys();
