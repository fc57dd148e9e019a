// The CPU image layer beside its references: a 4-byte reorder beside memcpy of the same
// bytes, bilinear halving and its mip chain beside a naive 2 × 2 box, the filtered scale
// beside the resize library called directly, and the runtime DXT compressor beside a raw
// loop over the block encoder.
#include "runtime/graphics/Image.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/graphics/ImageCompression.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/ImageScaling.h"
#include "runtime/math/FloatToHalfConverter.h"

#include <stb/stb_dxt.h>
#include <stb/stb_image_resize.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Fixed seed 42, so every run and every benchmark beside its reference works on identical bytes;
// each byte is the low 8 bits of one generator output.
std::vector<std::uint8_t> RandomBytes(std::size_t count)
{
    std::mt19937 rng(42);
    std::vector<std::uint8_t> v(count);
    for (std::uint8_t& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// 2048 × 2048 pixels × 4 bytes gives 16,777,216 bytes per buffer.
constexpr int kReorderSide = 2048; // 4 megapixels

void BM_ReorderARGB32ToRGBA32(benchmark::State& state)
{
    std::vector<std::uint8_t> src = RandomBytes(std::size_t(kReorderSide) * kReorderSide * 4), dst(src.size());
    // The row pitch is exactly the width times 4 (8,192 bytes), so both views describe tightly
    // packed buffers over the vectors' memory.
    const ImageReference s(kReorderSide, kReorderSide, kReorderSide * 4, kTextureFormatARGB32, src.data());
    const ImageReference d(kReorderSide, kReorderSide, kReorderSide * 4, kTextureFormatRGBA32, dst.data());
    for (auto _ : state)
    {
        // The two formats differ only in byte order, so the blit reorders each 4-byte pixel;
        // ClobberMemory keeps the written destination from being optimised away.
        prcore::BlitImage(s, d, ImageReference::kBlitCopy);
        benchmark::ClobberMemory();
    }
    // Only the source size is counted, so the throughput figure can be compared directly with the
    // memcpy reference.
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_ReorderARGB32ToRGBA32)->Unit(benchmark::kMillisecond);

void BM_ReorderReferenceMemcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> src = RandomBytes(std::size_t(kReorderSide) * kReorderSide * 4), dst(src.size());
    for (auto _ : state)
    {
        // The same 16 MiB moved with no reordering, as a lower bound on the work of any pass over
        // these bytes.
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_ReorderReferenceMemcpy)->Unit(benchmark::kMillisecond);

constexpr int kHalveSide = 2048;

// Averages each 2 × 2 block per channel with a truncating shift, e.g. 10, 11, 12, 13 sum to 46 and
// give 11. Side must be even; src holds side² pixels and dst (side/2)² pixels.
void NaiveBox(const std::uint8_t* src, int side, std::uint8_t* dst)
{
    const int half = side / 2;
    for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // p[4] is the same channel one pixel to the right and p[side * 4] the pixel one
                // row down; the sum of four bytes (at most 1,020) fits easily in the promoted int.
                const std::uint8_t* p = src + (std::size_t(2 * y) * side + 2 * x) * 4 + c;
                dst[(std::size_t(y) * half + x) * 4 + c] =
                    static_cast<std::uint8_t>((p[0] + p[4] + p[side * 4] + p[side * 4 + 4]) >> 2);
            }
}

void BM_BilinearHalving(benchmark::State& state)
{
    Image src(kHalveSide, kHalveSide, kTextureFormatRGBA32), dst(kHalveSide / 2, kHalveSide / 2, kTextureFormatRGBA32);
    const std::vector<std::uint8_t> bytes = RandomBytes(std::size_t(kHalveSide) * kHalveSide * 4);
    std::memcpy(src.GetImageData(), bytes.data(), bytes.size());
    for (auto _ : state)
    {
        // Source and destination sizes differ by exactly two, so this bilinear blit halves 2048 to
        // 1024.
        prcore::BlitImage(src, dst, ImageReference::kBlitBilinearScale);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BilinearHalving)->Unit(benchmark::kMillisecond);

void BM_BilinearHalvingReferenceNaiveBox(benchmark::State& state)
{
    const std::vector<std::uint8_t> src = RandomBytes(std::size_t(kHalveSide) * kHalveSide * 4);
    // A quarter of the source: 1024 × 1024 × 4 bytes.
    std::vector<std::uint8_t> dst(src.size() / 4);
    for (auto _ : state)
    {
        NaiveBox(src.data(), kHalveSide, dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BilinearHalvingReferenceNaiveBox)->Unit(benchmark::kMillisecond);

void BM_MipChain(benchmark::State& state)
{
    // Room for the whole chain plus 16 spare bytes; only the top level is filled, and every lower
    // level is overwritten on each iteration.
    std::vector<std::uint8_t> chain(CalculateImageMipMapSize(kHalveSide, kHalveSide, kTextureFormatRGBA32) + 16);
    const std::vector<std::uint8_t> bytes = RandomBytes(std::size_t(kHalveSide) * kHalveSide * 4);
    std::memcpy(chain.data(), bytes.data(), bytes.size());
    for (auto _ : state)
    {
        // Builds the lower levels in place after the top level of the same buffer, so each
        // iteration regenerates the entire chain from the unchanged top level.
        CreateMipMap(chain.data(), kHalveSide, kHalveSide, 1, kTextureFormatRGBA32);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond);

void BM_MipChainReferenceNaiveBox(benchmark::State& state)
{
    std::vector<std::uint8_t> chain(CalculateImageMipMapSize(kHalveSide, kHalveSide, kTextureFormatRGBA32) + 16);
    const std::vector<std::uint8_t> bytes = RandomBytes(std::size_t(kHalveSide) * kHalveSide * 4);
    std::memcpy(chain.data(), bytes.data(), bytes.size());
    for (auto _ : state)
    {
        std::uint8_t* level = chain.data();
        // Sides 2048, 1024, …, 2 make 11 passes, and the last one writes the 1 × 1 level; each
        // pass reads the level the previous pass has just written.
        for (int side = kHalveSide; side > 1; side /= 2)
        {
            // The next level starts right after the current one, side² × 4 bytes further on, e.g.
            // 16,777,216 bytes after the top.
            std::uint8_t* next = level + std::size_t(side) * side * 4;
            NaiveBox(level, side, next);
            level = next;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MipChainReferenceNaiveBox)->Unit(benchmark::kMillisecond);

constexpr int kScaleFrom = 2048, kScaleTo = 1024;

void BM_FilteredScale8Bit(benchmark::State& state)
{
    Image src(kScaleFrom, kScaleFrom, kTextureFormatRGBA32), dst(kScaleTo, kScaleTo, kTextureFormatRGBA32);
    const std::vector<std::uint8_t> bytes = RandomBytes(std::size_t(kScaleFrom) * kScaleFrom * 4);
    std::memcpy(src.GetImageData(), bytes.data(), bytes.size());
    for (auto _ : state)
    {
        // The member form of the blit, with the filtered-scale mode, on 8-bit RGBA.
        dst.BlitImage(src, ImageReference::kBlitFilteredScale);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilteredScale8Bit)->Unit(benchmark::kMillisecond);

void BM_FilteredScale8BitReferenceStb(benchmark::State& state)
{
    const std::vector<std::uint8_t> src = RandomBytes(std::size_t(kScaleFrom) * kScaleFrom * 4);
    std::vector<std::uint8_t> dst(std::size_t(kScaleTo) * kScaleTo * 4);
    for (auto _ : state)
    {
        // Zero strides mean packed rows; 4 channels with channel 3 marked as premultiplied alpha,
        // clamped edges, the Mitchell filter on both axes, linear colour space and no allocation
        // context.
        stbir_resize(src.data(), kScaleFrom, kScaleFrom, 0, dst.data(), kScaleTo, kScaleTo, 0, STBIR_TYPE_UINT8, 4, 3,
                     STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL,
                     STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilteredScale8BitReferenceStb)->Unit(benchmark::kMillisecond);

// Values are spread over [0, 4), so many exceed 1, unlike normalised 8-bit data.
std::vector<float> RandomFloatImage(int side)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(0.0f, 4.0f);
    std::vector<float> v(std::size_t(side) * side * 4);
    for (float& f : v)
        f = dist(rng);
    return v;
}

void BM_FilteredScaleFloat(benchmark::State& state)
{
    Image src(kScaleFrom, kScaleFrom, kTextureFormatRGBAFloat), dst(kScaleTo, kScaleTo, kTextureFormatRGBAFloat);
    const std::vector<float> floats = RandomFloatImage(kScaleFrom);
    // Four bytes per float, copied into the float RGBA image's storage.
    std::memcpy(src.GetImageData(), floats.data(), floats.size() * 4);
    for (auto _ : state)
    {
        dst.BlitImage(src, ImageReference::kBlitFilteredScale);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilteredScaleFloat)->Unit(benchmark::kMillisecond);

void BM_FilteredScaleFloatReferenceStb(benchmark::State& state)
{
    const std::vector<float> src = RandomFloatImage(kScaleFrom);
    std::vector<float> dst(std::size_t(kScaleTo) * kScaleTo * 4);
    for (auto _ : state)
    {
        // The float entry point with its default filter and edge settings, on 4 channels.
        stbir_resize_float(src.data(), kScaleFrom, kScaleFrom, 0, dst.data(), kScaleTo, kScaleTo, 0, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilteredScaleFloatReferenceStb)->Unit(benchmark::kMillisecond);

constexpr int kCompressSide = 2048;

void BM_FastCompressDXT1(benchmark::State& state)
{
    const std::vector<std::uint8_t> src = RandomBytes(std::size_t(kCompressSide) * kCompressSide * 4);
    // One 8-byte block per 4 × 4 pixels: 512 × 512 × 8 = 2,097,152 bytes, an eighth of the 16 MiB
    // input.
    std::vector<std::uint8_t> dst(std::size_t(kCompressSide / 4) * (kCompressSide / 4) * 8);
    for (auto _ : state)
    {
        FastCompressImage(kCompressSide, kCompressSide, src.data(), dst.data(), false, false);
        benchmark::ClobberMemory();
    }
    // Items are source pixels, 4,194,304 per iteration, so the result reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t(kCompressSide) * kCompressSide);
}
BENCHMARK(BM_FastCompressDXT1)->Unit(benchmark::kMillisecond);

void BM_FastCompressDXT1ReferenceRawLoop(benchmark::State& state)
{
    const std::vector<std::uint8_t> src = RandomBytes(std::size_t(kCompressSide) * kCompressSide * 4);
    std::vector<std::uint8_t> dst(std::size_t(kCompressSide / 4) * (kCompressSide / 4) * 8);
    for (auto _ : state)
    {
        std::uint8_t* out = dst.data();
        // 64 bytes hold one 4 × 4 block of RGBA pixels, gathered contiguously as the block encoder
        // reads them.
        std::uint8_t block[64];
        for (int y = 0; y < kCompressSide; y += 4)
            for (int x = 0; x < kCompressSide; x += 4, out += 8)
            {
                // Each of the 4 rows contributes 16 bytes (4 pixels); e.g. for x = 4, y = 8 the
                // row j = 1 starts at ((9 × 2048) + 4) × 4 = 73,744.
                for (int j = 0; j < 4; ++j)
                    std::memcpy(block + j * 16, &src[(std::size_t(y + j) * kCompressSide + x) * 4], 16);
                // An alpha flag of 0 produces the 8-byte colour-only block; out advances by 8 in
                // the loop header.
                stb_compress_dxt_block(out, block, 0, STB_DXT_NORMAL);
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kCompressSide) * kCompressSide);
}
BENCHMARK(BM_FastCompressDXT1ReferenceRawLoop)->Unit(benchmark::kMillisecond);

// The comma expression runs the converter's table setup during static initialisation, before
// BENCHMARK_MAIN's main starts any benchmark, and leaves a bool to hold.
const bool s_HalfTables = (FloatToHalfConverter::InitializePrecomputeTables(), true);
} // namespace
BENCHMARK_MAIN();
