/*
 * Resizes an interleaved float image of 3 or 4 channels in two separable passes.
 * ComputeAxisWeights first turns each axis into flat lists of clamped input indices and normalised
 * weights, one list per output pixel. Resample then walks the output rows top to bottom. Each
 * source row named by the vertical list is filtered horizontally on demand and cached in a small
 * ring, so neighbouring output rows reuse it. The cached rows are summed with the vertical
 * weights; when srgb is set, colour channels are decoded to linear before the horizontal pass and
 * encoded again only at the final store.
 */
#include "runtime/graphics/FloatImageResampler.h"

#include "runtime/allocator/Allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Piecewise cubic on |x| < 2 and zero outside: 4/6 at x = 0, and both pieces give 1/6 at x = 1, so
// the curve is continuous where they meet.
float CubicBSpline(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (4 + x * x * (3 * x - 6)) / 6;
    if (x < 2.0f)
        return (8 + x * (-12 + x * (6 - x))) / 6;
    return 0.0f;
}

// Piecewise cubic on |x| < 2: 16/18 at x = 0, both pieces meet at 1/18 at x = 1, and unlike the
// B-spline it goes negative between 1 and 2 (x = 1.5 gives -0.625/18).
float Mitchell(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (16 + x * x * (21 * x - 36)) / 18;
    if (x < 2.0f)
        return (32 + x * (-60 + x * (36 - 7 * x))) / 18;
    return 0.0f;
}

// sRGB transfer curve: a linear segment below the threshold and a 2.4 power above it; LinearToSRGB
// below applies the inverse curve.
float SRGBToLinear(float f)
{
    if (f <= 0.04045f)
        return f / 12.92f;
    return static_cast<float>(std::pow((f + 0.055f) / 1.055f, 2.4f));
}

float LinearToSRGB(float f)
{
    if (f <= 0.0031308f)
        return f * 12.92f;
    return 1.055f * static_cast<float>(std::pow(f, 1 / 2.4f)) - 0.055f;
}

// Scratch memory under TempAlloc for the length of one resample.
template <typename T>
struct TempArray
{
    T* data = nullptr;
    // A zero count is raised to one element, so the allocation is never zero-sized, for example
    // the sRGB scratch row requested with count 0 when srgb is off.
    explicit TempArray(std::size_t count)
    {
        data = static_cast<T*>(
            malloc_internal(std::max<std::size_t>(count, 1) * sizeof(T), 16, kMemTempAlloc, kAllocateOptionNone,
                            __FILE__, __LINE__));
    }
    ~TempArray() { free_alloc_internal(data, kMemTempAlloc); }
    // Copies are deleted because two copies would free the same block in their destructors.
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;
    T& operator[](std::size_t i) { return data[i]; }
};

// For each output pixel of one axis: the clamped input indices and normalised weights, in
// ascending input order.
struct AxisWeights
{
    std::vector<std::int32_t> offsets; // output o uses entries offsets[o] … offsets[o + 1] - 1
    std::vector<std::int32_t> indices;
    std::vector<float> weights;
    std::int32_t maxSpan = 1; // widest range of input indices of one output
};

// Builds the per-output contributor lists for one axis. Distances are measured in the larger of
// the two pixel grids, so the support of 2 covers more input pixels when shrinking. Sample centres
// sit at index + 0.5.
void ComputeAxisWeights(ResampleKernel kernel, std::int32_t inputSize, std::int32_t outputSize, AxisWeights& out)
{
    const float scale = static_cast<float>(outputSize) / static_cast<float>(inputSize);
    const float support = 2.0f;
    std::vector<std::vector<std::pair<std::int32_t, float>>> lists(static_cast<std::size_t>(outputSize));
    // Enlarging: each output gathers the inputs within ±2 input pixels of its mapped centre. With
    // scale 2 and o = 0, centre 0.5 maps to 0.25, lower = -1.75 and upper = 2.25, so m runs from
    // -2 to 1; -2 and -1 are clamped to 0 further down.
    if (scale > 1.0f)
    {
        const float radius = support * scale;
        for (std::int32_t o = 0; o < outputSize; ++o)
        {
            const float center = static_cast<float>(o) + 0.5f;
            const float lower = (center - radius) / scale;
            const float upper = (center + radius) / scale;
            const float inCenter = center / scale;
            const int first = static_cast<int>(std::floor(lower + 0.5));
            const int last = static_cast<int>(std::floor(upper - 0.5));
            for (int m = first; m <= last; ++m)
            {
                const float w = EvaluateResampleKernel(kernel, inCenter - (static_cast<float>(m) + 0.5f));
                if (w != 0.0f)
                    lists[static_cast<std::size_t>(o)].emplace_back(m, w);
            }
        }
    }
    else
    {
        const float radius = support / scale;
        // Shrinking, and also a scale of exactly 1: each input is scattered onto the outputs
        // within ±2 output pixels. The margin adds ceil(4 / scale) / 2 phantom inputs beyond each
        // edge, 4 at scale 0.5; clamping them later piles that weight onto the edge pixels.
        const int margin = static_cast<int>(std::ceil(support * 2 / scale)) / 2;
        for (int m = -margin; m < inputSize + margin; ++m)
        {
            const float inCenter = static_cast<float>(m) + 0.5f;
            const float outLower = (inCenter - radius) * scale;
            const float outUpper = (inCenter + radius) * scale;
            const float outCenter = inCenter * scale;
            const int first = static_cast<int>(std::floor(outLower + 0.5));
            const int last = static_cast<int>(std::floor(outUpper - 0.5));
            for (int o = std::max(first, 0); o <= std::min(last, outputSize - 1); ++o)
            {
                const float x = (static_cast<float>(o) + 0.5f) - outCenter;
                // The factor of scale cancels in the normalisation below; only the zero test sees
                // it unnormalised.
                const float w = EvaluateResampleKernel(kernel, x) * scale;
                if (w != 0.0f)
                    lists[static_cast<std::size_t>(o)].emplace_back(m, w);
            }
        }
    }
    // offsets starts with a single 0, so it ends with outputSize + 1 entries, entry o + 1 being
    // the running count after output o.
    out.offsets.assign(1, 0);
    out.indices.clear();
    out.weights.clear();
    out.maxSpan = 1;
    for (auto& list : lists)
    {
        float total = 0.0f;
        for (const auto& entry : list)
            total += entry.second;
        // An output with no entries, as for an unknown kernel whose weights are all zero, gets
        // weight 0 everywhere and comes out as 0.
        const float normalise = total != 0.0f ? 1 / total : 0.0f;
        std::int32_t lowest = INT32_MAX, highest = INT32_MIN;
        for (const auto& entry : list)
        {
            // Clamping comes after the weights are gathered, so edge duplicates stay as separate
            // entries with the same index; FilterRow simply adds them.
            const std::int32_t index = std::clamp(entry.first, 0, inputSize - 1);
            out.indices.push_back(index);
            out.weights.push_back(entry.second * normalise);
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
        }
        // The span is taken over clamped indices and only for non-empty lists; it sizes the row
        // cache in Resample.
        if (!list.empty())
            out.maxSpan = std::max(out.maxSpan, highest - lowest + 1);
        out.offsets.push_back(static_cast<std::int32_t>(out.indices.size()));
    }
}

// Applies one axis list to a row of C interleaved floats per pixel; the indices are already
// clamped, so every read stays inside the input row.
template <int C>
void FilterRow(const float* in, float* out, const AxisWeights& axis, std::int32_t outputSize)
{
    const std::int32_t* indices = axis.indices.data();
    const float* weights = axis.weights.data();
    for (std::int32_t o = 0; o < outputSize; ++o)
    {
        float acc[C] = {};
        for (std::int32_t k = axis.offsets[o]; k < axis.offsets[o + 1]; ++k)
        {
            const float w = weights[k];
            const float* p = in + static_cast<std::ptrdiff_t>(indices[k]) * C;
            for (int c = 0; c < C; ++c)
                acc[c] += w * p[c];
        }
        for (int c = 0; c < C; ++c)
            out[o * C + c] = acc[c];
    }
}

template <int C>
bool Resample(const FloatResampleDesc& d)
{
    AxisWeights horizontal, vertical;
    ComputeAxisWeights(d.horizontalKernel, d.sourceWidth, d.destWidth, horizontal);
    ComputeAxisWeights(d.verticalKernel, d.sourceHeight, d.destHeight, vertical);

    const std::size_t inRowFloats = static_cast<std::size_t>(d.sourceWidth) * C;
    const std::size_t outRowFloats = static_cast<std::size_t>(d.destWidth) * C;
    // Filtered rows live in slot y % ringRows. All rows of one output lie within maxSpan
    // consecutive indices, so they land in distinct slots and cannot evict each other while that
    // output is summed; any other miss only recomputes the row.
    const std::int32_t ringRows = vertical.maxSpan + 1;
    TempArray<float> ring(outRowFloats * static_cast<std::size_t>(ringRows));
    TempArray<std::int32_t> ringRow(static_cast<std::size_t>(ringRows));
    TempArray<float> decoded(d.srgb ? inRowFloats : 0);
    TempArray<float> accumulator(outRowFloats);
    // -1 marks an empty slot, because clamped row indices are never negative.
    for (std::int32_t i = 0; i < ringRows; ++i)
        ringRow[i] = -1;

    auto horizontalRow = [&](std::int32_t y) -> const float* {
        const std::int32_t slot = y % ringRows;
        float* row = ring.data + static_cast<std::size_t>(slot) * outRowFloats;
        if (ringRow[slot] == y)
            return row;
        // Rows are addressed through sourceRowBytes, so padded strides work; the 64-bit product
        // keeps the offset from overflowing on large images.
        const float* in = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(d.source) +
                                                         static_cast<std::int64_t>(y) * d.sourceRowBytes);
        if (d.srgb)
        {
            for (std::size_t i = 0; i < inRowFloats; ++i)
                decoded[i] = static_cast<int>(i % C) == d.alphaChannel ? in[i] : SRGBToLinear(in[i]);
            in = decoded.data;
        }
        FilterRow<C>(in, row, horizontal, d.destWidth);
        ringRow[slot] = y;
        return row;
    };

    for (std::int32_t o = 0; o < d.destHeight; ++o)
    {
        float* acc = accumulator.data;
        std::fill(acc, acc + outRowFloats, 0.0f);
        for (std::int32_t k = vertical.offsets[o]; k < vertical.offsets[o + 1]; ++k)
        {
            const float w = vertical.weights[static_cast<std::size_t>(k)];
            const float* row = horizontalRow(vertical.indices[static_cast<std::size_t>(k)]);
            for (std::size_t i = 0; i < outRowFloats; ++i)
                acc[i] += w * row[i];
        }
        // Destination rows also use their own byte stride, so they may be padded independently of
        // the source.
        float* out = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(d.dest) +
                                              static_cast<std::int64_t>(o) * d.destRowBytes);
        if (d.srgb)
            for (std::size_t i = 0; i < outRowFloats; ++i)
                out[i] = static_cast<int>(i % C) == d.alphaChannel ? acc[i] : LinearToSRGB(acc[i]);
        else
            std::memcpy(out, acc, outRowFloats * sizeof(float));
    }
    return true;
}
} // namespace

// Any kernel value outside the three cases returns 0, which leaves every weight list empty and the
// whole result 0.
float EvaluateResampleKernel(ResampleKernel kernel, float x)
{
    switch (kernel)
    {
    case kResampleKernelCubicBSpline: return CubicBSpline(x);
    case kResampleKernelMitchell: return Mitchell(x);
    case kResampleKernelShiftedMitchell:
        // The explicit |x| < 2 test is required because the added constant would otherwise make
        // the kernel non-zero at every distance.
        return std::fabs(x) < 2.0f ? (Mitchell(x) + 0.074074075f) * 27.0f / 35.0f : 0.0f;
    }
    return 0.0f;
}

// Negative alphaChannel passes the check, and channel counts other than 3 or 4 return false.
// Buffer sizes implied by the dimensions and strides are a precondition that is not verified here.
bool ResampleFloatImage(const FloatResampleDesc& d)
{
    if (d.source == nullptr || d.dest == nullptr || d.sourceWidth < 1 || d.sourceHeight < 1 || d.destWidth < 1 ||
        d.destHeight < 1 || d.alphaChannel >= d.channels)
        return false;
    if (d.channels == 3)
        return Resample<3>(d);
    if (d.channels == 4)
        return Resample<4>(d);
    return false;
}
