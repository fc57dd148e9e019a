// Asset-bundle loading: the CRC check of a 64 MB bundle through its archive reader beside
// zlib's crc32 over the same bytes in memory; converting an LZMA bundle to LZ4 chunks as it
// streams in (fed in 64 KB pieces, as a download arrives) beside decoding its LZMA blocks
// alone; and one object read out of a bundle in the download cache end to end (open the
// cached item, load the bundle, read the object, unload) beside reading the same object
// out of the same serialized file outside a bundle.
#include "bench/BenchEngine.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleLoadFromCacheAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleLoadFromFileAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleLoadFromMemoryAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/shaders/Material.h"
#include "runtime/utilities/Compression.h"
#include "runtime/utilities/Decompressor.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// 64u << 20 is 64 × 1,048,576 = 67,108,864 bytes for the CRC bundle; the next line gives 16 ×
// 1,048,576 = 16,777,216 bytes for the conversion bundle.
constexpr std::size_t kCrcBundleSize = 64u << 20;
constexpr std::size_t kConvertBundleSize = 16u << 20;
// Block size of the non-streamed archives and of the decode-only loop. A 16 MB bundle splits into
// 16,777,216 / 131,072 = 128 blocks.
constexpr std::uint32_t kBlockSize = 131072;
const std::string kCrcBundlePath = "/tmp/plenx-bench-bundle-crc";

// The engine, with the download caches under a private home folder: conversions ask the
// caching manager for their compression.
void Start()
{
    // The lambda in a function-local static runs once per process, whichever benchmark calls Start
    // first. Later calls only read the flag.
    static const bool s_Started = [] {
        bench::StartEngine();
        // mkdtemp replaces the XXXXXX in place, so afterwards the array holds the path of the
        // folder it made. A failure aborts the whole run.
        char home[] = "/tmp/plenx-bench-bundle-home-XXXXXX";
        if (mkdtemp(home) == nullptr)
            std::abort();
        // HOME is overwritten for the whole process, so caches placed under the home folder land
        // in this fresh folder.
        setenv("HOME", home, 1);
        GetApplicationInfo()->GetApplicationIdentifier();
        GetApplicationInfo()->m_ApplicationIdentifier = "com.plenx.bundlebench";
        return true;
    }();
    static_cast<void>(s_Started);
}

// One pattern buffer is shared by every benchmark and regenerated whenever a different size is
// asked for. Alternating between 64 MB and 16 MB callers therefore rebuilds it at each switch, and
// a reference taken earlier then sees the new bytes.
const archivetest::Bytes& Content(std::size_t size)
{
    static archivetest::Bytes s_Content;
    if (s_Content.size() != size)
        s_Content = archivetest::Pattern(size, 7);
    return s_Content;
}

// The whole content becomes one node covering all bytes from offset 0. Streamed archives use 1 <<
// 30 byte blocks, so any content under 1 GB is one block; the others are cut into 128 KB blocks of
// the given compression type.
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
    // The archive is built and written only on the first call. s_Written keeps the result, so
    // later runs neither rewrite the file nor retry after a failure.
    static bool s_Written = archivetest::WriteFile(kCrcBundlePath, Build(content, 0, false).file);
    if (!s_Written)
    {
        state.SkipWithError("cannot write the bundle");
        return;
    }
    // The expected CRC is zlib's crc32 over the uncompressed content, the same bytes the in-memory
    // benchmark hashes. A nonzero result from the reader is treated as a failed check.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    for (auto _ : state)
    {
        AssetBundleLoadFromFileAsyncOperation* operation =
            PLX_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetCrc(crc);
        // Each iteration opens the file through a new operation, so reading the archive and
        // checking its CRC are both timed.
        const int result = operation->InitializeAssetBundleStorage(core::string(kCrcBundlePath.c_str()), 0);
        benchmark::DoNotOptimize(result);
        if (result != 0)
            state.SkipWithError("CRC check failed");
        operation->Release();
        operation->Release();
    }
    // Reports iterations × 67,108,864 bytes, so the rate compares directly with the zlib
    // benchmark's.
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
    // Built once: the 16 MB pattern in type-1 blocks of 128 KB, not streamed. Type 1 is the same
    // type the decode-only loop compresses with for its LZMA decompressor.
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
        // Feeds 65,536-byte pieces, with a shorter last piece. A 200,000-byte file gives three
        // full pieces and one of 3,392 bytes. Feeding stops at the first piece that is refused.
        for (std::size_t at = 0; at < file.size() && ok; at += 65536)
            ok = operation->FeedStream(file.data() + at,
                                       static_cast<unsigned long>(std::min<std::size_t>(65536, file.size() - at)));
        // FinalizeStream runs only when every piece was accepted.
        ok = ok && operation->FinalizeStream();
        if (!ok)
            state.SkipWithError("conversion failed");
        operation->Release();
        operation->Release();
    }
    // Counts the 16 MB of content, not the compressed file size, so the rate lines up with the
    // decode-only benchmark.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kConvertBundleSize));
}
// Timed in wall-clock time rather than the calling thread's CPU time.
BENCHMARK(BM_Convert_LzmaToLz4_Streamed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert_LzmaDecodeOnly(benchmark::State& state)
{
    const archivetest::Bytes& content = Content(kConvertBundleSize);
    std::vector<archivetest::Bytes> blocks;
    // Compresses the content into the same 128 KB blocks before the timed loop, so the loop
    // measures decoding alone: 128 blocks per pass.
    for (std::size_t at = 0; at < content.size(); at += kBlockSize)
        blocks.push_back(archivetest::Compress(1, content.data() + at, std::min<std::size_t>(kBlockSize, content.size() - at)));
    Decompressor* lzma = CreateDecompressor(kCompressionLzma, kMemTempAlloc);
    // Every block decodes into this one 128 KB buffer. The size variables are fresh locals for
    // each block, so one call's results never carry into the next.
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

// ---- One object out of a cached bundle ------------------------------------------------

const core::string kCachedBundleFile("CAB-benchhero");
const core::string kLooseFilePath("/tmp/plenx-bench-bundle-object");
const char* const kCachedBundleUrl = "http://127.0.0.1/bench/heroes.bundle";
const char* const kHeroPath = "assets/hero.mat";

// The caching step and every load build the same version hash from this function, so the loads
// look up the item that was cached.
Hash128 CachedVersion()
{
    Hash128 version;
    version.hashData.u64[0] = 0x5eedULL;
    version.hashData.u64[1] = 24;
    return version;
}

// The bundle's serialized file: the bundle object at 1 and a material at 2.
archivetest::Bytes HeroFile()
{
    // The serialized file's path is named after the archive node that holds it.
    // PrepareCachedBundle gives the node the same name.
    const core::string path = "archive:/" + kCachedBundleFile + "/" + kCachedBundleFile;
    SerializedFileWriter writer;
    // The bundle takes file ID 1 and the material file ID 2. The loose-file benchmark reads the
    // material by that ID.
    AssetBundle* bundle = SerializedFileWriter::CreateObject<AssetBundle>(path, 1);
    Material* material = SerializedFileWriter::CreateObject<Material>(path, 2);
    material->SetName("Hero");
    bundle->SetName("heroes");
    AssetBundle::AssetInfo info;
    info.asset = PPtr<Object>(material);
    // The container maps kHeroPath to the material; GetPathRange looks up this entry in the
    // end-to-end benchmark.
    bundle->m_Container.emplace(kHeroPath, info);
    bundle->m_AssetBundleName.assign("heroes", kMemString);
    writer.AddObject(*bundle, 1);
    writer.AddObject(*material, 2);
    std::vector<std::uint8_t> bytes;
    if (!writer.WriteToMemory(path, bytes))
        std::abort();
    // Once written, the in-memory objects are unloaded; only the bytes are kept.
    UnloadObject(material);
    UnloadObject(bundle);
    return archivetest::Bytes(bytes.begin(), bytes.end());
}

// True only for a NamedObject named "Hero". A null or differently typed object gives false.
bool IsHero(Object* object)
{
    NamedObject* named = dynamic_cast<NamedObject*>(object);
    return named != nullptr && std::string(named->GetName()) == "Hero";
}

// Streams the bundle into a fresh download cache under a private home folder, once; the
// same serialized file is also written on its own beside it.
bool PrepareCachedBundle()
{
    // Runs once; every later call returns the first result, including a failure.
    static const bool s_Prepared = [] {
        Start();
        // The caching manager is reset before the bundle is streamed, so the cache starts empty.
        GetCachingManager()->Reset();
        const archivetest::Bytes content = HeroFile();
        if (!archivetest::WriteFile(kLooseFilePath.c_str(), content))
            return false;
        archivetest::ArchiveLayout layout;
        layout.data = content;
        // LZ4 blocks of 128 KB, not streamed. The one node uses the name the serialized file's
        // path was built with.
        layout.blocks = archivetest::EvenBlocks(content.size(), kBlockSize, kCompressionLz4, false);
        layout.nodes.push_back({kCachedBundleFile.c_str(), 0, content.size(), 4});
        const archivetest::Bytes archive = archivetest::BuildArchive(layout).file;
        AssetBundleLoadFromCacheAsyncOperation* download = PLX_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemTempAlloc)(
            kMemTempAlloc, kCachedBundleUrl, core::string(), CachedVersion());
        // The whole archive goes in as one piece, and the stream is finalized only if that piece
        // was accepted.
        const bool fed = download->FeedStream(archive.data(), static_cast<unsigned long>(archive.size())) &&
                         download->FinalizeStream();
        download->IntegrateImmediately();
        // A missing or non-bundle instance counts as a failed caching step below.
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(download->GetAssetBundleInstanceID()));
        download->Release();
        if (!fed || bundle == nullptr)
            return false;
        // Unloads the bundle so every benchmark iteration has to load it again from the cache.
        UnloadAssetBundle(bundle, true, true);
        return true;
    }();
    return s_Prepared;
}

void BM_CachedBundle_LoadObjectEndToEnd(benchmark::State& state)
{
    if (!PrepareCachedBundle())
    {
        state.SkipWithError("cannot cache the bundle");
        return;
    }
    for (auto _ : state)
    {
        // Each iteration runs a new operation for the same address and version, synchronously.
        // Opening the cached item and loading the bundle are both timed.
        AssetBundleLoadFromCacheAsyncOperation* hit = PLX_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemTempAlloc)(
            kMemTempAlloc, kCachedBundleUrl, core::string(), CachedVersion());
        hit->ExecuteSynchronously();
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(hit->GetAssetBundleInstanceID()));
        hit->Release();
        if (bundle == nullptr)
        {
            state.SkipWithError("the cached bundle did not load");
            break;
        }
        AssetBundle::range found = bundle->GetPathRange(kHeroPath);
        // An empty range for the path yields null, which IsHero rejects.
        Object* hero = found.first != found.second ? static_cast<Object*>(found.first->second.asset) : nullptr;
        const bool ok = IsHero(hero);
        // The unload sits inside the timed region, so it is part of the end-to-end cost.
        UnloadAssetBundle(bundle, true, true);
        if (!ok)
        {
            state.SkipWithError("the object was not read out of the bundle");
            break;
        }
    }
}
BENCHMARK(BM_CachedBundle_LoadObjectEndToEnd)->Unit(benchmark::kMicrosecond);

void BM_CachedBundle_LoadObjectFromLooseFile(benchmark::State& state)
{
    if (!PrepareCachedBundle())
    {
        state.SkipWithError("cannot write the file");
        return;
    }
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        // Reads the material by its file ID 2 in the loose serialized file written during
        // preparation.
        Object* hero = PPtr<Object>(manager.GetInstanceIDFromPathAndFileID(kLooseFilePath, 2));
        const bool ok = IsHero(hero);
        // Destroying the object and unloading the stream let each iteration start with nothing
        // from the file loaded.
        if (hero != nullptr)
            DestroySingleObject(hero);
        manager.UnloadStream(kLooseFilePath);
        if (!ok)
        {
            state.SkipWithError("the object was not read out of the file");
            break;
        }
    }
}
BENCHMARK(BM_CachedBundle_LoadObjectFromLooseFile)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
