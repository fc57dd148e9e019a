// The download cache's index scan of a cache of 10,000 items beside a plain walk of the
// same tree with std::filesystem (sizes summed), and beside that walk reading every
// item's info file as the scan does; and eviction of 1,000 items for one item's room.
#include "runtime/assetbundles/Cache.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
// Items in the scan tree. WriteItems spreads them over 1,000 bundle folders with 10 versions each.
constexpr int kItems = 10000;

void StartRuntime()
{
    // Initializes the runtime once per process, for both benchmarks that make a Cache.
    static const bool s_Started = []
    {
        RuntimeInitialize();
        return true;
    }();
    (void)s_Started;
}

std::string MakeFolder()
{
    char pattern[] = "/tmp/plenx-bench-cache-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    return pattern;
}

// count items, each "bundleN/<32 digits>" with a 256-byte "__data" and an item info file.
void WriteItems(const std::string& root, int count)
{
    // Item i is stamped now − i, so a higher index is older. In a 1,000-item write, item 999 is
    // the oldest.
    const long long now = static_cast<long long>(std::time(nullptr));
    const std::string data(256, 'd');
    for (int i = 0; i < count; ++i)
    {
        char version[33];
        // The index is zero-padded to 32 hex digits: i = 26 gives 30 zeros followed by "1a".
        std::snprintf(version, sizeof(version), "%032x", i);
        // Items share folders by i % 1000: with 10,000 items, bundle7 holds items 7, 1007, …,
        // 9007.
        const std::string folder = root + "/bundle" + std::to_string(i % 1000) + "/" + version;
        fs::create_directories(folder);
        std::ofstream(folder + "/__data", std::ios::binary) << data;
        std::ofstream(folder + "/__info", std::ios::binary) << "-1\n" << (now - i) << "\n1\n__data\n";
    }
}

const std::string& ScanRoot()
{
    // The tree is written once and shared by all three scan benchmarks, so they walk identical
    // files.
    static const std::string s_Root = []
    {
        std::string root = MakeFolder();
        WriteItems(root, kItems);
        return root;
    }();
    return s_Root;
}

void BM_CacheIndexScan_10000(benchmark::State& state)
{
    StartRuntime();
    const std::string& root = ScanRoot();
    for (auto _ : state)
    {
        Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
        cache->SetPath(core::string(root.c_str()));
        (void)cache->ReadCacheIndex(true);
        // Polls IsReady every 50 microseconds until the index is complete. The timing therefore
        // covers the whole scan, measured in wall-clock time.
        while (!cache->IsReady())
            ::usleep(50);
        benchmark::DoNotOptimize(cache->GetBytesUsed());
        cache->Release();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CacheIndexScan_10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilesystemWalk_10000(benchmark::State& state)
{
    const std::string& root = ScanRoot();
    for (auto _ : state)
    {
        std::uintmax_t total = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        {
            if (entry.is_regular_file())
                total += entry.file_size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FilesystemWalk_10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilesystemWalkReadingInfo_10000(benchmark::State& state)
{
    const std::string& root = ScanRoot();
    for (auto _ : state)
    {
        std::uintmax_t total = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        {
            if (!entry.is_regular_file())
                continue;
            total += entry.file_size();
            // Only the info files are read in full, as the cache's scan does. Their lengths are
            // added so the reads cannot be dropped.
            if (entry.path().filename() == "__info")
            {
                std::ifstream in(entry.path(), std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                total += text.size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FilesystemWalkReadingInfo_10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration writes 1,000 items (not timed), indexes them, then evicts until the room
// of 100 items is free: the 100 oldest are deleted.
void BM_CacheEvict_100of1000(benchmark::State& state)
{
    StartRuntime();
    const std::string root = MakeFolder();
    for (auto _ : state)
    {
        // Writing and indexing the items are not timed; only FreeSpace is.
        state.PauseTiming();
        WriteItems(root, 1000);
        Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
        cache->SetPath(core::string(root.c_str()));
        (void)cache->ReadCacheIndex(true);
        while (!cache->IsReady())
            ::usleep(50);
        // The limit is set to exactly the bytes in use, so the cache starts full.
        cache->SetMaximumDiskSpaceAvailable(cache->GetBytesUsed());
        // Average bytes per item. With 300,000 bytes in use, itemSize is 300 and the request asks
        // for 30,000 bytes, the room of 100 items.
        const std::size_t itemSize = static_cast<std::size_t>(cache->GetBytesUsed() / 1000);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache->FreeSpace(100 * itemSize));
        state.PauseTiming();
        cache->Release();
        // The folder is emptied and made again so the next iteration writes 1,000 fresh items.
        fs::remove_all(root);
        fs::create_directories(root);
        state.ResumeTiming();
    }
    fs::remove_all(root);
}
// Fixed at 5 iterations, since each iteration writes and indexes 1,000 items on disk.
BENCHMARK(BM_CacheEvict_100of1000)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
