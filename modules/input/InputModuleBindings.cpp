/*
 * Internal calls of the managed NativeInputSystem class. Each one forwards to the engine-side
 * input state, converting managed strings to native ones and back, and fills in defaults the
 * managed side does not pass. RegisterModuleICalls_Input binds each wrapper under its managed
 * name.
 */
#include "modules/input/InputModuleBindings.h"

#include "modules/input/InputSystemState.h"
#include "runtime/input/TimeManager.h"
#include "runtime/mono/InputScriptingStandIn.h"

namespace InputModuleBindings
{
double get_zeroEventTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    // When there is no time manager the result is 0.0, so event times are then used unshifted.
    return time != nullptr ? time->GetZeroTime() : 0.0;
}

void set_hasDeviceDiscoveredCallback(bool value)
{
    if (InputSystemState* state = GetInputSystemStatePtr())
    {
        // InputSendEvents reads this flag under the same lock before it takes out the pending
        // devices.
        ReadWriteLock::AutoWriteLock lock(state->m_DeviceLock);
        state->m_HasDeviceDiscoveredCallback = value;
    }
}

void SendInput(const void* record)
{
    if (record != nullptr)
        QueueInputEvent(*static_cast<const InputEventData*>(record));
}

int SendOutput(int deviceId, int command, int size, void* data)
{
    // The managed side passes size before data, while the native function takes data first.
    return InputSendDataToDevice(deviceId, command, data, size);
}

ScriptingStringPtr GetControlConfiguration(int deviceId, int control)
{
    // A temporary allocation is enough because the text is copied into the managed string before
    // returning.
    core::string configuration(kMemTempAlloc);
    if (!FetchInputControlConfiguration(deviceId, control, configuration))
        return nullptr;
    return scripting_string_new(configuration.c_str());
}

void SetPollingFrequencyInternal(float frequency)
{
    SetInputPollingFrequency(frequency);
}

void SendEvents()
{
    InputSendEvents();
}

void Update(int updateType)
{
    InputUpdate(static_cast<InputUpdateType>(updateType));
}

int ReportNewInputDevice(ScriptingStringPtr description)
{
    InputDeviceInfo device;
    device.description = scripting_cpp_string_for(description);
    // The scope operator selects the global native function, not this wrapper of the same name.
    return ::ReportNewInputDevice(device);
}

void ReportInputDeviceDisconnect(int deviceId)
{
    ::ReportInputDeviceDisconnect(deviceId, -1.0);
}

void ReportInputDeviceReconnect(int deviceId)
{
    ::ReportInputDeviceReconnect(deviceId, -1.0);
}
} // namespace InputModuleBindings

void RegisterModuleICalls_Input()
{
// The stringized member makes the managed name match the C++ name, for example
// "PlenxEngineInternal.Input.NativeInputSystem::SendEvents".
#define PLENX_INPUT_ICALL(member)                                                                                      \
    scripting_add_internal_call("PlenxEngineInternal.Input.NativeInputSystem::" #member,                               \
                                reinterpret_cast<const void*>(&InputModuleBindings::member))
    PLENX_INPUT_ICALL(get_zeroEventTime);
    PLENX_INPUT_ICALL(set_hasDeviceDiscoveredCallback);
    PLENX_INPUT_ICALL(SendInput);
    PLENX_INPUT_ICALL(SendOutput);
    PLENX_INPUT_ICALL(GetControlConfiguration);
    PLENX_INPUT_ICALL(SetPollingFrequencyInternal);
    PLENX_INPUT_ICALL(SendEvents);
    PLENX_INPUT_ICALL(Update);
    PLENX_INPUT_ICALL(ReportNewInputDevice);
    PLENX_INPUT_ICALL(ReportInputDeviceDisconnect);
    PLENX_INPUT_ICALL(ReportInputDeviceReconnect);
#undef PLENX_INPUT_ICALL
}
