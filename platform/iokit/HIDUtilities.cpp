/*
 * Keeps one process-wide list of HID devices filtered by usage page and usage, and offers
 * first/next walks over that list and over each device's elements by type mask. HIDBuildDeviceList
 * fills the list from HIDSystem's connected devices, the walks read it under the same mutex, and
 * HIDReleaseDeviceList empties it. Queueing and popping values pass straight to HIDSystem, and the
 * IOHIDDevice_ getters read fields of the device description.
 */
#include "platform/iokit/HIDUtilities.h"

#include "platform/iokit/HIDSystem.h"
#include "runtime/threads/Mutex.h"

namespace
{
// The mutex guards only the devices array, whose entries are each released and have their queue
// disabled by ReleaseDevices.
struct DeviceList
{
    Mutex lock;
    dynamic_array<IOHIDDeviceRef> devices{kMemInput};
};

DeviceList& GetDeviceList()
{
    // A function-local static, so the list is built on first use under the language's thread-safe
    // static initialisation.
    static DeviceList s_List;
    return s_List;
}

void ReleaseDevices(DeviceList& list)
{
    for (IOHIDDeviceRef device : list.devices)
    {
        // The queue is disabled before the reference is dropped, so rebuilding the list also stops
        // any queue started with HIDQueueDevice.
        HIDSystem::Get().SetQueueEnabled(device, false);
        device->Release();
    }
    list.devices.clear();
}
} // namespace

bool HIDBuildDeviceList(std::uint32_t usagePage, std::uint32_t usage)
{
    // The copy is taken before the list mutex is locked, so HIDSystem is not called while that
    // mutex is held.
    dynamic_array<IOHIDDeviceRef> connected(kMemInput);
    HIDSystem::Get().CopyDevices(connected);
    DeviceList& list = GetDeviceList();
    Mutex::AutoLock lock(list.lock);
    ReleaseDevices(list);
    for (IOHIDDeviceRef device : connected)
    {
        // A zero page falls back to the primary page: a device with usagePage 0 and
        // primaryUsagePage 1 matches a request for page 1.
        const std::uint32_t page = IOHIDDevice_GetUsagePage(device) != 0 ? IOHIDDevice_GetUsagePage(device)
                                                                         : IOHIDDevice_GetPrimaryUsagePage(device);
        const std::uint32_t deviceUsage =
            IOHIDDevice_GetUsage(device) != 0 ? IOHIDDevice_GetUsage(device) : IOHIDDevice_GetPrimaryUsage(device);
        // A usage of 0 accepts every usage on the page. Each copied device either joins the list,
        // to be released later by ReleaseDevices, or is released here at once.
        if (page == usagePage && (usage == 0 || deviceUsage == usage))
            list.devices.push_back(device);
        else
            device->Release();
    }
    // Always true, even when nothing matched and the list is empty.
    return true;
}

void HIDReleaseDeviceList()
{
    DeviceList& list = GetDeviceList();
    Mutex::AutoLock lock(list.lock);
    ReleaseDevices(list);
}

IOHIDDeviceRef HIDGetFirstDevice()
{
    DeviceList& list = GetDeviceList();
    Mutex::AutoLock lock(list.lock);
    return list.devices.empty() ? nullptr : list.devices[0];
}

IOHIDDeviceRef HIDGetNextDevice(IOHIDDeviceRef device)
{
    DeviceList& list = GetDeviceList();
    Mutex::AutoLock lock(list.lock);
    // Linear search that returns the entry after the first match, and null when the device is
    // last, absent, or the list is empty.
    for (std::size_t i = 0; i + 1 < list.devices.size(); ++i)
        if (list.devices[i] == device)
            return list.devices[i + 1];
    return nullptr;
}

std::uint32_t HIDElementTypeMask(HIDElementType type)
{
    // All four input kinds share one bit, so a mask cannot tell buttons from axes. A type outside
    // the switch gives 0 and matches no mask.
    switch (type)
    {
    case kHIDElementTypeInputMisc:
    case kHIDElementTypeInputButton:
    case kHIDElementTypeInputAxis:
    case kHIDElementTypeInputScanCodes:
        return kHIDElementTypeMaskInput;
    case kHIDElementTypeOutput:
        return kHIDElementTypeMaskOutput;
    case kHIDElementTypeFeature:
        return kHIDElementTypeMaskFeature;
    case kHIDElementTypeCollection:
        return kHIDElementTypeMaskCollection;
    }
    return 0;
}

namespace
{
IOHIDElementRef FindElementFrom(IOHIDDeviceRef device, int first, std::uint32_t typeMask)
{
    // Scans in element order from index first and returns the first element whose type bit is in
    // typeMask. A start past the end gives null.
    for (int i = first; i < device->GetElementCount(); ++i)
    {
        IOHIDElementRef element = device->GetElement(i);
        if ((HIDElementTypeMask(element->description.type) & typeMask) != 0)
            return element;
    }
    return nullptr;
}
} // namespace

int HIDCountDeviceElements(IOHIDDeviceRef device, std::uint32_t typeMask)
{
    int count = 0;
    for (int i = 0; i < device->GetElementCount(); ++i)
        if ((HIDElementTypeMask(device->GetElement(i)->description.type) & typeMask) != 0)
            ++count;
    return count;
}

IOHIDElementRef HIDGetFirstDeviceElement(IOHIDDeviceRef device, std::uint32_t typeMask)
{
    return FindElementFrom(device, 0, typeMask);
}

IOHIDElementRef HIDGetNextDeviceElement(IOHIDElementRef element, std::uint32_t typeMask)
{
    // Resumes just past element->index, which must be the element's position in its device's
    // element list.
    return FindElementFrom(element->device, element->index + 1, typeMask);
}

void HIDQueueDevice(IOHIDDeviceRef device)
{
    HIDSystem::Get().SetQueueEnabled(device, true);
}

bool HIDGetEvent(IOHIDDeviceRef device, HIDValue& value)
{
    return HIDSystem::Get().PopQueuedValue(device, value);
}

std::uint32_t IOHIDDevice_GetUsage(IOHIDDeviceRef device)
{
    return device->GetDescription().usage;
}

std::uint32_t IOHIDDevice_GetUsagePage(IOHIDDeviceRef device)
{
    return device->GetDescription().usagePage;
}

std::uint32_t IOHIDDevice_GetPrimaryUsage(IOHIDDeviceRef device)
{
    return device->GetDescription().primaryUsage;
}

std::uint32_t IOHIDDevice_GetPrimaryUsagePage(IOHIDDeviceRef device)
{
    return device->GetDescription().primaryUsagePage;
}

const core::string& IOHIDDevice_GetProduct(IOHIDDeviceRef device)
{
    return device->GetDescription().product;
}

const core::string& IOHIDDevice_GetManufacturer(IOHIDDeviceRef device)
{
    return device->GetDescription().manufacturer;
}

const core::string& IOHIDDevice_GetSerialNumber(IOHIDDeviceRef device)
{
    return device->GetDescription().serialNumber;
}

std::int32_t IOHIDDevice_GetVendorID(IOHIDDeviceRef device)
{
    return device->GetDescription().vendorID;
}

std::int32_t IOHIDDevice_GetProductID(IOHIDDeviceRef device)
{
    return device->GetDescription().productID;
}

long IOHIDDevice_GetVersionNumber(IOHIDDeviceRef device)
{
    return device->GetDescription().versionNumber;
}
