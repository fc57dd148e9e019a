// Channel copying against the plain loops it must keep up with: a same-format copy against
// memcpy of the bytes, and Float to UNorm8 against a hand-written loop with the same
// rounding over the same strided layout.
#include "runtime/graphics/mesh/CopyChannels.h"

#include "runtime/math/FloatToHalfConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Every benchmark works on 65536 vertices, so one iteration of a four-float colour copy moves
// 65536 × 16 = 1048576 bytes.
constexpr std::uint32_t kVertices = 65536;

// A vertex layout holding only the colour channel, in stream 0 at offset 0, with its own zeroed
// byte buffer.
struct Layout
{
    StreamInfo streams[kMaxVertexStreams];
    ChannelInfo channels[kShaderChannelCount];
    std::vector<std::uint8_t> bytes;
    Layout(int format, int dimension)
    {
        channels[kShaderChannelColor] = ChannelInfo{0, 0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(dimension)};
        streams[0].channelMask = 1u << kShaderChannelColor;
        // The stride is just the colour element, so vertices are packed back to back and a
        // same-format copy covers the same bytes as one contiguous memcpy.
        streams[0].stride = channels[kShaderChannelColor].CalcElementSize();
        // Sixteen spare zero bytes follow the last vertex.
        bytes.assign(std::size_t(streams[0].stride) * kVertices + 16, 0);
    }
};

Layout FloatColours()
{
    Layout layout(kVertexFormatFloat, 4);
    // A fixed seed gives every run the same colours.
    std::mt19937 rng(1);
    // The range runs past both ends of [0, 1], so the UNorm8 conversion has to clamp some values
    // on each side.
    std::uniform_real_distribution<float> dist(-0.2f, 1.2f);
    float* f = reinterpret_cast<float*>(layout.bytes.data());
    for (std::uint32_t i = 0; i < kVertices * 4; ++i)
        f[i] = dist(rng);
    return layout;
}

void BM_CopyChannelsSameFormat(benchmark::State& state)
{
    Layout src = FloatColours(), dst(kVertexFormatFloat, 4);
    for (auto _ : state)
    {
        CopyChannels(kVertices, 1u << kShaderChannelColor, src.streams, src.channels, src.bytes.data(), dst.streams,
                     dst.channels, dst.bytes.data());
        // Makes the written bytes count as observed, so the copy cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kVertices * 16);
}
BENCHMARK(BM_CopyChannelsSameFormat);

void BM_MemcpyReference(benchmark::State& state)
{
    Layout src = FloatColours(), dst(kVertexFormatFloat, 4);
    for (auto _ : state)
    {
        std::memcpy(dst.bytes.data(), src.bytes.data(), std::size_t(kVertices) * 16);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kVertices * 16);
}
BENCHMARK(BM_MemcpyReference);

void BM_CopyChannelsFloatToUNorm8(benchmark::State& state)
{
    Layout src = FloatColours(), dst(kVertexFormatUNorm8, 4);
    for (auto _ : state)
    {
        CopyChannels(kVertices, 1u << kShaderChannelColor, src.streams, src.channels, src.bytes.data(), dst.streams,
                     dst.channels, dst.bytes.data());
        benchmark::ClobberMemory();
    }
    // Counted in components, 65536 × 4 per iteration, the same unit the hand-written reference
    // reports.
    state.SetItemsProcessed(state.iterations() * kVertices * 4);
}
BENCHMARK(BM_CopyChannelsFloatToUNorm8);

void BM_HandWrittenFloatToUNorm8Reference(benchmark::State& state)
{
    Layout src = FloatColours(), dst(kVertexFormatUNorm8, 4);
    for (auto _ : state)
    {
        const float* in = reinterpret_cast<const float*>(src.bytes.data());
        std::uint8_t* out = dst.bytes.data();
        for (std::uint32_t i = 0; i < kVertices * 4; ++i)
        {
            // Clamps to [0, 1], so -0.2 becomes 0 and 1.2 becomes 1.
            const float c = std::fmin(1.0f, in[i] > 0.0f ? in[i] : 0.0f);
            // Adding 0.5 before truncating rounds to nearest: 0.5 × 255 + 0.5 = 128.0 gives 128,
            // and 1.0 gives 255.
            out[i] = static_cast<std::uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices * 4);
}
BENCHMARK(BM_HandWrittenFloatToUNorm8Reference);
} // namespace

BENCHMARK_MAIN();
