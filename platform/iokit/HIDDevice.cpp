/*
 * Builds device descriptions element by element, turns them into reference-counted devices whose
 * elements point back at their device, and reads host time from the monotonic clock. A device
 * copies its description when it is created and never resizes its element list afterwards, so
 * element pointers stay valid while the device lives.
 */
#include "platform/iokit/HIDDevice.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/threads/TimeToNanoseconds.h"

HIDDeviceDescription::HIDDeviceDescription()
    : product(kMemInput), manufacturer(kMemInput), serialNumber(kMemInput), elements(kMemInput)
{
}

HIDElementDescription& HIDDeviceDescription::AddElement(HIDElementType type, std::uint32_t usagePage,
                                                        std::uint32_t usage, std::int32_t logicalMin,
                                                        std::int32_t logicalMax)
{
    HIDElementDescription& element = elements.emplace_back();
    // The cookie is the element's 1-based position after the append, e.g. the third element added
    // gets cookie 3, so cookies stay unique while elements are only appended.
    element.cookie = static_cast<std::uint32_t>(elements.size());
    element.type = type;
    element.usagePage = usagePage;
    element.usage = usage;
    element.logicalMin = logicalMin;
    element.logicalMax = logicalMax;
    // The physical range starts equal to the logical range; callers may overwrite it on the
    // returned element.
    element.physicalMin = logicalMin;
    element.physicalMax = logicalMax;
    return element;
}

HIDDevice::HIDDevice(const HIDDeviceDescription& description)
    : m_Description(description), m_Elements(kMemInput), m_Queue(kMemInput)
{
    m_Elements.resize_initialized(description.elements.size());
    for (std::size_t i = 0; i < m_Elements.size(); ++i)
    {
        m_Elements[i].description = description.elements[i];
        // The back pointer lets a value's element lead to its device, which HIDManager::QueueValue
        // uses to match registrations.
        m_Elements[i].device = this;
        m_Elements[i].index = static_cast<int>(i);
    }
}

IOHIDDeviceRef HIDDevice::Create(const HIDDeviceDescription& description)
{
    return PLX_NEW(HIDDevice, kMemInput)(description);
}

void HIDDevice::Retain()
{
    m_References.fetch_add(1, std::memory_order_relaxed);
}

void HIDDevice::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
    // acq_rel orders other threads' earlier use before the delete.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        HIDDevice* self = this;
        PLX_DELETE(self, kMemInput);
    }
}

IOHIDElementRef HIDDevice::GetElement(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_Elements.size() ? &m_Elements[index] : nullptr;
}

IOHIDElementRef HIDDevice::FindElementByCookie(std::uint32_t cookie) const
{
    for (const HIDElement& element : m_Elements)
        if (element.description.cookie == cookie)
            return &element;
    return nullptr;
}

std::uint64_t HIDGetHostTime()
{
    return GetMonotonicClockTicks();
}

void HIDGetHostTimebase(std::uint32_t& numerator, std::uint32_t& denominator)
{
    const TimeToNanosecondsRatio ratio = GetTimeToNanosecondsConversionRatio();
    numerator = static_cast<std::uint32_t>(ratio.numerator);
    denominator = static_cast<std::uint32_t>(ratio.denominator);
}
