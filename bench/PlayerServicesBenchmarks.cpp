// Two services scripts call often: reading a script's managed stream in small pieces through
// the managed stream file (one managed call per 32 KB chunk), beside one managed call per
// piece (what an unbuffered file would cost); and turning a script's property-name string
// into a shader property id on the stack, beside the same through a UTF-8 copy.

#include "runtime/file/ManagedStreamFile.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/shaders/ScriptingStringToProperty.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr std::size_t kStreamSize = 1 << 20;
constexpr std::size_t kPiece = 64;
std::vector<std::uint8_t> s_Bytes(kStreamSize, 7);
std::int64_t s_Position = 0;
std::int64_t s_ManagedCalls = 0;
ScriptingObjectStandIn s_Stream;

// Stands in for the managed stream's read and counts each call. It copies at most the bytes left
// before the end of the stream, so at position kStreamSize - 10 a request for 64 yields 10, and at
// the end it yields 0.
void Read(std::uint8_t* buffer, int offset, int count, ScriptingObjectPtr, int* bytesRead, ScriptingExceptionPtr&)
{
    ++s_ManagedCalls;
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(kStreamSize) - s_Position);
    std::memcpy(buffer + offset, s_Bytes.data() + s_Position, static_cast<std::size_t>(n));
    s_Position += n;
    *bytesRead = static_cast<int>(n);
}
// Counted as a managed call like a read. It moves the shared position straight to offset and
// ignores the origin argument.
void Seek(std::int64_t offset, int, ScriptingObjectPtr, std::int64_t* position, ScriptingExceptionPtr&)
{
    ++s_ManagedCalls;
    s_Position = offset;
    *position = offset;
}

void BM_ManagedStreamFileSmallReads(benchmark::State& state)
{
    ManagedStreamHelpersStandIn& helpers = GetManagedStreamHelpersStandIn();
    helpers.ManagedStreamRead = Read;
    helpers.ManagedStreamSeek = Seek;
    std::uint8_t piece[kPiece];
    // Reset once per run, so the per-iteration average covers only the calls this benchmark makes.
    s_ManagedCalls = 0;
    for (auto _ : state)
    {
        ScriptingGCHandle handle;
        handle.AcquireStrong(&s_Stream);
        ManagedStreamFile file(&s_Stream, handle, nullptr, 0);
        std::uint64_t read = 0;
        // Makes 1 MiB / 64 = 16384 small reads per iteration, and the counter shows how many of
        // them reach Read or Seek.
        for (std::size_t at = 0; at < kStreamSize; at += kPiece)
            benchmark::DoNotOptimize(file.Read(kPiece, piece, &read));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamSize));
    // Each iteration covers kStreamSize, which is 1 MiB, so calls per iteration are calls per MB.
    state.counters["managed calls per MB"] = static_cast<double>(s_ManagedCalls) / state.iterations();
}
BENCHMARK(BM_ManagedStreamFileSmallReads);

void BM_ReferenceOneManagedCallPerRead(benchmark::State& state)
{
    std::uint8_t piece[kPiece];
    s_ManagedCalls = 0;
    for (auto _ : state)
    {
        // Read never wraps, so without this reset every pass after the first would copy zero
        // bytes.
        s_Position = 0;
        ScriptingExceptionPtr exception = nullptr;
        for (std::size_t at = 0; at < kStreamSize; at += kPiece)
        {
            int read = 0;
            // Called directly, so every 64-byte piece costs one counted call, which is 16384 per
            // MB.
            Read(piece, 0, static_cast<int>(kPiece), &s_Stream, &read, exception);
            benchmark::DoNotOptimize(piece);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamSize));
    state.counters["managed calls per MB"] = static_cast<double>(s_ManagedCalls) / state.iterations();
}
BENCHMARK(BM_ReferenceOneManagedCallPerRead);

void BM_ScriptingStringToPropertyStack(benchmark::State& state)
{
    ICallString name;
    // Made once outside the loop and released after it, so only the conversion is timed.
    name.str = scripting_string_new("_MainTex_ST");
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptingStringToProperty(name));
    scripting_string_release_stand_in(name.str);
}
BENCHMARK(BM_ScriptingStringToPropertyStack);

void BM_ReferencePropertyThroughUTF8Copy(benchmark::State& state)
{
    ICallString name;
    name.str = scripting_string_new("_MainTex_ST");
    for (auto _ : state)
    {
        // A fresh UTF-8 copy is made in each iteration before Init; the stack benchmark above
        // avoids this copy.
        const core::string copy = scripting_cpp_string_for(name.str);
        Quellform::FastPropertyName property;
        property.Init(copy.c_str());
        benchmark::DoNotOptimize(property.index);
    }
    scripting_string_release_stand_in(name.str);
}
BENCHMARK(BM_ReferencePropertyThroughUTF8Copy);
} // namespace

int main(int argc, char** argv)
{
    // The runtime is up before any benchmark runs and is cleaned up only after the last one ends.
    RuntimeInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RuntimeCleanup();
    return 0;
}
