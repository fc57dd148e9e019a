#pragma once
// The engine side of the new input system, whose device model and state live in managed
// code: a transport. Back ends, the VR input and scripts report devices and queue event
// records from any thread; the main thread hands them in batches to the managed input
// system at fixed points of the player loop, and routes configuration queries and output
// commands from scripts to the native object that owns a device.
//
// Records of the main thread go straight into the main-thread buffer; records of other
// threads pass through a lock-free ring (4096 bytes) and an atomic count, and join the
// main-thread buffer, after its own records, when the events are sent. Producers of other
// threads write one at a time (the ring publishes in reservation order, so a producer
// preempted mid-record would otherwise hold up the rest); the main thread never waits for
// them. A producer finds the ring full only when the main thread has not sent events for
// a while: it waits in steps of at most 1 ms, each ended early when the main thread takes
// records, for at most kMaxBackgroundWaitMilliseconds (not at all while background
// threads are blocked), then drops the record, as do the producers after it until the
// main thread takes records again. Dropped records are reported once per delivery.
// Without a managed receiver the records are dropped at each delivery, so the storage
// stays bounded.

#include "modules/input/InputDeviceCallbacks.h"
#include "modules/input/InputEventData.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/math/Vector2f.h"
#include "runtime/threads/MultiWriterSingleReaderAtomicCircularBuffer.h"
#include "runtime/threads/ReadWriteLock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class InputSystemState
{
public:
    static constexpr std::int32_t kBackgroundBufferSize = 4096;
    static constexpr std::int32_t kInitialMainThreadBufferSize = 8192;
    static constexpr std::uint32_t kMinRecordSize = 8;
    static constexpr std::uint32_t kMaxRecordSize = 256;
    static constexpr int kMaxBackgroundWaitMilliseconds = 100;
    // The main-thread buffer refuses records beyond this, so that records queued while
    // nothing sends them cannot take all memory.
    static constexpr std::int32_t kMaxMainThreadBufferSize = 1 << 22;

    struct PendingDevice
    {
        std::int32_t deviceId;
        core::string description;
        InputDeviceCallbacks* callbacks;
    };
    struct DeviceCallbacksEntry
    {
        std::int32_t deviceId;
        InputDeviceCallbacks* callbacks;
    };

    InputSystemState();

    // Wakes the producers waiting for room (main thread, after taking records).
    void NotifyBackgroundSpace();

    // ---- Event state ----
    MultiWriterSingleReaderAtomicCircularBuffer m_BackgroundBuffer;
    std::atomic<std::int64_t> m_BackgroundEventCount{0};
    std::atomic<bool> m_BlockBackgroundThreads{false};
    // Records of other threads dropped since the last delivery.
    std::atomic<std::int64_t> m_DroppedBackgroundEvents{0};
    // A producer waited in vain: the main thread is not taking records right now.
    std::atomic<bool> m_BackgroundStalled{false};
    // Producers of other threads write one at a time; the main thread never takes it.
    std::mutex m_WriterLock;
    std::condition_variable m_SpaceFreed;
    std::atomic<int> m_SpaceWaiters{0};
    dynamic_array<std::uint8_t> m_MainThreadBuffer;
    std::int32_t m_MainThreadWriteOffset = 0;
    std::int32_t m_MainThreadEventCount = 0;
    // What the managed receiver reads while it is being called; the main-thread buffer
    // meanwhile takes the records queued from inside the call.
    dynamic_array<std::uint8_t> m_DeliveryBuffer;
    std::int64_t m_DroppedMainThreadEvents = 0;

    // ---- Device registration ----
    ReadWriteLock m_DeviceLock;
    std::atomic<std::int32_t> m_LastDeviceId{0};
    bool m_HasDeviceDiscoveredCallback = false;
    dynamic_array<PendingDevice> m_PendingNewDevices;
    dynamic_array<DeviceCallbacksEntry> m_DeviceCallbacks;
};

// Null outside the runtime's lifetime.
InputSystemState* GetInputSystemStatePtr();

// ---- Native interface ----

// A new device id (from 1, never reused) for the report; the report waits for the next
// delivery after scripts asked to hear of devices. Any thread.
int ReportNewInputDevice(const InputDeviceInfo& device);
// Queue a disconnect or reconnect record; ids never given out are ignored, a negative
// time is now. Any thread.
void ReportInputDeviceDisconnect(int deviceId, double time);
void ReportInputDeviceReconnect(int deviceId, double time);
double GetInputEventTimeNow();

// Queues one record whose size its header gives; sizes outside 8 to 256 are refused.
// Any thread.
void QueueInputEvent(const InputEventData& event);
void QueueGenericEvent(InputEventType type, int device, double time, int control, int value, double scaledValue);
void QueueKeyEvent(InputEventType type, int device, double time, int key);
void QueueTextEvent(InputEventType type, int device, double time, int character);
void QueueClickEvent(InputEventType type, int device, double time, int control, bool pressed, int clickCount);
void QueuePointerEvent(InputEventType type, int device, double time, const Vector2f& position, const Vector2f& delta,
                       int trailingValue);
void QueueTrackingEvent(InputEventType type, int device, double time, int node, const TrackingEventData& state);

// While set, other threads drop records when the ring is full instead of waiting.
void SetBlockBackgroundThreadsFromFeedingInputEvents(bool block);

// Main thread only.
void InitializeNewInputSystem();
// Announces pending devices, then hands every queued record to the managed receiver.
void InputSendEvents();
void InputUpdate(InputUpdateType type);
// The device's output command; 0 when the device has no native object.
int InputSendDataToDevice(int deviceId, int command, void* data, int size);
bool FetchInputControlConfiguration(int deviceId, int control, core::string& out);

// The asynchronous polling frequency scripts store (30 at start); nothing here reads it.
float GetInputPollingFrequency();
void SetInputPollingFrequency(float frequency);
