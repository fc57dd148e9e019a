/*
 * Tests the HID system through its two consumers: a manager scheduled on a run loop in another
 * thread, and the HID utilities' device list and value queues. Devices are connected by hand from
 * descriptions built with MakePad, and values are posted by element cookie. ManagerThread logs
 * each callback it receives and checks that every callback runs on its own thread, and Sync lets a
 * test wait until that thread has caught up. HIDSystemTest turns the system back ends off for each
 * test and releases the list and every device afterwards.
 */
#include "platform/iokit/HIDSystem.h"

#include "platform/corefoundation/RunLoop.h"
#include "platform/iokit/EvdevHIDBackEnd.h"
#include "platform/iokit/HIDUtilities.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
HIDDeviceDescription MakePad(const char* product, std::uint32_t usage = kHIDUsageGamePad)
{
    HIDDeviceDescription description;
    description.usagePage = kHIDPageGenericDesktop;
    description.usage = usage;
    description.product = product;
    // Four elements: the collection, an X axis and a button as input elements, and one output
    // element, so the input mask counts 2 and the all-types mask counts 4.
    description.AddElement(kHIDElementTypeCollection, kHIDPageGenericDesktop, usage, 0, 0);
    description.AddElement(kHIDElementTypeInputMisc, kHIDPageGenericDesktop, kHIDUsageX, 0, 255);
    description.AddElement(kHIDElementTypeInputButton, kHIDPageButton, 1, 0, 1);
    description.AddElement(kHIDElementTypeOutput, 0x08, 1, 0, 1);
    return description;
}

// A manager scheduled on a thread of its own, recording what it is told there.
class ManagerThread
{
public:
    ManagerThread()
    {
        // The callbacks are registered and the manager opened before the thread starts, so devices
        // already connected are reported once the manager is scheduled.
        m_Manager = HIDManager::Create();
        m_Manager->RegisterDeviceMatchingCallback(OnMatched, this);
        m_Manager->RegisterDeviceRemovalCallback(OnRemoved, this);
        m_Manager->Open();
        EXPECT_TRUE(m_Thread.Run(Entry, this));
        // m_Loop is set only after ScheduleWithRunLoop, so once the constructor returns the
        // manager is scheduled on the new thread.
        while (m_Loop.load() == nullptr)
            Thread::Sleep(0.001);
    }
    ~ManagerThread()
    {
        // Stopping the loop lets Entry unschedule the manager before the thread exits; the manager
        // is released only after the wait.
        m_Loop.load()->Stop();
        m_Thread.WaitForExit(false);
        m_Manager->Release();
    }

    // Waits until the loop has handled everything handed to it so far.
    void Sync()
    {
        std::atomic<bool> done{false};
        // done lives on this stack frame, and the wait below does not return until the loop has
        // stored to it.
        m_Loop.load()->Perform([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &done);
        while (!done.load())
            Thread::Sleep(0.001);
    }
    std::vector<std::string> Log()
    {
        Mutex::AutoLock lock(m_Lock);
        // Returns a copy taken under the lock, since the manager thread may still be appending.
        return m_Log;
    }
    HIDManager& Manager() { return *m_Manager; }

private:
    static void* Entry(void* self)
    {
        ManagerThread& owner = *static_cast<ManagerThread*>(self);
        // Stored before the loop runs, so Add can check that every callback comes on this thread.
        owner.m_ThreadId = Thread::GetCurrentThreadID();
        RunLoop* loop = RunLoop::GetCurrent();
        owner.m_Manager->ScheduleWithRunLoop(loop);
        owner.m_Loop = loop;
        loop->Run();
        owner.m_Manager->UnscheduleFromRunLoop(loop);
        return nullptr;
    }
    void Add(const std::string& entry)
    {
        EXPECT_EQ(m_ThreadId.load(), Thread::GetCurrentThreadID());
        Mutex::AutoLock lock(m_Lock);
        m_Log.push_back(entry);
    }
    static void OnMatched(void* self, IOHIDDeviceRef device)
    {
        ManagerThread& owner = *static_cast<ManagerThread*>(self);
        owner.Add("+" + std::string(device->GetDescription().product.c_str()));
        // Values are subscribed for each device as it is matched, so the log shows values only
        // from matched devices.
        owner.m_Manager->RegisterInputValueCallback(device, OnValue, self);
    }
    static void OnRemoved(void* self, IOHIDDeviceRef device)
    {
        static_cast<ManagerThread*>(self)->Add("-" + std::string(device->GetDescription().product.c_str()));
    }
    static void OnValue(void* self, IOHIDValueRef value)
    {
        static_cast<ManagerThread*>(self)->Add(std::string(value->element->device->GetDescription().product.c_str()) +
                                               ":" + std::to_string(value->element->description.cookie) + "=" +
                                               std::to_string(value->integerValue));
    }

    HIDManager* m_Manager;
    Thread m_Thread;
    std::atomic<RunLoop*> m_Loop{nullptr};
    std::atomic<std::uint64_t> m_ThreadId{0};
    Mutex m_Lock;
    std::vector<std::string> m_Log;
};

class HIDSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { HIDSystem::Get().SetSystemBackEndsEnabled(false); }
    void TearDown() override
    {
        HIDReleaseDeviceList();
        HIDSystem::Get().DisconnectAll();
        HIDSystem::Get().SetSystemBackEndsEnabled(true);
    }
};
} // namespace

TEST_F(HIDSystemTest, ManagerHearsOfPresentAndLaterDevicesAndTheirValuesOnItsThread)
{
    // Connected before the manager exists, yet it is reported as matched once the manager is
    // scheduled.
    IOHIDDeviceRef first = HIDSystem::Get().ConnectDevice(MakePad("first"));
    ManagerThread manager;
    manager.Sync();
    IOHIDDeviceRef second = HIDSystem::Get().ConnectDevice(MakePad("second"));
    manager.Sync();
    HIDSystem::Get().PostValue(first, 2, 17);
    HIDSystem::Get().PostValue(second, 3, 1);
    // Unknown cookies are not values.
    HIDSystem::Get().PostValue(second, 99, 5);
    manager.Sync();
    HIDSystem::Get().DisconnectDevice(first);
    manager.Sync();
    // A disconnected device posts nothing.
    HIDSystem::Get().PostValue(first, 2, 18);
    manager.Sync();
    EXPECT_EQ((std::vector<std::string>{"+first", "+second", "first:2=17", "second:3=1", "-first"}), manager.Log());
    // The caller's reference keeps the unplugged device readable.
    EXPECT_EQ("first", first->GetDescription().product);
    EXPECT_FALSE(first->IsConnected());
    // ConnectDevice handed back references that the test must release itself.
    first->Release();
    second->Release();
}

TEST_F(HIDSystemTest, UtilitiesListDevicesOfThePageAndQueueTheirValuesOnceAsked)
{
    HIDDeviceDescription other = MakePad("tablet");
    other.usagePage = 0x0D;
    IOHIDDeviceRef tablet = HIDSystem::Get().ConnectDevice(other);
    HIDDeviceDescription primaryOnly = MakePad("pad");
    // Usage page and usage are both zero, so the device matches only through its primary pair.
    primaryOnly.usagePage = primaryOnly.usage = 0;
    primaryOnly.primaryUsagePage = kHIDPageGenericDesktop;
    primaryOnly.primaryUsage = kHIDUsageGamePad;
    IOHIDDeviceRef pad = HIDSystem::Get().ConnectDevice(primaryOnly);
    IOHIDDeviceRef stick = HIDSystem::Get().ConnectDevice(MakePad("stick", kHIDUsageJoystick));

    ASSERT_TRUE(HIDBuildDeviceList(kHIDPageGenericDesktop, 0));
    // The tablet's page 0x0D fails the filter, so the walk is pad then stick, in connection order.
    EXPECT_EQ(pad, HIDGetFirstDevice());
    EXPECT_EQ(stick, HIDGetNextDevice(pad));
    EXPECT_EQ(nullptr, HIDGetNextDevice(stick));
    ASSERT_TRUE(HIDBuildDeviceList(kHIDPageGenericDesktop, kHIDUsageJoystick));
    EXPECT_EQ(stick, HIDGetFirstDevice());
    EXPECT_EQ(nullptr, HIDGetNextDevice(stick));

    // Input elements only, then every kind.
    EXPECT_EQ(2, HIDCountDeviceElements(stick, kHIDElementTypeMaskInput));
    // 30 = 2 + 4 + 8 + 16 sets all four type bits, so the collection and output elements count
    // too.
    EXPECT_EQ(4, HIDCountDeviceElements(stick, kHIDElementTypeMaskAll));
    IOHIDElementRef element = HIDGetFirstDeviceElement(stick, kHIDElementTypeMaskInput);
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(kHIDUsageX, element->description.usage);
    element = HIDGetNextDeviceElement(element, kHIDElementTypeMaskInput);
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(kHIDPageButton, element->description.usagePage);
    EXPECT_EQ(nullptr, HIDGetNextDeviceElement(element, kHIDElementTypeMaskInput));

    HIDValue value;
    HIDSystem::Get().PostValue(stick, 2, 10);
    EXPECT_FALSE(HIDGetEvent(stick, value)) << "values before the queue started are not kept";
    HIDQueueDevice(stick);
    HIDSystem::Get().PostValue(stick, 2, 11);
    // The extra arguments give the value a length of 1 and a timestamp of 1234, which the second
    // pop checks.
    HIDSystem::Get().PostValue(stick, 3, 1, 1, 1234);
    ASSERT_TRUE(HIDGetEvent(stick, value));
    EXPECT_EQ(11, value.integerValue);
    EXPECT_EQ(stick->FindElementByCookie(2), value.element);
    ASSERT_TRUE(HIDGetEvent(stick, value));
    EXPECT_EQ(1, value.integerValue);
    EXPECT_EQ(1u, value.length);
    EXPECT_EQ(1234u, value.timestamp);
    EXPECT_FALSE(HIDGetEvent(stick, value));

    // A queue nobody reads keeps the newest values.
    for (int i = 0; i < static_cast<int>(HIDSystem::kMaxQueuedValues) + 10; ++i)
        HIDSystem::Get().PostValue(stick, 2, i);
    ASSERT_TRUE(HIDGetEvent(stick, value));
    EXPECT_EQ(10, value.integerValue);

    HIDReleaseDeviceList();
    // Releasing the list empties it but leaves the test's own references alive, which it releases
    // next.
    EXPECT_EQ(nullptr, HIDGetFirstDevice());
    tablet->Release();
    pad->Release();
    stick->Release();
}

TEST_F(HIDSystemTest, SystemBackEndRunsWhileAManagerIsScheduledAndOpen)
{
    struct CountingBackEnd : HIDBackEnd
    {
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};
        void Start(RunLoop&) override { ++starts; }
        void Stop(RunLoop&) override { ++stops; }
    } backEnd;
    // Installed and enabled so that scheduling and opening a manager can start it.
    HIDSystem::Get().SetSystemBackEnd(&backEnd);
    HIDSystem::Get().SetSystemBackEndsEnabled(true);
    {
        ManagerThread manager;
        manager.Sync();
        EXPECT_EQ(1, backEnd.starts.load());
        EXPECT_EQ(0, backEnd.stops.load());
    }
    // Destroying the manager thread unschedules and releases the manager, which stops the back end
    // exactly once.
    EXPECT_EQ(1, backEnd.stops.load());
    // The evdev back end is restored before the local counting back end goes out of scope.
    HIDSystem::Get().SetSystemBackEnd(GetEvdevHIDBackEnd());
}
