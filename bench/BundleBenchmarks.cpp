// Asset-bundle loading: the CRC check of a 64 MB bundle through its archive reader beside
// zlib's crc32 over the same bytes in memory, and converting an LZMA bundle to LZ4 chunks as
// it streams in (fed in 64 KB pieces, as a download arrives) beside decoding its LZMA blocks
// alone.
#include "runtime/assetbundles/AssetBundleLoadFromFileAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleLoadFromMemoryAsyncOperation.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/bootstrap/RuntimeLayer.h"
#include "runtime/utilities/Compression.h"
#include "runtime/utilities/Decompressor.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
constexpr std::size_t kCrcBundleSize = 64u << 20;
constexpr std::size_t kConvertBundleSize = 16u << 20;
constexpr std::uint32_t kBlockSize = 131072;
const std::string kCrcBundlePath = "/tmp/plenx-bench-bundle-crc";

void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    RuntimeInitialize();
}

const archivetest::Bytes& Content(std::size_t size)
{
    static archivetest::Bytes s_Content;
    if (s_Content.size() != size)
        s_Content = archivetest::Pattern(size, 7);
    return s_Content;
}

archivetest::BuiltArchive Build(const archivetest::Bytes& content, std::uint32_t type, bool streamed)
{
    archivetest::ArchiveLayout layout;
    layout.data = content;
    layout.blocks = archivetest::EvenBlocks(content.size(), streamed ? 1u << 30 : kBlockSize, type, streamed);
    layout.nodes.push_back({"CAB-bench", 0, content.size(), 4});
    return archivetest::BuildArchive(layout);
}

void BM_Crc_Bundle64MB_Reader(benchmark::State& state)
{
    Start();
    const archivetest::Bytes& content = Content(kCrcBundleSize);
    static bool s_Written = archivetest::WriteFile(kCrcBundlePath, Build(content, 0, false).file);
    if (!s_Written)
    {
        state.SkipWithError("cannot write the bundle");
        return;
    }
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    for (auto _ : state)
    {
        AssetBundleLoadFromFileAsyncOperation* operation =
            PLX_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetCrc(crc);
        const int result = operation->InitializeAssetBundleStorage(core::string(kCrcBundlePath.c_str()), 0);
        benchmark::DoNotOptimize(result);
        if (result != 0)
            state.SkipWithError("CRC check failed");
        operation->Release();
        operation->Release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_Crc_Bundle64MB_Reader)->Unit(benchmark::kMillisecond);

void BM_Crc_Bundle64MB_ZlibInMemory(benchmark::State& state)
{
    const archivetest::Bytes& content = Content(kCrcBundleSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, content.data(), static_cast<uInt>(content.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_Crc_Bundle64MB_ZlibInMemory)->Unit(benchmark::kMillisecond);

const archivetest::BuiltArchive& LzmaBundle()
{
    static archivetest::BuiltArchive s_Archive = Build(Content(kConvertBundleSize), 1, false);
    return s_Archive;
}

void BM_Convert_LzmaToLz4_Streamed(benchmark::State& state)
{
    Start();
    const archivetest::Bytes& file = LzmaBundle().file;
    for (auto _ : state)
    {
        AssetBundleLoadFromMemoryAsyncOperation* operation =
            PLX_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        bool ok = true;
        for (std::size_t at = 0; at < file.size() && ok; at += 65536)
            ok = operation->FeedStream(file.data() + at,
                                       static_cast<unsigned long>(std::min<std::size_t>(65536, file.size() - at)));
        ok = ok && operation->FinalizeStream();
        if (!ok)
            state.SkipWithError("conversion failed");
        operation->Release();
        operation->Release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kConvertBundleSize));
}
BENCHMARK(BM_Convert_LzmaToLz4_Streamed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert_LzmaDecodeOnly(benchmark::State& state)
{
    const archivetest::Bytes& content = Content(kConvertBundleSize);
    std::vector<archivetest::Bytes> blocks;
    for (std::size_t at = 0; at < content.size(); at += kBlockSize)
        blocks.push_back(archivetest::Compress(1, content.data() + at, std::min<std::size_t>(kBlockSize, content.size() - at)));
    Decompressor* lzma = CreateDecompressor(kCompressionLzma, kMemTempAlloc);
    archivetest::Bytes out(kBlockSize);
    for (auto _ : state)
    {
        for (const archivetest::Bytes& block : blocks)
        {
            std::size_t sourceSize = block.size();
            std::size_t destinationSize = out.size();
            if (!lzma->DecompressMemory(block.data(), sourceSize, out.data(), destinationSize))
                state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    PLX_DELETE(lzma, kMemTempAlloc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kConvertBundleSize));
}
BENCHMARK(BM_Convert_LzmaDecodeOnly)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
