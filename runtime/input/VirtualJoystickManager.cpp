/*
 * Keeps one process-wide list of virtual joysticks by name; the free functions only forward to it.
 * Each joystick's index is its position in the list plus the current count of physical joysticks.
 * Names are compared byte for byte with strcmp. Entries are never removed: disconnecting only
 * clears a flag, and GetNames still reports an empty slot, so positions stay stable.
 */
#include "runtime/input/VirtualJoystickManager.h"

#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/StartupClock.h"

#include <cstring>

namespace
{
RuntimeStatic<VirtualJoystickManager> s_VirtualJoysticks(kMemInput, 16, "Input", "VirtualJoystickManager");
} // namespace

int VirtualJoystickManager::ConnectOrLookUp(const char* name, bool registerIfNew)
{
    if (name == nullptr)
        return -1;
    // The list's size stands for "not found".
    std::size_t index = m_VirtualJoysticks.size();
    for (std::size_t i = 0; i < m_VirtualJoysticks.size(); ++i)
        if (std::strcmp(m_VirtualJoysticks[i].name.c_str(), name) == 0)
        {
            index = i;
            break;
        }
    if (index == m_VirtualJoysticks.size())
    {
        if (!registerIfNew)
            return -1;
        // A new name is appended as connected, so later lookups find it at the same position.
        m_VirtualJoysticks.push_back(VirtualJoystickProperties{core::string(name, kMemInput), true});
    }
    // The physical names are refreshed at most once a second, on any successful lookup. The -2.0
    // start makes the first call refresh. Example: with 2 physical joysticks, the second virtual
    // one gets 1 + 2 = 3.
    const double now = GetTimeSinceStartup();
    if (now - m_LastRefreshTime > 1.0)
    {
        GetJoystickNames(m_PhysicalJoystickNames);
        m_LastRefreshTime = now;
    }
    return static_cast<int>(index + m_PhysicalJoystickNames.size());
}

void VirtualJoystickManager::SetConnectedState(const char* name, bool connected)
{
    if (name == nullptr)
        return;
    // Unknown names are ignored. Because names are only appended when new, at most one entry
    // matches.
    for (VirtualJoystickProperties& joystick : m_VirtualJoysticks)
        if (std::strcmp(joystick.name.c_str(), name) == 0)
            joystick.connected = connected;
}

void VirtualJoystickManager::GetNames(std::vector<core::string>& names) const
{
    names.clear();
    for (const VirtualJoystickProperties& joystick : m_VirtualJoysticks)
        names.push_back(joystick.connected ? joystick.name : core::string(kMemInput));
}

int ConnectVirtualJoystick(const char* name)
{
    return s_VirtualJoysticks->ConnectOrLookUp(name, true);
}

int GetVirtualJoystickIndex(const char* name)
{
    return s_VirtualJoysticks->ConnectOrLookUp(name, false);
}

void SetVirtualJoystickConnectedState(const char* name, bool connected)
{
    s_VirtualJoysticks->SetConnectedState(name, connected);
}

void GetVirtualJoystickNames(std::vector<core::string>& names)
{
    s_VirtualJoysticks->GetNames(names);
}
