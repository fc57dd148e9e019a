// The render thread's stream as both sides lay it out: values at their alignment with the
// gaps left unwritten, booleans in 4-byte slots, strings, the three forms of bulk data; the
// client's own commands byte for byte; the worker's handling of ids it has no case for; the
// blocks behind the graphics-job streams.
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"

#include "runtime/gfxdevice/threaded/ClientWorkerBlockAllocator.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandQueue.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace
{
using clienttest::CallNames;

std::vector<std::uint8_t> Bytes(const ThreadedStreamBuffer& stream)
{
    const std::uint8_t* data = static_cast<const std::uint8_t*>(stream.GetBuffer());
    return std::vector<std::uint8_t>(data, data + stream.GetCurrentSize());
}

std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// A growable stream whose bytes start as 0xEE, so that unwritten gaps show.
struct Recording
{
    Recording() : stream(ThreadedStreamBuffer::kModeGrowable, 256, kMemGfxThread)
    {
        std::memset(stream.GetWriteData(0), 0xEE, 256);
    }
    ThreadedStreamBuffer stream;
};

TEST(GfxCommandStream, ValuesKeepTheirAlignmentAndLeaveGapsUnwritten)
{
    {
        // A pointer right after an id at offset 0 starts 4 bytes later.
        Recording r;
        r.stream.WriteValueType<std::int32_t>(10012, 4);
        gfxstream::Write(r.stream, reinterpret_cast<const void*>(std::uintptr_t{0x1122334455667788}));
        const std::vector<std::uint8_t> bytes = Bytes(r.stream);
        ASSERT_EQ(bytes.size(), 16u);
        EXPECT_EQ(Word(bytes, 4), 0xEEEEEEEEu) << "the gap is left unwritten";
        EXPECT_EQ(Word(bytes, 8), 0x55667788u);
    }
    {
        // After two 4-byte values the pointer is aligned already.
        Recording r;
        r.stream.WriteValueType<std::int32_t>(10014, 4);
        r.stream.WriteValueType<std::int32_t>(7, 4);
        gfxstream::Write(r.stream, static_cast<const void*>(nullptr));
        EXPECT_EQ(Bytes(r.stream).size(), 16u);
    }
    {
        // Booleans: a 32-bit 0 or 1, or one byte with three unwritten.
        Recording r;
        gfxstream::WriteBool(r.stream, true);
        gfxstream::WriteBoolByte(r.stream, true);
        const std::vector<std::uint8_t> bytes = Bytes(r.stream);
        ASSERT_EQ(bytes.size(), 8u);
        EXPECT_EQ(Word(bytes, 0), 1u);
        EXPECT_EQ(Word(bytes, 4), 0xEEEEEE01u);
    }
}

TEST(GfxCommandStream, AStringIsItsCountThenItsCharactersWithTheNulRoundedUpToFour)
{
    struct Case
    {
        const char* text;
        std::uint32_t count;
        std::size_t bytes;
    };
    const Case cases[] = {{"", 1, 8}, {"abc", 4, 8}, {"abcd", 5, 12}, {"abcdefgh", 9, 16}};
    for (const Case& c : cases)
    {
        Recording r;
        gfxstream::WriteString(r.stream, c.text, std::strlen(c.text));
        const std::vector<std::uint8_t> bytes = Bytes(r.stream);
        ASSERT_EQ(bytes.size(), c.bytes) << c.text;
        EXPECT_EQ(Word(bytes, 0), c.count);
        ThreadedStreamBuffer view(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::uint32_t length = 0;
        EXPECT_STREQ(gfxstream::ReadString(view, length), c.text);
        EXPECT_EQ(length, std::strlen(c.text));
    }
}

// Bulk data through a ring with a reader on another thread: the bytes arrive whole.
void PassThroughRing(std::uint32_t ringSize, std::size_t size, bool expectStreamed)
{
    ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, ringSize, kMemGfxThread);
    EXPECT_EQ(gfxstream::IsStreamedBufferData(ring, size), expectStreamed) << size;
    std::vector<std::uint8_t> data(size);
    std::iota(data.begin(), data.end(), std::uint8_t{3});
    std::vector<std::uint8_t> received;
    std::thread reader([&] {
        dynamic_array<std::uint8_t> scratch;
        const std::int32_t id = ring.ReadValueType<std::int32_t>(4);
        EXPECT_EQ(id, 10157);
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(gfxstream::ReadBufferData(ring, scratch, size, false));
        received.assign(bytes, bytes + size);
        gfxstream::ReadBufferDataComplete(ring, scratch);
        EXPECT_EQ(ring.ReadValueType<std::int32_t>(4), 10117);
    });
    ring.WriteValueType<std::int32_t>(10157, 4);
    gfxstream::WriteBufferData(ring, data.data(), size, false);
    ring.WriteValueType<std::int32_t>(10117, 4);
    ring.CommitWrite();
    reader.join();
    EXPECT_EQ(received, data) << size;
}

TEST(GfxCommandStream, BulkDataAboveHalfTheRingIsStreamedThroughIt)
{
    plenxtest::ScopedRuntime runtime;
    PassThroughRing(65536, 32768, false); // exactly half: inline
    PassThroughRing(65536, 32769, true);  // one byte more: streamed
    PassThroughRing(16384, 300000, true); // far larger than the ring
}

TEST(GfxCommandStream, BulkDataByPointerAndOnAGrowableStreamAlwaysInline)
{
    plenxtest::ScopedRuntime runtime;
    const std::vector<std::uint8_t> data(100000, 0x5A);
    ThreadedStreamBuffer growable(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    EXPECT_FALSE(gfxstream::IsStreamedBufferData(growable, data.size()));
    gfxstream::WriteBufferData(growable, data.data(), data.size(), false);
    gfxstream::WriteBufferData(growable, data.data(), data.size(), true);
    EXPECT_EQ(growable.GetCurrentSize(), 100000u + 8u);

    ThreadedStreamBuffer view(growable.GetBuffer(), growable.GetCurrentSize());
    dynamic_array<std::uint8_t> scratch;
    const void* inlineData = gfxstream::ReadBufferData(view, scratch, data.size(), false);
    EXPECT_EQ(std::memcmp(inlineData, data.data(), data.size()), 0);
    EXPECT_EQ(gfxstream::ReadBufferData(view, scratch, data.size(), true), data.data());
}

TEST(GfxCommandQueue, AWriterOutOfRoomPublishesWhatItWroteBeforeItWaits)
{
    plenxtest::ScopedRuntime runtime;
    // Far more than the ring holds, and no submit on the way: the reader must still get all.
    GfxCommandQueue queue(4096, kMemGfxThread);
    constexpr std::uint32_t kValues = 100000;
    std::uint64_t sum = 0;
    std::thread reader([&] {
        for (std::uint32_t i = 0; i < kValues; ++i)
        {
            sum += queue.ReadValueType<std::uint32_t>(4);
            if (i % 64 == 63)
                queue.ReleaseRead();
        }
        queue.ReleaseRead();
    });
    for (std::uint32_t i = 0; i < kValues; ++i)
        queue.WriteValueType<std::uint32_t>(i, 4);
    queue.CommitWrite();
    reader.join();
    EXPECT_EQ(sum, std::uint64_t{kValues} * (kValues - 1) / 2);
}

// A client whose commands nobody reads: its queue can be inspected byte for byte.
class UnreadClientTest : public gfxtest::GfxDeviceTest
{
protected:
    void SetUp() override
    {
        gfxtest::GfxDeviceTest::SetUp();
        SetGfxThreadingMode(kGfxThreadingModeThreaded);
        m_Client = PLX_NEW(GfxDeviceClient, kMemGfxDevice)(kMemGfxDevice, 0, 65536);
    }
    void TearDown() override
    {
        plx_delete(m_Client, kMemGfxDevice);
        gfxtest::GfxDeviceTest::TearDown();
    }
    // The words written since the last call.
    std::vector<std::uint32_t> Written()
    {
        m_Client->SubmitCommands();
        ThreadedStreamBuffer& queue = *m_Client->GetCommandQueue();
        std::vector<std::uint32_t> words;
        while (queue.HasDataToRead())
            words.push_back(queue.ReadValueType<std::uint32_t>(4));
        queue.ReleaseRead();
        return words;
    }
    GfxDeviceClient* m_Client = nullptr;
};

TEST_F(UnreadClientTest, CommandsAreTheirIdsFollowedByTheirArguments)
{
    GfxDeviceClient& client = *m_Client;
    Written(); // the constructor's own
    client.SetViewport(RectInt(1, 2, 3, 4));
    EXPECT_EQ(Written(), (std::vector<std::uint32_t>{10027, 1, 2, 3, 4}));
    client.SetGlobalDepthBias(1.0f, -2.0f);
    EXPECT_EQ(Written(), (std::vector<std::uint32_t>{10115, 0x3F800000u, 0xC0000000u}));
    client.Clear(kGfxClearDepth, ColorRGBAf(0, 0, 0, 1), 0.5f, 9);
    EXPECT_EQ(Written(), (std::vector<std::uint32_t>{10003, 2, 0, 0, 0, 0x3F800000u, 0x3F000000u, 9}));
    client.SetWireframe(true);
    EXPECT_EQ(Written(), (std::vector<std::uint32_t>{10116, 1}));
    client.PresentFrame(7u);
    client.PresentFrame();
    EXPECT_EQ(Written(), (std::vector<std::uint32_t>{10093, 1, 7, 10093, 0, 0xFFFFFFFFu}));

    // The id on an 8-byte boundary, so the 24-byte record follows four unwritten bytes: its
    // three names, four bytes left, the 64-bit size.
    client.SetStereoConstantBuffers(11, 12, 13, 4096);
    const std::vector<std::uint32_t> stereo = Written();
    ASSERT_EQ(stereo.size(), 8u);
    EXPECT_EQ(stereo[0], 10042u);
    EXPECT_EQ((std::vector<std::uint32_t>(stereo.begin() + 2, stereo.begin() + 5)),
              (std::vector<std::uint32_t>{11, 12, 13}));
    EXPECT_EQ(stereo[6], 4096u);
    EXPECT_EQ(stereo[7], 0u);

    // One create command per description; the second request writes nothing.
    GfxDepthState depth;
    client.CreateDepthState(depth);
    client.CreateDepthState(depth);
    const std::vector<std::uint32_t> creates = Written();
    ASSERT_GE(creates.size(), 1u);
    EXPECT_EQ(creates[0], 10009u);
    EXPECT_EQ(std::count(creates.begin(), creates.end(), 10009u), 1);
    client.SetStencilRefWhenStencilWasSkipped(3);
    EXPECT_TRUE(Written().empty());

    // The surface flags travel as one 16-byte block at 8-byte alignment: the record, the
    // flags, four bytes unused; the next id follows the block directly.
    RenderSurfaceBase* surface = client.AllocRenderSurface(true);
    Written();
    client.SetSurfaceFlags(RenderSurfaceHandle(surface), 0x80);
    client.SetWireframe(false);
    const std::vector<std::uint32_t> flags = Written();
    ASSERT_GE(flags.size(), 7u);
    EXPECT_EQ(flags[0], 10075u);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(surface);
    const std::size_t block = flags.size() - 6;
    EXPECT_EQ(flags[block], static_cast<std::uint32_t>(address));
    EXPECT_EQ(flags[block + 1], static_cast<std::uint32_t>(address >> 32));
    EXPECT_EQ(flags[block + 2], 0x80u);
    EXPECT_EQ((std::vector<std::uint32_t>(flags.end() - 2, flags.end())), (std::vector<std::uint32_t>{10116, 0}));
    client.DeallocRenderSurface(surface); // without a render thread to free it
    Written();
    FreeClientSurface(kMemGfxThread, surface);
}

// A worker over recorded bytes, replaying into a recording device.
class WorkerTest : public gfxtest::GfxDeviceTest
{
};

TEST_F(WorkerTest, IdsWithoutACaseAreReportedAndTheLoopGoesOn)
{
    struct Case
    {
        std::int32_t id;
        const char* report;
    };
    const Case cases[] = {
        {10000, "Gfx command not handled: 10000 (Last command: 10001)"},
        {10201, "Gfx command not handled: 10201 (Last command: 10001)"},
        {10047, "Gfx command not handled: 10047 (Last command: 10001)"},
        {10178, "Gfx command not handled: 10178 (Last command: 10001)"},
    };
    for (const Case& c : cases)
    {
        gfxtest::RecordingDevice device;
        ThreadedStreamBuffer recording(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
        for (std::int32_t id : {std::int32_t{10001}, c.id, std::int32_t{10031}, std::int32_t{10117}})
            recording.WriteValueType<std::int32_t>(id, 4);
        ThreadedStreamBuffer view(recording.GetBuffer(), recording.GetCurrentSize());
        GfxDeviceWorker worker(&view);
        worker.SetRealDevice(&device);
        EXPECT_LOG(kLogTypeError, c.report);
        worker.RunExt(view);
        worker.WaitForSignal(); // the stop command's answer
        EXPECT_EQ(worker.GetLastCommand(), 10117);
        EXPECT_EQ(CallNames(device.GetCallLog()), (std::vector<std::string>{"InvalidateState", "DisableScissor"}));
        worker.SetRealDevice(nullptr);
        plenxtest::VerifyCapturedLogs();
    }
}

TEST(ClientWorkerBlockAllocator, BlocksOfTheStandardSizeAreRecycledOthersFreedAtOnce)
{
    plenxtest::ScopedRuntime runtime;
    ClientWorkerBlockAllocator allocator(1000);
    EXPECT_EQ(allocator.GetBlockSize(), ClientWorkerBlockAllocator::kMinimumBlockSize);
    void* first = allocator.Alloc(allocator.GetBlockSize());
    void* second = allocator.Alloc(allocator.GetBlockSize());
    EXPECT_EQ(allocator.GetAllocatedBlockCount(), 2);
    allocator.Free(first, allocator.GetBlockSize());
    EXPECT_EQ(allocator.Alloc(allocator.GetBlockSize()), first) << "recycled, not reallocated";
    EXPECT_EQ(allocator.GetAllocatedBlockCount(), 2);
    void* odd = allocator.Alloc(200000);
    EXPECT_EQ(allocator.GetAllocatedBlockCount(), 2);
    allocator.Free(odd, 200000);
    allocator.Free(first, allocator.GetBlockSize());
    allocator.Free(second, allocator.GetBlockSize());
    allocator.ReleaseAllAllocations();
    EXPECT_EQ(allocator.GetAllocatedBlockCount(), 0);

    // Many threads take and give back blocks at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&allocator] {
            for (int i = 0; i < 2000; ++i)
            {
                void* block = allocator.Alloc(allocator.GetBlockSize());
                static_cast<char*>(block)[0] = 1;
                allocator.Free(block, allocator.GetBlockSize());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(allocator.GetAllocatedBlockCount(), 4);
}
} // namespace
