/*
 * Exercises Gradient, which holds at most eight colour keys and eight alpha keys with times stored
 * as 16-bit values, and OptimizedGradient, a flat table of sample times, colours and inverse spans
 * built from it. Key setting is checked for clamping, stable sorting, capping and the repair of
 * fewer than two keys. Blend and fixed evaluation are checked, including the four-lane
 * EvaluateHDR. Serialisation goes through a mock writer and reader for data versions 1 and 2,
 * including stored counts that are out of range.
 */
#include "runtime/math/Gradient.h"

#include "runtime/math/tests/TransferMock.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// Alpha is left at 0 because the a channel of each key slot comes from the alpha keys, as the
// tests below show.
Gradient::ColorKey CK(float r, float g, float b, float time)
{
    return Gradient::ColorKey{ColorRGBAf(r, g, b, 0.0f), time};
}

// Compares channel by channel so a failure names the channel; the default 1e-6 suits results that
// are exact apart from rounding.
void ExpectColor(const ColorRGBAf& actual, const ColorRGBAf& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}
}

TEST(Gradient, DefaultIsOpaqueWhite)
{
    const Gradient g;
    EXPECT_EQ(g.GetNumColorKeys(), 2);
    EXPECT_EQ(g.GetNumAlphaKeys(), 2);
    // Times are 16-bit, and 65535 stands for time 1.0; slot 2 of a default gradient reads as all
    // zeros.
    EXPECT_EQ(g.GetColorTime(1), 65535);
    EXPECT_EQ(g.GetMode(), kGradientModeBlend);
    EXPECT_EQ(g.GetKey(2), ColorRGBAf(0, 0, 0, 0));
    ExpectColor(g.Evaluate(0.3f), ColorRGBAf(1, 1, 1, 1));
}

TEST(Gradient, SetColorKeysQuantisesSortsAndCaps)
{
    Gradient g;
    const Gradient::ColorKey keys[] = {CK(1, 0, 0, 0.5f), CK(0, 1, 0, 0.2f), CK(0, 0, 1, 0.2f), CK(1, 1, 1, 0.9f)};
    g.SetColorKeys(keys, 4);
    ASSERT_EQ(g.GetNumColorKeys(), 4);
    // Times are rounded from t × 65535: 0.2 gives 13107, 0.5 gives 32767.5 and rounds to 32768,
    // and 0.9 gives 58981.5 and rounds to 58982.
    const std::uint16_t times[] = {13107, 13107, 32768, 58982};
    const ColorRGBAf colors[] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(g.GetColorTime(i), times[i]) << i;
        EXPECT_EQ(g.GetKey(i).r, colors[i].r) << i; // equal times keep the input order
        EXPECT_EQ(g.GetKey(i).b, colors[i].b) << i;
    }

    std::vector<Gradient::ColorKey> ten;
    // Key i has time (9 − i)/9, so times fall as i rises; inputs 0..7 are kept, and after sorting
    // key 7 (time 2/9) is first and key 0 (time 1) last.
    for (int i = 0; i < 10; ++i)
        ten.push_back(CK(static_cast<float>(i), 0, 0, static_cast<float>(9 - i) / 9.0f));
    g.SetColorKeys(ten.data(), 10);
    ASSERT_EQ(g.GetNumColorKeys(), 8);
    EXPECT_EQ(g.GetKey(0).r, 7.0f); // the first eight, sorted: key 7 has the smallest time
    EXPECT_EQ(g.GetKey(7).r, 0.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // −0.3 clamps to 0 and 1.7 to 65535, and NaN also lands at 0, so the sorted times read 0, 0,
    // 65535.
    const Gradient::ColorKey clamped[] = {CK(0, 0, 0, -0.3f), CK(0, 0, 0, 1.7f), CK(0, 0, 0, nan)};
    g.SetColorKeys(clamped, 3);
    EXPECT_EQ(g.GetColorTime(0), 0);
    EXPECT_EQ(g.GetColorTime(1), 0);
    EXPECT_EQ(g.GetColorTime(2), 65535);
}

TEST(Gradient, FewerThanTwoKeysAreRepaired)
{
    Gradient g;
    const Gradient::AlphaKey alpha = {0.3f, 0.4f};
    // A single alpha key (alpha 0.3 at time 0.4) becomes two copies of its value, moved to times 0
    // and 65535.
    g.SetAlphaKeys(&alpha, 1);
    EXPECT_EQ(g.GetNumAlphaKeys(), 2);
    EXPECT_EQ(g.GetKey(0).a, 0.3f);
    EXPECT_EQ(g.GetKey(1).a, 0.3f);
    EXPECT_EQ(g.GetAlphaTime(0), 0);
    EXPECT_EQ(g.GetAlphaTime(1), 65535);

    const Gradient::ColorKey one = CK(0.1f, 0.2f, 0.3f, 0.7f);
    g.SetColorKeys(&one, 1);
    g.SetColorKeys(nullptr, 0); // entry 0 keeps its previous colour
    // The zero-key call still leaves two keys, both holding the earlier colour, and alpha 0.3 is
    // untouched by colour calls.
    EXPECT_EQ(g.GetNumColorKeys(), 2);
    EXPECT_EQ(g.GetKey(1).g, 0.2f);
    ExpectColor(g.Evaluate(0.5f), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.3f));
}

TEST(Gradient, BlendAndFixedEvaluation)
{
    Gradient g;
    const Gradient::ColorKey redToBlue[] = {CK(1, 0, 0, 0), CK(0, 0, 1, 1)};
    const Gradient::AlphaKey alphas[] = {{1, 0}, {0, 1}};
    g.SetKeys(redToBlue, 2, alphas, 2);
    // At 0.25 between red at 0 and blue at 1, r = 0.75 and b = 0.25, and alpha from 1 to 0 gives
    // 0.75; times outside 0..1 take the end keys.
    ExpectColor(g.Evaluate(0.25f), ColorRGBAf(0.75f, 0, 0.25f, 0.75f), 1e-4f);
    ExpectColor(g.Evaluate(-1.0f), ColorRGBAf(1, 0, 0, 1));
    ExpectColor(g.Evaluate(2.0f), ColorRGBAf(0, 0, 1, 0));

    // Lanes are independent, each using its own segment; NaN takes the first key.
    const Gradient::ColorKey three[] = {CK(0, 0, 0, 0), CK(1, 0, 0, 0.5f), CK(1, 1, 0, 1)};
    g.SetColorKeys(three, 3);
    Vector4f out[4];
    // The output is channel-major: out[0] holds red for the four lanes in x, y, z, w, and out[1]
    // holds green. Lane x at 0.25 is halfway from black to red (red 0.5). Lane y at 0.75 has full
    // red and is halfway to yellow (green 0.5). Lane z at 1 is yellow, and lane w (NaN) is black.
    g.EvaluateHDR<kGradientModeBlend>(Vector4f(0.25f, 0.75f, 1.0f, std::numeric_limits<float>::quiet_NaN()), out);
    EXPECT_NEAR(out[0].x, 0.5f, 1e-4f);
    EXPECT_NEAR(out[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(out[1].y, 0.5f, 1e-4f);
    EXPECT_EQ(out[1].z, 1.0f);
    EXPECT_EQ(out[0].w, 0.0f);

    const Gradient::ColorKey fixedKeys[] = {CK(1, 0, 0, 0.5f), CK(0, 0, 1, 1)};
    g.SetColorKeys(fixedKeys, 2);
    // In fixed mode each span shows the key that ends it: times up to 0.5 show red and later times
    // show blue, while alpha keys at 0 and 1 give alpha 1 only at time 0.
    g.SetMode(kGradientModeFixed);
    ExpectColor(g.Evaluate(0.0f), ColorRGBAf(1, 0, 0, 1));
    ExpectColor(g.Evaluate(0.5f), ColorRGBAf(1, 0, 0, 0)); // alpha holds its key at 1 from just after 0
    EXPECT_EQ(g.Evaluate(0.51f).b, 1.0f);
    EXPECT_EQ(g.Evaluate(1.0f).b, 1.0f);
    EXPECT_EQ(g.Evaluate(0.2f).r, 1.0f);
}

TEST(Gradient, OptimizedTable)
{
    OptimizedGradient o;
    Gradient().InitializeOptimized(o);
    // The default keys give count 3, the first four times read 0, 1, 1, 1 and every colour is
    // opaque white; inverseSpans[i] is 1/(times[i] − times[i−1]), so 0→1 gives 1 and 1→1 gives
    // infinity.
    EXPECT_EQ(o.count, 3);
    const float expectedTimes[] = {0, 1, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(o.times[i], expectedTimes[i]) << i;
        EXPECT_EQ(o.colors[i], ColorRGBA32(255, 255, 255, 255)) << i;
    }
    EXPECT_EQ(o.inverseSpans[1], 1.0f);
    EXPECT_TRUE(std::isinf(o.inverseSpans[2])); // a key at 1 followed by the appended 1

    // Sixteen distinct key times below 1: the last sample becomes 1 and the count stays 16.
    Gradient g;
    Gradient::ColorKey colorKeys[8];
    Gradient::AlphaKey alphaKeys[8];
    for (int i = 0; i < 8; ++i)
    {
        // Colour keys sit at 0.02, 0.12, …, 0.72 and alpha keys at 0.07, 0.17, …, 0.77, giving
        // sixteen distinct times below 1.
        colorKeys[i] = CK(static_cast<float>(i) / 8.0f, 0, 0, 0.02f + 0.1f * static_cast<float>(i));
        alphaKeys[i] = {1.0f, 0.07f + 0.1f * static_cast<float>(i)};
    }
    g.SetKeys(colorKeys, 8, alphaKeys, 8);
    g.InitializeOptimized(o);
    EXPECT_EQ(o.count, 16);
    EXPECT_EQ(o.times[15], 1.0f);
    for (int i = 1; i < 16; ++i)
    {
        EXPECT_LT(o.times[i - 1], o.times[i]);
        EXPECT_FLOAT_EQ(o.inverseSpans[i], 1.0f / (o.times[i] - o.times[i - 1]));
    }
    // The stored colours are the gradient at the sample times.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(o.colors[i], ColorRGBA32(g.Evaluate(o.times[i]))) << i;

    // Fixed mode samples just before each key.
    g.SetMode(kGradientModeFixed);
    g.InitializeOptimized(o);
    // 0.02 × 65535 = 1310.7 rounds to 1311, so the first sample is 1310/65535, one step before the
    // earliest key.
    EXPECT_NEAR(o.times[0], (g.GetColorTime(0) - 1) / 65535.0f, 1e-8f);
}

TEST(Gradient, TransferWritesTheFieldsInOrderAndReadsThemBack)
{
    Gradient g;
    const Gradient::ColorKey keys[] = {CK(1, 0, 0, 0), CK(0, 1, 0, 0.4f), CK(0, 0, 1, 1)};
    const Gradient::AlphaKey alphas[] = {{0.5f, 0.25f}, {1.0f, 0.75f}};
    g.SetKeys(keys, 3, alphas, 2);
    g.SetMode(kGradientModeFixed);

    mathtest::TransferRecording recording;
    mathtest::MockWriter writer(recording);
    g.Transfer(writer);
    // Version 2 writes eight float RGBA keys (indices 0..31), eight colour times (32..39) and
    // eight alpha times (40..47), then mode and both counts, which makes 51 fields; times take 2
    // bytes, the mode 4 and each count 1.
    EXPECT_EQ(recording.version, 2);
    EXPECT_EQ(recording.alignments, 1);
    const std::vector<std::string> paths = mathtest::FieldPaths(recording);
    ASSERT_EQ(paths.size(), 8u * 4 + 8 + 8 + 3);
    EXPECT_EQ(paths[0], "key0.r");
    EXPECT_EQ(paths[3], "key0.a");
    EXPECT_EQ(paths[31], "key7.a");
    EXPECT_EQ(paths[32], "ctime0");
    EXPECT_EQ(paths[40], "atime0");
    EXPECT_EQ(paths[48], "m_Mode");
    EXPECT_EQ(paths[49], "m_NumColorKeys");
    EXPECT_EQ(paths[50], "m_NumAlphaKeys");
    EXPECT_EQ(mathtest::FieldSize(recording, "ctime3"), 2u);
    EXPECT_EQ(mathtest::FieldSize(recording, "m_Mode"), 4u);
    EXPECT_EQ(mathtest::FieldSize(recording, "m_NumAlphaKeys"), 1u);

    Gradient back;
    mathtest::MockReader reader(recording, 2);
    back.Transfer(reader);
    EXPECT_EQ(back.GetMode(), kGradientModeFixed);
    EXPECT_EQ(back.GetNumColorKeys(), 3);
    EXPECT_EQ(back.GetColorTime(1), g.GetColorTime(1));
    EXPECT_EQ(back.GetKey(1), g.GetKey(1));
    ExpectColor(back.Evaluate(0.6f), g.Evaluate(0.6f));
}

TEST(Gradient, TransferRepairsStoredCounts)
{
    Gradient g;
    mathtest::TransferRecording recording;
    mathtest::MockWriter writer(recording);
    g.Transfer(writer);
    for (mathtest::TransferField& f : recording.fields)
    {
        // Only the first byte is changed, since each count field is 1 byte.
        if (f.path == "m_NumColorKeys")
            f.bytes[0] = 200; // corrupt: more keys than are stored
        if (f.path == "m_NumAlphaKeys")
            f.bytes[0] = 1;
    }
    // The expected error is registered before the read that logs it. The count 200 is capped to
    // the eight stored keys, and an alpha count of 1 is raised to 2 with its end time at 65535.
    EXPECT_LOG(kLogTypeError, "Gradient data holds 200 colour keys");
    Gradient back;
    mathtest::MockReader reader(recording, 2);
    back.Transfer(reader);
    EXPECT_EQ(back.GetNumColorKeys(), 8);
    EXPECT_EQ(back.GetNumAlphaKeys(), 2);
    EXPECT_EQ(back.GetAlphaTime(1), 65535);
    back.Evaluate(0.5f); // stays inside the eight keys
}

TEST(Gradient, VersionOneKeysAreEightBitColours)
{
    mathtest::TransferRecording recording;
    // Version 1 stores each key as four bytes, read as byte/255: 51 gives 0.2, 102 gives 0.4, and
    // the fourth byte gives the key's alpha.
    recording.fields.push_back({"key0.rgba", {255, 0, 51, 255}});
    recording.fields.push_back({"key1.rgba", {0, 102, 0, 0}});
    recording.fields.push_back({"ctime0", {0, 0}});
    recording.fields.push_back({"ctime1", {0xFF, 0xFF}});
    recording.fields.push_back({"m_NumColorKeys", {2}});
    Gradient g;
    mathtest::MockReader reader(recording, 1);
    g.Transfer(reader);
    EXPECT_EQ(g.GetKey(0), ColorRGBAf(1.0f, 0.0f, 0.2f, 1.0f));
    EXPECT_FLOAT_EQ(g.GetKey(1).g, 0.4f);
    EXPECT_EQ(g.GetKey(1).a, 0.0f);
}
