#pragma once
// The numpy reference of the Mesa draw tests: triangles rasterised in order over black by
// pixel centres, each filling its pixels with one value, the pixels within a pixel of any
// edge left undecided (where rasterisation rules differ). Needs /usr/bin/python3 with numpy.

#include <cstdint>
#include <string>
#include <vector>

namespace gltest
{
struct RasterTriangle
{
    float xy[6];  // the corners in normalised device coordinates
    float value;  // 0 to 1, stored as a byte
};

// Whether the reference can run here; the reason when not.
bool NumpyRasterAvailable(std::string& reason);
// expected: width x height bytes, rows from the bottom, -1 where an edge decides.
bool NumpyRasterise(int width, int height, const std::vector<RasterTriangle>& triangles, std::vector<int>& expected,
                    std::string& error);

// The red bytes of RGBA pixels (rows from the bottom) against the reference, within one step.
struct RasterComparison
{
    int compared = 0;   // pixels the reference decides
    int covered = 0;    // of them, pixels a triangle covers
    int mismatches = 0;
    std::string first;  // the first mismatch
};
RasterComparison CompareRed(const std::vector<std::uint8_t>& rgba, int width, const std::vector<int>& expected);
} // namespace gltest
