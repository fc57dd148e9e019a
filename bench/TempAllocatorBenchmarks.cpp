// Scratch memory as the engine uses it: nested TempAlloc blocks freed in LIFO order, through
// malloc_internal on a thread with its temporary stack (the main thread after the runtime's
// memory start), beside mi_malloc and glibc malloc on the same pattern.
//
// Each iteration allocates a nest of blocks (64 B to 16 KB, deepest last), touches each,
// and frees them innermost first. The same nest is also timed through the stack allocator
// directly, which shows what the label routing adds.
//
// mimalloc is loaded privately with dlopen (linking it would replace the process's malloc)
// and skipped when absent.
#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/allocator/StackAllocator.h"
#include "runtime/allocator/TLSAllocator.h"
#include "runtime/utilities/Argv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dlfcn.h>

namespace
{
constexpr std::size_t kNest[] = {256, 64, 4096, 1024, 128, 16384, 512, 64};
constexpr int kDepth = sizeof(kNest) / sizeof(kNest[0]);

struct Mimalloc
{
    void* (*allocate)(std::size_t) = nullptr;
    void (*release)(void*) = nullptr;

    static const Mimalloc& Get()
    {
        static const Mimalloc loaded = [] {
            Mimalloc m;
            if (void* handle = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND))
            {
                m.allocate = reinterpret_cast<void* (*)(std::size_t)>(dlsym(handle, "mi_malloc"));
                m.release = reinterpret_cast<void (*)(void*)>(dlsym(handle, "mi_free"));
            }
            return m;
        }();
        return loaded;
    }
};

template <typename Allocate, typename Free>
void RunNest(benchmark::State& state, Allocate allocate, Free release)
{
    void* blocks[kDepth];
    for (auto _ : state)
    {
        for (int i = 0; i < kDepth; ++i)
        {
            blocks[i] = allocate(kNest[i]);
            static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = kDepth - 1; i >= 0; --i)
            release(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDepth);
}

void BM_TempAllocNested(benchmark::State& state)
{
    RunNest(
        state,
        [](std::size_t size) { return malloc_internal(size, 16, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__); },
        [](void* ptr) { free_alloc_internal(ptr, kMemTempAlloc); });
}
BENCHMARK(BM_TempAllocNested);

void BM_StackAllocatorDirectNested(benchmark::State& state)
{
    BaseAllocator* temp = GetMemoryManager().GetAllocator(kMemTempAlloc);
    StackAllocator* stack = static_cast<TLSAllocator<StackAllocator>*>(temp)->GetCurrentAllocator();
    RunNest(
        state, [stack](std::size_t size) { return stack->Allocate(size, 16); },
        [stack](void* ptr) { stack->Deallocate(ptr); });
}
BENCHMARK(BM_StackAllocatorDirectNested);

void BM_MimallocNested(benchmark::State& state)
{
    const Mimalloc& mi = Mimalloc::Get();
    if (mi.allocate == nullptr || mi.release == nullptr)
    {
        state.SkipWithError("libmimalloc.so.2 not found");
        return;
    }
    RunNest(state, mi.allocate, mi.release);
}
BENCHMARK(BM_MimallocNested);

void BM_SystemMallocNested(benchmark::State& state)
{
    RunNest(state, [](std::size_t size) { return std::malloc(size); }, [](void* ptr) { std::free(ptr); });
}
BENCHMARK(BM_SystemMallocNested);
} // namespace

int main(int argc, char** argv)
{
    static const char* const kArguments[] = {"bench_temp_allocator"};
    SetupArgv(1, kArguments);
    MemoryManager::StaticInitialize(); // the standard set and the main thread's 1 MB stack
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
