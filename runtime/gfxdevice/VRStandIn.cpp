/*
 * Holds the one VR device pointer, null until SetIVRDeviceStandIn sets one.
 */
#include "runtime/gfxdevice/VRStandIn.h"

namespace
{
IVRDevice* s_VRDevice = nullptr;
}

IVRDevice* GetIVRDevice()
{
    return s_VRDevice;
}

void SetIVRDeviceStandIn(IVRDevice* device)
{
    s_VRDevice = device;
}
