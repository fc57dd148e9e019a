/*
 * Answers the platform's Metal questions from one provider. That is the provider a test installed
 * through MTLSetDeviceProviderForTests, or otherwise a default-constructed one, so the framework
 * is unavailable, the device list is empty and the display device is -1. The provider is neither
 * owned nor copied: it must outlive its installation, and each answer reads it at the moment of
 * the call.
 */
#include "platform/metal/MetalDevices.h"

namespace
{
const MTLDeviceProvider& NoMetal()
{
    static const MTLDeviceProvider s_None;
    return s_None;
}
const MTLDeviceProvider* s_Provider = nullptr;

const MTLDeviceProvider& Provider()
{
    return s_Provider != nullptr ? *s_Provider : NoMetal();
}
} // namespace

bool MTLFrameworkAvailable()
{
    return Provider().frameworkAvailable;
}

const dynamic_array<MTLDeviceDescription>& MTLCopyAllDevices()
{
    return Provider().devices;
}

// The display ID is ignored; every display reports the same index.
int CGDirectDisplayCopyCurrentMetalDevice(std::uint32_t)
{
    return Provider().displayDevice;
}

// A new device object is built from the description on every call, so edits to the provider show
// only in later calls. Only indices 0 to size-1 give a device; with one device, index 1 gives
// null.
MTLRef<MTLDevice> MTLCopyDevice(int index)
{
    const dynamic_array<MTLDeviceDescription>& devices = Provider().devices;
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
        return nullptr;
    const MTLDeviceDescription& device = devices[static_cast<std::size_t>(index)];
    MTLRef<MTLDevice> made = MTLRef<MTLDevice>::Adopt(new MTLDevice(
        device.name, device.lowPower, device.removable, device.sampleCountMask, device.knowsSampleCountQuery));
    made->SetFeatureQueries(device.featureSets, device.knowsWorkingSetQuery, device.recommendedMaxWorkingSetSize);
    return made;
}

dynamic_array<core::string> MTLCopyAllDeviceNames()
{
    dynamic_array<core::string> names;
    for (const MTLDeviceDescription& device : Provider().devices)
        names.push_back(device.name);
    return names;
}

bool MTLProtocolHasRequiredInstanceMethod(const char* protocol, const char* selector)
{
    for (const MTLProtocolMethod& method : Provider().protocolMethods)
        if (method.required && method.instance && method.protocol == protocol && method.selector == selector)
            return true;
    return false;
}

MTLDevice* metal::g_Device = nullptr;

void MTLSetDeviceProviderForTests(const MTLDeviceProvider* provider)
{
    s_Provider = provider;
}
