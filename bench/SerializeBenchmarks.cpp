// Streamed reading beside memcpy of the same bytes and a hand-written pointer-bump reader,
// and safe reading of a stored layout with one renamed and one extra field beside the
// streamed read of the current layout.
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// 10,000 small objects, and ten arrays of 256 Ki floats (1 MiB of floats each).
constexpr int kSmallObjects = 10000;
constexpr int kLargeArrays = 10;
constexpr std::size_t kLargeArrayElements = 256 * 1024;

// 28 streamed bytes: five fields, a byte and an alignment.
struct SmallObject
{
    std::int32_t id = 0;
    float weight = 0;
    Vector3f position;
    std::uint8_t flags = 0;
    std::int32_t count = 0;
    // Both structs return the same type name, so the stored tree and the name conversion
    // registered in main both match "SmallObject".
    static const char* GetTypeString() { return "SmallObject"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
        transfer.Transfer(weight, "weight");
        transfer.Transfer(position, "position");
        transfer.Transfer(flags, "flags");
        // Pads the stream after the single byte; the hand reader mirrors this by rounding up to a
        // multiple of four, which takes 21 bytes to 24.
        transfer.Align();
        transfer.Transfer(count, "count");
    }
};

// The stored form the safe reader meets: "weight" was "m_OldWeight", and "extra" is gone.
struct SmallObjectStored
{
    std::int32_t id = 0;
    float oldWeight = 0;
    std::int32_t extra = 0;
    Vector3f position;
    std::uint8_t flags = 0;
    std::int32_t count = 0;
    static const char* GetTypeString() { return "SmallObject"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
        // Stored under the old name, which main registers as convertible to "weight". "extra" has
        // no counterpart in SmallObject, so the safe reader must skip it.
        transfer.Transfer(oldWeight, "m_OldWeight");
        transfer.Transfer(extra, "extra");
        transfer.Transfer(position, "position");
        transfer.Transfer(flags, "flags");
        transfer.Align();
        transfer.Transfer(count, "count");
    }
};

// Streams the values one after another into a single buffer, with nothing between them. The
// per-object benchmarks can find object i at i times the size only because every object streams to
// the same size.
template <class T>
dynamic_array<std::uint8_t> WriteAll(std::vector<T>& values)
{
    dynamic_array<std::uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    StreamedBinaryWrite<false> writer;
    writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
    for (T& value : values)
        writer.Transfer(value, "Base");
    (void)writer.GetCachedWriter().CompleteWriting();
    return buffer;
}

std::vector<SmallObject> MakeSmallObjects()
{
    std::vector<SmallObject> objects(kSmallObjects);
    for (int i = 0; i < kSmallObjects; ++i)
    {
        objects[i].id = i;
        objects[i].weight = i * 0.5f;
        objects[i].position = Vector3f(float(i), 1.0f, 2.0f);
        objects[i].flags = static_cast<std::uint8_t>(i);
        objects[i].count = -i;
    }
    return objects;
}

// Built on the first call and shared by every small-object benchmark, so writing is never timed.
const dynamic_array<std::uint8_t>& SmallStream()
{
    static std::vector<SmallObject> objects = MakeSmallObjects();
    static const dynamic_array<std::uint8_t> bytes = WriteAll(objects);
    return bytes;
}

void BM_SmallObjects_Memcpy(benchmark::State& state)
{
    const dynamic_array<std::uint8_t>& bytes = SmallStream();
    std::vector<std::uint8_t> out(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_SmallObjects_HandReader(benchmark::State& state)
{
    const dynamic_array<std::uint8_t>& bytes = SmallStream();
    std::vector<SmallObject> out(kSmallObjects);
    for (auto _ : state)
    {
        const std::uint8_t* start = bytes.data();
        const std::uint8_t* p = start;
        for (SmallObject& o : out)
        {
            // Offsets for one 28-byte object: id at 0, weight at 4, position at 8 (12 bytes),
            // flags at 20. Then (21 + 3) & ~3 = 24 puts count at 24 and p at 28. The rounding is
            // relative to the stream start, which holds because each object is 28 bytes and so
            // starts at a multiple of four.
            std::memcpy(&o.id, p, 4);
            std::memcpy(&o.weight, p + 4, 4);
            std::memcpy(&o.position, p + 8, 12);
            o.flags = p[20];
            p += 21;
            p = start + ((p - start + 3) & ~std::ptrdiff_t(3));
            std::memcpy(&o.count, p, 4);
            p += 4;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_SmallObjects_StreamedRead(benchmark::State& state)
{
    const dynamic_array<std::uint8_t>& bytes = SmallStream();
    std::vector<SmallObject> out(kSmallObjects);
    // The cacher is made once, while a new reader reads the whole stream from offset 0 in each
    // iteration.
    MemoryCacheReader cacher(bytes);
    for (auto _ : state)
    {
        StreamedBinaryRead<false> reader;
        reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, bytes.size());
        for (SmallObject& o : out)
            reader.Transfer(o, "Base");
        reader.GetCachedReader().End();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Ten large float arrays as one object.
struct LargeArrays
{
    dynamic_array<float> arrays[kLargeArrays];
    static const char* GetTypeString() { return "LargeArrays"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        for (dynamic_array<float>& array : arrays)
            transfer.Transfer(array, "array");
    }
};

const dynamic_array<std::uint8_t>& LargeStream()
{
    // One object whose ten arrays hold 0, 1, 2, and so on; it sits in a one-element vector because
    // WriteAll takes a vector.
    static std::vector<LargeArrays> value = [] {
        std::vector<LargeArrays> v(1);
        for (dynamic_array<float>& array : v[0].arrays)
        {
            array.resize_uninitialized(kLargeArrayElements);
            for (std::size_t i = 0; i < kLargeArrayElements; ++i)
                array[i] = static_cast<float>(i);
        }
        return v;
    }();
    static const dynamic_array<std::uint8_t> bytes = WriteAll(value);
    return bytes;
}

void BM_LargeArrays_Memcpy(benchmark::State& state)
{
    const dynamic_array<std::uint8_t>& bytes = LargeStream();
    LargeArrays out;
    for (dynamic_array<float>& array : out.arrays)
        array.resize_uninitialized(kLargeArrayElements);
    for (auto _ : state)
    {
        const std::uint8_t* p = bytes.data();
        for (dynamic_array<float>& array : out.arrays)
        {
            // Each array streams as a 4-byte prefix followed by its floats. The copy skips the
            // prefix, and each step advances 4 + 1,048,576 bytes.
            std::memcpy(array.data(), p + 4, kLargeArrayElements * sizeof(float));
            p += 4 + kLargeArrayElements * sizeof(float);
        }
        benchmark::DoNotOptimize(out.arrays[0].data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_LargeArrays_StreamedRead(benchmark::State& state)
{
    const dynamic_array<std::uint8_t>& bytes = LargeStream();
    LargeArrays out;
    // The output is presized the same way as in the memcpy case, so both reads start from arrays
    // of the same size.
    for (dynamic_array<float>& array : out.arrays)
        array.resize_uninitialized(kLargeArrayElements);
    MemoryCacheReader cacher(bytes);
    for (auto _ : state)
    {
        StreamedBinaryRead<false> reader;
        reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, bytes.size());
        reader.Transfer(out, "Base");
        reader.GetCachedReader().End();
        benchmark::DoNotOptimize(out.arrays[0].data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Each object read from its own window, as the file reader reads objects.
void BM_PerObject_StreamedRead(benchmark::State& state)
{
    const dynamic_array<std::uint8_t>& bytes = SmallStream();
    // The integer division gives 28 here; it is exact only because every object streams to the
    // same size.
    const std::size_t objectSize = bytes.size() / kSmallObjects;
    std::vector<SmallObject> out(kSmallObjects);
    MemoryCacheReader cacher(bytes);
    // One reader is reused and re-initialized on each object's own window, as the file reader does
    // per object.
    StreamedBinaryRead<false> reader;
    for (auto _ : state)
    {
        for (int i = 0; i < kSmallObjects; ++i)
        {
            reader.Init(kNoTransferInstructionFlags).InitRead(cacher, i * objectSize, objectSize);
            reader.Transfer(out[i], "Base");
            reader.GetCachedReader().End();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSmallObjects);
}

void BM_PerObject_SafeReadRenamedAndExtraField(benchmark::State& state)
{
    // The stored objects are all left at zero, because only their layout matters. With extra, each
    // is 4+4+4+12+1 = 25 bytes, padded to 28, plus count, for 32.
    static std::vector<SmallObjectStored> stored(kSmallObjects);
    static const dynamic_array<std::uint8_t> bytes = WriteAll(stored);
    // The tree comes from the stored layout, so the safe reader sees m_OldWeight and extra where
    // SmallObject has weight and nothing.
    static const TypeTree tree = serializetest::GenerateTree(stored[0]);
    const std::size_t objectSize = bytes.size() / kSmallObjects;
    std::vector<SmallObject> out(kSmallObjects);
    MemoryCacheReader cacher(bytes);
    SafeBinaryRead reader;
    for (auto _ : state)
    {
        for (int i = 0; i < kSmallObjects; ++i)
        {
            // The tree's window and the cacher's window take the same offset and size, i times 32
            // and 32.
            reader.Init(tree.Root(), static_cast<long long>(i * objectSize), static_cast<long long>(objectSize),
                        kNoTransferInstructionFlags)
                .InitRead(cacher, i * objectSize, objectSize);
            reader.Transfer(out[i], "Base");
            reader.GetCachedReader().End();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSmallObjects);
}
} // namespace

BENCHMARK(BM_SmallObjects_Memcpy);
BENCHMARK(BM_SmallObjects_HandReader);
BENCHMARK(BM_SmallObjects_StreamedRead);
BENCHMARK(BM_LargeArrays_Memcpy);
BENCHMARK(BM_LargeArrays_StreamedRead);
BENCHMARK(BM_PerObject_StreamedRead);
BENCHMARK(BM_PerObject_SafeReadRenamedAndExtraField);

int main(int argc, char** argv)
{
    // The runtime is initialized before any benchmark code runs, and it is cleaned up only after
    // all benchmarks finish.
    RuntimeInitialize();
    // Registered before the benchmarks run, so the safe read can map the stored m_OldWeight in
    // SmallObject to weight.
    RegisterAllowNameConversion("SmallObject", "m_OldWeight", "weight");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RuntimeCleanup();
    return 0;
}
