#pragma once
// Holds the real graphics device's thread ownership for a scope when the caller is not the
// device's thread and a device exists, so that the render thread never uses a context or
// surface at the same time as the main thread. Does nothing otherwise.

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"

class DeviceThreadOwnership
{
public:
    DeviceThreadOwnership() : m_Device(GetUncheckedRealGfxDevice())
    {
        m_Taken = m_Device != nullptr && !IsRealGfxDeviceThread();
        if (m_Taken)
            m_Device->AcquireThreadOwnership();
    }
    ~DeviceThreadOwnership()
    {
        if (m_Taken)
            m_Device->ReleaseThreadOwnership();
    }
    DeviceThreadOwnership(const DeviceThreadOwnership&) = delete;
    DeviceThreadOwnership& operator=(const DeviceThreadOwnership&) = delete;

    // The device, or null when there is none.
    GfxDevice* Device() const { return m_Device; }

private:
    GfxDevice* m_Device;
    bool m_Taken = false;
};
