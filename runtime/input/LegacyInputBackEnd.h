#pragma once
// The input back end of the classic input interface: feeds the input manager with the
// joysticks and game pads of the HID layer (axes, hats and buttons), the mouse's motion
// and position, the modifier keys, and answers key and joystick names. The frame tick
// reads mouse and joysticks once per frame; the event handling hands in mouse motion and
// modifier changes as they arrive.
//
// The device list is built from the HID layer's device list, on the HID thread whenever a
// device comes or goes (the HID back end's device callbacks call RebuildHIDDeviceList),
// and read on the main thread; every access to it and to the devices' value queues takes
// the list lock. Everything else is main thread only.

#include "runtime/containers/String.h"
#include "runtime/math/Vector3f.h"

#include <vector>

struct Touch;

// Starts the back end: builds the key map, clears the mouse state, follows resolution
// changes. The device list stays empty until the HID thread's first device callback.
void OldInputInit();
// Empties the device list and stops following resolution changes; only while running.
void OldInputShutdown();
bool IsOldInputSystemRunning();

// Finds and classifies the HID layer's devices of the generic-desktop page (mice,
// joysticks, game pads, keyboards), numbering joysticks from 1 and their axes and buttons.
void InputInitHID();
// Empties and rebuilds the list; the next joystick read resets all input first.
void RebuildHIDDeviceList();

// Once per frame.
void InputReadJoysticks();
void InputReadMouseState();
void InputReadMousePosition();
// The deltas of a toolkit mouse-move or drag event.
void InputProcessMouseMove(float dx, float dy);

// Every axis, key and delta back to rest, queued device values dropped.
void ResetInput();
void ResetInputAfterPause();
void OnResolutionChanged(int width, int height, bool fullscreen);

// The eight modifier keys from a modifier-change event's flags.
void GetKeyStateFromFlagsChangedEvent(unsigned int flags);

// Names for the configuration dialog and scripts.
core::string GetNiceKeyname(int key);
core::string GetJoystickAxisName(int joystick, int axis);
// Manufacturer and product of every joystick and game pad, in list order.
void GetJoystickNames(std::vector<core::string>& names);

// The input-source observer: keeps the input manager's IME-selected flag equal to whether
// an input method is the current keyboard input source.
void InitKeyboardSelectionObserver();
void ShutdownKeyboardSelectionObserver();

// Set by the text input view when the text system consumed a key (marked text).
extern bool gKeyEventHandledByInputManager;

// This platform has no accelerometer and no touch screen; it always has a mouse.
Vector3f GetAcceleration();
int GetTouchCount();
bool GetTouch(unsigned int index, Touch& touch);
bool IsTouchPressureSupported();
bool IsStylusTouchSupported();
bool IsMultiTouchEnabled();
void SetMultiTouchEnabled(bool enabled);
bool GetMousePresent();

// The joystick axis an element's value gives: 2 × (value − minimum) / (maximum − minimum)
// − 1, computed without overflow; 0 for an element whose range is empty.
float ScaleJoystickAxisValue(int value, int logicalMin, int logicalMax);
