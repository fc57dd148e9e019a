// The render thread's costs, each beside the bare mechanism it is built on:
// - writing one small state command (a viewport, no submit) beside a 64-byte memcpy plus a
//   pointer bump;
// - small commands end to end in the threaded mode, replayed on a recording device, beside a
//   bare single-producer, single-consumer byte ring whose consumer calls a virtual function;
// - bulk data through the 8 MiB command ring in 4 KiB chunks beside memcpy of the same bytes;
// - an empty null-device frame in the threaded mode beside one semaphore hand-off between
//   two threads per frame, with heap allocations per frame in the direct, non-threaded and
//   threaded modes (the memory manager's allocation is wrapped at link time);
// - a GPU program made through the program-creation queue while the render thread owns the
//   device beside the same semaphore hand-off (a request, its wake-up and the answer's).
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxBackEndFactories.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/threaded/GfxCommandQueue.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/utilities/RuntimeLayer.h"

#include "GfxDeviceBenchmarkCallee.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
std::atomic<std::uint64_t> g_HeapAllocations{0};
} // namespace

extern "C" void* __real__ZN13MemoryManager8AllocateEmm10MemLabelId15AllocateOptionsPKci(
    void* self, std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options, const char* file,
    int line);
extern "C" void* __wrap__ZN13MemoryManager8AllocateEmm10MemLabelId15AllocateOptionsPKci(
    void* self, std::size_t size, std::size_t align, MemLabelId label, AllocateOptions options, const char* file,
    int line)
{
    g_HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __real__ZN13MemoryManager8AllocateEmm10MemLabelId15AllocateOptionsPKci(self, size, align, label, options,
                                                                                   file, line);
}

namespace
{
gfxtest::RecordingDevice* g_Recording = nullptr;

GfxDevice* MakeQuietRecordingDevice(GfxDeviceRenderer)
{
    g_Recording = PLX_NEW(gfxtest::RecordingDevice, kMemGfxDevice)();
    g_Recording->logCalls = false;
    return g_Recording;
}

// The engine's device in a mode over the back end of the renderer.
GfxDevice* MakeDevice(GfxThreadingMode mode, GfxDeviceRenderer renderer)
{
    SetGfxThreadingMode(mode);
    GfxDevice* device = CreateClientGfxDevice(renderer, 0);
    SetGfxDevice(device);
    return device;
}

void DestroyDevice(GfxDevice* device)
{
    SetGfxDevice(nullptr);
    if (GetUncheckedRealGfxDevice() == device)
        SetRealGfxDevice(nullptr);
    plx_delete(device, kMemGfxDevice);
}

// ---- A small state command --------------------------------------------------------------

void SmallStateCommand(benchmark::State& state)
{
    GfxDevice* device = MakeDevice(kGfxThreadingModeThreaded, kGfxRendererNull);
    RectInt rect(0, 0, 640, 480);
    std::int64_t i = 0;
    for (auto _ : state)
    {
        rect.width = static_cast<int>(i++ & 1023);
        device->SetViewport(rect);
    }
    device->FinishRendering();
    DestroyDevice(device);
    state.SetItemsProcessed(state.iterations());
}

void MemcpyAndBump(benchmark::State& state)
{
    std::vector<std::uint8_t> ring(8 * 1024 * 1024);
    std::uint8_t record[64] = {};
    std::size_t position = 0;
    for (auto _ : state)
    {
        record[0] = static_cast<std::uint8_t>(position);
        std::memcpy(ring.data() + position, record, sizeof(record));
        position = (position + sizeof(record)) & (ring.size() - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- Small commands end to end ----------------------------------------------------------

constexpr int kCommandsPerBatch = 4096;

void SmallCommandsEndToEnd(benchmark::State& state)
{
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, MakeQuietRecordingDevice);
    GfxDevice* device = MakeDevice(kGfxThreadingModeThreaded, kGfxRendererOpenGLCore);
    for (auto _ : state)
    {
        for (int i = 0; i < kCommandsPerBatch; ++i)
            device->SetViewport(RectInt(i, 0, 64, 64));
        device->FinishRendering();
    }
    DestroyDevice(device);
    RegisterGfxBackEndFactory(kGfxRendererOpenGLCore, nullptr);
    state.SetItemsProcessed(state.iterations() * kCommandsPerBatch);
}

// A bare ring: the producer stores 20-byte records and publishes every 64, the consumer
// spins for them and hands each to a virtual call.
void BareRingEndToEnd(benchmark::State& state)
{
    constexpr std::size_t kRecord = 20;
    // A whole number of records, so that none straddles the end.
    constexpr std::size_t kSize = (8 * 1024 * 1024 / kRecord) * kRecord;
    std::vector<std::uint8_t> ring(kSize);
    alignas(64) std::atomic<std::uint64_t> written{0};
    alignas(64) std::atomic<std::uint64_t> consumed{0};
    std::atomic<bool> quit{false};
    BenchCallee* target = CreateBenchCallee();
    std::thread consumer([&] {
        std::uint64_t read = 0;
        while (!quit.load(std::memory_order_acquire))
        {
            const std::uint64_t available = written.load(std::memory_order_acquire);
            while (read + kRecord <= available)
            {
                std::int32_t value;
                std::memcpy(&value, ring.data() + (read % kSize), sizeof(value));
                target->Call2(value);
                read += kRecord;
            }
            consumed.store(read, std::memory_order_release);
        }
    });
    std::uint64_t position = 0;
    std::uint8_t record[kRecord] = {};
    for (auto _ : state)
    {
        for (int i = 0; i < kCommandsPerBatch; ++i)
        {
            while (position + kRecord - consumed.load(std::memory_order_acquire) > kSize - kRecord)
                std::this_thread::yield();
            std::memcpy(record, &i, sizeof(i));
            std::memcpy(ring.data() + (position % kSize), record, kRecord);
            position += kRecord;
            if ((i & 63) == 63)
                written.store(position, std::memory_order_release);
        }
        written.store(position, std::memory_order_release);
        while (consumed.load(std::memory_order_acquire) < position)
            std::this_thread::yield();
    }
    quit.store(true, std::memory_order_release);
    consumer.join();
    DestroyBenchCallee(target);
    state.SetItemsProcessed(state.iterations() * kCommandsPerBatch);
}

// ---- Bulk data --------------------------------------------------------------------------

constexpr std::size_t kBulkBytes = 64 * 1024 * 1024;

void BulkThroughRing(benchmark::State& state)
{
    GfxCommandQueue ring(8 * 1024 * 1024, kMemGfxThread);
    std::vector<std::uint8_t> data(kBulkBytes, 0x42);
    std::atomic<bool> quit{false};
    std::thread reader([&] {
        dynamic_array<std::uint8_t> scratch;
        for (;;)
        {
            if (ring.ReadValueType<std::int32_t>(4) != 10157)
                break;
            gfxstream::ReadBufferData(ring, scratch, kBulkBytes, false);
            gfxstream::ReadBufferDataComplete(ring, scratch);
        }
    });
    for (auto _ : state)
    {
        ring.WriteValueType<std::int32_t>(10157, 4);
        gfxstream::WriteBufferData(ring, data.data(), kBulkBytes, false);
    }
    ring.WriteValueType<std::int32_t>(10117, 4);
    ring.CommitWrite();
    reader.join();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBulkBytes));
}

void BulkMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> source(kBulkBytes, 0x42);
    std::vector<std::uint8_t> destination(kBulkBytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), kBulkBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBulkBytes));
}

// ---- An empty frame ---------------------------------------------------------------------

void EmptyFrame(GfxDevice& device)
{
    device.BeginFrameStats();
    device.BeginFrame();
    const bool srgb = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    device.SetSRGBWrite(srgb);
    device.EndFrame();
    device.SetInvertProjectionMatrix(false);
    device.PresentFrame();
    device.EndFrameStats();
}

void EmptyFrameInMode(benchmark::State& state)
{
    GfxDevice* device = MakeDevice(static_cast<GfxThreadingMode>(state.range(0)), kGfxRendererNull);
    for (int i = 0; i < 1000; ++i)
        EmptyFrame(*device);
    const std::uint64_t before = g_HeapAllocations.load();
    for (auto _ : state)
        EmptyFrame(*device);
    state.counters["heap_allocs_per_frame"] =
        static_cast<double>(g_HeapAllocations.load() - before) / static_cast<double>(state.iterations());
    device->FinishRendering();
    DestroyDevice(device);
}

// One hand-off per frame: the main thread signals a second thread and waits for its answer
// of the frame before.
void SemaphoreHandOff(benchmark::State& state)
{
    Semaphore go;
    Semaphore done;
    std::atomic<bool> quit{false};
    std::thread other([&] {
        for (;;)
        {
            go.WaitForSignal();
            if (quit.load())
                break;
            done.Signal();
        }
    });
    go.Signal();
    for (auto _ : state)
    {
        done.WaitForSignal();
        go.Signal();
    }
    done.WaitForSignal();
    quit.store(true);
    go.Signal();
    other.join();
}

// The main thread asks for a program; the render thread, which owns the device, makes it on
// the null device and wakes the caller. The program's destruction is queued behind it.
void CreateProgramThroughQueue(benchmark::State& state)
{
    GfxDevice* device = MakeDevice(kGfxThreadingModeThreaded, kGfxRendererNull);
    dynamic_array<std::uint8_t> blob(kMemDynamicArray);
    blob.push_back(7);
    for (auto _ : state)
    {
        CreateGpuProgramOutput output;
        GpuProgram* program = device->CreateGpuProgram(static_cast<ShaderGpuProgramType>(3), blob, output);
        benchmark::DoNotOptimize(program);
        device->DestroyGpuProgram(program);
    }
    device->FinishRendering();
    DestroyDevice(device);
}

bool SilenceConsole(LogType, const char*, va_list)
{
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    const std::uint64_t before = g_HeapAllocations.load();
    PLX_FREE(kMemDefault, PLX_MALLOC(kMemDefault, 64));
    if (g_HeapAllocations.load() == before)
    {
        std::fprintf(stderr, "bench_render_thread: heap allocations are not counted (link wrap missing)\n");
        return 1;
    }
    SetLogEntryHandler(SilenceConsole);
    benchmark::RegisterBenchmark("RenderThread/SmallStateCommand/Client", SmallStateCommand);
    benchmark::RegisterBenchmark("RenderThread/SmallStateCommand/MemcpyAndBump", MemcpyAndBump);
    benchmark::RegisterBenchmark("RenderThread/SmallCommandsEndToEnd/Client", SmallCommandsEndToEnd)->UseRealTime();
    benchmark::RegisterBenchmark("RenderThread/SmallCommandsEndToEnd/BareRing", BareRingEndToEnd)->UseRealTime();
    benchmark::RegisterBenchmark("RenderThread/Bulk/CommandRing", BulkThroughRing)->UseRealTime();
    benchmark::RegisterBenchmark("RenderThread/Bulk/Memcpy", BulkMemcpy);
    benchmark::RegisterBenchmark("RenderThread/EmptyFrame/Mode", EmptyFrameInMode)
        ->Arg(kGfxThreadingModeDirect)
        ->Arg(kGfxThreadingModeNonThreadedClient)
        ->Arg(kGfxThreadingModeThreaded);
    benchmark::RegisterBenchmark("RenderThread/EmptyFrame/SemaphoreHandOff", SemaphoreHandOff)->UseRealTime();
    benchmark::RegisterBenchmark("RenderThread/CreateGpuProgram/ThroughQueue", CreateProgramThroughQueue)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetLogEntryHandler(nullptr);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    RuntimeCleanup();
    return 0;
}
