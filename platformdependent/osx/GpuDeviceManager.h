#pragma once
// The GPUs the player can choose from and the one the user picked in the start-up dialog.
// Selection applies only when the player renders (or will render) with Metal; this machine
// offers no Metal device, so the list is empty and nothing can be chosen. One manager per
// process, made on first use. Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

struct GpuDevice
{
    core::string name;
};

class GpuDeviceManager
{
public:
    virtual ~GpuDeviceManager() = default;
    virtual void SetDevice(int index, const core::string& name) {}
    virtual int GetDeviceIndex() const { return -1; }
    virtual const dynamic_array<GpuDevice>& GetDevices() { return m_Empty; }
    virtual bool IsSupported() const { return false; }

private:
    dynamic_array<GpuDevice> m_Empty;
};

class GpuDeviceManagerOSX : public GpuDeviceManager
{
public:
    void SetDevice(int index, const core::string& name) override;
    int GetDeviceIndex() const override { return m_SelectedIndex; }
    const dynamic_array<GpuDevice>& GetDevices() override;
    bool IsSupported() const override;
    const core::string& GetSelectedName() const { return m_SelectedName; }

    // The Metal devices' names in Metal's order (tests replace the platform's empty answer).
    typedef void (*DeviceLister)(dynamic_array<GpuDevice>& out);
    static void SetDeviceListerForTests(DeviceLister lister);

private:
    dynamic_array<GpuDevice> m_Devices;
    core::string m_SelectedName;
    int m_SelectedIndex = -1;
};

GpuDeviceManagerOSX& GetGpuDeviceManager();
