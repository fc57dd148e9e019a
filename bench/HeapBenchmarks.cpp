// The engine's heaps beside the system heap and two general-purpose allocators.
//
// - Small blocks (16 to 128 bytes, 1024 live per thread, each step frees one block and
//   allocates another): the bucket allocator against glibc malloc, mi_malloc and
//   jemalloc, on one thread and on every core.
// - Mixed sizes (129 bytes to 32 KB, random replacement among 1024 live blocks): a
//   DynamicHeapAllocator set up as a main-thread heap (4 MB pools, small-request limit
//   1024, no locking) against the same three.
// - Memory: after a mixed workload (4096 live blocks of 129 bytes to 32 KB), the heap's
//   reserved bytes against the bytes asked for (counters "requested", "reserved",
//   "overhead_pct", "waste_pct"); glibc's arena figures beside it.
//
// jemalloc is linked and so becomes the process's malloc (it cannot be loaded privately:
// its thread-local storage needs the initial image); glibc's allocator is then measured
// through its own entry points, and its arena holds only the benchmark's blocks.
// mimalloc is loaded privately with dlopen and skipped when absent.

#include "runtime/allocator/BucketAllocator.h"
#include "runtime/allocator/DynamicHeapAllocator.h"

#include <benchmark/benchmark.h>
#include <jemalloc/jemalloc.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <random>
#include <thread>
#include <vector>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* ptr);

namespace
{
// ---- Subjects --------------------------------------------------------------------------

struct LoadedAllocator
{
    void* (*allocate)(std::size_t) = nullptr;
    void (*release)(void*) = nullptr;
    bool Ok() const { return allocate != nullptr && release != nullptr; }
};

LoadedAllocator Load(const char* library, const char* allocateName, const char* freeName)
{
    LoadedAllocator loaded;
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr)
        return loaded;
    loaded.allocate = reinterpret_cast<void* (*)(std::size_t)>(dlsym(handle, allocateName));
    loaded.release = reinterpret_cast<void (*)(void*)>(dlsym(handle, freeName));
    return loaded;
}

const LoadedAllocator& Mimalloc()
{
    static const LoadedAllocator loaded = Load("libmimalloc.so.2", "mi_malloc", "mi_free");
    return loaded;
}

// The engine's small-block allocator as the memory manager builds it, shared by every
// benchmark thread.
BucketAllocator* const g_Bucket = new BucketAllocator("ALLOC_BUCKET", 16, 8, 4194304, 1);

struct BucketSubject
{
    static bool Ok() { return true; }
    static void* Allocate(std::size_t size) { return g_Bucket->Allocate(size, 16); }
    static void Free(void* p) { g_Bucket->Deallocate(p); }
};

struct GlibcSubject
{
    static bool Ok() { return true; }
    static void* Allocate(std::size_t size) { return __libc_malloc(size); }
    static void Free(void* p) { __libc_free(p); }
};

struct MimallocSubject
{
    static bool Ok() { return Mimalloc().Ok(); }
    static void* Allocate(std::size_t size) { return Mimalloc().allocate(size); }
    static void Free(void* p) { Mimalloc().release(p); }
};

struct JemallocSubject
{
    static bool Ok() { return true; }
    static void* Allocate(std::size_t size) { return mallocx(size, 0); }
    static void Free(void* p) { dallocx(p, 0); }
};

using MainHeap = DynamicHeapAllocator<LowLevelAllocator>;

// One heap per benchmark run, as the main thread's heap of the default allocator.
struct HeapSubject
{
    static inline MainHeap* s_Heap = nullptr;
    static bool Ok() { return true; }
    static void* Allocate(std::size_t size) { return s_Heap->Allocate(size, 16); }
    static void Free(void* p) { s_Heap->Deallocate(p); }
};

// ---- Workloads -------------------------------------------------------------------------

constexpr int kLive = 1024;
constexpr int kSteps = 8192; // a power of two: the step sequence repeats

struct Step
{
    std::uint32_t slot;
    std::uint32_t size;
};

std::vector<Step> MakeSteps(std::uint32_t seed, std::uint32_t minSize, std::uint32_t maxSize)
{
    std::mt19937 rng(seed);
    std::vector<Step> steps(kSteps);
    for (Step& s : steps)
    {
        s.slot = rng() % kLive;
        s.size = minSize + rng() % (maxSize - minSize + 1);
    }
    return steps;
}

template <class Subject> void RunReplacement(benchmark::State& state, std::uint32_t minSize, std::uint32_t maxSize)
{
    if (!Subject::Ok())
    {
        state.SkipWithError("allocator library not available");
        return;
    }
    const std::vector<Step> steps =
        MakeSteps(1234u + static_cast<std::uint32_t>(state.thread_index()), minSize, maxSize);
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i)
        live[i] = Subject::Allocate(steps[i].size);

    std::size_t i = 0;
    for (auto _ : state)
    {
        const Step& s = steps[i++ & (kSteps - 1)];
        Subject::Free(live[s.slot]);
        void* p = Subject::Allocate(s.size);
        // Touch the block as a user would.
        *static_cast<volatile char*>(p) = 1;
        live[s.slot] = p;
    }
    for (void* p : live)
        Subject::Free(p);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <class Subject> void BM_SmallBlocks(benchmark::State& state)
{
    RunReplacement<Subject>(state, 16, 128);
}

template <class Subject> void BM_MixedSizes(benchmark::State& state)
{
    if constexpr (std::is_same_v<Subject, HeapSubject>)
    {
        MainHeap heap(4194304, 1024, false, nullptr, "ALLOC_DEFAULT_MAIN");
        HeapSubject::s_Heap = &heap;
        RunReplacement<Subject>(state, 129, 32768);
        HeapSubject::s_Heap = nullptr;
    }
    else
    {
        RunReplacement<Subject>(state, 129, 32768);
    }
}

// Reserved against requested bytes after a mixed workload: 4096 live blocks of 129 bytes
// to 32 KB, replaced at random 200,000 times. Registered first, so that glibc's arena
// holds nothing else yet.
void BM_MixedFragmentation(benchmark::State& state)
{
    const bool heap = state.range(0) == 0;
    double requested = 0, reserved = 0;
    for (auto _ : state)
    {
        MainHeap dynamicHeap(4194304, 1024, false, nullptr, "ALLOC_DEFAULT_MAIN");
        const struct mallinfo2 before = mallinfo2();
        std::mt19937 rng(99);
        constexpr int kFragLive = 4096;
        std::vector<void*> live(kFragLive, nullptr);
        std::vector<std::size_t> sizes(kFragLive, 0);
        std::size_t live_bytes = 0;
        auto size = [&] { return 129 + rng() % (32768 - 129 + 1); };
        auto alloc = [&](std::size_t n) { return heap ? dynamicHeap.Allocate(n, 16) : __libc_malloc(n); };
        auto release = [&](void* p)
        {
            if (heap)
                dynamicHeap.Deallocate(p);
            else
                __libc_free(p);
        };
        for (int step = 0; step < 200000 + kFragLive; ++step)
        {
            const int slot = step < kFragLive ? step : static_cast<int>(rng() % kFragLive);
            if (live[slot] != nullptr)
            {
                release(live[slot]);
                live_bytes -= sizes[slot];
            }
            sizes[slot] = size();
            live[slot] = alloc(sizes[slot]);
            live_bytes += sizes[slot];
        }
        requested = static_cast<double>(live_bytes);
        if (heap)
        {
            reserved =
                static_cast<double>(dynamicHeap.GetReservedMemorySize() + dynamicHeap.GetBookKeepingMemorySize());
        }
        else
        {
            const struct mallinfo2 after = mallinfo2();
            reserved = static_cast<double>((after.arena + after.hblkhd) - (before.arena + before.hblkhd));
        }
        for (void* p : live)
            release(p);
    }
    state.counters["requested"] = requested;
    state.counters["reserved"] = reserved;
    // Reserved beyond what was asked, relative to the request; and the share of the
    // reserved memory that holds no requested byte.
    state.counters["overhead_pct"] = (reserved / requested - 1.0) * 100.0;
    state.counters["waste_pct"] = (1.0 - requested / reserved) * 100.0;
}
// One run each: glibc's arena keeps what a run freed, so only its first run shows what
// the workload needs.
BENCHMARK(BM_MixedFragmentation)
    ->ArgName("heap0_glibc1")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

const int kAllCores = static_cast<int>(std::thread::hardware_concurrency());

#define PLX_SMALL_BLOCKS(subject)                                                                                      \
    BENCHMARK_TEMPLATE(BM_SmallBlocks, subject)->Threads(1)->Threads(kAllCores)->UseRealTime()
PLX_SMALL_BLOCKS(BucketSubject);
PLX_SMALL_BLOCKS(MimallocSubject);
PLX_SMALL_BLOCKS(GlibcSubject);
PLX_SMALL_BLOCKS(JemallocSubject);

BENCHMARK_TEMPLATE(BM_MixedSizes, HeapSubject);
BENCHMARK_TEMPLATE(BM_MixedSizes, GlibcSubject);
BENCHMARK_TEMPLATE(BM_MixedSizes, MimallocSubject);
BENCHMARK_TEMPLATE(BM_MixedSizes, JemallocSubject);

} // namespace

BENCHMARK_MAIN();
