#pragma once
// The HID layer's back end over the Linux event devices (/dev/input/event*): joysticks,
// game pads, mice and keyboards that the process may read become HID devices, described
// the way their HID report descriptors would describe them, and their events become
// element values. Devices that appear or go while it runs are followed through the
// folder's change notifications (a device node may become readable only after its
// permissions are set, so a node that could not be opened is tried again when its
// attributes change).
//
// Describing a device and translating its events are separate from the descriptors, so
// that both can be checked on devices built in memory.

#include "platform/iokit/HIDDevice.h"
#include "platform/iokit/HIDSystem.h"

#include <linux/input.h>

struct libevdev;

// Where the events of one event code go: the element's cookie, and for the two codes of
// a hat its hat number.
struct EvdevElementMap
{
    static constexpr int kMaxHats = 4;
    // Indexed by event code; cookie 0 is no element.
    std::uint32_t absoluteCookies[ABS_CNT] = {};
    std::uint32_t keyCookies[KEY_CNT] = {};
    std::uint32_t relativeCookies[REL_CNT] = {};
    std::uint32_t hatCookies[kMaxHats] = {};
};

// Describes the device as a HID device (usage page 1, usage mouse, joystick, game pad or
// keyboard) with its elements in the order a report would list them: the application
// collection, the axes in code order (each pair of hat codes as one hat switch), then the
// buttons or keys. False for other devices (touch pads, switches, sensors).
bool DescribeEvdevDevice(const libevdev* device, HIDDeviceDescription& description, EvdevElementMap& map);

// The HID value of a hat from the signs of its two codes: 0 up, then clockwise to 7, and
// 8 (the null state, outside the logical range) when centred.
std::int32_t EvdevHatValue(int x, int y);

// One open event device, connected to the HID system.
class EvdevHIDDevice
{
public:
    // Takes ownership of evdev (freed with the object, descriptor closed when it is
    // not -1); the device is connected while the object lives.
    EvdevHIDDevice(libevdev* evdev, int descriptor, const HIDDeviceDescription& description,
                   const EvdevElementMap& map);
    ~EvdevHIDDevice();
    EvdevHIDDevice(const EvdevHIDDevice&) = delete;
    EvdevHIDDevice& operator=(const EvdevHIDDevice&) = delete;

    // Posts the value an event carries (hats at the end of their report).
    void HandleEvent(const input_event& event);
    // Reads every pending event; false when the device is gone.
    bool ReadEvents();

    IOHIDDeviceRef GetDevice() const { return m_Device; }
    int GetDescriptor() const { return m_Descriptor; }

private:
    libevdev* m_Evdev;
    int m_Descriptor;
    IOHIDDeviceRef m_Device;
    EvdevElementMap m_Map;
    int m_HatX[EvdevElementMap::kMaxHats] = {};
    int m_HatY[EvdevElementMap::kMaxHats] = {};
    std::int32_t m_HatPosted[EvdevElementMap::kMaxHats] = {8, 8, 8, 8};
    bool m_HatChanged[EvdevElementMap::kMaxHats] = {};
};

class EvdevHIDBackEnd : public HIDBackEnd
{
public:
    explicit EvdevHIDBackEnd(const char* folder = "/dev/input");
    ~EvdevHIDBackEnd() override;

    void Start(RunLoop& runLoop) override;
    void Stop(RunLoop& runLoop) override;

    // Opens the node (an "event" node of the folder) unless it is open; false when it
    // cannot be read or is not an input device of the four kinds.
    bool OpenNode(RunLoop& runLoop, const char* name);
    int GetOpenDeviceCount() const { return static_cast<int>(m_Devices.size()); }

private:
    struct OpenDevice
    {
        core::string name;
        EvdevHIDDevice* device;
    };
    static void OnNotification(int descriptor, void* backEnd);
    static void OnDeviceReadable(int descriptor, void* backEnd);
    void CloseNode(RunLoop& runLoop, std::size_t index);

    core::string m_Folder;
    int m_Notifications = -1;
    RunLoop* m_RunLoop = nullptr;
    dynamic_array<OpenDevice> m_Devices;
};

// The process's back end over /dev/input.
HIDBackEnd* GetEvdevHIDBackEnd();
