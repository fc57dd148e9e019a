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
// threads write one at a time behind the writers' lock, held for one copy (the ring
// publishes in reservation order, so a producer preempted mid-record would otherwise hold
// up the rest), and never wait for room: a record that finds the ring full, and every
// record after it until the main thread takes them, goes into an overflow buffer beside
// the ring. The main thread drains the ring without the lock; only while the overflow
// holds records does it take the lock, briefly, to drain what the ring still holds and
// take the overflow in one step, so that no record is sent before one queued earlier on
// the same thread. A record is dropped only when the overflow would pass
// kMaxBackgroundOverflowSize, or when, while background threads are blocked, it cannot go
// into the ring; dropped records are reported once per delivery. Without a managed
// receiver the records are dropped at each delivery, so the storage stays bounded.

#include "modules/input/InputDeviceCallbacks.h"
#include "modules/input/InputEventData.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/math/Vector2f.h"
#include "runtime/threads/MultiWriterSingleReaderAtomicCircularBuffer.h"
#include "runtime/threads/ReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class InputSystemState
{
public:
    static constexpr std::int32_t kBackgroundBufferSize = 4096;
    static constexpr std::int32_t kInitialMainThreadBufferSize = 8192;
    static constexpr std::uint32_t kMinRecordSize = 8;
    static constexpr std::uint32_t kMaxRecordSize = 256;
    // The main-thread buffer refuses records beyond this, so that records queued while
    // nothing sends them cannot take all memory.
    static constexpr std::int32_t kMaxMainThreadBufferSize = 1 << 22;
    // The same bound for the records of other threads that found the ring full.
    static constexpr std::int32_t kMaxBackgroundOverflowSize = kMaxMainThreadBufferSize;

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

    // ---- Event state ----
    MultiWriterSingleReaderAtomicCircularBuffer m_BackgroundBuffer;
    std::atomic<std::int64_t> m_BackgroundEventCount{0};
    std::atomic<bool> m_BlockBackgroundThreads{false};
    // Records of other threads dropped since the last delivery.
    std::atomic<std::int64_t> m_DroppedBackgroundEvents{0};
    // Producers of other threads write one at a time; the main thread takes it only to
    // take the overflow.
    std::mutex m_WriterLock;
    // Records of other threads, packed as the receiver reads them, queued after the ring's
    // (under the writers' lock). The count is also read without the lock, to see whether
    // the lock is worth taking.
    dynamic_array<std::uint8_t> m_Overflow;
    std::atomic<std::int64_t> m_OverflowEventCount{0};
    // Main thread: the overflow taken out, until it joins the main-thread buffer.
    dynamic_array<std::uint8_t> m_TakenOverflow;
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

// While set, records of other threads that find the ring full are dropped instead of
// held in the overflow.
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
