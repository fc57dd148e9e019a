#pragma once
// A HID device as the new input system's back end keeps it: the id it was reported
// under, the name that recognises it when it comes back, the HID layer's device while it
// is plugged in, and its input elements with the ranges their values are scaled by.
// Created on the HID thread when a device is first seen, kept while it is unplugged,
// freed at input shut-down.

#include "modules/input/InputDeviceCallbacks.h"
#include "platform/iokit/HIDDevice.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <cstdint>

struct OSXHIDElement
{
    // The position among all of the device's input, output, feature and collection
    // elements.
    std::int32_t index;
    std::int32_t logicalMin;
    std::int32_t logicalMax;
    double low;
    double high;
    std::uint16_t usage;
    std::uint16_t usagePage;
    std::uint32_t cookie;

    // The value within the output range: buttons 0 to 1, other controls -1 to 1; elements
    // without a range (both ends 0, or an empty or reversed range) keep the raw value.
    double ScaleValue(std::int32_t value) const;
};

class OSXHIDDevice : public InputDeviceCallbacks
{
public:
    explicit OSXHIDDevice(const core::string& name);
    ~OSXHIDDevice();
    OSXHIDDevice(const OSXHIDDevice&) = delete;
    OSXHIDDevice& operator=(const OSXHIDDevice&) = delete;

    // Keeps the device (a reference of its own) and rebuilds the element list.
    void Initialize(IOHIDDeviceRef device);
    // The device was unplugged: no device, no elements.
    void Unplug();
    // Null when no element has the cookie.
    const OSXHIDElement* FindElement(std::uint32_t cookie) const;

    std::int32_t m_DeviceId = 0;
    core::string m_Name;
    IOHIDDeviceRef m_Device = nullptr;
    dynamic_array<OSXHIDElement> m_Elements;
};
