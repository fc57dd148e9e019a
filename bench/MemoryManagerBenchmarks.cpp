// The cost of label routing: malloc_internal through the standard allocator set (or the
// system-heap set with "-systemallocator") beside plain malloc on the same sizes, and beside
// calling the label's allocator directly (what is left is the manager's own routing).
//
// Each iteration allocates a batch of blocks and frees them again, so that the system
// heap works from its per-thread caches as it does in the engine's steady state.
#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/utilities/Argv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Small enough that a batch of the largest size stays below the system heap's trim
// threshold (128 KB), which would otherwise return and re-take the heap top each time.
constexpr int kBatch = 16;

void SizeArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int size : {16, 64, 256, 1024, 4096})
        benchmark->Arg(size);
}

void BM_SystemMalloc(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (void*& block : blocks)
        {
            block = std::malloc(size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks)
            std::free(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SystemMalloc)->Apply(SizeArguments);

void BM_MallocInternal(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (void*& block : blocks)
        {
            block = malloc_internal(size, 16, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks)
            free_alloc_internal(block, kMemDefault);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocInternal)->Apply(SizeArguments);

void BM_LabelAllocatorDirect(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemDefault);
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (void*& block : blocks)
        {
            block = allocator->Allocate(size, 16);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks)
            allocator->Deallocate(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LabelAllocatorDirect)->Apply(SizeArguments);
} // namespace

// The standard allocator set by default; "-systemallocator" (before the benchmark's own
// options) measures the system-heap set instead.
int main(int argc, char** argv)
{
    static const char* const kStandard[] = {"bench_memory_manager"};
    static const char* const kSystem[] = {"bench_memory_manager", "-systemallocator"};
    const bool system = argc > 1 && std::strcmp(argv[1], "-systemallocator") == 0;
    if (system)
    {
        SetupArgv(2, kSystem);
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    else
        SetupArgv(1, kStandard);
    MemoryManager::StaticInitialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
