// Recording 1,000,000 commands into a rendering command buffer beside appending the same
// bytes, command by command, to a std::vector<uint8_t>. The commands cycle through state
// commands of every payload size (a float, a vector, a matrix, a viewport, a clear, a keyword,
// a depth bias, a built-in render target, a temporary's release). "Reused" records into a
// cleared buffer and vector, as a buffer re-recorded every frame is; "fresh" starts each
// recording from a new buffer and an empty vector, so it includes the growth.
#include "runtime/camera/renderloops/RenderingCommandBuffer.h"

#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int kCommands = 1000000;
constexpr int kKinds = 9;

struct Values
{
    Quellform::FastPropertyName name{"_Bench"};
    Vector4f vector{1, 2, 3, 4};
    Matrix4x4f matrix = Matrix4x4f::identity;
    RenderTextureParam target = RenderTextureParam::Builtin(kBuiltinRTCameraTarget);
};

inline void RecordOne(RenderingCommandBuffer& b, const Values& v, int i)
{
    switch (i % kKinds)
    {
        case 0: b.AddSetGlobalFloat(v.name, 0.5f); break;
        case 1: b.AddSetGlobalVector(v.name, v.vector); break;
        case 2: b.AddSetGlobalMatrix(v.name, v.matrix); break;
        case 3: b.AddViewport(RectT<int>(0, 0, 1024, 768)); break;
        case 4: b.AddClearRenderTarget(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0); break;
        case 5: b.AddSetShaderKeyword(26, true); break;
        case 6: b.AddSetGlobalDepthBias(1.0f, 2.0f); break;
        case 7: b.AddSetRenderTarget(v.target, 0, kCubeFaceUnknown, 0); break;
        default: b.AddReleaseTempRT(v.name); break;
    }
}

// The bytes each kind appends, taken from a recording of one of each in stream order (every
// kind's record starts 4-aligned and none holds a pointer, so its bytes do not depend on
// where it lands).
std::vector<std::vector<std::uint8_t>> RecordBytes(const Values& v)
{
    std::vector<std::vector<std::uint8_t>> chunks;
    RenderingCommandBuffer b(kMemRenderer);
    for (int k = 0; k < kKinds; ++k)
    {
        const std::size_t before = b.GetCommandSize();
        RecordOne(b, v, k);
        chunks.emplace_back(b.GetCommandData() + before, b.GetCommandData() + b.GetCommandSize());
    }
    return chunks;
}

void RecordReused(benchmark::State& state)
{
    Values v;
    RenderingCommandBuffer b(kMemRenderer);
    for (auto _ : state)
    {
        b.ClearCommands();
        for (int i = 0; i < kCommands; ++i)
            RecordOne(b, v, i);
        benchmark::DoNotOptimize(b.GetCommandData());
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
    state.counters["bytes"] = static_cast<double>(b.GetCommandSize());
}

void VectorReused(benchmark::State& state)
{
    const Values v;
    const auto chunks = RecordBytes(v);
    std::vector<std::uint8_t> out;
    for (auto _ : state)
    {
        out.clear();
        for (int i = 0; i < kCommands; ++i)
        {
            const std::vector<std::uint8_t>& c = chunks[i % kKinds];
            out.insert(out.end(), c.begin(), c.end());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
    state.counters["bytes"] = static_cast<double>(out.size());
}

void RecordFresh(benchmark::State& state)
{
    Values v;
    for (auto _ : state)
    {
        RenderingCommandBuffer b(kMemRenderer);
        for (int i = 0; i < kCommands; ++i)
            RecordOne(b, v, i);
        benchmark::DoNotOptimize(b.GetCommandData());
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}

void VectorFresh(benchmark::State& state)
{
    const Values v;
    const auto chunks = RecordBytes(v);
    for (auto _ : state)
    {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < kCommands; ++i)
        {
            const std::vector<std::uint8_t>& c = chunks[i % kKinds];
            out.insert(out.end(), c.begin(), c.end());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kCommands);
}
} // namespace

BENCHMARK(RecordReused)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorReused)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorFresh)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    RuntimeInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RuntimeCleanup();
    return 0;
}
