// One frame of the player loop on the null device with the player's own steps filled and
// nothing to do (no behaviours, no delayed calls, frames paced by the device so the limiter
// never waits):
// time per frame and heap allocations per frame after warm-up, beside a bare 128-slot
// table of function pointers that holds the same functions and is called in slot order.
//
// Heap allocations are counted by running the memory manager on the system allocator,
// where every engine heap block comes from malloc, and counting malloc, calloc and
// realloc in this executable.

#include "platformdependent/osx/PlayerMain.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* ptr, std::size_t size);

namespace
{
std::atomic<std::uint64_t> g_HeapAllocations{0};
}

extern "C" void* malloc(std::size_t size)
{
    g_HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size)
{
    g_HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* ptr, std::size_t size)
{
    g_HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(ptr, size);
}

namespace
{
constexpr int kWarmUpFrames = 100;

// The player's slots as a flat array, in slot order.
PlayerLoopCallbacks::Function g_BareTable[kPlayerLoopSlotCount];

void FillBareTable()
{
#define PLENX_COPY_SLOT(index, phase, step) g_BareTable[index] = gPlayerLoopCallbacks.phase##step;
#define PLENX_SKIP_DISPLAY_SLOT(index, phase, step) g_BareTable[index] = nullptr;
    PLENX_PLAYER_LOOP_SLOTS(PLENX_COPY_SLOT, PLENX_SKIP_DISPLAY_SLOT)
#undef PLENX_COPY_SLOT
#undef PLENX_SKIP_DISPLAY_SLOT
}

void BareTableFrame()
{
    for (PlayerLoopCallbacks::Function function : g_BareTable)
        if (function != nullptr)
            function();
}

template <void (*kFrame)()> void RunFrames(benchmark::State& state)
{
    for (int i = 0; i < kWarmUpFrames; ++i)
        kFrame();
    const std::uint64_t before = g_HeapAllocations.load();
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        kFrame();
        ++frames;
    }
    const std::uint64_t allocations = g_HeapAllocations.load() - before;
    state.counters["allocations/frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(frames > 0 ? frames : 1));
    state.counters["frames"] = static_cast<double>(frames);
}

void BM_PlayerLoop(benchmark::State& state)
{
    RunFrames<PlayerLoop>(state);
}
BENCHMARK(BM_PlayerLoop);

void BM_BareSlotTable(benchmark::State& state)
{
    RunFrames<BareTableFrame>(state);
}
BENCHMARK(BM_BareSlotTable);
} // namespace

int main(int argc, char** argv)
{
    static const char* const kArguments[] = {"bench_player_loop", "-systemallocator"};
    SetupArgv(2, kArguments);
    // The shell's screen manager and displays, as the player has them.
    InstallShellServices();
    RuntimeInitialize();
    (void)InitializeEngineNoGraphics();
    // The class hooks of the graphics half; no device is needed here.
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();

    const std::uint64_t beforeManagers = g_HeapAllocations.load();
    TimeManager* time = Object::Produce<TimeManager>();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    InputManager* input = Object::Produce<InputManager>();
    SetManagerPtrInContext(ManagerContext::kInputManager, input);
    DelayedCallManager* calls = Object::Produce<DelayedCallManager>();
    SetManagerPtrInContext(ManagerContext::kDelayedCallManager, calls);
    BuildSettings* build = Object::Produce<BuildSettings>();
    SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
    // The managers' own memory must show, or the figures below would prove nothing.
    if (g_HeapAllocations.load() == beforeManagers)
    {
        std::fprintf(stderr, "heap allocations are not counted\n");
        return 1;
    }
    GfxDeviceNull* device = PLX_NEW(GfxDeviceNull, kMemGfxDevice)(kMemGfxDevice);
    SetGfxDevice(device);
    // The device paces frames with its vertical sync: the limiter does not wait.
    GetGraphicsCaps().maxVSyncInterval = 4;
    QualitySettings* quality = Object::Produce<QualitySettings>();
    SetManagerPtrInContext(ManagerContext::kQualitySettings, quality);
    InitPlayerLoopCallbacks();
    FillBareTable();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
    DestroySingleObject(quality);
    DestroySingleObject(build);
    DestroySingleObject(calls);
    DestroySingleObject(input);
    DestroySingleObject(time);
    gPlayerLoopCallbacks = PlayerLoopCallbacks();
    SetGfxDevice(nullptr);
    plx_delete(device, kMemGfxDevice);
    CleanupEngine();
    RuntimeCleanup();
    return 0;
}
