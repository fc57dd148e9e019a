// The codec layer beside the libraries it wraps, on the same 128 KB blocks: LZ4 through
// Lz4Decompressor / Lz4Compressor against LZ4_decompress_safe / LZ4_compress_default,
// and LZMA through LzmaDecompressor against LzmaDecode. The pairs differ by a virtual
// call, so compare them interleaved on one core:
//   taskset -c 1 bench_compression --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//   (one command line)
#include "runtime/utilities/Lz4Compressor.h"
#include "runtime/utilities/Lz4Decompressor.h"
#include "runtime/utilities/LzmaDecompressor.h"
#include "runtime/utilities/tests/LzmaSdkEncoder.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace
{
// Uncompressed size of every block, 131072 bytes. SetThroughput counts this size rather than any
// compressed size, so compression and decompression rates share one basis.
constexpr std::size_t kBlockSize = 128 * 1024;

// Serialized-asset-like bytes: repeated field names and small numbers among noise.
std::vector<std::uint8_t> SampleBlock()
{
    // The fixed seed gives every run and every benchmark the same bytes, and so the same
    // compressed sizes.
    std::mt19937 rng(3);
    const char* words[] = {"m_Name", "m_GameObject", "m_LocalPosition", "m_Enabled", "m_Materials", "m_Mesh"};
    std::vector<std::uint8_t> data;
    while (data.size() < kBlockSize)
    {
        // Each step picks one of three kinds with roughly equal odds: a field-name word (repeats
        // that compress well), four small values from 0 to 7, or one random byte of noise.
        switch (rng() % 3)
        {
        case 0:
            for (const char* w = words[rng() % 6]; *w != 0; ++w)
                data.push_back(static_cast<std::uint8_t>(*w));
            break;
        case 1:
            for (int i = 0; i < 4; ++i)
                data.push_back(static_cast<std::uint8_t>(rng() % 8));
            break;
        default:
            data.push_back(static_cast<std::uint8_t>(rng()));
            break;
        }
    }
    // The loop can overshoot. A 15-byte word appended when the size is 131071 ends at 131086.
    // Trimming makes every block exactly kBlockSize.
    data.resize(kBlockSize);
    return data;
}

// Adapter for the LZMA SDK allocator interface. The first parameter, the allocator object itself,
// is ignored.
void* BenchAlloc(void*, size_t size)
{
    return std::malloc(size);
}
void BenchFree(void*, void* address)
{
    std::free(address);
}
// Handed to LzmaDecode in the raw benchmark, so the decoder's working memory comes from plain
// malloc and free.
ISzAlloc g_BenchAlloc = {BenchAlloc, BenchFree};

const std::vector<std::uint8_t>& Block()
{
    // A function-local static, built on first use. Sample generation therefore falls outside every
    // timed loop, and all callers share one vector.
    static const std::vector<std::uint8_t> block = SampleBlock();
    return block;
}

const std::vector<std::uint8_t>& Lz4Block()
{
    static const std::vector<std::uint8_t> packed = [] {
        const std::vector<std::uint8_t>& raw = Block();
        // LZ4_compressBound gives the worst-case output for this input size, so compression has
        // room for any data. The buffer is then cut down to the n bytes actually written.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
        int n = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(raw.size()), static_cast<int>(out.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }();
    return packed;
}

// The engine's stored layout: 5 property bytes, then the raw stream without end mark.
const std::vector<std::uint8_t>& LzmaBlock()
{
    static const std::vector<std::uint8_t> packed = [] {
        // A result with no bytes means encoding failed. The process aborts, since both LZMA decode
        // benchmarks need this block.
        std::vector<std::uint8_t> out = lzmasdk::Encode(Block(), false, 5, 1 << 20);
        if (out.empty())
            std::abort();
        return out;
    }();
    return packed;
}

void SetThroughput(benchmark::State& state)
{
    // Counts uncompressed bytes for both directions. For example, 1000 iterations give 131,072,000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlockSize));
}

void BM_Lz4Decompress_Raw(benchmark::State& state)
{
    const std::vector<std::uint8_t>& packed = Lz4Block();
    // Capacity equals the original size exactly, which is the most LZ4_decompress_safe will write
    // here.
    std::vector<std::uint8_t> out(kBlockSize);
    for (auto _ : state)
    {
        int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(packed.size()), static_cast<int>(out.size()));
        // Keeps the returned count live so the call cannot be removed. The output itself is not
        // checked.
        benchmark::DoNotOptimize(n);
    }
    SetThroughput(state);
}

void BM_Lz4Decompress_Codec(benchmark::State& state)
{
    const std::vector<std::uint8_t>& packed = Lz4Block();
    std::vector<std::uint8_t> out(kBlockSize);
    const Lz4Decompressor codec;
    // Calling through the base reference keeps the virtual dispatch, which is the cost this pair
    // compares against the raw call.
    const Decompressor& d = codec;
    for (auto _ : state)
    {
        // Both sizes are set afresh on every pass, so nothing a previous call left in them carries
        // over.
        std::size_t sourceSize = packed.size(), outSize = out.size();
        bool ok = d.DecompressMemory(packed.data(), sourceSize, out.data(), outSize);
        benchmark::DoNotOptimize(ok);
    }
    SetThroughput(state);
}

void BM_Lz4Compress_Raw(benchmark::State& state)
{
    const std::vector<std::uint8_t>& raw = Block();
    // The same worst-case capacity as in Lz4Block, so every pass has room for the whole result.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
    for (auto _ : state)
    {
        int n = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(raw.size()), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    SetThroughput(state);
}

void BM_Lz4Compress_Codec(benchmark::State& state)
{
    const std::vector<std::uint8_t>& raw = Block();
    const Lz4Compressor codec;
    const Compressor& c = codec;
    // The capacity comes from the codec's own bound, not from LZ4_compressBound directly.
    std::vector<std::uint8_t> out(c.CalculateCompressedBufferSize(raw.size()));
    for (auto _ : state)
    {
        // Reset each pass because this variable is the capacity handed to CompressMemory.
        std::size_t outSize = out.size();
        bool ok = c.CompressMemory(raw.data(), raw.size(), out.data(), outSize, kCompressionLevelNormal);
        benchmark::DoNotOptimize(ok);
    }
    SetThroughput(state);
}

void BM_LzmaDecompress_Raw(benchmark::State& state)
{
    const std::vector<std::uint8_t>& packed = LzmaBlock();
    std::vector<std::uint8_t> out(kBlockSize);
    for (auto _ : state)
    {
        SizeT outSize = out.size();
        // The block starts with LZMA_PROPS_SIZE property bytes. The stream pointer and its size
        // skip them, while the props argument points at the block's start.
        SizeT inSize = packed.size() - LZMA_PROPS_SIZE;
        ELzmaStatus status;
        // LZMA_FINISH_ANY lets decoding end once outSize bytes are produced without needing an end
        // mark, which matches a stream stored without one.
        SRes res = LzmaDecode(out.data(), &outSize, packed.data() + LZMA_PROPS_SIZE, &inSize, packed.data(),
                              LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_BenchAlloc);
        benchmark::DoNotOptimize(res);
    }
    SetThroughput(state);
}

void BM_LzmaDecompress_Codec(benchmark::State& state)
{
    const std::vector<std::uint8_t>& packed = LzmaBlock();
    std::vector<std::uint8_t> out(kBlockSize);
    const LzmaDecompressor codec;
    const Decompressor& d = codec;
    for (auto _ : state)
    {
        std::size_t sourceSize = packed.size(), outSize = out.size();
        // The whole block, property bytes included, goes to the codec.
        bool ok = d.DecompressMemory(packed.data(), sourceSize, out.data(), outSize);
        benchmark::DoNotOptimize(ok);
    }
    SetThroughput(state);
}

// Streamed in 16 KB output steps with one reused state, as the archive reader reads.
void BM_LzmaDecompress_CodecStreamed(benchmark::State& state)
{
    const std::vector<std::uint8_t>& packed = LzmaBlock();
    std::vector<std::uint8_t> out(kBlockSize);
    const LzmaDecompressor codec;
    const Decompressor& d = codec;
    // Starts null and is handed to DecompressStreamInit on every pass. It is released only once,
    // after the loop.
    void* stream = nullptr;
    for (auto _ : state)
    {
        bool ok = d.DecompressStreamInit(&stream);
        std::size_t in = 0, produced = 0;
        while (ok && produced < out.size())
        {
            std::size_t sourceSize = packed.size() - in;
            // Each step asks for at most 16 KB of output, so a 131072-byte block takes 8 steps.
            // Only the eighth is flagged as final, since its produced + outSize reaches 131072.
            std::size_t outSize = std::min<std::size_t>(16 * 1024, out.size() - produced);
            ok = d.DecompressStream(stream, packed.data() + in, sourceSize, out.data() + produced, outSize,
                                    produced + outSize == out.size());
            in += sourceSize;
            produced += outSize;
            // A step that yields no output ends the pass, so a stalled stream cannot loop forever.
            if (outSize == 0)
                break;
        }
        benchmark::DoNotOptimize(ok);
    }
    d.DecompressStreamDeinit(stream);
    SetThroughput(state);
}
}

BENCHMARK(BM_Lz4Decompress_Raw);
BENCHMARK(BM_Lz4Decompress_Codec);
BENCHMARK(BM_Lz4Compress_Raw);
BENCHMARK(BM_Lz4Compress_Codec);
BENCHMARK(BM_LzmaDecompress_Raw);
BENCHMARK(BM_LzmaDecompress_Codec);
BENCHMARK(BM_LzmaDecompress_CodecStreamed);

BENCHMARK_MAIN();
