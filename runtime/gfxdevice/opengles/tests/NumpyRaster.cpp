/*
 * Builds the expected image for the Mesa draw tests by running a numpy script and compares a
 * read-back against it. NumpyRasterAvailable checks for the interpreter and numpy first.
 * NumpyRasterise writes the script into a temporary folder, passes the triangles on its command
 * line and parses the grid it prints. CompareRed then checks the red bytes of an RGBA read-back
 * against that grid. Each grid value is 0 to 255, or -1 for a pixel near an edge, which CompareRed
 * skips.
 */
#include "runtime/gfxdevice/opengles/tests/NumpyRaster.h"

#include "runtime/testing/TempFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gltest
{
bool NumpyRasterAvailable(std::string& reason)
{
    // Both the executable and a working numpy import are required; the import's stderr is
    // discarded, and any nonzero status from system counts as numpy missing.
    if (access("/usr/bin/python3", X_OK) == 0 && std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0)
        return true;
    reason = "/usr/bin/python3 with numpy (python3-numpy) is needed for the reference";
    return false;
}

bool NumpyRasterise(int width, int height, const std::vector<RasterTriangle>& triangles, std::vector<int>& expected,
                    std::string& error)
{
    // The script is written fresh into a new temporary folder on each call.
    plenxtest::TempFolder folder;
    const std::string script = folder.Path() + "/raster.py";
    // The script reads the arguments in rows of seven (six coordinates, then a value) and maps
    // each coordinate c to (c + 1) * size / 2. For example, x = -0.9 at width 100 becomes 5. It
    // samples at pixel centres and fills a pixel where all three edge functions, signed by the
    // area, are non-negative. Zero-area triangles are skipped, and later triangles overwrite
    // earlier ones. After every triangle, any pixel within one pixel of any segment becomes -1,
    // whatever was drawn there.
    std::ofstream(script) << "import sys\n"
                             "import numpy as np\n"
                             "width, height = int(sys.argv[1]), int(sys.argv[2])\n"
                             "t = np.array([float(a) for a in sys.argv[3:]]).reshape(-1, 7)\n"
                             "ys, xs = np.mgrid[0:height, 0:width] + 0.5\n"
                             "image = np.zeros((height, width), int)\n"
                             "edge = np.zeros((height, width), bool)\n"
                             "for tri in t:\n"
                             "    w = (tri[:6].reshape(3, 2) + 1.0) * np.array([width, height]) / 2.0\n"
                             "    area = np.cross(w[1] - w[0], w[2] - w[0])\n"
                             "    if area == 0:\n"
                             "        continue\n"
                             "    inside = np.ones((height, width), bool)\n"
                             "    for i in range(3):\n"
                             "        a, b = w[i], w[(i + 1) % 3]\n"
                             "        e = ((b[0] - a[0]) * (ys - a[1]) - (b[1] - a[1]) * (xs - a[0])) * np.sign(area)\n"
                             "        inside &= e >= 0\n"
                             "        # within a pixel of the segment itself\n"
                             "        ab = b - a\n"
                             "        s = np.clip(((xs - a[0]) * ab[0] + (ys - a[1]) * ab[1]) / ab.dot(ab), 0, 1)\n"
                             "        edge |= np.hypot(xs - a[0] - s * ab[0], ys - a[1] - s * ab[1]) < 1.0\n"
                             "    image[inside] = int(round(tri[6] * 255))\n"
                             "image[edge] = -1\n"
                             "for row in image:\n"
                             "    print(' '.join(str(v) for v in row))\n";
    std::ostringstream command;
    // Floats go onto the command line in the stream's default format of six significant digits, so
    // the reference sees the coordinates rounded that way.
    command << "/usr/bin/python3 " << script << " " << width << " " << height;
    for (const RasterTriangle& triangle : triangles)
    {
        for (float f : triangle.xy)
            command << " " << f;
        command << " " << triangle.value;
    }
    FILE* pipe = popen(command.str().c_str(), "r");
    if (pipe == nullptr)
    {
        error = "python did not start";
        return false;
    }
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    // A nonzero status from pclose covers the script failing to run, raising or exiting with an
    // error.
    if (pclose(pipe) != 0)
    {
        error = "the reference script failed";
        return false;
    }
    std::istringstream values(output);
    expected.clear();
    int value = 0;
    // Parsing stops at the first token that is not an integer; the size check below then catches
    // output that was cut short.
    while (values >> value)
        expected.push_back(value);
    // For example, a 64 x 48 target must give exactly 3072 values.
    if (expected.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    {
        error = "the reference gave " + std::to_string(expected.size()) + " pixels";
        return false;
    }
    return true;
}

RasterComparison CompareRed(const std::vector<std::uint8_t>& rgba, int width, const std::vector<int>& expected)
{
    RasterComparison result;
    // The loop also stops when the read-back runs out, so any pixels past its end are never
    // compared.
    for (std::size_t i = 0; i < expected.size() && i * 4 < rgba.size(); ++i)
    {
        if (expected[i] < 0)
            continue;
        ++result.compared;
        result.covered += expected[i] > 0 ? 1 : 0;
        const int red = rgba[i * 4];
        // Values may differ by one step, so expected 51 passes with 52 but not with 53. The
        // post-increment tests the old count, so only the first mismatch is described.
        if (std::abs(red - expected[i]) > 1 && result.mismatches++ == 0)
            result.first = "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): " +
                           std::to_string(red) + " for " + std::to_string(expected[i]);
    }
    return result;
}
} // namespace gltest
