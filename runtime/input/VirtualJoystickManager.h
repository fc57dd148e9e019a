#pragma once
// Virtual joysticks: code that is no device driver (the VR input's tracked controllers)
// presents itself as a joystick by name and then writes its buttons and axes into the
// input manager under the number it was given. Virtual joysticks are numbered after the
// physical ones the HID back end reports, so their numbers shift when a physical
// joystick comes or goes; the list of physical names is refreshed at most once a second.
// Main thread only.

#include "runtime/containers/String.h"

#include <vector>

struct VirtualJoystickProperties
{
    core::string name;
    bool connected;
};

class VirtualJoystickManager
{
public:
    // The 0-based joystick index of the name (physical joysticks first), registering it
    // as connected when allowed and new; -1 for a null name, or an unknown one when
    // registration is not allowed.
    int ConnectOrLookUp(const char* name, bool registerIfNew);
    void SetConnectedState(const char* name, bool connected);
    // One entry per virtual joystick in registration order: its name, or empty while it is
    // disconnected.
    void GetNames(std::vector<core::string>& names) const;

private:
    double m_LastRefreshTime = -2.0;
    std::vector<core::string> m_PhysicalJoystickNames;
    std::vector<VirtualJoystickProperties> m_VirtualJoysticks;
};

// The process-wide manager's operations. Callers use index + 1 as the input manager's
// joystick number.
int ConnectVirtualJoystick(const char* name);
int GetVirtualJoystickIndex(const char* name);
void SetVirtualJoystickConnectedState(const char* name, bool connected);
void GetVirtualJoystickNames(std::vector<core::string>& names);
