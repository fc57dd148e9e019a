#pragma once
// A separable resampler of float images with 3 or 4 channels: one cubic kernel per axis,
// clamped edges, weights normalised per output pixel, sRGB colour channels decoded before
// filtering and encoded after (alpha stays linear). Horizontal pass first, then vertical,
// with the weights placed as the image-resize library places them, so that its standard
// kernels give the library's results.

#include <cstdint>

enum ResampleKernel : std::int32_t
{
    kResampleKernelCubicBSpline = 0,
    kResampleKernelMitchell = 1,
    kResampleKernelShiftedMitchell = 2, // (Mitchell + 2/27) × 27/35 inside |x| < 2
};

struct FloatResampleDesc
{
    const float* source;
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int64_t sourceRowBytes;
    float* dest;
    std::int32_t destWidth;
    std::int32_t destHeight;
    std::int64_t destRowBytes;
    std::int32_t channels;     // 3 or 4
    std::int32_t alphaChannel; // index of alpha, or -1
    bool srgb;
    ResampleKernel horizontalKernel;
    ResampleKernel verticalKernel;
};

float EvaluateResampleKernel(ResampleKernel kernel, float x);

// False (and nothing written) for a bad description.
[[nodiscard]] bool ResampleFloatImage(const FloatResampleDesc& desc);
