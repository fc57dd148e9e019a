#pragma once
// The table from the keyboard's hardware key codes (as toolkit key events carry them) to
// the input manager's key codes. The fixed entries name the keys of a US keyboard; the
// current keyboard layout then renames the keys that type a character (on a French layout
// the key of Q is "a"), keys that type a character above ASCII become the "world" keys
// from 160 in hardware-code order, and the keypad keeps its own keys whatever the layout
// says. Built once per process, on the main thread.

// Builds the table; later calls do nothing.
void InitCocoaScancodeToSDL();
// The engine key of a hardware code; 0 (no key) outside 0 to 255 and for unnamed codes.
int MapCocoaScancodeToSDL(int code);
// Builds the table anew from the current keyboard layout (the window layer calls it when
// the display's layout changes, and tests use it).
void RebuildCocoaScancodeToSDL();
