/*
 * Tests CopyChannels, which converts one vertex channel from a source stream layout and format
 * into a destination layout and format, by building single-channel buffers and inspecting the
 * destination bytes. Small hand-picked cases pin down the fourth-component fill, the rounding of
 * the 8-bit normalised formats, the refused format pairs, and exact half-to-float widening checked
 * against the processor's F16C instruction. A final sweep converts random data for every source
 * and destination format pair. It writes the source bytes, the destination bytes before the copy
 * and the destination bytes after it to files, and an embedded numpy script recomputes each
 * expected destination from them. The half-precision tables are initialised by a global
 * environment before any test runs.
 */
#include "runtime/graphics/mesh/CopyChannels.h"

#include "runtime/graphics/mesh/VertexData.h"
#include "runtime/math/FloatToHalfConverter.h"
#include "runtime/utilities/tests/PeerProcess.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// Registered as a global gtest environment during static initialisation, so FloatToHalfConverter's
// precomputed tables are built once, before the first test calls any half conversion.
struct HalfTables : ::testing::Environment
{
    void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
};
// The pointer is kept only so that the registration runs at static-initialisation time; gtest owns
// the environment object from then on.
const ::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new HalfTables);

// One channel in a stream of its own, with padding after each element so that the loops
// must honour the strides.
struct Channel
{
    // Only stream 0 is described. The channel sits at offset 0 in it, and its bit is the only one
    // set in the stream's mask.
    StreamInfo streams[kMaxVertexStreams];
    ChannelInfo channels[kShaderChannelCount];
    std::vector<std::uint8_t> bytes;

    // The stride is the element size plus padding. For example, a one-component half (2 bytes)
    // with padding 2 has a stride of 4. The buffer holds count strides plus 16 spare bytes, all
    // set to fill, so any byte the copy leaves alone keeps a recognisable value.
    Channel(int channel, int format, int dimension, std::uint32_t count, std::uint8_t padding, std::uint8_t fill)
    {
        channels[channel] = ChannelInfo{0, 0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(dimension)};
        streams[0].channelMask = 1u << channel;
        streams[0].stride = static_cast<std::uint8_t>(channels[channel].CalcElementSize() + padding);
        bytes.assign(static_cast<std::size_t>(streams[0].stride) * count + 16, fill);
    }
};

// Converts a single vertex. The destination starts as 0xEE bytes, so any component CopyChannels
// does not write shows up in the result. Exactly one destination stride is returned, which is the
// element size because both buffers have zero padding.
template <class T>
std::vector<std::uint8_t> Convert(int channel, int srcFormat, int srcDim, const std::vector<T>& values, int dstFormat,
                                  int dstDim)
{
    Channel src(channel, srcFormat, srcDim, 1, 0, 0);
    std::memcpy(src.bytes.data(), values.data(), values.size() * sizeof(T));
    Channel dst(channel, dstFormat, dstDim, 1, 0, 0xEE);
    CopyChannels(1, 1u << channel, src.streams, src.channels, src.bytes.data(), dst.streams, dst.channels,
                 dst.bytes.data());
    return std::vector<std::uint8_t>(dst.bytes.begin(), dst.bytes.begin() + dst.streams[0].stride);
}

// Reinterprets raw bytes as T values; the integer division drops any trailing partial element.
template <class T>
std::vector<T> As(const std::vector<std::uint8_t>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

} // namespace

// A missing fourth component is filled with one only when the formats differ and the channel is
// the vertex channel. Float to float pads with 0, half to float pads with 1.0, and float to half
// pads with 0x3C00 (1.0 in IEEE half precision), while the normal channel gets 0. Narrowing from 4
// to 2 components keeps the first two.
TEST(CopyChannels, FillsTheFourthComponentOnlyAcrossFormats)
{
    const std::vector<float> xyz = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(As<float>(Convert(kShaderChannelVertex, kVertexFormatFloat, 3, xyz, kVertexFormatFloat, 4)),
              (std::vector<float>{1, 2, 3, 0}));
    const std::vector<std::uint16_t> half = {FloatToHalf(1), FloatToHalf(2), FloatToHalf(3)};
    EXPECT_EQ(As<float>(Convert(kShaderChannelVertex, kVertexFormatFloat16, 3, half, kVertexFormatFloat, 4)),
              (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(As<std::uint16_t>(Convert(kShaderChannelVertex, kVertexFormatFloat, 3, xyz, kVertexFormatFloat16, 4))[3],
              0x3C00);
    EXPECT_EQ(As<std::uint16_t>(Convert(kShaderChannelNormal, kVertexFormatFloat, 3, xyz, kVertexFormatFloat16, 4))[3], 0);
    EXPECT_EQ(As<float>(Convert(kShaderChannelNormal, kVertexFormatFloat, 4, std::vector<float>{1, 2, 3, 4},
                                kVertexFormatFloat, 2)),
              (std::vector<float>{1, 2}));
    // Integers widen with zeros, no fill.
    EXPECT_EQ(As<std::uint16_t>(Convert(kShaderChannelVertex, kVertexFormatUInt8, 2, std::vector<std::uint8_t>{2, 9},
                                        kVertexFormatUInt16, 4)),
              (std::vector<std::uint16_t>{2, 9, 0, 0}));
}

// UNorm8 clamps to [0, 1] and truncates x*255+0.5: 0.5 gives 128, 1.5 gives 255, and -0.2 and NaN
// give 0. SNorm8 clamps to [-1, 1] and rounds halves away from zero: 0.5*127 = 63.5 becomes 64 and
// -63.5 becomes -64, while -0.004*127 = -0.508 becomes -1 and -0.003*127 = -0.381 becomes 0.
TEST(CopyChannels, RoundingOfTheEightBitFormats)
{
    const std::vector<float> unorm = {0.5f, 1.5f, -0.2f, NAN};
    EXPECT_EQ(Convert(kShaderChannelColor, kVertexFormatFloat, 4, unorm, kVertexFormatUNorm8, 4),
              (std::vector<std::uint8_t>{128, 255, 0, 0}));
    const std::vector<float> snormIn = {0.5f, -0.5f, -0.25f, -0.004f, -0.003f, -1.0f, -2.0f, 1.0f};
    std::vector<std::int8_t> snorm;
    // The eight SNorm8 inputs go four at a time, because each Convert call carries one
    // four-component vertex.
    for (std::size_t i = 0; i < snormIn.size(); i += 4)
    {
        const auto part = As<std::int8_t>(Convert(kShaderChannelNormal, kVertexFormatFloat, 4,
                                                  std::vector<float>(snormIn.begin() + i, snormIn.begin() + i + 4),
                                                  kVertexFormatSNorm8, 4));
        snorm.insert(snorm.end(), part.begin(), part.end());
    }
    EXPECT_EQ(snorm, (std::vector<std::int8_t>{64, -64, -32, -1, 0, -127, -127, 127}));
    EXPECT_EQ(As<float>(Convert(kShaderChannelColor, kVertexFormatUNorm8, 2, std::vector<std::uint8_t>{255, 0},
                                kVertexFormatFloat, 2)),
              (std::vector<float>{1.0f, 0.0f}));
    // -128 is scaled rather than clamped, so the float it produces lies slightly below -1.
    EXPECT_EQ(As<float>(Convert(kShaderChannelNormal, kVertexFormatSNorm8, 1, std::vector<std::int8_t>{-128},
                                kVertexFormatFloat, 1))[0],
              -128 * 0.007874016f);
    EXPECT_EQ(g_ByteToNormalizedHalf[1], 0x1C04);
    EXPECT_EQ(g_SignedByteToNormalizedHalf[128], 0xBC08);
    // Integer narrowing keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(As<std::uint16_t>(Convert(kShaderChannelVertex, kVertexFormatUInt32, 1, std::vector<std::uint32_t>{70000},
                                        kVertexFormatUInt16, 1))[0],
              4464);
    // Signed widening keeps the sign.
    EXPECT_EQ(As<std::int16_t>(Convert(kShaderChannelVertex, kVertexFormatSInt8, 1, std::vector<std::int8_t>{-2},
                                       kVertexFormatSInt16, 1))[0],
              -2);
}

// Each refused pair logs an error that names the source and destination format values and both
// dimensions. An all-0xEE result shows that not one destination byte was written.
TEST(CopyChannels, UnsupportedPairsLogAndLeaveTheChannelAlone)
{
    for (auto [from, to] : {std::pair{kVertexFormatColor, kVertexFormatUNorm8}, {kVertexFormatUNorm8, kVertexFormatColor},
                            {kVertexFormatFloat, kVertexFormatUInt8}, {kVertexFormatSNorm16, kVertexFormatFloat}})
    {
        EXPECT_LOG(kLogTypeError, ("Unsupported conversion of vertex data (format " + std::to_string(from) + " to " +
                                   std::to_string(to) + ", dimensions 4 to 2)")
                                      .c_str());
        const auto out = Convert(kShaderChannelColor, from, 4, std::vector<std::uint32_t>{0x01020304}, to, 2);
        for (std::uint8_t b : out)
            EXPECT_EQ(b, 0xEE);
    }
    // The pair is checked before the vertex loop: a count of 0 still logs.
    Channel src(kShaderChannelColor, kVertexFormatColor, 4, 1, 0, 0), dst(kShaderChannelColor, kVertexFormatUNorm8, 4, 1, 0, 0);
    EXPECT_LOG(kLogTypeError, "format 2 to 3, dimensions 4 to 4");
    CopyChannels(0, 0x04, src.streams, src.channels, src.bytes.data(), dst.streams, dst.channels, dst.bytes.data());
    // A source stream of stride 0 writes nothing.
    Channel empty(kShaderChannelColor, kVertexFormatFloat, 0, 1, 0, 0);
    // Channel always derives the stride from the element size, so a stride of 0 has to be forced
    // after construction.
    empty.streams[0].stride = 0;
    Channel into(kShaderChannelColor, kVertexFormatFloat, 4, 1, 0, 0xEE);
    CopyChannels(1, 0x04, empty.streams, empty.channels, empty.bytes.data(), into.streams, into.channels, into.bytes.data());
    EXPECT_EQ(into.bytes[0], 0xEE);
}

// Only this function is compiled for F16C, so the rest of the binary does not need that
// instruction set; the test below calls it only after a runtime check.
__attribute__((target("f16c"))) static float HardwareHalfToFloat(std::uint16_t h)
{
    return _cvtsh_ss(h);
}

// All 65536 half bit patterns are widened in one call, through a padded source stride of 4. Each
// result must be bit-identical to the processor's own conversion. A pair counts as matching
// whenever both values are NaN, whatever their bits.
TEST(CopyChannels, HalvesWidenExactlyAsTheProcessorDoes)
{
    if (!__builtin_cpu_supports("f16c"))
        GTEST_SKIP() << "this processor has no F16C instructions";
    std::vector<std::uint16_t> all(65536);
    for (std::uint32_t i = 0; i < 65536; ++i)
        all[i] = static_cast<std::uint16_t>(i);
    Channel src(kShaderChannelTexCoord0, kVertexFormatFloat16, 1, 65536, 2, 0);
    for (std::uint32_t i = 0; i < 65536; ++i)
        std::memcpy(&src.bytes[i * 4], &all[i], 2);
    Channel dst(kShaderChannelTexCoord0, kVertexFormatFloat, 1, 65536, 0, 0);
    CopyChannels(65536, 0x08, src.streams, src.channels, src.bytes.data(), dst.streams, dst.channels, dst.bytes.data());
    int mismatches = 0;
    for (std::uint32_t i = 0; i < 65536; ++i)
    {
        float ours;
        std::memcpy(&ours, &dst.bytes[i * 4], 4);
        const float theirs = HardwareHalfToFloat(static_cast<std::uint16_t>(i));
        if (std::memcmp(&ours, &theirs, 4) != 0 && !(std::isnan(ours) && std::isnan(theirs)))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

namespace
{
// The reference reads each manifest row and starts from the destination bytes as they were before
// the copy. For each vertex, equal formats copy bytes and zero any extra. Other pairs decode,
// convert the first min(sd, dd) components and pad the rest with zeros. The exception is component
// 3 for channel value 0 from a non-integer source, which gets the destination format's one.
// Unsupported pairs leave the vertex as it was. Padding bytes keep their prior value, so a write
// past an element fails. The script prints up to nine mismatches and exits 1 on any failure.
const char* const kReference = R"PY(
import sys, numpy as np
SIZES = [4, 2, 1, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4]
INTS = {7: np.uint8, 8: np.int8, 9: np.uint16, 10: np.int16, 11: np.uint32, 12: np.int32}
F32 = np.float32

def half_away(x):
    x = x.astype(np.float64)
    h = x.astype(np.float16)
    d = h.astype(np.float64)
    up = np.nextafter(h, np.where(x > d, np.float16(np.inf), np.float16(-np.inf)))
    tie = (np.abs(x - d) == np.abs(up.astype(np.float64) - x)) & (d != x)
    away = np.abs(up.astype(np.float64)) > np.abs(d)
    return np.where(tie & away, up, h).astype(np.float16)

def to_unorm8(x):
    c = np.minimum(F32(1), np.where(x > 0, x, F32(0))).astype(F32)
    return np.trunc(c * F32(255) + F32(0.5)).astype(np.uint8)

def to_snorm8(x):
    c = np.where(x >= -1, np.where(x <= 1, x, F32(1)), np.where(x < -1, F32(-1), F32(0))).astype(F32)
    y = (c * F32(127)).astype(F32) + F32(0.5)
    y = np.where(y >= 0, y, (y + np.frombuffer(bytes.fromhex('ffff7fbf'), F32)[0]).astype(F32))
    return np.trunc(y).astype(np.int8)

def decode(raw, f):
    if f == 0: return np.frombuffer(raw, F32)
    if f == 1: return np.frombuffer(raw, np.float16).astype(F32)
    if f in (2, 3): return np.frombuffer(raw, np.uint8)
    if f == 4: return np.frombuffer(raw, np.int8)
    if f in INTS: return np.frombuffer(raw, INTS[f]).astype(np.int64)
    return None

def convert(v, sf, df):
    if v is None: return None
    if sf in (0, 1):
        if df == 0: return v.astype(F32)
        if df == 1: return half_away(v)
        if df in (2, 3): return to_unorm8(v)
        if df == 4: return to_snorm8(v)
    if sf in (2, 3):
        if df == 0: return (v.astype(F32) / F32(255)).astype(F32)
        if df == 1: return (v.astype(np.float64) / 255).astype(np.float16)
    if sf == 4:
        if df == 0: return (v.astype(F32) * np.frombuffer(bytes.fromhex('0402013c'), F32)[0]).astype(F32)
        if df == 1: return (v.astype(np.float64) / 127).astype(np.float16)
    if sf in INTS and df in INTS:
        return v.astype(np.int64).astype(INTS[df])
    return None

FILL = {0: np.array([1.0], F32), 1: np.array([1.0], np.float16), 2: np.array([255], np.uint8),
        3: np.array([255], np.uint8), 4: np.array([127], np.int8)}
failures = 0
checked = 0
for line in open(sys.argv[1]):
    sf, sd, df, dd, ch, count, ss, ds, src, before, after = line.split()
    sf, sd, df, dd, ch, count, ss, ds = map(int, (sf, sd, df, dd, ch, count, ss, ds))
    src = open(src, 'rb').read(); expect = bytearray(open(before, 'rb').read()); got = open(after, 'rb').read()
    S, D = SIZES[sf] * sd, SIZES[df] * dd
    n = min(sd, dd)
    for v in range(count):
        s = src[v * ss: v * ss + S]
        o = v * ds
        if sf == df:
            m = min(S, D)
            expect[o:o + m] = s[:m]
            expect[o + m:o + D] = bytes(D - m)
            continue
        dec = decode(s, sf)
        vals = convert(None if dec is None else dec[:n], sf, df)
        if vals is None:
            continue
        out = bytearray(vals.tobytes())
        for k in range(n, dd):
            if sf in INTS:
                out += bytes(SIZES[df])
            else:
                out += (FILL[df] if (k == 3 and ch == 0) else np.zeros(1, FILL[df].dtype)).tobytes()
        expect[o:o + D] = out
    checked += 1
    if bytes(expect) != got:
        failures += 1
        if failures < 10:
            diff = next(i for i in range(len(got)) if expect[i] != got[i])
            print('mismatch', line.strip(), 'at byte', diff, 'expected', expect[diff], 'got', got[diff])
print('checked', checked, 'failed', failures)
sys.exit(1 if failures else 0)
)PY";

// A half is NaN when all exponent bits are set and the mantissa is nonzero.
bool IsHalfNaN(std::uint16_t h)
{
    return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
}
} // namespace

// Two sweeps over all 13 × 13 format pairs, first with mixed dimensions and then 4 to 4, give the
// 338 cases the script must report. The fixed seed makes every run convert the same data.
TEST(CopyChannels, EveryFormatPairMatchesTheNumpyRules)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    plenxtest::TempFolder folder;
    const std::string dir = folder.Path();
    std::ofstream manifest(dir + "/cases.txt");
    std::mt19937 rng(40);
    const std::uint32_t count = 61;
    int index = 0;
    // Mixed dimensions, then four to four (the colour case has a loop of its own).
    for (int sweep = 0; sweep < 2; ++sweep)
    for (int sf = 0; sf < kVertexFormatCount; ++sf)
        for (int df = 0; df < kVertexFormatCount; ++df)
        {
            // In the first sweep the dimensions cycle with the case index. For example, index 5
            // with sf 0 gives sd = 1 + 5 % 4 = 2 and dd = 1 + (5 / 4 + 0) % 4 = 2.
            const int sd = sweep ? 4 : 1 + index % 4, dd = sweep ? 4 : 1 + (index / 4 + sf) % 4;
            // Alternating between the vertex and normal channels exercises both sides of the
            // fourth-component fill rule.
            const int channel = index % 2 == 0 ? kShaderChannelVertex : kShaderChannelNormal;
            Channel src(channel, sf, sd, count, static_cast<std::uint8_t>(index % 3), 0);
            // Destination padding is always at least one byte and starts as 0xC3, so a write
            // beyond an element changes bytes the reference expects to keep.
            Channel dst(channel, df, dd, count, static_cast<std::uint8_t>(1 + index % 5), 0xC3);
            // The range extends past [-1, 1] so that the clamping of the normalised formats is
            // exercised.
            std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
            const std::uint32_t ss = src.streams[0].stride;
            for (std::uint32_t v = 0; v < count; ++v)
                for (int k = 0; k < sd; ++k)
                {
                    std::uint8_t* p = &src.bytes[v * ss + k * kVertexFormatSizes[sf]];
                    if (sf == kVertexFormatFloat)
                    {
                        float x = unit(rng);
                        // Vertices 7, 20, 33 and so on are scaled by a power of two from 2^-30 to
                        // 2^29.
                        if (v % 13 == 7)
                            x = std::ldexp(x, static_cast<int>(rng() % 60) - 30); // tiny and huge magnitudes
                        // -0.5 becomes -63.5 on the way to SNorm8, which forces the tie case of
                        // the rounding.
                        if (v == 3 && k == 0)
                            x = -0.5f;
                        std::memcpy(p, &x, 4);
                    }
                    else if (sf == kVertexFormatFloat16)
                    {
                        std::uint16_t h;
                        do
                            h = static_cast<std::uint16_t>(rng());
                        while (IsHalfNaN(h));
                        std::memcpy(p, &h, 2);
                    }
                    else
                        for (std::uint32_t b = 0; b < kVertexFormatSizes[sf]; ++b)
                            p[b] = static_cast<std::uint8_t>(rng());
                }
            const std::vector<std::uint8_t> before = dst.bytes;
            // A pair is supported when the formats are equal, when both are integer formats (value
            // 7 and up), or when both lie in 0 to 4 but are not both in 2 to 4. Every other pair
            // must log the error.
            const bool sameFamily =
                sf == df || (sf >= 7 && df >= 7) ||
                (sf <= 4 && df <= 4 && !((sf >= 2 && sf <= 4) && (df >= 2 && df <= 4)));
            if (!sameFamily)
                EXPECT_LOG(kLogTypeError, "Unsupported conversion of vertex data");
            CopyChannels(count, 1u << channel, src.streams, src.channels, src.bytes.data(), dst.streams, dst.channels,
                         dst.bytes.data());
            const std::string base = dir + "/case" + std::to_string(index++);
            peertest::WriteWholeFile(base + ".src", src.bytes);
            peertest::WriteWholeFile(base + ".before", before);
            peertest::WriteWholeFile(base + ".after", dst.bytes);
            // The fields are written in the order the script splits them, and the destination
            // stride is widened to int so it prints as a number rather than a character.
            manifest << sf << " " << sd << " " << df << " " << dd << " " << channel << " " << count << " " << ss << " "
                     << int(dst.streams[0].stride) << " " << base << ".src " << base << ".before " << base << ".after\n";
        }
    manifest.close();
    std::ofstream(dir + "/reference.py") << kReference;
    // Stderr is merged into the pipe so that a Python error appears in the failure message.
    const std::string command = "/usr/bin/python3 " + dir + "/reference.py " + dir + "/cases.txt 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    const int status = pclose(pipe);
    // WEXITSTATUS extracts the script's exit code from the wait status that pclose returns.
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("checked 338 failed 0"), std::string::npos) << output;
}
