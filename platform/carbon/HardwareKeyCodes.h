#pragma once
// The keyboard's hardware key codes as the toolkit reports them (0 to 127: 0 is the key
// left of S on a US keyboard, 36 return, 49 space, 123 to 126 the arrows...), and their
// relation to the Linux input layer's key codes, through which the X server and the event
// devices name keys (an X key code is the Linux code plus 8). Both directions answer -1
// for a key the other side does not have.

inline constexpr int kHardwareKeyCodeCount = 128;
// The key the toolkit names "space"; the accent of a dead key is what it types with space.
inline constexpr int kHardwareKeyCodeSpace = 49;

int HardwareKeyCodeFromLinuxKeyCode(int linuxCode);
int LinuxKeyCodeFromHardwareKeyCode(int hardwareCode);
