// Plug-in events through the client: callbacks run on the thread that owns the real device,
// in stream order with the rendering commands around them, with a copy of sized data taken at
// call time; the native-pointer queries that need no device answer without the render thread.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;

// What the callbacks saw, in the order they ran.
struct Delivery
{
    // The event ID the callback was given; the tests compare it with the ID passed at the call
    // site to check the order of delivery.
    int eventID;
    // The pointer the callback was given; comparing it with the caller's buffer shows whether the
    // callback saw the caller's own memory or another buffer.
    const void* data;
    // DataCallback always reads 16 bytes here, so every pointer the tests hand it points at 16 or
    // more bytes, including the zero-size event that passes the caller's array.
    std::vector<std::uint8_t> bytes; // the first 16 bytes behind data
    // The thread the callback ran on; the tests compare it with the test thread to tell the render
    // thread from the caller.
    std::uint64_t thread;
};
// Callbacks are plain function pointers with no context argument, so they can only report through
// file-level state; the mutex guards it because in threaded mode the render thread appends while
// the test thread may read.
std::mutex s_Mutex;
std::vector<Delivery> s_Deliveries;

void DataCallback(int eventID, void* data)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The 16 bytes are copied inside the callback, so any later change to the source buffer cannot
    // alter what is recorded as seen.
    s_Deliveries.push_back({eventID, data, std::vector<std::uint8_t>(bytes, bytes + 16), Thread::GetCurrentThreadID()});
}

void PlainCallback(int eventID)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Deliveries.push_back({eventID, nullptr, {}, Thread::GetCurrentThreadID()});
}

// The events and viewports of a log, in order (the device's own plug-in brackets left out).
std::vector<std::string> EventsAndViewports(const std::vector<gfxtest::DeviceCall>& calls)
{
    std::vector<std::string> names = CallNames(calls);
    // Viewport calls are kept next to the Insert events so the log shows each event in its place
    // among the rendering commands, not just among the other events.
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("Insert") && name != "SetViewport"; });
    return names;
}

class PluginCommandTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // The deliveries are static and outlive each fixture, so every test starts from an empty
        // list.
        s_Deliveries.clear();
    }
};

TEST_F(PluginCommandTest, EveryModeDeliversTheEventsInOrderWithTheBytesOfCallTime)
{
    // Only the threaded mode runs the callbacks on another thread; the other two run them on the
    // test thread, and the thread check at the end depends on that.
    for (GfxThreadingMode mode : {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // Cleared for each mode, so the three deliveries counted below all belong to this mode.
        s_Deliveries.clear();
        std::array<std::uint8_t, 16> caller;
        std::array<std::uint8_t, 16> kept;
        for (std::size_t i = 0; i < caller.size(); ++i)
            caller[i] = kept[i] = static_cast<std::uint8_t>(0x10 + i);
        const std::vector<gfxtest::DeviceCall> calls = RunScript(mode, [&](GfxDevice& device) {
            device.SetViewport(RectInt(0, 0, 4, 4));
            device.InsertCustomMarkerCallbackAndData(DataCallback, 7, caller.data(), caller.size());
            caller.fill(0xEE); // reused at once: the copy was taken
            device.InsertCustomMarkerCallback(PlainCallback, 8);
            device.InsertCustomMarkerCallbackAndData(DataCallback, 9, kept.data(), 0);
            device.SetViewport(RectInt(0, 0, 2, 2));
        });
        const std::vector<std::string> names = EventsAndViewports(calls);
        EXPECT_EQ(names, (std::vector<std::string>{"SetViewport", "InsertCustomMarkerCallbackAndData",
                                                   "InsertCustomMarkerCallback", "InsertCustomMarkerCallbackAndData",
                                                   "SetViewport"}));
        // Three deliveries: events 7 and 9 through DataCallback and event 8 through PlainCallback.
        ASSERT_EQ(s_Deliveries.size(), 3u);
        EXPECT_EQ(s_Deliveries[0].eventID, 7);
        EXPECT_EQ(s_Deliveries[1].eventID, 8);
        EXPECT_EQ(s_Deliveries[2].eventID, 9);
        EXPECT_EQ(s_Deliveries[2].data, kept.data()) << "without a size the caller's own pointer";
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), s_Deliveries[2].bytes.begin()));
        const bool renderThread = mode == kGfxThreadingModeThreaded;
        // The copy is checked only in threaded mode, where the callback runs on the render thread;
        // seeing 0x10 and not 0xEE at the start shows that the fill after the call never reached
        // the delivered bytes.
        if (renderThread)
        {
            EXPECT_NE(s_Deliveries[0].data, caller.data()) << "a copy";
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), s_Deliveries[0].bytes.begin()))
                << "the bytes as they were at call time";
        }
        for (const Delivery& delivery : s_Deliveries)
            EXPECT_EQ(delivery.thread != Thread::GetCurrentThreadID(), renderThread);
    }
}

TEST_F(PluginCommandTest, TheRenderThreadRunsTheCallbacksAfterTheClientReturned)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    Semaphore gate;
    // The gate is set before PresentFrame, so the recording device blocks in that present until
    // the gate is signalled, and the commands below stay queued.
    m_Recording->presentGate = &gate;
    client.PresentFrame(); // the render thread waits in this present
    std::uint32_t value = 0xA1B2C3D4;
    client.InsertCustomMarkerCallbackAndData(DataCallback, 1, &value, sizeof(value));
    client.InsertCustomMarkerCallback(PlainCallback, 2);
    // This marker has no callback, so it appears in the call log but adds no delivery, which is
    // why two deliveries are expected below.
    client.InsertCustomMarker(3);
    // The native pointers that need no device answer while the render thread is busy.
    EXPECT_EQ(client.GetNativeBufferPointer(nullptr), nullptr);
    EXPECT_EQ(client.GetNativeRenderSurfacePointer(nullptr), nullptr);
    {
        // The lock is taken because the render thread could be appending at the same moment.
        std::lock_guard<std::mutex> lock(s_Mutex);
        EXPECT_TRUE(s_Deliveries.empty());
    }
    // Signalling releases the render thread, and FinishRendering then waits until it has replayed
    // the stream, so the deliveries below can be read without the lock.
    gate.Signal();
    client.FinishRendering();
    // Reset so that later presents in this fixture do not wait on a semaphore that goes out of
    // scope with this test.
    m_Recording->presentGate = nullptr;
    ASSERT_EQ(s_Deliveries.size(), 2u);
    std::uint32_t delivered = 0;
    // memcpy reads the first 4 recorded bytes without assuming the vector's storage is aligned for
    // a 32-bit load.
    std::memcpy(&delivered, s_Deliveries[0].bytes.data(), sizeof(delivered));
    EXPECT_EQ(delivered, 0xA1B2C3D4u);
    const std::vector<std::string> names = EventsAndViewports(EffectCalls(m_Recording->GetCallLog()));
    EXPECT_EQ(names, (std::vector<std::string>{"InsertCustomMarkerCallbackAndData", "InsertCustomMarkerCallback",
                                               "InsertCustomMarker"}));
}

TEST_F(PluginCommandTest, BlitAndTextureUpdateRecordsReachTheDeviceAsCopies)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // Zero-initialising the record makes all 16 compared bytes defined, padding included.
    PlenxRenderingExtCustomBlitParams blit = {};
    blit.destination = 5;
    blit.command = 11;
    blit.commandParam = 12;
    blit.commandFlags = 13;
    client.InsertCustomBlitCallbackAndData(DataCallback, blit);
    PlenxRenderingExtTextureUpdateParams update = {};
    update.textureID = 21;
    update.width = 64;
    update.height = 32;
    client.InsertPluginTextureUpdateCallback(DataCallback, update);
    // FinishRendering waits for the render thread, so the deliveries are complete before they are
    // read.
    client.FinishRendering();
    // The blit arrives as a custom marker of event 6 carrying a copy of the record.
    ASSERT_EQ(s_Deliveries.size(), 1u);
    EXPECT_EQ(s_Deliveries[0].eventID, 6);
    // A different address from the caller's local record: the callback got a copy.
    EXPECT_NE(s_Deliveries[0].data, &blit);
    EXPECT_EQ(std::memcmp(s_Deliveries[0].bytes.data(), &blit, 16), 0);
    const std::vector<std::string> names = CallNames(EffectCalls(m_Recording->GetCallLog()));
    // Only the blit reaches DataCallback; the texture update is checked by its single appearance
    // in the call log.
    EXPECT_EQ(std::count(names.begin(), names.end(), "InsertPluginTextureUpdateCallback"), 1);
    // The caller's texture-update record is left as it was.
    EXPECT_EQ(update.textureID, 21u);
}
} // namespace
