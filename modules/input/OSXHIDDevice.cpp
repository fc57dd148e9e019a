/*
 * Keeps one HID device's reference and a table of its input elements, and scales raw element
 * values into an output range. Initialize takes a reference to a new device before releasing the
 * old one, then rebuilds the table from the HID layer's element list. Unplug and the destructor
 * release the reference and empty the table. FindElement looks elements up by cookie.
 */
#include "modules/input/OSXHIDDevice.h"

#include "platform/iokit/HIDUtilities.h"

double OSXHIDElement::ScaleValue(std::int32_t value) const
{
    // An empty or reversed range, including both ends 0, returns the raw value unscaled.
    if (logicalMax <= logicalMin)
        return value;
    const std::int32_t clamped = value < logicalMin ? logicalMin : (value > logicalMax ? logicalMax : value);
    // In doubles: the width of a 32-bit range does not fit 32 bits.
    const double range = static_cast<double>(logicalMax) - static_cast<double>(logicalMin);
    // Example: with logicalMin 0, logicalMax 255, low -1 and high 1, a value of 0 gives -1, 255
    // gives 1, and 300 is first clamped to 255.
    return low + (high - low) * (static_cast<double>(clamped) - static_cast<double>(logicalMin)) / range;
}

OSXHIDDevice::OSXHIDDevice(const core::string& name) : m_Name(name, kMemInput), m_Elements(kMemInput) {}

OSXHIDDevice::~OSXHIDDevice()
{
    Unplug();
}

void OSXHIDDevice::Initialize(IOHIDDeviceRef device)
{
    // If the same device is passed again, its reference is kept as it is rather than released and
    // retained again.
    if (device != m_Device)
    {
        device->Retain();
        if (m_Device != nullptr)
            m_Device->Release();
        m_Device = device;
    }
    m_Elements.clear();
    // The index also counts elements that are skipped, because the loop's increment runs on
    // continue too.
    int index = 0;
    for (IOHIDElementRef element = HIDGetFirstDeviceElement(device, kHIDElementTypeMaskAll); element != nullptr;
         element = HIDGetNextDeviceElement(element, kHIDElementTypeMaskAll), ++index)
    {
        const HIDElementDescription& description = element->description;
        if (HIDElementTypeMask(description.type) != kHIDElementTypeMaskInput)
            continue;
        OSXHIDElement& kept = m_Elements.emplace_back();
        kept.index = index;
        kept.cookie = description.cookie;
        kept.logicalMin = description.logicalMin;
        kept.logicalMax = description.logicalMax;
        kept.low = description.type == kHIDElementTypeInputButton ? 0.0 : -1.0;
        kept.high = 1.0;
        kept.usage = static_cast<std::uint16_t>(description.usage);
        kept.usagePage = static_cast<std::uint16_t>(description.usagePage);
    }
}

void OSXHIDDevice::Unplug()
{
    if (m_Device != nullptr)
        m_Device->Release();
    // Resetting to null makes the destructor's Unplug after an earlier one release nothing a
    // second time.
    m_Device = nullptr;
    m_Elements.clear();
}

const OSXHIDElement* OSXHIDDevice::FindElement(std::uint32_t cookie) const
{
    // This is a linear search, and the first element with the cookie is the one returned.
    for (const OSXHIDElement& element : m_Elements)
        if (element.cookie == cookie)
            return &element;
    return nullptr;
}
