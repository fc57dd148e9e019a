#pragma once
// Input start-up and shut-down, and the platform back end of the new input system.
// Start-up chooses the back ends from the player settings, starts the legacy back end and
// the HID thread "OSX HID Input", which runs the HID manager's device and value callbacks
// for both back ends; with the new input system enabled it reports a generic keyboard and
// mouse and every HID device (described as JSON), queues every element change as a
// generic control record from the HID thread and turns the toolkit's mouse and keyboard
// events into records on the main thread.
//
// InputInit, InputShutdown and ProcessEventForInput run on the main thread; the HID
// callbacks on the HID thread, which alone touches the device records until shut-down has
// stopped it.

#include "platform/iokit/HIDDevice.h"

struct ToolkitEvent;
class OSXHIDDevice;

void InputInit();
void InputShutdown();
// Every toolkit event of the event handling, once the player has started.
void ProcessEventForInput(const ToolkitEvent& event);

// The HID manager's callbacks and the thread's function.
void OnHIDDeviceAdded(void* context, IOHIDDeviceRef device);
void OnHIDDeviceRemoved(void* context, IOHIDDeviceRef device);
// The context is the device's index among the back end's devices.
void OnHIDDeviceInput(void* context, IOHIDValueRef value);
void* HIDDeviceThreadOSX(void* userData);

// The ids of the generic keyboard and mouse; 0 while the new input system does not run.
int GetGenericKeyboardDeviceId();
int GetGenericMouseDeviceId();
bool IsNewInputSystemRunning();
// The back end's device records, for tests: the number and one of them. Only while the
// HID thread is idle.
int GetOSXHIDDeviceCount();
const OSXHIDDevice* GetOSXHIDDevice(int index);
// Waits until the HID thread has handled what the HID layer handed it so far (tests).
void SyncHIDThread();
