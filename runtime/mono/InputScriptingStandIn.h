#pragma once
// Stand-in for what the input module needs of the scripting runtime: the managed
// callbacks of the input system (the methods NotifyDeviceDiscovered, NotifyEvents and
// NotifyUpdate of NativeInputSystem in "PlenxEngineInternal.Input", assembly
// "PlenxEngine.InputModule.dll"), their invocation, and the registration of internal
// calls by name. Without a managed runtime a method is a native function that tests set
// (null: the method does not exist); a managed exception is the stand-in exception of the
// scripting runtime, logged by the invocation, after which the engine goes on. Replaced
// when the scripting runtime and its bindings land; callers keep these names. Main thread
// only.

#include "runtime/mono/ScriptingRuntimeStandIn.h"

// The value record NotifyDeviceDiscovered receives.
struct InputDeviceDiscoveredData
{
    int deviceId;
    ScriptingStringPtr description;
};

struct InputScriptingClasses
{
    void (*notifyDeviceDiscovered)(const InputDeviceDiscoveredData& device) = nullptr;
    void (*notifyEvents)(int eventCount, void* events) = nullptr;
    void (*notifyUpdate)(int updateType) = nullptr;
};

InputScriptingClasses& GetInputScriptingClasses();

void LogManagedInputException(const Scripting::ManagedExceptionStandIn& exception);

// Calls a managed method; a managed exception is logged and swallowed.
template <typename Method, typename... Args> void InvokeManagedInputMethod(Method method, Args&&... args)
{
    try
    {
        method(args...);
    }
    catch (const Scripting::ManagedExceptionStandIn& exception)
    {
        LogManagedInputException(exception);
    }
}

// Internal calls: a name ("PlenxEngineInternal.Input.NativeInputSystem::SendEvents") and
// the native function behind it.
void scripting_add_internal_call(const char* name, const void* function);
// The function registered under the name, or null.
const void* FindInternalCallStandIn(const char* name);
