// CRC-32 of the engine beside zlib's crc32 on the same buffers: CRCFeed as the engine runs it
// (folding with carry-less multiplication where the processor has it, counter "folding"),
// and its table path alone, which processors without it take.
#include "runtime/utilities/CRC32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace
{
std::vector<std::uint8_t> RandomBuffer(std::size_t size)
{
    std::mt19937 rng(1);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

void BM_CRCFeed(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CRCDone(CRCFeed(CRCBegin(), data.data(), data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["folding"] = CRCUsesCarrylessMultiply() ? 1 : 0;
}

void BM_CRCFeedPortable(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CRCDone(CRCFeedPortable(CRCBegin(), data.data(), data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
}

BENCHMARK(BM_CRCFeed)->Arg(64)->Arg(4096)->Arg(128 * 1024);
BENCHMARK(BM_CRCFeedPortable)->Arg(64)->Arg(4096)->Arg(128 * 1024);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(128 * 1024);

BENCHMARK_MAIN();
