#pragma once
// The HID utilities: a process-wide list of the HID devices of one usage page, walked
// device by device and element by element, with a value queue per device that collects
// element changes until the reader pops them. The legacy input back end reads joysticks
// and mice through it once per frame. The list holds a reference to each device, so a
// device unplugged after the list was built stays readable (its queue just stays empty)
// until the list is released.
//
// The list is guarded by its own lock; the queue operations by the HID system's.

#include "platform/iokit/HIDDevice.h"
#include "runtime/containers/String.h"

#include <cstdint>

// Element type masks for the element walk.
inline constexpr std::uint32_t kHIDElementTypeMaskInput = 1u << 1;
inline constexpr std::uint32_t kHIDElementTypeMaskOutput = 1u << 2;
inline constexpr std::uint32_t kHIDElementTypeMaskFeature = 1u << 3;
inline constexpr std::uint32_t kHIDElementTypeMaskCollection = 1u << 4;
inline constexpr std::uint32_t kHIDElementTypeMaskAll = 30;

// Replaces the list with the connected devices whose usage page (primary page when 0) is
// usagePage and, unless usage is 0, whose usage (primary usage when 0) is usage. True when
// a list was built, even an empty one.
bool HIDBuildDeviceList(std::uint32_t usagePage, std::uint32_t usage);
// Releases the devices of the list and stops their queues.
void HIDReleaseDeviceList();
// The list in order; null at the end.
IOHIDDeviceRef HIDGetFirstDevice();
IOHIDDeviceRef HIDGetNextDevice(IOHIDDeviceRef device);

// The mask bit of an element's type (0 for a type no mask names).
std::uint32_t HIDElementTypeMask(HIDElementType type);
int HIDCountDeviceElements(IOHIDDeviceRef device, std::uint32_t typeMask);
IOHIDElementRef HIDGetFirstDeviceElement(IOHIDDeviceRef device, std::uint32_t typeMask);
IOHIDElementRef HIDGetNextDeviceElement(IOHIDElementRef element, std::uint32_t typeMask);

// Starts collecting the value changes of all of the device's elements.
void HIDQueueDevice(IOHIDDeviceRef device);
// Pops the oldest collected value into value; false when none is waiting.
bool HIDGetEvent(IOHIDDeviceRef device, HIDValue& value);

// Device properties.
std::uint32_t IOHIDDevice_GetUsage(IOHIDDeviceRef device);
std::uint32_t IOHIDDevice_GetUsagePage(IOHIDDeviceRef device);
std::uint32_t IOHIDDevice_GetPrimaryUsage(IOHIDDeviceRef device);
std::uint32_t IOHIDDevice_GetPrimaryUsagePage(IOHIDDeviceRef device);
const core::string& IOHIDDevice_GetProduct(IOHIDDeviceRef device);
const core::string& IOHIDDevice_GetManufacturer(IOHIDDeviceRef device);
const core::string& IOHIDDevice_GetSerialNumber(IOHIDDeviceRef device);
std::int32_t IOHIDDevice_GetVendorID(IOHIDDeviceRef device);
std::int32_t IOHIDDevice_GetProductID(IOHIDDeviceRef device);
long IOHIDDevice_GetVersionNumber(IOHIDDeviceRef device);
