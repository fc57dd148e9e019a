#pragma once
// What the toolkit and the window system answer about the input devices at the moment of
// the question, rather than in an event: the modifier keys held now, the pointer's global
// position and its motion since the last question. The window layer keeps these up to
// date from the X11 events it handles (every key, button and motion event carries the
// modifier state and the pointer position); tests set them directly. Main thread only.

#include <cstdint>

// The modifier flags held now (side-neutral bits of ToolkitEvent.h).
std::uint32_t ToolkitGetCurrentModifierFlags();
// The same as the HID system reports them: side-neutral and side-specific bits.
std::uint32_t ToolkitGetHIDStateModifierFlags();
// Both, from the window layer's latest event state.
void ToolkitSetModifierFlags(std::uint32_t currentFlags, std::uint32_t hidStateFlags);

// The pointer in global display coordinates, top-left origin.
void ToolkitGetGlobalPointerLocation(float& x, float& y);
// The window layer reports each pointer position it sees; the change from the previous
// report adds to the motion that ToolkitGetLastPointerDelta hands out.
void ToolkitSetGlobalPointerLocation(float x, float y);
// The pointer motion since the previous call (y grows downwards); zeroed by the call.
void ToolkitGetLastPointerDelta(std::int32_t& deltaX, std::int32_t& deltaY);
// Motion the window layer measures itself (relative pointer events, a warped pointer).
void ToolkitAddPointerDelta(std::int32_t deltaX, std::int32_t deltaY);

// Back to rest (tests).
void ToolkitResetState();
