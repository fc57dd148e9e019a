#pragma once
// The HID layer's devices, elements and values, in place of the system's HID objects.
// A device is what a back end (the Linux event devices, or a test) describes when a
// device appears: its identity, its usages and the list of its elements in report order.
// Devices are reference counted: the HID system holds one reference while the device is
// connected, and every list or record that keeps a device takes its own, so a device that
// was unplugged stays readable (its properties, its elements) for whoever still holds it.
//
// Elements live inside their device and are valid while it is; a value names its element
// and is copied wherever it goes. Descriptions are written once, before the device is
// connected; afterwards a device changes only in its value queue (HIDUtilities.h).

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <atomic>
#include <cstdint>

// Element types, numbered as the HID layer reports them.
enum HIDElementType : std::uint32_t
{
    kHIDElementTypeInputMisc = 1,
    kHIDElementTypeInputButton = 2,
    kHIDElementTypeInputAxis = 3,
    kHIDElementTypeInputScanCodes = 4,
    kHIDElementTypeOutput = 129,
    kHIDElementTypeFeature = 257,
    kHIDElementTypeCollection = 513,
};

// Collection types of collection elements.
enum HIDCollectionType : std::uint32_t
{
    kHIDCollectionTypePhysical = 0,
    kHIDCollectionTypeApplication = 1,
    kHIDCollectionTypeLogical = 2,
    kHIDCollectionTypeReport = 3,
    kHIDCollectionTypeNamedArray = 4,
    kHIDCollectionTypeUsageSwitch = 5,
    kHIDCollectionTypeUsageModifier = 6,
};

// Usage pages and the generic-desktop usages the engine tests for.
inline constexpr std::uint32_t kHIDPageGenericDesktop = 0x01;
inline constexpr std::uint32_t kHIDPageSimulation = 0x02;
inline constexpr std::uint32_t kHIDPageKeyboard = 0x07;
inline constexpr std::uint32_t kHIDPageButton = 0x09;
inline constexpr std::uint32_t kHIDPageConsumer = 0x0C;
inline constexpr std::uint32_t kHIDUsageMouse = 0x02;
inline constexpr std::uint32_t kHIDUsageJoystick = 0x04;
inline constexpr std::uint32_t kHIDUsageGamePad = 0x05;
inline constexpr std::uint32_t kHIDUsageKeyboard = 0x06;
inline constexpr std::uint32_t kHIDUsageX = 0x30;
inline constexpr std::uint32_t kHIDUsageY = 0x31;
inline constexpr std::uint32_t kHIDUsageZ = 0x32;
inline constexpr std::uint32_t kHIDUsageWheel = 0x38;
inline constexpr std::uint32_t kHIDUsageHatSwitch = 0x39;

struct HIDElementDescription
{
    // The element's identity within its device; unique per device.
    std::uint32_t cookie = 0;
    HIDElementType type = kHIDElementTypeInputMisc;
    // Collections only.
    HIDCollectionType collectionType = kHIDCollectionTypePhysical;
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    core::string name;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::int32_t physicalMin = 0;
    std::int32_t physicalMax = 0;
    std::uint32_t unit = 0;
    std::uint32_t unitExponent = 0;
    bool hasNullState = false;
    bool hasPreferredState = false;
    bool isArray = false;
    bool isNonLinear = false;
    bool isRelative = false;
    bool isVirtual = false;
    bool isWrapping = false;
};

struct HIDDeviceDescription
{
    // Usage 0 (or page 0) makes readers fall back to the primary pair.
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    std::uint32_t primaryUsagePage = 0;
    std::uint32_t primaryUsage = 0;
    core::string product;
    core::string manufacturer;
    core::string serialNumber;
    std::int32_t vendorID = 0;
    std::int32_t productID = 0;
    long versionNumber = 0;
    // In report order.
    dynamic_array<HIDElementDescription> elements;

    HIDDeviceDescription();
    // Appends an element and returns it (valid until the next append).
    HIDElementDescription& AddElement(HIDElementType type, std::uint32_t usagePage, std::uint32_t usage,
                                      std::int32_t logicalMin, std::int32_t logicalMax);
};

class HIDDevice;

// An element of a device: its description and its position in the device's list.
struct HIDElement
{
    HIDElementDescription description;
    HIDDevice* device = nullptr;
    int index = 0;
};

typedef HIDDevice* IOHIDDeviceRef;
typedef const HIDElement* IOHIDElementRef;

// One element value change. Timestamps are in host time units (HIDGetHostTimebase).
struct HIDValue
{
    IOHIDElementRef element = nullptr;
    std::int32_t integerValue = 0;
    // Bytes of the value in its report; readers ignore values wider than 4 bytes.
    std::uint32_t length = 4;
    std::uint64_t timestamp = 0;
};
typedef const HIDValue* IOHIDValueRef;

class HIDDevice
{
public:
    // A device with one reference, held by the caller.
    static IOHIDDeviceRef Create(const HIDDeviceDescription& description);
    void Retain();
    // Frees the device with its last reference.
    void Release();

    const HIDDeviceDescription& GetDescription() const { return m_Description; }
    int GetElementCount() const { return static_cast<int>(m_Elements.size()); }
    IOHIDElementRef GetElement(int index) const;
    // Null when no element has the cookie.
    IOHIDElementRef FindElementByCookie(std::uint32_t cookie) const;
    // Whether the device is still connected to the HID system.
    bool IsConnected() const { return m_Connected.load(std::memory_order_acquire); }

    // Only the last Release destroys a device.
    ~HIDDevice() = default;

private:
    friend class HIDSystem;
    explicit HIDDevice(const HIDDeviceDescription& description);

    HIDDeviceDescription m_Description;
    dynamic_array<HIDElement> m_Elements;
    std::atomic<int> m_References{1};
    std::atomic<bool> m_Connected{false};
    // The HID utilities' value queue (HIDUtilities.h), guarded by the HID system's lock.
    bool m_QueueEnabled = false;
    dynamic_array<HIDValue> m_Queue;
};

// Host time: ticks of the monotonic clock the system counts from boot, and their ratio to
// nanoseconds (read once by callers).
std::uint64_t HIDGetHostTime();
void HIDGetHostTimebase(std::uint32_t& numerator, std::uint32_t& denominator);
