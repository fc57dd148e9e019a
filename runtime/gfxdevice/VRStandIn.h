#pragma once
// Stand-in for the VR device layer until VR lands: the device interface pointer the graphics
// device asks, null while no VR module is active (always, here, unless a test installs one).

#include <cstdint>

class IVRDevice
{
public:
    virtual ~IVRDevice() = default;
    virtual bool GetStereoRenderingEnabled() const = 0;
    virtual bool IsViewportFullscreen() const = 0;
    virtual void SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data) = 0;
};

IVRDevice* GetIVRDevice();
void SetIVRDeviceStandIn(IVRDevice* device);
