#pragma once
// What scripts reach of a native input device: its configuration and its output
// commands. A back end that owns devices derives from it; every operation has a default
// that answers "nothing". The owner frees the object (there is no virtual destructor
// slot); it must outlive its registration, which is never removed.

#include "runtime/containers/String.h"

class InputDeviceCallbacks
{
public:
    virtual bool GetDeviceConfiguration(core::string& out) { return false; }
    virtual bool SetDeviceConfiguration(const core::string& configuration) { return false; }
    virtual bool GetControlConfiguration(int control, core::string& out) { return false; }
    virtual int SendData(int command, void* data, int size) { return 0; }

protected:
    ~InputDeviceCallbacks() = default;
};

// A device report: its description (a JSON object) and, for native devices, the object
// behind it.
struct InputDeviceInfo
{
    core::string description;
    InputDeviceCallbacks* callbacks = nullptr;
};
