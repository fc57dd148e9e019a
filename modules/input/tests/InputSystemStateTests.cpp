/*
 * Tests the queue that carries input records from any thread to the managed receiver. The main
 * thread's records go into its own buffer, other threads' into a ring that spills into a bounded
 * overflow, and InputSendEvents hands the main thread's first, then the rest, to the receiver in
 * one batch. The tests cover device ids and their announcement, size limits, packed record
 * layouts, disconnects and reconnects, records queued during delivery, and dropping with its
 * warning once the overflow fills. They also cover order under heavy multithreaded load, a
 * throwing receiver, device callbacks and the module's player-loop hooks.
 */
#include "modules/input/InputSystemState.h"

#include "modules/input/InputModule.h"
#include "modules/input/InputModuleBindings.h"
#include "modules/input/tests/ManagedInputReceiver.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/StartupClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs work on a thread that is not the main thread and waits for it.
void OnOtherThread(const std::function<void()>& work)
{
    Thread thread;
    // The copy lives on this frame and is passed by pointer, so it must outlast the thread, which
    // WaitForExit ensures. If Run fails, ASSERT_TRUE returns before the wait.
    std::function<void()> body = work;
    ASSERT_TRUE(thread.Run(
        [](void* user) -> void*
        {
            (*static_cast<std::function<void()>*>(user))();
            return nullptr;
        },
        &body));
    thread.WaitForExit(false);
}

void QueueSized(std::uint32_t size, int device)
{
    // The zeroed 300-byte buffer lets the queue read a record of any declared size up to 257 bytes
    // without leaving it; only the header is set.
    std::uint8_t bytes[300] = {};
    InputEventData header = {kInputEventGeneric, size, device, 1.5};
    std::memcpy(bytes, &header, sizeof(header));
    QueueInputEvent(*reinterpret_cast<const InputEventData*>(bytes));
}

// A record of size bytes (24 or more) that carries its producer, as its device, and its
// number.
void QueueNumbered(int producer, std::int32_t number, std::uint32_t size)
{
    // The zeroed buffer of kMaxRecordSize covers the largest size a caller passes, and the number
    // sits at byte 20, right after the header, where CountInOrderPerProducer reads it.
    std::uint8_t bytes[InputSystemState::kMaxRecordSize] = {};
    const InputEventData header = {kInputEventGeneric, size, producer, 0.0};
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + 20, &number, sizeof(number));
    QueueInputEvent(*reinterpret_cast<const InputEventData*>(bytes));
}

// How many numbered records of each producer (1 to producers) arrived; false when one
// came out of the order it was queued in, or twice.
bool CountInOrderPerProducer(const std::vector<plenxtest::ReceivedRecord>& records, int producers,
                             std::vector<int>& counts)
{
    // Numbers start at 0, so -1 accepts any first record, and requiring each number to exceed the
    // last catches both reordering and duplicates. Index 0 is unused, which is why expected counts
    // begin with 0.
    std::vector<std::int32_t> last(producers + 1, -1);
    counts.assign(producers + 1, 0);
    for (const plenxtest::ReceivedRecord& record : records)
    {
        const int producer = record.Device();
        // Records of other devices, such as the main thread's device 9, are skipped.
        if (producer < 1 || producer > producers)
            continue;
        const std::int32_t number = record.Read<std::int32_t>(20);
        if (number <= last[producer])
            return false;
        last[producer] = number;
        ++counts[producer];
    }
    return true;
}

// The count a "records were dropped" warning gives, 0 without one.
long long DroppedRecordsReported()
{
    long long dropped = 0;
    // std::stoll reads the count from the start of each matching message, and counts from several
    // warnings are summed.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeWarning && log.message.find("input events were dropped") != std::string::npos)
            dropped += std::stoll(log.message);
    return dropped;
}

class InputSystemTest : public plenxtest::RuntimeTest
{
protected:
    plenxtest::ManagedInputReceiver m_Receiver;
};
} // namespace

TEST_F(InputSystemTest, DeviceIdsCountFromOneAcrossThreadsAndWaitUntilScriptsListen)
{
    m_Receiver.Install();
    InputDeviceInfo pad;
    pad.description = "{\"product\":\"Pad\"}";
    int first = 0;
    // The id counter is shared by all threads: the report made on another thread gets 1, and the
    // main thread's next gets 2.
    OnOtherThread([&] { first = ReportNewInputDevice(pad); });
    InputDeviceInfo mouse;
    mouse.description = "{\"product\":\"Mouse\"}";
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, ReportNewInputDevice(mouse));

    // Reports are held, not lost, until the flag is set; the next delivery then announces both in
    // id order.
    InputSendEvents();
    EXPECT_TRUE(m_Receiver.devices.empty()) << "nobody listens yet";
    InputModuleBindings::set_hasDeviceDiscoveredCallback(true);
    InputSendEvents();
    ASSERT_EQ(2u, m_Receiver.devices.size());
    EXPECT_EQ(std::make_pair(1, std::string("{\"product\":\"Pad\"}")), m_Receiver.devices[0]);
    EXPECT_EQ(2, m_Receiver.devices[1].first);
    InputSendEvents();
    EXPECT_EQ(2u, m_Receiver.devices.size()) << "each device is announced once";
    // Scripts draw from the same counter, so their device gets 3.
    EXPECT_EQ(3, InputModuleBindings::ReportNewInputDevice(scripting_string_new("{}")));
}

TEST_F(InputSystemTest, RecordsOfEightTo256BytesAreDeliveredMainThreadOnesFirst)
{
    m_Receiver.Install();
    // Queued earlier on another thread, delivered after the main thread's records.
    OnOtherThread([] { QueueSized(40, 9); });
    // Sizes 7 and 257 fall outside 8..256 and are rejected, while 8 and 256 pass. The batch holds
    // three records: the main thread's two, then the one queued earlier on another thread.
    QueueSized(7, 1);
    QueueSized(257, 1);
    QueueSized(8, 2);
    QueueSized(256, 3);
    InputSendEvents();
    ASSERT_EQ(1u, m_Receiver.batches.size());
    EXPECT_EQ(3, m_Receiver.batches[0].first);
    ASSERT_EQ(3u, m_Receiver.records.size());
    // Eight bytes hold no more than the record's type and size.
    EXPECT_EQ(8u, m_Receiver.records[0].Size());
    EXPECT_EQ(256u, m_Receiver.records[1].Size());
    EXPECT_EQ(9, m_Receiver.records[2].Device());

    // Nothing queued: the receiver still hears of it, with a null pointer.
    InputSendEvents();
    ASSERT_EQ(2u, m_Receiver.batches.size());
    EXPECT_EQ(std::make_pair(0, true), m_Receiver.batches[1]);
}

TEST_F(InputSystemTest, RecordBuildersWriteThePackedLayout)
{
    m_Receiver.Install();
    TrackingEventData tracking;
    for (int i = 0; i < 80; ++i)
        tracking.bytes[i] = static_cast<std::uint8_t>(i + 1);
    // Generic records are 36 bytes: the 20-byte header, the control at 20, the value at 24 and the
    // scaled double at 28.
    QueueGenericEvent(kInputEventGeneric, 4, 2.5, 0x10030, -7, 0.25);
    QueueKeyEvent(kInputEventKeyDown, 5, 3.0, 97);
    QueueTextEvent(kInputEventText, 5, 3.0, 0x263A);
    QueueClickEvent(kInputEventClick, 6, 4.0, 1, true, 2);
    QueuePointerEvent(kInputEventPointerMove, 6, 4.0, Vector2f(10, 20), Vector2f(-1, 2), 77);
    // The tracking record puts the int 3 at 20 and copies all 80 payload bytes from 24, giving 24
    // + 80 = 104 bytes; byte 24 holds payload byte 1 and byte 103 the last, 80.
    QueueTrackingEvent(kInputEventTracking, 7, 5.0, 3, tracking);
    InputSendEvents();
    ASSERT_EQ(6u, m_Receiver.records.size());
    const plenxtest::ReceivedRecord& generic = m_Receiver.records[0];
    // The code's first character is its most significant byte.
    EXPECT_EQ(0x47454E52u, generic.Type());
    EXPECT_EQ(36u, generic.Size());
    EXPECT_EQ(4, generic.Device());
    EXPECT_EQ(2.5, generic.Time());
    EXPECT_EQ(0x10030, generic.Read<std::int32_t>(20));
    EXPECT_EQ(-7, generic.Read<std::int32_t>(24));
    EXPECT_EQ(0.25, generic.Read<double>(28));
    EXPECT_EQ(0x4B455944u, m_Receiver.records[1].Type());
    EXPECT_EQ(97, m_Receiver.records[1].Read<std::int32_t>(20));
    EXPECT_EQ(0x263A, m_Receiver.records[2].Read<std::int32_t>(20));
    const plenxtest::ReceivedRecord& click = m_Receiver.records[3];
    // Click records are 32 bytes, with single bytes at 24 and 25 and the count at 28.
    EXPECT_EQ(32u, click.Size());
    EXPECT_EQ(1, click.Read<std::uint8_t>(24));
    EXPECT_EQ(0, click.Read<std::uint8_t>(25));
    EXPECT_EQ(2, click.Read<std::int32_t>(28));
    const plenxtest::ReceivedRecord& pointer = m_Receiver.records[4];
    // The 80-byte pointer record holds the second components of position and delta at 28 and 40,
    // zeros in the slots between, and the last argument, 77, at 76.
    EXPECT_EQ(80u, pointer.Size());
    EXPECT_EQ(0, pointer.Read<std::int32_t>(20));
    EXPECT_EQ(20.0f, pointer.Read<float>(28));
    EXPECT_EQ(0.0f, pointer.Read<float>(32));
    EXPECT_EQ(2.0f, pointer.Read<float>(40));
    EXPECT_EQ(0, pointer.Read<std::int32_t>(48));
    EXPECT_EQ(77, pointer.Read<std::int32_t>(76));
    const plenxtest::ReceivedRecord& tracked = m_Receiver.records[5];
    EXPECT_EQ(104u, tracked.Size());
    EXPECT_EQ(3, tracked.Read<std::int32_t>(20));
    EXPECT_EQ(1, tracked.Read<std::uint8_t>(24));
    EXPECT_EQ(80, tracked.Read<std::uint8_t>(103));
}

TEST_F(InputSystemTest, DisconnectAndReconnectOnlyForIdsGivenOut)
{
    m_Receiver.Install();
    InputDeviceInfo device;
    const int id = ReportNewInputDevice(device);
    // Id 0, negative ids and ids never handed out queue nothing, so only the two calls below reach
    // the receiver.
    for (int bad : {0, -1, id + 1})
    {
        ReportInputDeviceDisconnect(bad, 1.0);
        ReportInputDeviceReconnect(bad, 1.0);
    }
    const double before = GetTimeSinceStartup();
    // A negative time is replaced by the current time since startup, while a positive one, 2.0, is
    // kept. Disconnect records are header only, 20 bytes.
    ReportInputDeviceDisconnect(id, -1.0);
    ReportInputDeviceReconnect(id, 2.0);
    InputSendEvents();
    ASSERT_EQ(2u, m_Receiver.records.size());
    EXPECT_EQ(0x44444953u, m_Receiver.records[0].Type());
    EXPECT_EQ(20u, m_Receiver.records[0].Size());
    EXPECT_EQ(id, m_Receiver.records[0].Device());
    EXPECT_GE(m_Receiver.records[0].Time(), before) << "a negative time is now";
    EXPECT_EQ(0x44434F4Eu, m_Receiver.records[1].Type());
    EXPECT_EQ(2.0, m_Receiver.records[1].Time());
}

TEST_F(InputSystemTest, RecordsQueuedWhileTheReceiverReadsArriveAtTheNextDelivery)
{
    m_Receiver.Install();
    // These records are queued from inside the first delivery, while its buffer is being read.
    // They must wait for the next delivery rather than join the one in progress.
    m_Receiver.duringEvents = []
    {
        // Many records, so that the buffer being read would have to grow.
        if (plenxtest::ManagedInputReceiver::Current()->batches.size() == 1)
            for (int i = 0; i < 1000; ++i)
                QueueKeyEvent(kInputEventKeyDown, 1, 0, i);
    };
    QueueKeyEvent(kInputEventKeyUp, 1, 0, 5);
    InputSendEvents();
    ASSERT_EQ(1u, m_Receiver.records.size());
    EXPECT_EQ(5, m_Receiver.records[0].Read<std::int32_t>(20));
    // The second delivery brings the 1000 keys in order, ending with 999.
    InputSendEvents();
    ASSERT_EQ(1001u, m_Receiver.records.size());
    EXPECT_EQ(999, m_Receiver.records.back().Read<std::int32_t>(20));
}

TEST_F(InputSystemTest, WithoutAReceiverRecordsAreDroppedAndProducersNeverWaitLong)
{
    // No receiver of events and nobody sending them: a producer holds what the ring cannot
    // take up to the overflow's bound, then drops the rest without waiting.
    const int pastTheBound =
        static_cast<int>(InputSystemState::kMaxBackgroundOverflowSize / sizeof(KeyInputEventData)) + 1000;
    OnOtherThread(
        [pastTheBound]
        {
            for (int i = 0; i < pastTheBound; ++i)
                QueueKeyEvent(kInputEventKeyDown, 1, 0, i);
        });
    // This main-thread record is lost with the rest, as no receiver exists at delivery.
    QueueKeyEvent(kInputEventKeyDown, 1, 0, -1);
    EXPECT_LOG(kLogTypeWarning, "input events were dropped");
    // Delivery without a receiver discards everything queued, and the receiver installed next
    // hears of none of it.
    InputSendEvents();
    m_Receiver.Install();
    InputSendEvents();
    EXPECT_TRUE(m_Receiver.records.empty()) << "nothing is kept for a receiver that comes later";

    // While background threads are blocked, a full ring drops at once.
    SetBlockBackgroundThreadsFromFeedingInputEvents(true);
    OnOtherThread(
        []
        {
            for (int i = 0; i < 400; ++i)
                QueueKeyEvent(kInputEventKeyDown, 1, 0, i);
        });
    SetBlockBackgroundThreadsFromFeedingInputEvents(false);
    EXPECT_LOG(kLogTypeWarning, "input events were dropped");
    InputSendEvents();
    EXPECT_GT(m_Receiver.records.size(), 100u) << "what the ring held";
    EXPECT_LT(m_Receiver.records.size(), 400u);
}

TEST_F(InputSystemTest, RecordsOfManyThreadsAllArriveInOrderThoughTheMainThreadSendsLateAndSlowly)
{
    m_Receiver.Install();
    // Far more records than the ring holds, yet fewer bytes than the overflow's bound, so
    // that none may be dropped however the threads are scheduled; sizes vary so that
    // records wrap around the ring's end.
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 18000;
    // 56 is the largest size used, 24 + 4 * 8, so the total stays under the bound even if every
    // record were that large.
    static_assert(kProducers * kPerProducer * 56 < InputSystemState::kMaxBackgroundOverflowSize);
    std::atomic<bool> sending{false};
    // Counts producers that are done, so the main loop knows when to stop delivering.
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 1; p <= kProducers; ++p)
        producers.emplace_back(
            [p, &sending, &finished]
            {
                for (int i = 0; i < kPerProducer; ++i)
                {
                    // The second half is spread over many deliveries, so that records
                    // spill while the main thread is taking the ring's.
                    if (i == kPerProducer / 2)
                        while (!sending.load())
                            std::this_thread::sleep_for(std::chrono::microseconds(100));
                    if (i > kPerProducer / 2 && i % 50 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    // Sizes cycle through 24, 32, 40, 48 and 56 bytes.
                    QueueNumbered(p, i, 24 + (i % 5) * 8);
                }
                finished.fetch_add(1);
            });
    // A stall longer than a frame and than any wait a producer could afford (a scene
    // load), then a delivery every millisecond while the producers contend.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sending = true;
    // Deliveries go on until every producer finishes; the joins and the final InputSendEvents
    // collect whatever was queued after the last pass.
    while (finished.load() < kProducers)
    {
        InputSendEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& producer : producers)
        producer.join();
    InputSendEvents();

    std::vector<int> counts;
    EXPECT_TRUE(CountInOrderPerProducer(m_Receiver.records, kProducers, counts));
    EXPECT_EQ((std::vector<int>{0, kPerProducer, kPerProducer, kPerProducer, kPerProducer}), counts);
    EXPECT_EQ(static_cast<std::size_t>(kProducers * kPerProducer), m_Receiver.records.size());
    // No drop may be reported, as the total stayed below the overflow's bound.
    EXPECT_EQ(0, DroppedRecordsReported());
}

TEST_F(InputSystemTest, PastTheOverflowsBoundRecordsAreDroppedCountedAndReportedWithoutWaiting)
{
    m_Receiver.Install();
    // The main thread's own records, 2 MiB of them, must not crowd out the others when
    // they join its buffer.
    constexpr int kMainThreadRecords = 8192;
    for (int i = 0; i < kMainThreadRecords; ++i)
        QueueNumbered(9, i, 256);
    // Nobody sends while 4 threads queue 5.5 MiB; each ends without waiting for room.
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 60000;
    // Four producers of 60000 records of 24 bytes make 5,760,000 bytes, more than the ring and
    // overflow together hold, so drops are certain.
    static_assert(kProducers * kPerProducer * 24 >
                  InputSystemState::kMaxBackgroundOverflowSize + InputSystemState::kBackgroundBufferSize);
    std::vector<std::thread> producers;
    for (int p = 1; p <= kProducers; ++p)
        producers.emplace_back(
            [p]
            {
                for (int i = 0; i < kPerProducer; ++i)
                    QueueNumbered(p, i, 24);
            });
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_LOG(kLogTypeWarning, "input events were dropped");
    InputSendEvents();

    std::vector<int> counts;
    EXPECT_TRUE(CountInOrderPerProducer(m_Receiver.records, kProducers, counts));
    // The main thread's records are never dropped, so everything beyond them came from producers.
    // With the reported drop count, it must account for all 240000.
    const long long kept = static_cast<long long>(m_Receiver.records.size()) - kMainThreadRecords;
    EXPECT_EQ(kProducers * kPerProducer, kept + DroppedRecordsReported()) << "every record kept or counted";
    EXPECT_GE(kept, InputSystemState::kMaxBackgroundOverflowSize / 24) << "the overflow was filled";
    ASSERT_GE(m_Receiver.records.size(), static_cast<std::size_t>(kMainThreadRecords));
    int mainThreadFirst = 0;
    // Counts how many leading records are device 9 numbered 0, 1, 2 and so on; all 8192 must open
    // the batch.
    while (mainThreadFirst < kMainThreadRecords && m_Receiver.records[mainThreadFirst].Device() == 9 &&
           m_Receiver.records[mainThreadFirst].Read<std::int32_t>(20) == mainThreadFirst)
        ++mainThreadFirst;
    EXPECT_EQ(kMainThreadRecords, mainThreadFirst) << "the main thread's records, first and all there";

    // Once the main thread has taken the records, the queue holds them again.
    const std::size_t before = m_Receiver.records.size();
    const long long reported = DroppedRecordsReported();
    // These 1000 records of 24 bytes fit easily now that the overflow is empty, so all arrive and
    // the drop count stays put. Numbers continue past kPerProducer, keeping producer 1's order
    // check valid.
    OnOtherThread(
        []
        {
            for (int i = 0; i < 1000; ++i)
                QueueNumbered(1, kPerProducer + i, 24);
        });
    InputSendEvents();
    EXPECT_EQ(before + 1000, m_Receiver.records.size());
    EXPECT_EQ(reported, DroppedRecordsReported()) << "nothing more was dropped";
}

TEST_F(InputSystemTest, AThrowingReceiverIsLoggedAndDeliveryGoesOn)
{
    m_Receiver.Install();
    // The receiver's update callback throws a managed exception. InputUpdate logs it as an error
    // naming its type and message, and the next delivery still reaches the receiver.
    GetInputScriptingClasses().notifyUpdate = [](int)
    { throw Scripting::ManagedExceptionStandIn("System.NullReferenceException", "boom"); };
    EXPECT_LOG(kLogTypeError, "System.NullReferenceException: boom");
    InputUpdate(kInputUpdate);
    QueueKeyEvent(kInputEventKeyDown, 1, 0, 1);
    InputSendEvents();
    EXPECT_EQ(1u, m_Receiver.records.size());
}

TEST_F(InputSystemTest, OutputAndConfigurationReachTheDevicesNativeObject)
{
    struct Device : InputDeviceCallbacks
    {
        int lastCommand = 0;
        int SendData(int command, void* data, int size) override
        {
            lastCommand = command;
            // Returning twice the size shows the call reached this object: 4 bytes give 8.
            return size * 2;
        }
        bool GetControlConfiguration(int control, core::string& out) override
        {
            out = control == 3 ? "{\"deadzone\":0.1}" : "";
            return control == 3;
        }
    } native;
    InputDeviceInfo withObject;
    withObject.callbacks = &native;
    const int id = ReportNewInputDevice(withObject);
    const int scripted = ReportNewInputDevice(InputDeviceInfo());
    char payload[4] = {};
    EXPECT_EQ(8, InputModuleBindings::SendOutput(id, 42, 4, payload));
    EXPECT_EQ(42, native.lastCommand);
    // A device reported without callbacks gets 0 for output and null for any configuration.
    EXPECT_EQ(0, InputModuleBindings::SendOutput(scripted, 42, 4, payload));
    ScriptingStringPtr configuration = InputModuleBindings::GetControlConfiguration(id, 3);
    ASSERT_NE(nullptr, configuration);
    EXPECT_EQ("{\"deadzone\":0.1}", scripting_cpp_string_for(configuration));
    // The returned string is released once read.
    scripting_string_release_stand_in(configuration);
    // Control 4 has no configuration, so null comes back even though the device has callbacks.
    EXPECT_EQ(nullptr, InputModuleBindings::GetControlConfiguration(id, 4));
    EXPECT_EQ(nullptr, InputModuleBindings::GetControlConfiguration(scripted, 3));
}

TEST_F(InputSystemTest, TheModulesStepsSendEventsAndUpdatesAtTheirSlots)
{
    m_Receiver.Install();
    InitializeModule_Input();
    // Initialising the new input system sends one update of type 0 at once, cleared below so only
    // the steps' updates are checked.
    InitializeNewInputSystem();
    EXPECT_EQ((std::vector<int>{0}), m_Receiver.updates);
    m_Receiver.updates.clear();

    QueueKeyEvent(kInputEventKeyDown, 1, 0, 1);
    gPlayerLoopCallbacks.EarlyUpdateNewInputBeginFrame();
    gPlayerLoopCallbacks.FixedUpdateNewInputBeginFixedUpdate();
    gPlayerLoopCallbacks.FixedUpdateNewInputEndFixedUpdate();
    gPlayerLoopCallbacks.PreUpdateNewInputUpdate();
    gPlayerLoopCallbacks.FrameEventsNewInputSystemBeforeRenderSendEvents();
    EXPECT_EQ((std::vector<int>{2, 0, 1, 3, 4, 5}), m_Receiver.updates);
    // Three deliveries; the record went with the first.
    ASSERT_EQ(3u, m_Receiver.batches.size());
    EXPECT_EQ(1, m_Receiver.batches[0].first);

    // Cleanup clears the player-loop hooks it set, so a later frame does not call into the module.
    CleanupModule_Input();
    EXPECT_EQ(nullptr, gPlayerLoopCallbacks.EarlyUpdateNewInputBeginFrame);
    EXPECT_EQ(nullptr, gPlayerLoopCallbacks.FrameEventsNewInputSystemBeforeRenderSendEvents);

    RegisterModuleICalls_Input();
    // Registration binds managed names to the bindings; looking up two of them checks it.
    EXPECT_EQ(reinterpret_cast<const void*>(&InputModuleBindings::SendEvents),
              FindInternalCallStandIn("PlenxEngineInternal.Input.NativeInputSystem::SendEvents"));
    EXPECT_NE(nullptr, FindInternalCallStandIn("PlenxEngineInternal.Input.NativeInputSystem::get_zeroEventTime"));
    // A frequency set through the bindings is read back by GetInputPollingFrequency as 60.
    InputModuleBindings::SetPollingFrequencyInternal(60);
    EXPECT_EQ(60.0f, GetInputPollingFrequency());
}
