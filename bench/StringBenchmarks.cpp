// core::string and Format, each beside its standard-library reference.
#include "runtime/allocator/Allocation.h"
#include "runtime/containers/String.h"
#include "runtime/utilities/Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
const char kShort[] = "ShortName";                                              // inline
const char kLong[] = "Assets/Textures/Environment/RockSurface_Albedo_2048.png"; // heap
const char kPiece[] = "piece/";
const char kTiny[] = "ok";

// Passing the pointer through DoNotOptimize hides its target from the compiler, so length and
// contents must be found at run time instead of folded into constants.
const char* Opaque(const char* text)
{
    benchmark::DoNotOptimize(text);
    return text;
}
}

// kShort has 9 characters; this and the std::string construction below differ only in the string
// type.
static void BM_CoreString_ConstructShort(benchmark::State& state)
{
    for (auto _ : state)
    {
        core::string s(Opaque(kShort));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_CoreString_ConstructShort);

static void BM_StdString_ConstructShort(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string s(Opaque(kShort));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_StdString_ConstructShort);

// kLong has 55 characters plus its terminator, 56 bytes.
static void BM_CoreString_ConstructLong(benchmark::State& state)
{
    for (auto _ : state)
    {
        core::string s(Opaque(kLong));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_CoreString_ConstructLong);

static void BM_StdString_ConstructLong(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string s(Opaque(kLong));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_StdString_ConstructLong);

// What one long construction pays the allocator: a block of the String label, and the
// global operator new that std::string uses.
static void BM_Allocator_StringLabel56(benchmark::State& state)
{
    for (auto _ : state)
    {
        // 56 bytes, the size of kLong with its terminator, at alignment 16 under the String label,
        // freed at once so every iteration allocates again.
        void* p = malloc_internal(56, 16, kMemString, kAllocateOptionNone, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        free_alloc_internal(p, kMemString);
    }
}
BENCHMARK(BM_Allocator_StringLabel56);

static void BM_Allocator_OperatorNew56(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The same 56 bytes through the global operator new and delete.
        void* p = ::operator new(56);
        benchmark::DoNotOptimize(p);
        ::operator delete(p);
    }
}
BENCHMARK(BM_Allocator_OperatorNew56);

static void BM_CoreString_ConstructBorrowed(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The same long text with the kStringBorrow tag and the String label, set beside the
        // owning long construction above.
        core::string s(core::kStringBorrow, Opaque(kLong), kMemString);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_CoreString_ConstructBorrowed);

static void BM_CoreString_Append64(benchmark::State& state)
{
    // The string starts empty each iteration and grows by 6 characters 64 times to 384, so every
    // growth step is timed.
    for (auto _ : state)
    {
        core::string s;
        const char* piece = Opaque(kPiece);
        for (int i = 0; i < 64; ++i)
            s.append(piece, sizeof(kPiece) - 1);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_CoreString_Append64);

static void BM_StdString_Append64(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string s;
        const char* piece = Opaque(kPiece);
        for (int i = 0; i < 64; ++i)
            s.append(piece, sizeof(kPiece) - 1);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_StdString_Append64);

static void BM_CoreString_Compare(benchmark::State& state)
{
    const core::string a(kLong);
    core::string b(kLong);
    // b differs from a only in its last character, so both have 55 characters and share a
    // 54-character prefix.
    b[b.size() - 1] = 'x';
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}
BENCHMARK(BM_CoreString_Compare);

static void BM_StdString_Compare(benchmark::State& state)
{
    const std::string a(kLong);
    std::string b(kLong);
    b[b.size() - 1] = 'x';
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}
BENCHMARK(BM_StdString_Compare);

// A short result (at most 8 characters: inline) and a message-sized one (one allocation).
static void BM_Format_Short(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state)
    {
        // The modulo keeps the number to at most 5 digits, so the longest result is like
        // "99999/ok", 8 characters.
        core::string s = Format("%d/%s", ++frame % 100000, Opaque(kTiny));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_Format_Short);

static void BM_Snprintf_Short(benchmark::State& state)
{
    int frame = 0;
    // The buffer lives outside the loop, so snprintf pays no allocation, only formatting.
    char buffer[256];
    for (auto _ : state)
    {
        std::snprintf(buffer, sizeof(buffer), "%d/%s", ++frame % 100000, Opaque(kTiny));
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Snprintf_Short);

static void BM_Format(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state)
    {
        // The first iteration yields "Frame 1 took 16.667 ms in ShortName"; frame rises each time
        // so the text changes.
        core::string s = Format("Frame %d took %.3f ms in %s", ++frame, 16.667, Opaque(kShort));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_Format);

static void BM_Snprintf(benchmark::State& state)
{
    int frame = 0;
    char buffer[256];
    for (auto _ : state)
    {
        std::snprintf(buffer, sizeof(buffer), "Frame %d took %.3f ms in %s", ++frame, 16.667, Opaque(kShort));
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Snprintf);

// snprintf into a buffer then a std::string: the standard form of what Format returns.
static void BM_SnprintfToStdString(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state)
    {
        char buffer[256];
        // snprintf returns the length it would write; these texts stay under 256, so n is the full
        // length and the string copies it all.
        const int n =
            std::snprintf(buffer, sizeof(buffer), "Frame %d took %.3f ms in %s", ++frame, 16.667, Opaque(kShort));
        std::string s(buffer, static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_SnprintfToStdString);

BENCHMARK_MAIN();
