// Every conversion pair the blitter tables allow, and bilinear halving, on random images,
// against an independent numpy implementation of the per-channel rules.
#include "runtime/graphics/ImageBlitter.h"

#include "runtime/graphics/Image.h"
#include "runtime/math/FloatToHalfConverter.h"
#include "runtime/utilities/tests/PeerProcess.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Checks the image blitter against a Python reference. For every ordered pair of distinct formats
// the test fills a random source, blits it, writes the source and the result to files, and adds a
// manifest line naming the case. It then writes this script next to them and runs it with numpy.
// The script decodes each source by its own per-channel tables, computes the expected output and
// compares, prints one summary line and exits non-zero on any failure. Bilinear halving of RGBA32
// images is checked on the same path, and the format numbers must match the table keys here and
// the two arrays below.
const char* const kReference = R"PY(
import sys, numpy as np
INT = {1: (1, {'a': (8, 0)}), 7: (2, {'r': (5, 11), 'g': (6, 5), 'b': (5, 0)}),
       3: (3, {'r': (8, 0), 'g': (8, 8), 'b': (8, 16)}),
       1002: (2, {'a': (1, 15), 'r': (5, 10), 'g': (5, 5), 'b': (5, 0)}),
       2: (2, {'a': (4, 12), 'r': (4, 8), 'g': (4, 4), 'b': (4, 0)}),
       5: (4, {'a': (8, 0), 'r': (8, 8), 'g': (8, 16), 'b': (8, 24)}),
       8: (3, {'r': (8, 16), 'g': (8, 8), 'b': (8, 0)}),
       1000: (4, {'a': (8, 0), 'r': (8, 24), 'g': (8, 16), 'b': (8, 8)}),
       13: (2, {'a': (4, 0), 'r': (4, 12), 'g': (4, 8), 'b': (4, 4)}),
       14: (4, {'a': (8, 24), 'r': (8, 16), 'g': (8, 8), 'b': (8, 0)}),
       4: (4, {'a': (8, 24), 'r': (8, 0), 'g': (8, 8), 'b': (8, 16)})}
FLT = {18: (False, 'r'), 19: (False, 'rg'), 23: (False, 'rgb'), 20: (False, 'rgba'), 6: (False, 'argb'),
       15: (True, 'r'), 16: (True, 'rg'), 17: (True, 'rgba')}

def width(v, n, m):
    if n >= m:
        return v >> (n - m)
    r = np.zeros_like(v)
    s = m - n
    while s > -n:
        r |= (v << s) if s >= 0 else (v >> -s)
        s -= n
    return r

def int_decode(raw, f):
    nbytes, fields = INT[f]
    b = np.frombuffer(raw, np.uint8).reshape(-1, nbytes).astype(np.uint32)
    w = sum(b[:, i] << (8 * i) for i in range(nbytes))
    return {c: ((w >> s) & ((1 << n) - 1), n) for c, (n, s) in fields.items()}

def int_encode(ch, f):
    nbytes, fields = INT[f]
    count = len(next(iter(ch.values()))[0])
    w = np.zeros(count, np.uint32)
    for c, (m, s) in fields.items():
        if c in ch:
            v = width(ch[c][0], ch[c][1], m)
        elif c == 'a':
            v = np.full(count, (1 << m) - 1, np.uint32)
        else:
            v = np.zeros(count, np.uint32)
        w |= v << s
    return np.stack([(w >> (8 * i)) & 255 for i in range(nbytes)], 1).astype(np.uint8).tobytes()

def to_argb8(ch):
    count = len(next(iter(ch.values()))[0])
    out = {}
    for c in 'argb':
        if c in ch:
            out[c] = (width(ch[c][0], ch[c][1], 8), 8)
        else:
            out[c] = (np.full(count, 255 if c == 'a' else 0, np.uint32), 8)
    return out

def flt_decode(raw, f):
    half, comps = FLT[f]
    a = np.frombuffer(raw, np.float16 if half else np.float32).reshape(-1, len(comps)).astype(np.float32)
    return {c: a[:, i] for i, c in enumerate(comps)}

def flt_encode(vals, f, count):
    half, comps = FLT[f]
    a = np.stack([vals.get(c, np.ones(count, np.float32)) for c in comps], 1)
    return a.astype(np.float16 if half else np.float32)

def same(ours, ref, f):
    half = FLT[f][0]
    o = np.frombuffer(ours, np.float16 if half else np.float32)
    r = ref.reshape(-1)
    both_nan = np.isnan(o) & np.isnan(r)
    if not half:
        return np.all(both_nan | (o.view(np.uint32) == r.view(np.uint32)))
    # Our half rounding breaks ties away from zero; numpy's to even: one unit apart at most.
    d = np.abs(o.view(np.uint16).astype(np.int32) - r.view(np.uint16).astype(np.int32))
    return np.all(both_nan | (d <= 1))

def expected_bytes(src, s, d):
    if s in INT and d in INT:
        return int_encode(int_decode(src, s), d)
    if s in INT:
        argb = to_argb8(int_decode(src, s))
        return {c: argb[c][0].astype(np.float32) * np.float32(0.003921569) for c in 'argb'}
    v = flt_decode(src, s)
    if d in FLT:
        return v
    count = len(next(iter(v.values())))
    ch = {}
    for c in 'argb':
        if c in v:
            x = v[c]
            ok = x >= 0
            y = np.where(ok, np.minimum(np.where(ok, x, 0), np.float32(1)) * np.float32(255) + np.float32(0.5), 0)
            ch[c] = (np.trunc(y).astype(np.uint32), 8)
        else:
            ch[c] = (np.full(count, 255, np.uint32), 8)
    return int_encode(ch, d)

failures = checked = 0
for line in open(sys.argv[1]):
    kind, s, d, count, srcfile, dstfile = line.split()
    s, d, count = int(s), int(d), int(count)
    src, dst = open(srcfile, 'rb').read(), open(dstfile, 'rb').read()
    if kind == 'convert':
        e = expected_bytes(src, s, d)
        ok = (e == dst) if isinstance(e, bytes) else same(dst, flt_encode(e, d, count), d)
    else:  # halve: RGBA32 count × count to half size, bilinear weights of one half
        a = np.frombuffer(src, np.uint8).reshape(count, count, 4).astype(np.int32)
        p00, p01, p10, p11 = a[0::2, 0::2], a[0::2, 1::2], a[1::2, 0::2], a[1::2, 1::2]
        nested = (((p00 + p01) >> 1) + ((p10 + p11) >> 1)) >> 1
        box = (p00 + p01 + p10 + p11) >> 2
        o = np.frombuffer(dst, np.uint8).reshape(count // 2, count // 2, 4).astype(np.int32)
        ok = np.array_equal(o, nested) and np.abs(o - box).max() <= 1
    checked += 1
    if not ok:
        failures += 1
        print('FAIL', kind, s, d)
print('checked', checked, 'failed', failures)
sys.exit(1 if failures else 0)
)PY";

// Each integer format has a script entry giving its byte count and each channel's bit width and
// shift. Between two integer formats the script narrows a channel by dropping low bits and widens
// it by repeating its bits: a 5-bit 31 becomes 31 << 3 | 31 >> 2 = 255. A missing alpha becomes
// all ones and a missing colour zero.
const int kIntegerFormats[] = {1, 7, 3, 1002, 2, 5, 8, 1000, 13, 14, 4};
// Each float format maps in the script to a half-or-single flag and a component order, and a float
// destination gets 1.0 in components its source lacks. Float to integer clamps to 0..1, scales by
// 255, adds 0.5 and truncates, so 0.5 gives 128 and 1.2 gives 255. Negatives and NaN give 0, and
// absent channels give 255.
const int kFloatFormats[] = {18, 19, 23, 20, 6, 15, 16, 17};

// The temporary stream is destroyed at the end of the statement, so each file is flushed and
// closed before the script reads it.
void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
} // namespace

TEST(NumpyReference, EveryConversionPairAndBilinearHalving)
{
    // The comparison cannot run without a numpy-capable interpreter, so the test skips rather than
    // fails.
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    plenxtest::TempFolder folder;
    const std::string dir = folder.Path();
    std::ofstream manifest(dir + "/cases.txt");
    // A fixed seed gives every run the same inputs, so a pair the script prints as failing can be
    // reproduced.
    std::mt19937 rng(1234);
    const int count = 67; // odd, so the two-pixel loops take their remainder path
    // One list of all nineteen formats, integer ones first, drives both loops: 19 × 18 = 342
    // ordered pairs of distinct formats.
    std::vector<int> formats(std::begin(kIntegerFormats), std::end(kIntegerFormats));
    formats.insert(formats.end(), std::begin(kFloatFormats), std::end(kFloatFormats));
    int index = 0;
    for (int s : formats)
        for (int d : formats)
        {
            // Same-format pairs are left out and are not in the count the final check expects.
            if (s == d)
                continue;
            const TextureFormat sf = TextureFormat(s), df = TextureFormat(d);
            // An integer source going to a float destination is first widened to 8 bits per
            // channel in the script, with missing alpha 255 and missing colour 0, and is then
            // scaled to floats by the script's constant.
            const int sb = GetBytesFromTextureFormat(sf), db = GetBytesFromTextureFormat(df);
            std::vector<std::uint8_t> src(std::size_t(count) * sb), dst(std::size_t(count) * db, 0);
            if (IsFloatTextureFormat(sf))
            {
                // Values from -0.25 to 1.25 land on both sides of the 0..1 clamp. One float in
                // every seventeen is NaN, which the script expects to become 0 in an integer
                // destination and accepts as NaN in a float one.
                std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
                float* f = reinterpret_cast<float*>(src.data());
                for (std::size_t i = 0; i < src.size() / 4; ++i)
                    f[i] = i % 17 == 5 ? NAN : dist(rng);
            }
            else if (IsHalfTextureFormat(sf))
            {
                // Half sources come from the same range through FloatToHalf, but without NaN.
                std::uniform_real_distribution<float> dist(-0.25f, 1.25f);
                std::uint16_t* h = reinterpret_cast<std::uint16_t*>(src.data());
                for (std::size_t i = 0; i < src.size() / 2; ++i)
                    h[i] = FloatToHalf(dist(rng));
            }
            else
                for (std::uint8_t& b : src)
                    b = static_cast<std::uint8_t>(rng());
            // Each case is a single row of count pixels whose pitch is the packed row size,
            // matching the flat arrays the script reshapes by bytes per pixel.
            prcore::BlitImage(ImageReference(count, 1, count * sb, sf, src.data()),
                              ImageReference(count, 1, count * db, df, dst.data()), ImageReference::kBlitCopy);
            // index counts the convert cases, and the summary check at the end relies on it.
            const std::string base = dir + "/case" + std::to_string(index++);
            WriteFile(base + ".src", src.data(), src.size());
            WriteFile(base + ".dst", dst.data(), dst.size());
            // The six space-separated fields are in the order the script splits them: kind, source
            // format, destination format, pixel count, source file, destination file.
            manifest << "convert " << s << " " << d << " " << count << " " << base << ".src " << base << ".dst\n";
        }
    // 64 halves to 32, and 130 halves to 65, an odd output edge.
    for (int size : {64, 130})
    {
        Image src(size, size, kTextureFormatRGBA32), dst(size / 2, size / 2, kTextureFormatRGBA32);
        for (int i = 0; i < size * size * 4; ++i)
            src.GetImageData()[i] = static_cast<std::uint8_t>(rng());
        // The script accepts a halved pixel only if it equals the average of the two row averages,
        // with each shift truncating, and lies within one of the four-pixel box average. For
        // example, 1, 2 above 2, 3 gives ((3 >> 1) + (5 >> 1)) >> 1 = 1, while the box gives 8 >>
        // 2 = 2.
        prcore::BlitImage(src, dst, ImageReference::kBlitBilinearScale);
        const std::string base = dir + "/halve" + std::to_string(size);
        WriteFile(base + ".src", src.GetImageData(), std::size_t(size) * size * 4);
        WriteFile(base + ".dst", dst.GetImageData(), std::size_t(size / 2) * (size / 2) * 4);
        // The two format fields are unused for halving but keep the six-field shape; the size
        // field is the source edge length.
        manifest << "halve 4 4 " << size << " " << base << ".src " << base << ".dst\n";
    }
    // Closing flushes the manifest before the script opens it.
    manifest.close();
    // The script is written without its terminating NUL.
    WriteFile(dir + "/reference.py", kReference, std::strlen(kReference));
    // Standard error is merged into the pipe, so a Python traceback appears in the failure
    // message.
    const std::string command = "/usr/bin/python3 " + dir + "/reference.py " + dir + "/cases.txt 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    // pclose returns a wait status, and WEXITSTATUS takes the script's exit code from it, which is
    // 1 when any case failed.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // index + 2 covers the convert cases plus the two halvings (344 in all), so the summary must
    // account for every manifest line.
    EXPECT_NE(output.find("checked " + std::to_string(index + 2) + " failed 0"), std::string::npos) << output;
}
