// Texture work through the client: uploads of every dimension (copied or by pointer),
// sub-rectangles, copies, sampling parameters, native and sparse textures reach the real
// device with the same arguments and pixels in every threading mode; data shorter than its
// mips is refused before the stream; large uploads pass the ring intact.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/utilities/XXHash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;
using gfxtest::DeviceCall;

// Four bytes per pixel; the byte counts in the uploads below are worked out from this.
constexpr GraphicsFormat kRGBA8 = kFormatRGBA8_UNorm;
constexpr auto kCopied = static_cast<TextureUploadFlags>(0);
// Only the value differs between these two; the copying test below relies on kCopied making the
// client keep the pixels of the call.
constexpr auto kByPointer = static_cast<TextureUploadFlags>(1);

// Bytes that differ from offset to offset; alive for the whole run, as the pixels of shared
// texture data are while their uploads wait.
const std::uint8_t* Pattern()
{
    // 64 KiB made once and kept for the program's life; byte i is i * 7 + (i >> 8) truncated, so
    // byte 1 is 7 and byte 256 is 1, and a shifted pointer gives different bytes and hash.
    static const std::vector<std::uint8_t> s_Bytes = [] {
        std::vector<std::uint8_t> bytes(64 * 1024);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        return bytes;
    }();
    return s_Bytes.data();
}

// One upload of each dimension: a 16 x 8 chain of five mips (684 bytes), a 4 x 4 rectangle,
// an 8 x 8 cube, a 4 x 4 x 4 volume of two mips, four 16 x 16 layers of 1,024 bytes (4,096)
// and two 16 x 16 cubes of 1,024-byte faces (12,288).
void UploadEveryDimension(GfxDevice& device, TextureUploadFlags flags)
{
    const std::uint8_t* data = Pattern();
    // Mip sizes 16x8, 8x4, 4x2, 2x1 and 1x1 at 4 bytes a pixel give 512 + 128 + 32 + 8 + 4 = 684.
    device.UploadTexture2D(TextureID(1), kTexDim2D, data, 684, 16, 8, kRGBA8, 5, flags, static_cast<TextureUsageMode>(0));
    // A 4 x 4 rectangle of RGBA8 is 64 bytes.
    device.UploadTextureSubData2D(TextureID(1), data + 100, 64, 0, 2, 2, 4, 4, kRGBA8);
    // One 8 x 8 face is 256 bytes; six faces make the 1,536 total passed last.
    device.UploadTextureCube(TextureID(2), data + 200, 256, 8, 1, kRGBA8, 6 * 256, flags);
    // 4x4x4 and 2x2x2 voxels at 4 bytes give 256 + 32 = 288.
    device.UploadTexture3D(TextureID(3), data + 300, 288, 4, 4, 4, kRGBA8, 2, flags);
    device.UploadTexture2DArray(TextureID(4), data + 400, 1024, 16, 16, 4, kRGBA8, 1, flags);
    // The highest offset read, 500 + 12,288, stays inside the 64 KiB pattern.
    device.UploadTextureCubeArray(TextureID(5), data + 500, 1024, 16, 2, kRGBA8, 1, flags);
}

struct Script
{
    const char* name;
    std::function<void(GfxDevice&)> run;
};

const Script kScripts[] = {
    {"uploads, copied", [](GfxDevice& device) { UploadEveryDimension(device, kCopied); }},
    {"uploads, by pointer", [](GfxDevice& device) { UploadEveryDimension(device, kByPointer); }},
    {"copies, sampling and native textures",
     [](GfxDevice& device) {
         device.CopyTexture(TextureID(1), TextureID(2));
         device.CopyTexture(TextureID(1), 1, 2, 3, TextureID(2), 4, 5, 6);
         device.CopyTexture(TextureID(1), 1, 2, 3, 4, 5, 6, 7, TextureID(2), 8, 9, 10, 11, 12);
         GfxTextureSamplingParams params;
         params.filterMode = 2;
         params.wrapV = 1;
         params.anisoLevel = 8;
         params.mipBias = -0.5f;
         params.hasMipMaps = 1;
         device.SetTextureSamplingParams(TextureID(7), params);
         // The native handle is wider than 32 bits, so any truncation on the way would change the
         // logged arguments.
         device.RegisterNativeTexture(TextureID(8), 0x123456789A, kTexDimCube);
         device.UnregisterNativeTexture(TextureID(8));
         device.DeleteTexture(TextureID(7));
     }},
    {"sparse textures",
     [](GfxDevice& device) {
         // The tile size is the recording device's answer, which every mode's run sets first, so a
         // client must bring the real device's return value back.
         const SparseTextureTileSize tile = device.CreateSparseTexture(TextureID(9), 512, 256, kRGBA8, 3);
         EXPECT_EQ(tile, (SparseTextureTileSize{128, 64}));
         // A 128 x 64 tile of RGBA8 is 32,768 bytes with a 512-byte row pitch.
         device.UploadSparseTextureTile(TextureID(9), 1, 2, 0, Pattern(), 128 * 64 * 4, 512);
     }},
};

class TextureCommandTest : public ClientTest
{
protected:
    GfxDeviceClient& MakeQuietClient(GfxThreadingMode mode)
    {
        // Discards what client creation prints so test output stays readable.
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        return client;
    }
    // The render thread waits in a present until the gate opens.
    void HoldRenderThread(GfxDeviceClient& client)
    {
        // The render thread will block in this present until ReleaseRenderThread signals the gate.
        m_Recording->presentGate = &m_Gate;
        client.PresentFrame();
    }
    void ReleaseRenderThread(GfxDeviceClient& client)
    {
        // Signal first: FinishRendering waits for the render thread, which is still blocked in the
        // present.
        m_Gate.Signal();
        client.FinishRendering();
        m_Recording->presentGate = nullptr;
    }
    // The pixel hash of the last call of that name.
    std::uint64_t LoggedHash(const char* name)
    {
        // Assumes the recording device stores the pixel hash as the last eight argument bytes; the
        // last call of that name wins, and 0 is returned if none matched.
        std::uint64_t hash = 0;
        for (const DeviceCall& call : m_Recording->GetCallLog())
            if (call.name == name)
                std::memcpy(&hash, call.arguments.data() + call.arguments.size() - sizeof(hash), sizeof(hash));
        return hash;
    }

    Semaphore m_Gate;
};

TEST_F(TextureCommandTest, EveryModeGivesTheRealDeviceTheSameTextureCallsAndPixels)
{
    for (const Script& script : kScripts)
    {
        // The tile size is set inside the run so each mode's freshly made recording device answers
        // the same way.
        auto run = [&](GfxDevice& device) {
            m_Recording->sparseTileSize = SparseTextureTileSize{128, 64};
            script.run(device);
        };
        const std::vector<DeviceCall> direct = RunInMode(kGfxThreadingModeDirect, run);
        ASSERT_FALSE(direct.empty()) << script.name;
        EXPECT_EQ(RunInMode(kGfxThreadingModeNonThreadedClient, run), direct) << script.name << ": mode 1";
        EXPECT_EQ(RunInMode(kGfxThreadingModeThreaded, run), direct) << script.name << ": mode 2";
    }
}

TEST_F(TextureCommandTest, ACopiedUploadDeliversThePixelsOfTheCallNotThoseWrittenAfter)
{
    GfxDeviceClient& client = MakeQuietClient(kGfxThreadingModeThreaded);
    std::vector<std::uint8_t> pixels(Pattern(), Pattern() + 1024);
    const std::uint64_t before = XXH64(pixels.data(), pixels.size(), 0);
    HoldRenderThread(client);
    // The render thread is held, so the upload is still queued when the pixels are overwritten and
    // freed; only a copy taken during the call can match the earlier hash.
    client.UploadTexture2D(TextureID(1), kTexDim2D, pixels.data(), 1024, 16, 16, kRGBA8, 1, kCopied,
                           static_cast<TextureUsageMode>(0));
    std::memset(pixels.data(), 0, pixels.size());
    pixels.clear();
    pixels.shrink_to_fit();
    ReleaseRenderThread(client);
    EXPECT_EQ(LoggedHash("UploadTexture2D"), before);
}

TEST_F(TextureCommandTest, AnUploadLargerThanTheRingPassesThroughItIntact)
{
    GfxDeviceClient& client = MakeQuietClient(kGfxThreadingModeThreaded);
    // 2048 x 2048 x 4 = 16,777,216 bytes.
    const int side = 2048; // 16 MiB of RGBA8 through the 8 MiB ring
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
    {
        // Each word depends on its offset, so a chunk landing in the wrong place changes the hash.
        const std::uint32_t word = static_cast<std::uint32_t>(i * 2654435761u);
        std::memcpy(&pixels[i], &word, 4);
    }
    // Confirms the size takes the streamed data path, which is what this test exercises.
    ASSERT_TRUE(gfxstream::IsStreamedBufferData(*client.GetCommandQueue(), pixels.size()));
    client.UploadTexture2D(TextureID(1), kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), side, side,
                           kRGBA8, 1, kCopied, static_cast<TextureUsageMode>(0));
    // A command after the data shows the stream is read correctly past the end of the upload.
    client.SetViewport(RectInt(0, 0, 1, 1)); // the stream goes on after the data
    client.FinishRendering();
    EXPECT_EQ(LoggedHash("UploadTexture2D"), XXH64(pixels.data(), pixels.size(), 0));
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"UploadTexture2D", "SetViewport", "FinishRendering"}));
}

TEST_F(TextureCommandTest, DataShorterThanItsMipsIsRefusedBeforeTheStream)
{
    struct Case
    {
        const char* name;
        const char* error;
        std::function<void(GfxDevice&)> upload;
    };
    const std::uint8_t* data = Pattern();
    // Each case is one byte short of its mips, has a negative or huge size, or gives a bad image
    // count; the expected text is the client's own error.
    const Case cases[] = {
        {"2D chain", "UploadTexture2D got 683 bytes of data, its mips need 684",
         [&](GfxDevice& d) { d.UploadTexture2D(TextureID(1), kTexDim2D, data, 683, 16, 8, kRGBA8, 5, kCopied, {}); }},
        {"2D negative size", "UploadTexture2D got -4 bytes of data, its mips need 0",
         [&](GfxDevice& d) { d.UploadTexture2D(TextureID(1), kTexDim2D, data, -4, 0, 0, kRGBA8, 1, kCopied, {}); }},
        {"2D absurd size", "UploadTexture2D got 64 bytes of data, its mips need 2147483648",
         [&](GfxDevice& d) {
             d.UploadTexture2D(TextureID(1), kTexDim2D, data, 64, 0x7FFFFFFF, 0x7FFFFFFF, kRGBA8, 1, kCopied, {});
         }},
        {"rectangle", "UploadTextureSubData2D got 63 bytes of data, its mips need 64",
         [&](GfxDevice& d) { d.UploadTextureSubData2D(TextureID(1), data, 63, 0, 0, 0, 4, 4, kRGBA8); }},
        {"cube face", "UploadTextureCube got 255 bytes of data, its mips need 256",
         [&](GfxDevice& d) { d.UploadTextureCube(TextureID(2), data, 255, 8, 1, kRGBA8, 6 * 256, kCopied); }},
        {"cube data", "UploadTextureCube got 1535 bytes of data, its mips need 1536",
         [&](GfxDevice& d) { d.UploadTextureCube(TextureID(2), data, 256, 8, 1, kRGBA8, 1535, kCopied); }},
        {"volume", "UploadTexture3D got 287 bytes of data, its mips need 288",
         [&](GfxDevice& d) { d.UploadTexture3D(TextureID(3), data, 287, 4, 4, 4, kRGBA8, 2, kCopied); }},
        {"layer", "UploadTexture2DArray got 1023 bytes of data, its mips need 1024",
         [&](GfxDevice& d) { d.UploadTexture2DArray(TextureID(4), data, 1023, 16, 16, 4, kRGBA8, 1, kCopied); }},
        {"layer count", "UploadTexture2DArray got -1 images",
         [&](GfxDevice& d) { d.UploadTexture2DArray(TextureID(4), data, 1024, 16, 16, -1, kRGBA8, 1, kCopied); }},
        {"layers too large", "UploadTexture2DArray of 4 images of 18446744073709551615 bytes is too large",
         [&](GfxDevice& d) { d.UploadTexture2DArray(TextureID(4), data, SIZE_MAX, 16, 16, 4, kRGBA8, 1, kCopied); }},
        {"cube array face", "UploadTextureCubeArray got 1000 bytes of data, its mips need 1024",
         [&](GfxDevice& d) { d.UploadTextureCubeArray(TextureID(5), data, 1000, 16, 2, kRGBA8, 1, kCopied); }},
        {"sparse tile", "UploadSparseTextureTile got -1 bytes of data",
         [&](GfxDevice& d) { d.UploadSparseTextureTile(TextureID(9), 0, 0, 0, data, -1, 0); }},
    };
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
        for (const Case& c : cases)
        {
            // A new client per case, so nothing written by an earlier case can make the checks
            // pass or fail.
            GfxDeviceClient& client = MakeQuietClient(mode);
            EXPECT_LOG(kLogTypeError, c.error);
            c.upload(client);
            // The queue is checked only when the client has one.
            if (client.GetCommandQueue() != nullptr)
            {
                // An empty queue shows the refusal happened before any bytes were written.
                EXPECT_FALSE(client.GetCommandQueue()->HasDataToRead()) << c.name << ": nothing was written";
            }
            // A refusal must not mark the current recorded context unsupported.
            EXPECT_FALSE(client.GetCurrentContext().unsupported) << c.name;
            client.FinishRendering();
            EXPECT_EQ(CallNames(m_Recording->GetCallLog()), std::vector<std::string>{"FinishRendering"})
                << c.name << " in mode " << mode;
            plenxtest::VerifyCapturedLogs();
        }
}

TEST_F(TextureCommandTest, SparseCreationWaitsForTheTileSizeAndATileWithoutDataCarriesNone)
{
    GfxDeviceClient& client = MakeQuietClient(kGfxThreadingModeThreaded);
    // CreateSparseTexture must return exactly this, so the threaded client has to wait for the
    // render thread's answer.
    m_Recording->sparseTileSize = SparseTextureTileSize{256, 32};
    EXPECT_EQ(client.CreateSparseTexture(TextureID(1), 1024, 1024, kRGBA8, 1), (SparseTextureTileSize{256, 32}));
    // Null data with a non-zero size, then data with size 0: both are expected to reach the device
    // with no data.
    client.UploadSparseTextureTile(TextureID(1), 3, 4, 0, nullptr, 4096, 1024);
    client.UploadSparseTextureTile(TextureID(1), 5, 6, 0, Pattern(), 0, 1024);
    client.FinishRendering();
    std::vector<DeviceCall> tiles = EffectCalls(m_Recording->GetCallLog());
    std::erase_if(tiles, [](const DeviceCall& call) { return call.name != "UploadSparseTextureTile"; });
    ASSERT_EQ(tiles.size(), 2u);
    for (const DeviceCall& tile : tiles)
    {
        std::int32_t dataSize;
        std::uint64_t hash;
        // The recorded argument bytes hold dataSize at offset 16 and the pixel hash at the end.
        std::memcpy(&dataSize, tile.arguments.data() + 16, sizeof(dataSize));
        std::memcpy(&hash, tile.arguments.data() + tile.arguments.size() - sizeof(hash), sizeof(hash));
        EXPECT_EQ(dataSize, 0);
        EXPECT_EQ(hash, 0u) << "the render thread passes no data";
    }
}

// A recording device that notes the thread of each upload and copy.
class ThreadNotingDevice : public gfxtest::RecordingDevice
{
public:
    using RecordingDevice::CopyTexture;
    // One thread id per recorded upload or copy, in call order.
    std::vector<std::thread::id> threads;
    void UploadTexture2D(TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize, int width,
                         int height, GraphicsFormat format, int mipCount, TextureUploadFlags flags,
                         TextureUsageMode usage) override
    {
        threads.push_back(std::this_thread::get_id());
        RecordingDevice::UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, flags, usage);
    }
    // The using declaration above keeps the other CopyTexture overloads visible, which this
    // override would hide.
    void CopyTexture(TextureID source, TextureID destination) override
    {
        threads.push_back(std::this_thread::get_id());
        RecordingDevice::CopyTexture(source, destination);
    }
};

GfxDevice* MakeThreadNotingDevice(GfxDeviceRenderer)
{
    // Stored where the fixture picks it up, so m_Recording is this device, as the cast in the test
    // relies on.
    clienttest::LastRecordingDevice() = PLX_NEW(ThreadNotingDevice, kMemGfxDevice)();
    return clienttest::LastRecordingDevice();
}

TEST_F(TextureCommandTest, WhileTheMainThreadHoldsTheDeviceItUploadsAndCopiesItself)
{
    // MakeClient then builds a ThreadNotingDevice as its real device.
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, MakeThreadNotingDevice);
    GfxDeviceClient& client = MakeQuietClient(kGfxThreadingModeThreaded);
    auto& device = static_cast<ThreadNotingDevice&>(*m_Recording);
    // While the main thread holds the device, uploads and copies run on it directly; the log shows
    // ownership moving from the render thread to the main thread and back.
    client.AcquireThreadOwnership();
    client.UploadTexture2D(TextureID(1), kTexDim2D, Pattern(), 64, 4, 4, kRGBA8, 1, kCopied,
                           static_cast<TextureUsageMode>(0));
    client.CopyTexture(TextureID(1), TextureID(2));
    client.ReleaseThreadOwnership();
    client.UploadTexture2D(TextureID(1), kTexDim2D, Pattern(), 64, 4, 4, kRGBA8, 1, kCopied,
                           static_cast<TextureUsageMode>(0));
    client.FinishRendering();
    ASSERT_EQ(device.threads.size(), 3u);
    EXPECT_EQ(device.threads[0], std::this_thread::get_id());
    EXPECT_EQ(device.threads[1], std::this_thread::get_id());
    // Once ownership is given back, the upload goes through the stream and runs on the render
    // thread.
    EXPECT_NE(device.threads[2], std::this_thread::get_id()) << "given back, the render thread uploads";
    EXPECT_EQ(CallNames(EffectCalls(device.GetCallLog())),
              (std::vector<std::string>{"ReleaseThreadOwnership", "AcquireThreadOwnership", "UploadTexture2D",
                                        "CopyTexture", "ReleaseThreadOwnership", "AcquireThreadOwnership",
                                        "UploadTexture2D", "FinishRendering"}));
}

void WaitForGate(GfxDeviceAsyncCommand* command)
{
    // The command pointer is really the test's pair; the job blocks until the semaphore is
    // signalled, then sets the flag.
    auto* gate = reinterpret_cast<std::pair<Semaphore, std::atomic<bool>>*>(command);
    gate->first.WaitForSignal();
    gate->second.store(true);
}

TEST_F(TextureCommandTest, ADeletionComesAfterTheRenderJobsThatMayReadTheTexture)
{
    // Two worker threads, so the job can wait on its gate while the test thread moves on.
    CreateJobQueue("Plenx Job System", "Worker Thread", 2);
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        GfxDeviceClient& client = MakeQuietClient(mode);
        std::pair<Semaphore, std::atomic<bool>> job;
        job.second = false;
        {
            // The dispatcher lives only around the scheduling call.
            JobBatchDispatcher dispatcher;
            client.ScheduleAsyncJob(WaitForGate, reinterpret_cast<GfxDeviceAsyncCommand*>(&job), JobFence(),
                                    dispatcher);
        }
        // The gate opens from another thread, so DeleteTexture can return only after the job ran,
        // whether or not the deletion waits for it.
        std::thread opener([&] { job.first.Signal(); });
        client.DeleteTexture(TextureID(5));
        // The flag and the zero pending count show the deletion waited for the job.
        EXPECT_TRUE(job.second.load()) << "the job had finished before the deletion went on";
        EXPECT_EQ(client.GetPendingAsyncJobCount(), 0u);
        // Joined before finishing so the opener thread never outlives the job pair it captured.
        opener.join();
        client.FinishRendering();
        EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
                  (std::vector<std::string>{"DeleteTexture", "FinishRendering"}));
    }
    DestroyJobQueue();
}

TEST_F(TextureCommandTest, OnlyPixelSparseAndCopyWorkMakesARecordedListRunOnce)
{
    struct Case
    {
        const char* name;
        bool unsupported;
        std::function<void(GfxDevice&)> run;
    };
    // The flag says whether GetCurrentContext().unsupported is expected true after the case:
    // uploads, sparse work and copies set it, while registration, deletion and sampling do not.
    const Case cases[] = {
        {"upload", true,
         [](GfxDevice& d) {
             // 2x2x4 voxels at 4 bytes make 64 bytes for one mip.
             d.UploadTexture3D(TextureID(3), Pattern(), 64, 2, 2, 4, kRGBA8, 1, kCopied);
         }},
        {"sparse tile", true, [](GfxDevice& d) { d.UploadSparseTextureTile(TextureID(1), 0, 0, 0, nullptr, 0, 0); }},
        {"sparse creation", true,
         [](GfxDevice& d) { (void)d.CreateSparseTexture(TextureID(1), 128, 128, kRGBA8, 1); }},
        {"copy", true, [](GfxDevice& d) { d.CopyTexture(TextureID(1), TextureID(2)); }},
        {"native registration", false,
         [](GfxDevice& d) {
             d.RegisterNativeTexture(TextureID(1), 5, kTexDim2D);
             d.UnregisterNativeTexture(TextureID(1));
         }},
        {"deletion", false, [](GfxDevice& d) { d.DeleteTexture(TextureID(1)); }},
        {"sampling", false, [](GfxDevice& d) { d.SetTextureSamplingParams(TextureID(1), GfxTextureSamplingParams()); }},
    };
    for (const Case& c : cases)
    {
        // A new client per case, so the flag seen belongs to that case alone.
        GfxDeviceClient& client = MakeQuietClient(kGfxThreadingModeThreaded);
        c.run(client);
        EXPECT_EQ(client.GetCurrentContext().unsupported, c.unsupported) << c.name;
        client.FinishRendering();
    }
}
} // namespace
