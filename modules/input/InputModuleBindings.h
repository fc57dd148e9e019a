#pragma once
// The internal calls of the managed input system's NativeInputSystem class
// ("PlenxEngineInternal.Input.NativeInputSystem::" followed by the member name).

#include "runtime/mono/ScriptingRuntimeStandIn.h"

namespace InputModuleBindings
{
// The time manager's zero time: an event time minus it is game time.
double get_zeroEventTime();
void set_hasDeviceDiscoveredCallback(bool value);
// Queues the record at the address (null: nothing).
void SendInput(const void* record);
int SendOutput(int deviceId, int command, int size, void* data);
// The configuration as a managed string; null when the device has none.
ScriptingStringPtr GetControlConfiguration(int deviceId, int control);
void SetPollingFrequencyInternal(float frequency);
void SendEvents();
void Update(int updateType);
int ReportNewInputDevice(ScriptingStringPtr description);
void ReportInputDeviceDisconnect(int deviceId);
void ReportInputDeviceReconnect(int deviceId);
} // namespace InputModuleBindings

// Registers every call above under its managed name.
void RegisterModuleICalls_Input();
