#include "modules/input/InputSystemState.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/mono/InputScriptingStandIn.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/StartupClock.h"

#include <algorithm>
#include <cstring>

namespace
{
RuntimeStatic<InputSystemState> s_InputSystemState(kMemInput, 16, "Input", "InputSystemState");

float s_PollingFrequency = 30.0f;

// At a delivery the records of other threads join the main-thread buffer after its own.
// The ring and the overflow bound them already, so the buffer may then grow past the
// main thread's share by that much: none of them is lost there.
constexpr std::size_t kMaxMainThreadBufferWithBackground =
    static_cast<std::size_t>(InputSystemState::kMaxMainThreadBufferSize) + InputSystemState::kBackgroundBufferSize +
    InputSystemState::kMaxBackgroundOverflowSize;
// An overflow block larger than this is given back after a burst rather than kept.
constexpr std::size_t kKeptOverflowCapacity = 64 * 1024;

// Main thread. False when size more bytes would take the main-thread buffer past limit.
// It doubles, so that a burst of records does not copy it at every step.
bool MakeRoomInMainThreadBuffer(InputSystemState& state, std::size_t size, std::size_t limit)
{
    dynamic_array<std::uint8_t>& buffer = state.m_MainThreadBuffer;
    const std::size_t end = static_cast<std::size_t>(state.m_MainThreadWriteOffset) + size;
    if (end <= buffer.size())
        return true;
    if (end > limit)
        return false;
    buffer.resize_uninitialized(std::min(std::max(buffer.size() * 2, end), limit));
    return true;
}

// Main thread.
void AppendToMainThreadBuffer(InputSystemState& state, const void* records, std::size_t size, std::int32_t count,
                              std::size_t limit)
{
    if (!MakeRoomInMainThreadBuffer(state, size, limit))
    {
        state.m_DroppedMainThreadEvents += count;
        return;
    }
    std::memcpy(state.m_MainThreadBuffer.data() + state.m_MainThreadWriteOffset, records, size);
    state.m_MainThreadWriteOffset += static_cast<std::int32_t>(size);
    state.m_MainThreadEventCount += count;
}

// Main thread. Moves the ring's records counted now into the main-thread buffer, or
// drops them.
void DrainRing(InputSystemState& state, bool keep)
{
    const std::int64_t waiting = state.m_BackgroundEventCount.load(std::memory_order_acquire);
    std::uint8_t record[InputSystemState::kMaxRecordSize];
    for (std::int64_t i = 0; i < waiting; ++i)
    {
        const std::uint32_t size = state.m_BackgroundBuffer.GetNextPayloadSize();
        if (!state.m_BackgroundBuffer.ReadNextPayload(record, sizeof(record)))
            break;
        state.m_BackgroundEventCount.fetch_sub(1, std::memory_order_acq_rel);
        if (keep)
            AppendToMainThreadBuffer(state, record, size, 1, kMaxMainThreadBufferWithBackground);
    }
}

// Main thread. Moves the records of other threads queued now into the main-thread
// buffer, in the order they were queued, or drops them.
void TakeBackgroundRecords(InputSystemState& state, bool keep)
{
    // Without the lock while nothing is spilled: producers write the ring meanwhile. A
    // record spilled just after the look waits for the next delivery, behind the ring's.
    DrainRing(state, keep);
    if (state.m_OverflowEventCount.load(std::memory_order_acquire) == 0)
        return;
    std::int64_t count;
    {
        // While the overflow holds records, producers add to it, never to the ring: with
        // the lock held both stand still, and what the ring holds was queued before the
        // overflow's first record.
        std::lock_guard<std::mutex> writer(state.m_WriterLock);
        DrainRing(state, keep);
        state.m_TakenOverflow.swap(state.m_Overflow);
        count = state.m_OverflowEventCount.exchange(0, std::memory_order_acq_rel);
    }
    dynamic_array<std::uint8_t>& taken = state.m_TakenOverflow;
    if (keep)
        AppendToMainThreadBuffer(state, taken.data(), taken.size(), static_cast<std::int32_t>(count),
                                 kMaxMainThreadBufferWithBackground);
    if (taken.capacity() > kKeptOverflowCapacity)
        taken.clear();
    else
        taken.resize_uninitialized(0);
}

void ReportDroppedRecords(InputSystemState& state)
{
    const std::int64_t dropped =
        state.m_DroppedBackgroundEvents.exchange(0, std::memory_order_acq_rel) + state.m_DroppedMainThreadEvents;
    state.m_DroppedMainThreadEvents = 0;
    if (dropped > 0)
        WarningString(
            Format("%lld input events were dropped: the input event queue was full", static_cast<long long>(dropped)));
}

void FillHeader(InputEventData& header, InputEventType type, std::uint32_t size, int device, double time)
{
    header.type = type;
    header.size = size;
    header.deviceId = device;
    header.time = time;
}

void QueueDeviceStateRecord(InputEventType type, int deviceId, double time)
{
    const InputSystemState* state = GetInputSystemStatePtr();
    if (state == nullptr || deviceId <= 0 || deviceId > state->m_LastDeviceId.load(std::memory_order_acquire))
        return;
    InputEventData record = {};
    FillHeader(record, type, sizeof(record), deviceId, time < 0 ? GetInputEventTimeNow() : time);
    QueueInputEvent(record);
}
} // namespace

InputSystemState::InputSystemState()
    : m_BackgroundBuffer(kBackgroundBufferSize), m_Overflow(kMemInput), m_TakenOverflow(kMemInput),
      m_MainThreadBuffer(kMemInput), m_DeliveryBuffer(kMemInput), m_PendingNewDevices(kMemInput),
      m_DeviceCallbacks(kMemInput)
{
    m_MainThreadBuffer.resize_uninitialized(kInitialMainThreadBufferSize);
}

InputSystemState* GetInputSystemStatePtr()
{
    return s_InputSystemState.Get();
}

int ReportNewInputDevice(const InputDeviceInfo& device)
{
    InputSystemState* state = GetInputSystemStatePtr();
    if (state == nullptr)
        return 0;
    ReadWriteLock::AutoWriteLock lock(state->m_DeviceLock);
    const std::int32_t id = state->m_LastDeviceId.load(std::memory_order_relaxed) + 1;
    state->m_LastDeviceId.store(id, std::memory_order_release);
    state->m_PendingNewDevices.push_back(
        InputSystemState::PendingDevice{id, core::string(device.description, kMemInput), device.callbacks});
    if (device.callbacks != nullptr)
        state->m_DeviceCallbacks.push_back(InputSystemState::DeviceCallbacksEntry{id, device.callbacks});
    return id;
}

void ReportInputDeviceDisconnect(int deviceId, double time)
{
    QueueDeviceStateRecord(kInputEventDeviceDisconnected, deviceId, time);
}

void ReportInputDeviceReconnect(int deviceId, double time)
{
    QueueDeviceStateRecord(kInputEventDeviceReconnected, deviceId, time);
}

double GetInputEventTimeNow()
{
    return GetTimeSinceStartup();
}

void QueueInputEvent(const InputEventData& event)
{
    InputSystemState* state = GetInputSystemStatePtr();
    const std::uint32_t size = event.size;
    if (state == nullptr || size < InputSystemState::kMinRecordSize || size > InputSystemState::kMaxRecordSize)
        return;
    if (Thread::CurrentThreadIsMainThread())
    {
        AppendToMainThreadBuffer(*state, &event, size, 1, InputSystemState::kMaxMainThreadBufferSize);
        return;
    }
    // One producer at a time: the ring publishes in reservation order, so a producer
    // preempted between reserving and publishing would hold up every other one; behind
    // the lock the others sleep instead.
    std::lock_guard<std::mutex> writer(state->m_WriterLock);
    // Once a record is spilled, the ones after it follow it into the overflow: one that
    // slipped into the ring meanwhile would be sent before it.
    if (state->m_OverflowEventCount.load(std::memory_order_relaxed) == 0)
    {
        if (AtomicCircularBufferHandle handle = state->m_BackgroundBuffer.ReserveSpaceForData(size))
        {
            state->m_BackgroundBuffer.CopyDataAndMakeAvailableForRead(handle, &event, 0,
                                                                      static_cast<std::int32_t>(size));
            state->m_BackgroundEventCount.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
    }
    // The main thread has not taken the records for a while (a long load, or a burst
    // faster than its frames). Holding them costs memory up to the bound; waiting for it
    // would hold the producer's own thread hostage.
    dynamic_array<std::uint8_t>& overflow = state->m_Overflow;
    const std::size_t end = overflow.size() + size;
    if (state->m_BlockBackgroundThreads.load(std::memory_order_acquire) ||
        end > static_cast<std::size_t>(InputSystemState::kMaxBackgroundOverflowSize))
    {
        state->m_DroppedBackgroundEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    overflow.resize_uninitialized(end, kDoubleOnResize);
    std::memcpy(overflow.data() + end - size, &event, size);
    state->m_OverflowEventCount.fetch_add(1, std::memory_order_release);
}

void QueueGenericEvent(InputEventType type, int device, double time, int control, int value, double scaledValue)
{
    GenericInputEventData record = {};
    FillHeader(record, type, sizeof(record), device, time);
    record.controlId = control;
    record.value = value;
    record.scaledValue = scaledValue;
    QueueInputEvent(record);
}

void QueueKeyEvent(InputEventType type, int device, double time, int key)
{
    KeyInputEventData record = {};
    FillHeader(record, type, sizeof(record), device, time);
    record.key = key;
    QueueInputEvent(record);
}

void QueueTextEvent(InputEventType type, int device, double time, int character)
{
    TextInputEventData record = {};
    FillHeader(record, type, sizeof(record), device, time);
    record.character = character;
    QueueInputEvent(record);
}

void QueueClickEvent(InputEventType type, int device, double time, int control, bool pressed, int clickCount)
{
    ClickInputEventData record = {};
    FillHeader(record, type, sizeof(record), device, time);
    record.controlId = control;
    record.pressed = pressed ? 1 : 0;
    record.clickCount = clickCount;
    QueueInputEvent(record);
}

void QueuePointerEvent(InputEventType type, int device, double time, const Vector2f& position, const Vector2f& delta,
                       int trailingValue)
{
    PointerInputEventData record = {};
    FillHeader(record, type, sizeof(record), device, time);
    record.pointerId = 0;
    record.position[0] = position.x;
    record.position[1] = position.y;
    record.delta[0] = delta.x;
    record.delta[1] = delta.y;
    record.trailingValue = trailingValue;
    QueueInputEvent(record);
}

void QueueTrackingEvent(InputEventType type, int device, double time, int node, const TrackingEventData& state)
{
    TrackingInputEventData record = {};
    FillHeader(record, type, sizeof(record), device, time);
    record.node = node;
    record.state = state;
    QueueInputEvent(record);
}

void SetBlockBackgroundThreadsFromFeedingInputEvents(bool block)
{
    if (InputSystemState* state = GetInputSystemStatePtr())
        state->m_BlockBackgroundThreads.store(block, std::memory_order_release);
}

void InitializeNewInputSystem()
{
    printf_console("New input system (experimental) initialized\n");
    SetBlockBackgroundThreadsFromFeedingInputEvents(false);
    InputUpdate(kInputUpdateBeginFixedUpdate);
}

void InputSendEvents()
{
    InputSystemState* state = GetInputSystemStatePtr();
    if (state == nullptr)
        return;
    const InputScriptingClasses& classes = GetInputScriptingClasses();

    if (classes.notifyDeviceDiscovered != nullptr)
    {
        // Taken out under the lock and announced outside it: a receiver that reports a
        // device of its own would otherwise wait for itself. Its report waits for the
        // next delivery.
        dynamic_array<InputSystemState::PendingDevice> announced(kMemInput);
        {
            ReadWriteLock::AutoWriteLock lock(state->m_DeviceLock);
            if (state->m_HasDeviceDiscoveredCallback)
                announced.swap(state->m_PendingNewDevices);
        }
        for (const InputSystemState::PendingDevice& device : announced)
        {
            const ScriptingStringPtr description = scripting_string_new(device.description.c_str());
            InvokeManagedInputMethod(classes.notifyDeviceDiscovered,
                                     InputDeviceDiscoveredData{device.deviceId, description});
            scripting_string_release_stand_in(description);
        }
    }

    TakeBackgroundRecords(*state, classes.notifyEvents != nullptr);
    ReportDroppedRecords(*state);
    const std::int32_t count = state->m_MainThreadEventCount;
    state->m_MainThreadEventCount = 0;
    state->m_MainThreadWriteOffset = 0;
    if (classes.notifyEvents == nullptr)
        return;
    // The receiver reads the records in place while records it queues itself go into
    // the other buffer, for the next delivery: the block it reads never moves.
    state->m_DeliveryBuffer.swap(state->m_MainThreadBuffer);
    if (state->m_MainThreadBuffer.size() < static_cast<std::size_t>(InputSystemState::kInitialMainThreadBufferSize))
        state->m_MainThreadBuffer.resize_uninitialized(InputSystemState::kInitialMainThreadBufferSize);
    InvokeManagedInputMethod(classes.notifyEvents, count, count > 0 ? state->m_DeliveryBuffer.data() : nullptr);
}

void InputUpdate(InputUpdateType type)
{
    const InputScriptingClasses& classes = GetInputScriptingClasses();
    if (classes.notifyUpdate != nullptr)
        InvokeManagedInputMethod(classes.notifyUpdate, static_cast<int>(type));
}

int InputSendDataToDevice(int deviceId, int command, void* data, int size)
{
    InputSystemState* state = GetInputSystemStatePtr();
    if (state == nullptr)
        return 0;
    ReadWriteLock::AutoReadLock lock(state->m_DeviceLock);
    for (const InputSystemState::DeviceCallbacksEntry& entry : state->m_DeviceCallbacks)
        if (entry.deviceId == deviceId)
            return entry.callbacks->SendData(command, data, size);
    return 0;
}

bool FetchInputControlConfiguration(int deviceId, int control, core::string& out)
{
    InputSystemState* state = GetInputSystemStatePtr();
    if (state == nullptr)
        return false;
    ReadWriteLock::AutoReadLock lock(state->m_DeviceLock);
    for (const InputSystemState::DeviceCallbacksEntry& entry : state->m_DeviceCallbacks)
        if (entry.deviceId == deviceId)
            return entry.callbacks->GetControlConfiguration(control, out);
    return false;
}

float GetInputPollingFrequency()
{
    return s_PollingFrequency;
}

void SetInputPollingFrequency(float frequency)
{
    s_PollingFrequency = frequency;
}
