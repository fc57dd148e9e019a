#pragma once
// The Metal layer of this machine: there is no Metal here, so the framework does not load,
// the device list is empty and no display has a current Metal device; the shell then falls
// back to OpenGL as it does on a computer without Metal. Tests of the shell's own Metal logic
// install a provider that describes devices as a real system would.

#include "platform/metal/MTLDevice.h"
#include "platform/metal/MTLObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstdint>

struct MTLDeviceDescription
{
    core::string name;
    bool lowPower = false;
    // Devices that do not know the removable query are not removable.
    bool removable = false;
    // Bit n set when the device renders with n samples.
    std::uint32_t sampleCountMask = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
    // Older systems' devices lack the sample-count query.
    bool knowsSampleCountQuery = true;
    // The feature sets supportsFeatureSet: answers yes to.
    dynamic_array<std::uint32_t> featureSets;
    // Older systems' devices lack the working-set query.
    bool knowsWorkingSetQuery = true;
    std::uint64_t recommendedMaxWorkingSetSize = 0;
};

// A method a Metal protocol declares, as protocol_getMethodDescription reports it.
struct MTLProtocolMethod
{
    core::string protocol;
    core::string selector;
    bool required = true;
    bool instance = true;
};

struct MTLDeviceProvider
{
    bool frameworkAvailable = false;
    dynamic_array<MTLDeviceDescription> devices;
    // The index of the display's current device, -1 when the display has none.
    int displayDevice = -1;
    // Optional methods the system's protocols declare (newer systems declare more).
    dynamic_array<MTLProtocolMethod> protocolMethods;
};

// Whether the Metal framework could be loaded.
bool MTLFrameworkAvailable();
// All Metal devices, in Metal's order.
const dynamic_array<MTLDeviceDescription>& MTLCopyAllDevices();
// The index (in MTLCopyAllDevices) of the display's current device; -1 when none.
int CGDirectDisplayCopyCurrentMetalDevice(std::uint32_t displayID);
// The device object of an entry of MTLCopyAllDevices; none outside the list.
MTLRef<MTLDevice> MTLCopyDevice(int index);
// The names of all Metal devices, in Metal's order.
dynamic_array<core::string> MTLCopyAllDeviceNames();
// Whether the protocol declares the selector as a required instance method.
bool MTLProtocolHasRequiredInstanceMethod(const char* protocol, const char* selector);

namespace metal
{
// The device the Metal back end renders with; null while none runs.
extern MTLDevice* g_Device;
} // namespace metal

// Replaces the platform's answers (tests); null goes back to "no Metal".
void MTLSetDeviceProviderForTests(const MTLDeviceProvider* provider);
