// One empty frame through the graphics device interface on the null device (the calls the
// player's frame makes when nothing is drawn: statistics, validity, frame begin and end, the
// display target, the sRGB state around the overlays, the geometry-job frame, the dynamic
// vertex buffer swap, the projection reset and the present), beside a bare loop that makes
// the same number of virtual calls on an object the compiler cannot see through. Heap
// allocations per frame are counted after warm-up by wrapping the memory manager's
// allocation entry point at link time (see bench/CMakeLists.txt).
#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/TextureIdMap.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/RuntimeLayer.h"

#include "GfxDeviceBenchmarkCallee.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace
{
std::atomic<std::uint64_t> g_HeapAllocations{0};
} // namespace

// The memory manager's allocation, reached through the linker's --wrap.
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
constexpr int kCallsPerFrame = 15;

// The empty frame; returns the number of interface calls it made.
int EmptyFrame(GfxDevice& device)
{
    device.BeginFrameStats();
    if (!device.IsValidState() && !device.HandleInvalidState())
        return 3;
    if (!device.IsInsideFrame())
        device.BeginFrame();
    device.SetDisplayTarget(0);
    const bool srgb = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    device.SetSRGBWrite(srgb);
    device.EndGeometryJobFrame();
    if (device.ShouldJobsSyncAtEndOfFrame())
        device.SwapDynamicVBOBuffers(DynamicVBO::NextFrame());
    device.EndFrame();
    device.SetInvertProjectionMatrix(false);
    device.PresentFrame(kShaderChannelMaskAll);
    device.EndFrameStats();
    return kCallsPerFrame;
}

void EmptyFrameOnNullDevice(benchmark::State& state)
{
    GfxDevice& device = GetGfxDevice();
    for (int i = 0; i < 1000; ++i)
        EmptyFrame(device);
    const std::uint64_t allocationsBefore = g_HeapAllocations.load();
    std::int64_t calls = 0;
    for (auto _ : state)
        calls += EmptyFrame(device);
    const double frames = static_cast<double>(state.iterations());
    state.counters["heap_allocs_per_frame"] =
        static_cast<double>(g_HeapAllocations.load() - allocationsBefore) / frames;
    state.counters["calls_per_frame"] = static_cast<double>(calls) / frames;
}

// The reference: the same number of virtual calls on an object the compiler cannot see into.
void BareVirtualCalls(benchmark::State& state)
{
    BenchCallee* target = CreateBenchCallee();
    for (auto _ : state)
        for (int i = 0; i < kCallsPerFrame / 3; ++i)
        {
            target->Call0();
            benchmark::DoNotOptimize(target->Call1());
            target->Call2(i);
        }
    state.counters["calls_per_frame"] = kCallsPerFrame;
    DestroyBenchCallee(target);
}

constexpr std::uint32_t kMappedTextures = 1024;

// What a back end does for every texture it binds: the native object of an id, read
// without a lock. The ids are visited in a scattered order, as a frame's materials would.
void TextureIdMapQuery(benchmark::State& state)
{
    for (std::uint32_t id = 1; id <= kMappedTextures; ++id)
        TextureIdMap::UpdateTexture(TextureID(id), static_cast<std::intptr_t>(id) * 16);
    std::uint32_t id = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(TextureIdMap::QueryNativeTexture(TextureID(id)));
        id = (id * 37 + 11) % kMappedTextures + 1;
    }
    for (std::uint32_t i = 1; i <= kMappedTextures; ++i)
        TextureIdMap::RemoveTexture(TextureID(i));
    EndOfFrameCallbacks::DequeAll();
    EndOfFrameCallbacks::DequeAll();
}

// The writers' side: a level's textures registered and released again, the replaced tables
// freed at frame ends; per texture.
void TextureIdMapRegisterAndRelease(benchmark::State& state)
{
    for (auto _ : state)
    {
        for (std::uint32_t id = 1; id <= kMappedTextures; ++id)
            TextureIdMap::UpdateTexture(TextureID(id), static_cast<std::intptr_t>(id));
        for (std::uint32_t id = 1; id <= kMappedTextures; ++id)
            TextureIdMap::RemoveTexture(TextureID(id));
        EndOfFrameCallbacks::DequeAll();
        EndOfFrameCallbacks::DequeAll();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMappedTextures);
}

bool SilenceConsole(LogType, const char*, va_list)
{
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    const char* args[] = {"bench_gfxdevice", "-batchmode", "-nographics"};
    SetupArgv(3, args);
    g_ForcedGfxRenderer = kGfxRendererNull;
    // The count is only worth reporting when the wrap is in effect.
    const std::uint64_t before = g_HeapAllocations.load();
    PLX_FREE(kMemDefault, PLX_MALLOC(kMemDefault, 64));
    if (g_HeapAllocations.load() == before)
    {
        std::fprintf(stderr, "bench_gfxdevice: heap allocations are not counted (link wrap missing)\n");
        return 1;
    }
    SetLogEntryHandler(SilenceConsole);
    if (!InitializeGfxDevice())
        return 1;

    benchmark::RegisterBenchmark("GfxDevice/EmptyFrame/NullDevice", EmptyFrameOnNullDevice);
    benchmark::RegisterBenchmark("GfxDevice/EmptyFrame/BareVirtualCalls", BareVirtualCalls);
    benchmark::RegisterBenchmark("GfxDevice/TextureIdMap/Query", TextureIdMapQuery);
    benchmark::RegisterBenchmark("GfxDevice/TextureIdMap/RegisterAndRelease", TextureIdMapRegisterAndRelease);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    DestroyGfxDevice();
    SetupArgv(0, nullptr);
    SetLogEntryHandler(nullptr);
    RuntimeCleanup();
    return 0;
}
