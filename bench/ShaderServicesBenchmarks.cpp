// The shader vocabulary of the device, each beside the plain work it must stay close to:
// setting a vector of a 32-property sheet beside a bare scan of the same ids; interning a
// known property name beside a std::map find; hashing and flattening a 4 KB sheet beside
// XXH32 and memcpy of its bytes; looking up a known keyword, on 1 and 8 threads, beside a
// std::shared_mutex read lock and std::unordered_map find.
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/XXHash.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using Name = Quellform::FastPropertyName;

// Builds count names in order, names[i] from the prefix followed by i, e.g. "_Vector0" to
// "_Vector31" for the sheets below.
std::vector<Name> MakeNames(const char* prefix, int count)
{
    std::vector<Name> names;
    for (int i = 0; i < count; ++i)
        names.emplace_back((prefix + std::to_string(i)).c_str());
    return names;
}

// ---- SetVector on an existing name of a 32-property sheet ----

void SheetSetVector(benchmark::State& state)
{
    // All 32 names are set before timing, so the timed call writes names[16], a name already
    // present; value.x grows each time so every write stores a new value, and ClobberMemory keeps
    // the store.
    const std::vector<Name> names = MakeNames("_Vector", 32);
    ShaderPropertySheet sheet;
    for (const Name& name : names)
        sheet.SetVector(name, Vector4f(1, 2, 3, 4));
    const Name target = names[16];
    Vector4f value(0, 0, 0, 0);
    for (auto _ : state)
    {
        value.x += 1.0f;
        sheet.SetVector(target, value);
        benchmark::ClobberMemory();
    }
}

void BareScanSetVector(benchmark::State& state)
{
    const std::vector<Name> names = MakeNames("_Vector", 32);
    // Copies each name's index into a plain array; the scan stops at the first id equal to that of
    // names[16], so at most 17 compares.
    std::int32_t ids[32];
    Vector4f values[32];
    for (int i = 0; i < 32; ++i)
        ids[i] = names[i].index;
    std::int32_t target = names[16].index;
    Vector4f value(0, 0, 0, 0);
    std::int32_t* table = ids;
    for (auto _ : state)
    {
        // The ids are read anew each time, as the sheet reads its own array.
        benchmark::DoNotOptimize(table);
        benchmark::DoNotOptimize(target);
        value.x += 1.0f;
        for (int i = 0; i < 32; ++i)
            if (table[i] == target)
            {
                values[i] = value;
                break;
            }
        // Passing the values pointer through DoNotOptimize keeps the stored element from being
        // treated as dead.
        Vector4f* written = values;
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
}

// ---- Interning a known name ----

constexpr int kInternedNames = 512;

void InitKnownName(benchmark::State& state)
{
    // All 512 names are built first so the timed text, "_Interned170" (512 / 3 = 170), is one of
    // them; each iteration initializes a fresh Name from that text.
    const std::vector<Name> names = MakeNames("_Interned", kInternedNames);
    const std::string known = "_Interned" + std::to_string(kInternedNames / 3);
    const char* text = known.c_str();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text);
        Name name;
        name.Init(text);
        benchmark::DoNotOptimize(name.index);
    }
}

void StdMapFind(benchmark::State& state)
{
    // The same 512 strings as keys; the find of "_Interned170" always hits, so found is
    // dereferenced unchecked.
    std::map<std::string, int> map;
    for (int i = 0; i < kInternedNames; ++i)
        map.emplace("_Interned" + std::to_string(i), i);
    const std::string known = "_Interned" + std::to_string(kInternedNames / 3);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(known);
        auto found = map.find(known);
        benchmark::DoNotOptimize(found->second);
    }
}

// ---- Hashing and flattening a 4 KB sheet ----

void FillFourKilobytes(ShaderPropertySheet& sheet)
{
    // 200 vectors and 48 floats: 3392 value bytes plus 248 ids and descriptors (1984 bytes).
    const std::vector<Name> vectors = MakeNames("_HashedVector", 200);
    const std::vector<Name> floats = MakeNames("_HashedFloat", 48);
    for (std::size_t i = 0; i < vectors.size(); ++i)
        sheet.SetVector(vectors[i], Vector4f(float(i), 1, 2, 3));
    for (std::size_t i = 0; i < floats.size(); ++i)
        sheet.SetFloat(floats[i], float(i));
}

std::vector<std::uint8_t> FlatBytes(const ShaderPropertySheet& sheet)
{
    // Sizes the buffer by GetSerializeSize, then SerializeTo fills it.
    std::vector<std::uint8_t> bytes(sheet.GetSerializeSize());
    sheet.SerializeTo(bytes.data());
    return bytes;
}

void SheetComputeHash(benchmark::State& state)
{
    ShaderPropertySheet sheet;
    FillFourKilobytes(sheet);
    for (auto _ : state)
    {
        sheet.ComputeHash();
        benchmark::DoNotOptimize(sheet.GetHash());
    }
    // Counts the serialized size less 32 bytes, the same count the XXH32 reference hashes, so the
    // two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(sheet.GetSerializeSize() - 32));
}

void LibraryXXH32OfTheBytes(benchmark::State& state)
{
    ShaderPropertySheet sheet;
    FillFourKilobytes(sheet);
    const std::vector<std::uint8_t> bytes = FlatBytes(sheet);
    const std::size_t hashed = bytes.size() - 32; // names, descriptors and values
    for (auto _ : state)
    {
        // Hashes from byte 24 through 8 bytes before the end, size - 32 bytes in all, with the
        // sheet's own seed.
        std::uint32_t h = XXH32(bytes.data() + 24, hashed, ShaderPropertySheet::kHashSeed);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(hashed));
}

void SheetSerializeTo(benchmark::State& state)
{
    ShaderPropertySheet sheet;
    FillFourKilobytes(sheet);
    // The output buffer is sized once outside the loop, so each iteration is only the
    // serialization.
    std::vector<std::uint8_t> out(sheet.GetSerializeSize());
    for (auto _ : state)
    {
        sheet.SerializeTo(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}

void MemcpyOfTheBytes(benchmark::State& state)
{
    ShaderPropertySheet sheet;
    FillFourKilobytes(sheet);
    const std::vector<std::uint8_t> bytes = FlatBytes(sheet);
    std::vector<std::uint8_t> out(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}

// ---- Looking up a known keyword ----

void KeywordsCreateKnown(benchmark::State& state)
{
    // Only thread 0 creates the 100 extra keywords, so the 8-thread run adds them once instead of
    // eight times; then every thread calls Create with the same known name.
    if (state.thread_index() == 0)
        for (int i = 0; i < 100; ++i)
            keywords::Create(("BENCH_KEYWORD_" + std::to_string(i)).c_str());
    const char* known = "SHADOWS_SCREEN";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(known);
        benchmark::DoNotOptimize(keywords::Create(known));
    }
}

struct SharedMutexTable
{
    std::shared_mutex lock;
    std::unordered_map<std::string, int> map;
    SharedMutexTable()
    {
        for (int i = 0; i < 133; ++i)
            map.emplace(i == 6 ? std::string("SHADOWS_SCREEN") : "BENCH_KEYWORD_" + std::to_string(i), i);
    }
};
// Built at namespace scope before main and only read afterwards.
SharedMutexTable s_Reference;

void SharedMutexUnorderedMapFind(benchmark::State& state)
{
    const std::string known = "SHADOWS_SCREEN";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(known);
        // Each find holds the read lock, so 8 threads take it concurrently and each pays its
        // acquire and release.
        std::shared_lock<std::shared_mutex> hold(s_Reference.lock);
        auto found = s_Reference.map.find(known);
        benchmark::DoNotOptimize(found->second);
    }
}
} // namespace

BENCHMARK(SheetSetVector);
BENCHMARK(BareScanSetVector);
BENCHMARK(InitKnownName);
BENCHMARK(StdMapFind);
BENCHMARK(SheetComputeHash);
BENCHMARK(LibraryXXH32OfTheBytes);
BENCHMARK(SheetSerializeTo);
BENCHMARK(MemcpyOfTheBytes);
// Both keyword lookups run once with 1 thread and once with 8, reported in wall-clock time.
BENCHMARK(KeywordsCreateKnown)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(SharedMutexUnorderedMapFind)->Threads(1)->Threads(8)->UseRealTime();

// The runtime is initialized before the library parses arguments and cleaned up after Shutdown,
// around every benchmark.
int main(int argc, char** argv)
{
    RuntimeInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RuntimeCleanup();
    return 0;
}
