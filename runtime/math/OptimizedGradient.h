#pragma once
// A gradient baked into at most 16 sorted samples (Gradient::InitializeOptimized), which the
// particle colour evaluation scans instead of searching the keys.

#include "runtime/math/ColorRGBA32.h"

#include <cstdint>

struct OptimizedGradient
{
    static constexpr int kMaxSamples = 16;

    ColorRGBA32 colors[kMaxSamples];
    // Ascending, ending with 1.0 and padded with 1.0 to a multiple of four. In fixed mode
    // the key samples lie 1/65535 before their keys, so the first may be slightly negative.
    float times[kMaxSamples];
    // Entry k (k >= 1) is 1 / (times[k] - times[k - 1]); entry 0 is not used.
    float inverseSpans[kMaxSamples];
    // Valid samples, 1..16.
    std::int32_t count;
};
