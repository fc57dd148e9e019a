#include "platform/metal/MetalDevices.h"

bool MTLFrameworkAvailable()
{
    return false;
}

dynamic_array<core::string> MTLCopyAllDeviceNames()
{
    return dynamic_array<core::string>();
}
