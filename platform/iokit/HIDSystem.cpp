/*
 * Keeps the registry of connected devices and managers under one lock, and carries device
 * arrivals, removals and values to managers as Delivery records performed on each manager's run
 * loop. Connecting, disconnecting and posting change shared state under m_Lock and only queue
 * deliveries. Deliver takes the lock again to read the manager's current callbacks, then calls
 * them outside it. OpenManager, CloseManager and UnscheduleFromRunLoop end in UpdateBackEnd, which
 * decides under the lock whether the back end starts or stops and then runs it unlocked.
 */
#include "platform/iokit/HIDSystem.h"

#include "platform/corefoundation/RunLoop.h"
#include "platform/iokit/EvdevHIDBackEnd.h"
#include "runtime/allocator/Allocation.h"

struct HIDManager::Delivery
{
    enum Kind
    {
        kAdded,
        kRemoved,
        kValue,
    };
    HIDManager* manager;
    Kind kind;
    // Retained for the delivery.
    IOHIDDeviceRef device;
    HIDValue value;
};

// ---- HIDSystem -------------------------------------------------------------------------

HIDSystem& HIDSystem::Get()
{
    static HIDSystem s_System;
    return s_System;
}

HIDSystem::HIDSystem() : m_Devices(kMemInput), m_Managers(kMemInput)
{
    // The evdev back end is the default; SetSystemBackEnd replaces it.
    m_BackEnd = GetEvdevHIDBackEnd();
}

IOHIDDeviceRef HIDSystem::ConnectDevice(const HIDDeviceDescription& description)
{
    IOHIDDeviceRef device = HIDDevice::Create(description);
    // Create leaves one reference for the caller; this second one is the system's, dropped in
    // DisconnectDevice.
    device->Retain();
    device->m_Connected.store(true, std::memory_order_release);
    Mutex::AutoLock lock(m_Lock);
    m_Devices.push_back(device);
    for (HIDManager* manager : m_Managers)
        if (manager->IsActive())
            manager->QueueDeviceEvent(true, device);
    return device;
}

void HIDSystem::DisconnectDevice(IOHIDDeviceRef device)
{
    {
        Mutex::AutoLock lock(m_Lock);
        std::size_t found = m_Devices.size();
        for (std::size_t i = 0; i < m_Devices.size(); ++i)
            if (m_Devices[i] == device)
                found = i;
        // An unknown or already disconnected device returns before Release, so a second disconnect
        // cannot drop the system's reference twice.
        if (found == m_Devices.size())
            return;
        m_Devices.erase(m_Devices.begin() + found);
        device->m_Connected.store(false, std::memory_order_release);
        // With IsConnected now false, SetQueueEnabled can no longer turn the queue back on for
        // this device.
        device->m_QueueEnabled = false;
        device->m_Queue.clear();
        for (HIDManager* manager : m_Managers)
            if (manager->IsActive())
                manager->QueueDeviceEvent(false, device);
    }
    // Released outside the lock; every queued delivery holds its own reference, so the device
    // outlives its removal callback.
    device->Release();
}

void HIDSystem::DisconnectAll()
{
    dynamic_array<IOHIDDeviceRef> devices(kMemInput);
    // CopyDevices retains each device, keeping it alive through DisconnectDevice; the Release
    // below drops that copy's reference.
    CopyDevices(devices);
    for (IOHIDDeviceRef device : devices)
    {
        DisconnectDevice(device);
        device->Release();
    }
}

void HIDSystem::PostValue(IOHIDDeviceRef device, std::uint32_t cookie, std::int32_t integerValue, std::uint32_t length,
                          std::uint64_t timestamp)
{
    IOHIDElementRef element = device->FindElementByCookie(cookie);
    if (element == nullptr || !device->IsConnected())
        return;
    HIDValue value;
    value.element = element;
    value.integerValue = integerValue;
    value.length = length;
    value.timestamp = timestamp != 0 ? timestamp : HIDGetHostTime();

    Mutex::AutoLock lock(m_Lock);
    // With kMaxQueuedValues at 1024, a full queue erases its front before the push, so the size
    // stays at 1024.
    if (device->m_QueueEnabled)
    {
        // Nobody read the queue for a long time: its oldest values are the least useful.
        if (device->m_Queue.size() >= kMaxQueuedValues)
            device->m_Queue.erase(device->m_Queue.begin());
        device->m_Queue.push_back(value);
    }
    // QueueValue itself skips managers with no registration for the device.
    for (HIDManager* manager : m_Managers)
        if (manager->IsActive())
            manager->QueueValue(value);
}

void HIDSystem::CopyDevices(dynamic_array<IOHIDDeviceRef>& devices)
{
    Mutex::AutoLock lock(m_Lock);
    devices.clear();
    for (IOHIDDeviceRef device : m_Devices)
    {
        device->Retain();
        devices.push_back(device);
    }
}

void HIDSystem::SetSystemBackEndsEnabled(bool enabled)
{
    Mutex::AutoLock lock(m_Lock);
    m_BackEndsEnabled = enabled;
}

void HIDSystem::SetSystemBackEnd(HIDBackEnd* backEnd)
{
    Mutex::AutoLock lock(m_Lock);
    m_BackEnd = backEnd;
}

void HIDSystem::SetQueueEnabled(IOHIDDeviceRef device, bool enabled)
{
    Mutex::AutoLock lock(m_Lock);
    device->m_QueueEnabled = enabled && device->IsConnected();
    if (!device->m_QueueEnabled)
        device->m_Queue.clear();
}

bool HIDSystem::PopQueuedValue(IOHIDDeviceRef device, HIDValue& value)
{
    Mutex::AutoLock lock(m_Lock);
    if (device->m_Queue.empty())
        return false;
    value = device->m_Queue.front();
    device->m_Queue.erase(device->m_Queue.begin());
    return true;
}

void HIDSystem::OpenManager(HIDManager* manager)
{
    {
        Mutex::AutoLock lock(m_Lock);
        bool known = false;
        // Opening twice (Open, then ScheduleWithRunLoop on an open manager) leaves a single entry.
        for (HIDManager* existing : m_Managers)
            known = known || existing == manager;
        if (!known)
            m_Managers.push_back(manager);
        // m_Announced makes the initial matching callbacks happen once per activation;
        // CloseManager and UnscheduleFromRunLoop clear it, so activating again announces every
        // device again.
        if (manager->IsActive() && !manager->m_Announced)
        {
            manager->m_Announced = true;
            for (IOHIDDeviceRef device : m_Devices)
                manager->QueueDeviceEvent(true, device);
        }
    }
    UpdateBackEnd();
}

void HIDSystem::CloseManager(HIDManager* manager)
{
    {
        Mutex::AutoLock lock(m_Lock);
        for (std::size_t i = 0; i < m_Managers.size(); ++i)
            if (m_Managers[i] == manager)
            {
                m_Managers.erase(m_Managers.begin() + i);
                break;
            }
        manager->m_Announced = false;
    }
    UpdateBackEnd();
}

void HIDSystem::UpdateBackEnd()
{
    HIDBackEnd* toStart = nullptr;
    HIDBackEnd* toStop = nullptr;
    RunLoop* loop = nullptr;
    {
        Mutex::AutoLock lock(m_Lock);
        RunLoop* active = nullptr;
        // Picks the loop of an active manager, preferring the loop the back end already runs on.
        // E.g. A on loop1, B on loop2, back end on loop2: A sets loop1, then B replaces it with
        // loop2, so the back end stays.
        for (HIDManager* manager : m_Managers)
            if (manager->IsActive() && (active == nullptr || manager->m_RunLoop == m_BackEndRunLoop))
                active = manager->m_RunLoop;
        // The back end's loop no longer hosts an active manager, so it is stopped there.
        if (m_BackEndRunLoop != nullptr && active != m_BackEndRunLoop)
        {
            toStop = m_BackEnd;
            loop = m_BackEndRunLoop;
            m_BackEndRunLoop = nullptr;
        }
        else if (m_BackEndRunLoop == nullptr && active != nullptr && m_BackEnd != nullptr && m_BackEndsEnabled)
        {
            toStart = m_BackEnd;
            loop = active;
            // The loop is recorded under the lock before Start runs, so a concurrent UpdateBackEnd
            // sees the back end as running and does not start it again.
            m_BackEndRunLoop = active;
        }
    }
    // The back end connects and disconnects devices, which takes the lock again.
    if (toStop != nullptr)
        toStop->Stop(*loop);
    if (toStart != nullptr)
        toStart->Start(*loop);
}

// ---- HIDManager ------------------------------------------------------------------------

HIDManager::HIDManager() : m_ValueCallbacks(kMemInput) {}

HIDManager::~HIDManager()
{
    // Each registration holds the device reference taken in RegisterInputValueCallback.
    for (const ValueRegistration& registration : m_ValueCallbacks)
        registration.device->Release();
}

HIDManager* HIDManager::Create()
{
    return PLX_NEW(HIDManager, kMemInput)();
}

void HIDManager::Release()
{
    // Close takes the manager out of the system's list before its memory is freed.
    Close();
    HIDManager* self = this;
    PLX_DELETE(self, kMemInput);
}

void HIDManager::RegisterDeviceMatchingCallback(DeviceCallback callback, void* context)
{
    Mutex::AutoLock lock(HIDSystem::Get().m_Lock);
    m_MatchingCallback = callback;
    m_MatchingContext = context;
}

void HIDManager::RegisterDeviceRemovalCallback(DeviceCallback callback, void* context)
{
    Mutex::AutoLock lock(HIDSystem::Get().m_Lock);
    m_RemovalCallback = callback;
    m_RemovalContext = context;
}

void HIDManager::RegisterInputValueCallback(IOHIDDeviceRef device, ValueCallback callback, void* context)
{
    Mutex::AutoLock lock(HIDSystem::Get().m_Lock);
    for (std::size_t i = 0; i < m_ValueCallbacks.size(); ++i)
        if (m_ValueCallbacks[i].device == device)
        {
            // A null callback drops the registration and the reference taken when it was made.
            if (callback == nullptr)
            {
                device->Release();
                m_ValueCallbacks.erase(m_ValueCallbacks.begin() + i);
            }
            else
            {
                m_ValueCallbacks[i].callback = callback;
                m_ValueCallbacks[i].context = context;
            }
            return;
        }
    // A null callback for an unregistered device does nothing.
    if (callback == nullptr)
        return;
    device->Retain();
    m_ValueCallbacks.push_back(ValueRegistration{device, callback, context});
}

void HIDManager::ScheduleWithRunLoop(RunLoop* runLoop)
{
    HIDSystem& system = HIDSystem::Get();
    {
        Mutex::AutoLock lock(system.m_Lock);
        m_RunLoop = runLoop;
    }
    // An open manager becomes active once scheduled, so OpenManager announces the devices and may
    // start the back end.
    if (m_Open)
        system.OpenManager(this);
}

void HIDManager::UnscheduleFromRunLoop(RunLoop* runLoop)
{
    HIDSystem& system = HIDSystem::Get();
    {
        Mutex::AutoLock lock(system.m_Lock);
        // Only the loop the manager is scheduled on can unschedule it.
        if (m_RunLoop != runLoop || runLoop == nullptr)
            return;
        m_RunLoop = nullptr;
        m_Announced = false;
    }
    system.UpdateBackEnd();
    // Deliveries already handed to the loop find the manager inactive and only release
    // what they hold.
    runLoop->RunOnce(0);
}

void HIDManager::Open()
{
    // If no loop is set yet, the manager is listed but stays inactive until ScheduleWithRunLoop.
    m_Open = true;
    HIDSystem::Get().OpenManager(this);
}

void HIDManager::Close()
{
    if (!m_Open)
        return;
    {
        Mutex::AutoLock lock(HIDSystem::Get().m_Lock);
        // Written under the lock because IsActive is read under it from other threads.
        m_Open = false;
    }
    HIDSystem::Get().CloseManager(this);
}

void HIDManager::QueueDeviceEvent(bool added, IOHIDDeviceRef device)
{
    // The delivery's own reference keeps a removed device readable in the removal callback;
    // Deliver releases it.
    device->Retain();
    Delivery* delivery = PLX_NEW(Delivery, kMemInput)();
    delivery->manager = this;
    delivery->kind = added ? Delivery::kAdded : Delivery::kRemoved;
    delivery->device = device;
    m_RunLoop->Perform(Deliver, delivery);
}

void HIDManager::QueueValue(const HIDValue& value)
{
    bool registered = false;
    for (const ValueRegistration& registration : m_ValueCallbacks)
        registered = registered || registration.device == value.element->device;
    // Only a manager with a registration for the device gets its values queued.
    if (!registered)
        return;
    value.element->device->Retain();
    Delivery* delivery = PLX_NEW(Delivery, kMemInput)();
    delivery->manager = this;
    delivery->kind = Delivery::kValue;
    delivery->device = value.element->device;
    delivery->value = value;
    m_RunLoop->Perform(Deliver, delivery);
}

void HIDManager::Deliver(void* record)
{
    Delivery* delivery = static_cast<Delivery*>(record);
    HIDManager* manager = delivery->manager;
    DeviceCallback deviceCallback = nullptr;
    ValueCallback valueCallback = nullptr;
    void* context = nullptr;
    {
        Mutex::AutoLock lock(HIDSystem::Get().m_Lock);
        // Callbacks are read at delivery time, so a callback replaced after queuing is the one
        // called, and an inactive manager's delivery calls nothing.
        if (manager->IsActive())
        {
            if (delivery->kind == Delivery::kAdded)
            {
                deviceCallback = manager->m_MatchingCallback;
                context = manager->m_MatchingContext;
            }
            else if (delivery->kind == Delivery::kRemoved)
            {
                deviceCallback = manager->m_RemovalCallback;
                context = manager->m_RemovalContext;
            }
            else
            {
                for (const ValueRegistration& registration : manager->m_ValueCallbacks)
                    if (registration.device == delivery->device)
                    {
                        valueCallback = registration.callback;
                        context = registration.context;
                    }
            }
        }
    }
    // Called outside the lock, so callbacks may call back into the HID system.
    if (deviceCallback != nullptr)
        deviceCallback(context, delivery->device);
    if (valueCallback != nullptr)
        valueCallback(context, &delivery->value);
    // Released whether or not a callback ran, balancing the retain in QueueDeviceEvent or
    // QueueValue.
    delivery->device->Release();
    PLX_DELETE(delivery, kMemInput);
}
