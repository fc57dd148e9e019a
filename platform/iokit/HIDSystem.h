#pragma once
// The HID layer of this platform: the one registry of connected HID devices, which back
// ends fill and HID managers and the HID utilities (HIDUtilities.h) read.
//
// Back ends describe devices as they appear and disappear and post their element values:
// the Linux event-device back end (EvdevHIDBackEnd.h) for the machine's joysticks, game
// pads, mice and keyboards, and tests, which connect devices and post values through the
// same three calls. A HID manager is the client side: it matches every device, and once
// it is open and scheduled on a run loop it receives, on that loop's thread, a matching
// callback for every connected device and for each one that appears later, a removal
// callback for each one that goes, and the values of the devices it registered an input
// callback for. The system back ends run on the run loop of the first manager that is
// open and scheduled, and stop when no such manager is left.
//
// Any thread may connect, disconnect and post; nothing calls out to a client while the
// system's lock is held (callbacks are handed to the client's run loop).

#include "platform/iokit/HIDDevice.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/threads/Mutex.h"

class HIDManager;
class RunLoop;

// A source of devices that needs a run loop for its descriptors.
class HIDBackEnd
{
public:
    virtual ~HIDBackEnd() = default;
    // Starts on the run loop's thread; devices found are connected at once.
    virtual void Start(RunLoop& runLoop) = 0;
    // On the same thread: disconnects the back end's devices and stops watching.
    virtual void Stop(RunLoop& runLoop) = 0;
};

class HIDSystem
{
public:
    static HIDSystem& Get();

    // Connects a device described by a back end: the system keeps one reference, the
    // returned one belongs to the caller (released with Release when it is no longer
    // needed; the device stays connected until DisconnectDevice).
    IOHIDDeviceRef ConnectDevice(const HIDDeviceDescription& description);
    // Tells the managers and drops the system's reference. Unknown devices do nothing.
    void DisconnectDevice(IOHIDDeviceRef device);
    // One value of the element with the cookie; ignored for an unknown element or a
    // disconnected device. A timestamp of 0 stands for now.
    void PostValue(IOHIDDeviceRef device, std::uint32_t cookie, std::int32_t integerValue, std::uint32_t length = 4,
                   std::uint64_t timestamp = 0);

    // The connected devices in connection order, each retained for the caller.
    void CopyDevices(dynamic_array<IOHIDDeviceRef>& devices);
    // Disconnects every device (tests).
    void DisconnectAll();

    // The machine's own back ends (the event devices) run when managers open; tests turn
    // them off so that only the devices they connect exist. On by default.
    void SetSystemBackEndsEnabled(bool enabled);
    // Replaces the machine's back end (null: none); for tests of the back-end plumbing.
    void SetSystemBackEnd(HIDBackEnd* backEnd);

    // The HID utilities' value queue of a device (HIDUtilities.h).
    void SetQueueEnabled(IOHIDDeviceRef device, bool enabled);
    bool PopQueuedValue(IOHIDDeviceRef device, HIDValue& value);
    // The queue keeps the newest values when nobody reads it.
    static constexpr std::size_t kMaxQueuedValues = 1024;

private:
    friend class HIDManager;
    HIDSystem();

    void OpenManager(HIDManager* manager);
    void CloseManager(HIDManager* manager);
    // Starts or stops the machine's back end as managers come and go (under m_Lock's
    // owner; runs the back end outside the lock).
    void UpdateBackEnd();

    Mutex m_Lock;
    dynamic_array<IOHIDDeviceRef> m_Devices;
    dynamic_array<HIDManager*> m_Managers;
    HIDBackEnd* m_BackEnd = nullptr;
    RunLoop* m_BackEndRunLoop = nullptr;
    bool m_BackEndsEnabled = true;
};

// A client of the HID system. Made with Create, freed with Release; configure the
// callbacks, schedule and open it; close and unschedule before releasing. Callbacks run on
// the scheduled run loop's thread.
class HIDManager
{
public:
    typedef void (*DeviceCallback)(void* context, IOHIDDeviceRef device);
    typedef void (*ValueCallback)(void* context, IOHIDValueRef value);

    static HIDManager* Create();
    void Release();

    void RegisterDeviceMatchingCallback(DeviceCallback callback, void* context);
    void RegisterDeviceRemovalCallback(DeviceCallback callback, void* context);
    // The device's values reach callback; a new registration for the device replaces the
    // old one, a null callback removes it.
    void RegisterInputValueCallback(IOHIDDeviceRef device, ValueCallback callback, void* context);

    // Loop thread of the run loop (or before it runs). Unscheduling also hands over what
    // was already queued for this manager, so nothing is left behind on the loop.
    void ScheduleWithRunLoop(RunLoop* runLoop);
    void UnscheduleFromRunLoop(RunLoop* runLoop);
    void Open();
    void Close();

    RunLoop* GetRunLoop() const { return m_RunLoop; }
    bool IsOpen() const { return m_Open; }

    // Only Release destroys a manager.
    ~HIDManager();

private:
    friend class HIDSystem;
    struct ValueRegistration
    {
        IOHIDDeviceRef device;
        ValueCallback callback;
        void* context;
    };
    struct Delivery;

    HIDManager();
    static void Deliver(void* delivery);
    // Under the system's lock.
    bool IsActive() const { return m_Open && m_RunLoop != nullptr; }
    void QueueDeviceEvent(bool added, IOHIDDeviceRef device);
    void QueueValue(const HIDValue& value);

    DeviceCallback m_MatchingCallback = nullptr;
    void* m_MatchingContext = nullptr;
    DeviceCallback m_RemovalCallback = nullptr;
    void* m_RemovalContext = nullptr;
    dynamic_array<ValueRegistration> m_ValueCallbacks;
    RunLoop* m_RunLoop = nullptr;
    bool m_Open = false;
    bool m_Announced = false;
};
