/*
 * Checks the math vectors, the 8-bit and float colours, the gamma and linear conversions, and how
 * vectors and colours are serialised. The expected numbers record the edge cases: degenerate input
 * to the orthonormalising helpers, overflow and underflow in robust normalisation, and clamping
 * and rounding when colours are quantised. The serialisation test writes through a mock writer
 * into a recording, then reads that same recording back through a mock reader.
 */
#include "runtime/math/Vector3f.h"

#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/math/tests/TransferMock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Compares each component separately with an absolute tolerance, so a failure names which of x, y
// or z is off; the default of 1e-6 suits unit-length results.
void ExpectVec(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
}

TEST(Vector, ConstantsHaveTheirExactValues)
{
    // The bit pattern is compared, so the constant must match exactly, with no float tolerance.
    EXPECT_EQ(FloatAsBits(Vector3f::epsilon), 0x3727C5ACu);
    EXPECT_EQ(Vector2f::epsilon, Vector3f::epsilon);
    EXPECT_TRUE(std::isinf(Vector4f::infinityVec.w));
    EXPECT_EQ(Vector3f::zAxis, Vector3f(0, 0, 1));
    EXPECT_EQ(Vector2f::yAxis, Vector2f(0, 1));
    EXPECT_EQ(Vector4f::one, Vector4f(1, 1, 1, 1));
}

TEST(Vector, OrthoNormalVectorFastPicksThePlaneByTheZComponent)
{
    // The exact results fix the sign convention: +z maps to -y and +x maps to +y.
    EXPECT_EQ(OrthoNormalVectorFast(Vector3f(0, 0, 1)), Vector3f(0, -1, 0));
    EXPECT_EQ(OrthoNormalVectorFast(Vector3f(1, 0, 0)), Vector3f(0, 1, 0));
    // |z| exactly 1/sqrt(2) takes the x-y form: the result has no z.
    const float k = 0.70710677f;
    EXPECT_EQ(OrthoNormalVectorFast(Vector3f(0, k, k)).z, 0.0f);
    const Vector3f n = Normalize(Vector3f(0.3f, -0.5f, 0.8f));
    const Vector3f p = OrthoNormalVectorFast(n);
    // A general unit input must also give a perpendicular of unit length, not only the axis cases
    // above.
    EXPECT_NEAR(Dot(n, p), 0.0f, 1e-6f);
    EXPECT_NEAR(Magnitude(p), 1.0f, 1e-6f);
}

TEST(Vector, OrthoNormalizeFallsBackOnDegenerateInput)
{
    // Zero normal becomes the x axis.
    Vector3f n(0, 0, 0), t(0, 1, 0);
    OrthoNormalize(&n, &t);
    EXPECT_EQ(n, Vector3f(1, 0, 0));
    ExpectVec(t, Vector3f(0, 1, 0));

    // A tangent parallel to the normal takes OrthoNormalVectorFast(normal).
    n = Vector3f(0, 0, 2);
    t = Vector3f(0, 0, 5);
    OrthoNormalize(&n, &t);
    EXPECT_EQ(n, Vector3f(0, 0, 1));
    EXPECT_EQ(t, OrthoNormalVectorFast(Vector3f(0, 0, 1)));

    // A binormal in the plane of the other two becomes cross(normal, tangent).
    n = Vector3f(1, 0, 0);
    t = Vector3f(1, 1, 0);
    Vector3f b(3, 4, 0);
    OrthoNormalize(&n, &t, &b);
    // Tangent (1,1,0) loses its part along the normal (1,0,0) and normalises to (0,1,0); the
    // binormal (3,4,0) lies in the x-y plane of those two.
    ExpectVec(t, Vector3f(0, 1, 0));
    ExpectVec(b, Cross(n, t));

    // The regular case gives an orthonormal, right-handed frame when the input is.
    n = Vector3f(0.2f, 1.0f, 0.1f);
    t = Vector3f(1.0f, 0.3f, -0.2f);
    b = Vector3f(0.1f, 0.2f, 1.0f);
    OrthoNormalize(&n, &t, &b);
    // A frame is checked by its three pairwise dot products and by the binormal's length.
    EXPECT_NEAR(Dot(n, t), 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(n, b), 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(t, b), 0.0f, 1e-6f);
    EXPECT_NEAR(Magnitude(b), 1.0f, 1e-6f);
}

TEST(Vector, MoveTowards)
{
    const Vector3f from(1, 2, 3);
    const Vector3f to(1, 2, 8);
    // A delta equal to the distance of 5 lands exactly on the target, and so does any larger
    // delta.
    EXPECT_EQ(MoveTowards(from, to, 5.0f), to);
    EXPECT_EQ(MoveTowards(from, to, 100.0f), to);
    ExpectVec(MoveTowards(from, to, 2.0f), Vector3f(1, 2, 5));
    // Negative delta moves away while farther than |delta|.
    ExpectVec(MoveTowards(from, to, -1.0f), Vector3f(1, 2, 2));
    // Farther than a tiny delta but closer than epsilon: current comes back unchanged.
    const Vector3f near(1, 2, 3.000004f);
    // Here the gap is about 4e-6 and the step is 1e-7.
    EXPECT_EQ(MoveTowards(from, near, 1e-7f), from);
}

TEST(Vector, NormalizeRobust)
{
    struct Case
    {
        Vector3f in;
        Vector3f expected;
    };
    const float h = 0.70710677f;
    // Degenerate inputs, including 1e-30, whose square underflows, expect +y.
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}},
        {{1e-6f, 0, 0}, {0, 1, 0}},  // below epsilon
        {{2, 2, 0}, {h, h, 0}},       // tie: x is the pivot
        {{0, -3, 0}, {0, -1, 0}},
        {{1e-30f, 0, 0}, {0, 1, 0}},
        {{3e30f, 4e30f, 0}, {0.6f, 0.8f, 0}}, // would overflow a plain normalisation
    };
    for (const Case& c : cases)
        ExpectVec(NormalizeRobust(c.in), c.expected);

    float invLength = -1.0f;
    // (0,3,4) has length 5, so the reported inverse length is 0.2.
    ExpectVec(NormalizeRobust(Vector3f(0, 3, 4), invLength, Vector3f::epsilon), Vector3f(0, 0.6f, 0.8f));
    EXPECT_NEAR(invLength, 0.2f, 1e-7f);
    // A zero input overwrites the 0.2 left in invLength with 0.
    NormalizeRobust(Vector3f(0, 0, 0), invLength, Vector3f::epsilon);
    EXPECT_EQ(invLength, 0.0f);
    // The caller's epsilon decides what counts as zero.
    ExpectVec(NormalizeRobust(Vector3f(0.5f, 0, 2), invLength, 1.0f), Vector3f(0, 0, 1));
    // invLength is 0.5, the inverse of the z of 2, and the result is the z axis.
    EXPECT_NEAR(invLength, 0.5f, 1e-7f);
}

TEST(Color, ConversionsBetweenFloatAnd8Bit)
{
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255).GetUInt32(), 0xFF0000FFu);
    EXPECT_EQ(ColorRGBA32(0xFF0000FFu), ColorRGBA32(255, 0, 0, 255));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ColorRGBA32 c(ColorRGBAf(-0.5f, 2.0f, 0.5f, nan));
    // Out-of-range channels clamp (-0.5 to 0, 2.0 to 255), 0.5 scales to 127.5 and becomes 128,
    // and a NaN alpha becomes 0.
    EXPECT_EQ(c, ColorRGBA32(0, 255, 128, 0));
    // 0.49/255 scales to 0.49 and gives 0; 0.998 scales to about 254.49 and gives 254.
    EXPECT_EQ(ColorRGBA32(ColorRGBAf(1.0f / 255.0f * 0.49f, 0.998f, 0, 1)), ColorRGBA32(0, 254, 0, 255));

    const ColorRGBAf back = ColorRGBA32(51, 102, 255, 0).ToColorRGBAf();
    EXPECT_FLOAT_EQ(back.r, 0.2f);
    EXPECT_FLOAT_EQ(back.g, 0.4f);
    // 255 and 0 convert exactly to 1 and 0, so these are compared exactly, while 51/255 and
    // 102/255 need a float tolerance.
    EXPECT_EQ(back.b, 1.0f);
    EXPECT_EQ(back.a, 0.0f);

    // HDR values are kept by the float type.
    ColorRGBAf hdr(4.0f, 0, 0, 1);
    hdr *= 2.0f;
    EXPECT_EQ(hdr.r, 8.0f);
    // The alphas differ by 0.00001, which is inside 0.0001.
    EXPECT_TRUE(CompareApproximately(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.40001f),
                                     0.0001f));
    EXPECT_FALSE(CompareApproximately(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.5f), 0.01f));
}

TEST(ColorSpace, GammaAndLinearConversions)
{
    EXPECT_EQ(GammaToLinearSpace(1.0f), 1.0f);
    EXPECT_EQ(LinearToGammaSpace(1.0f), 1.0f);
    // A negative input clamps to 0 on the way to gamma, but on the way to linear it stays on the
    // linear segment and is divided by 12.92.
    EXPECT_EQ(LinearToGammaSpace(-0.5f), 0.0f);
    EXPECT_EQ(GammaToLinearSpace(-0.5f), -0.5f / 12.92f);
    EXPECT_EQ(GammaToLinearSpace(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(LinearToGammaSpace(0.0031308f), 0.0031308f * 12.92f);
    EXPECT_NEAR(GammaToLinearSpace(0.5f), 0.214041f, 1e-6f);
    EXPECT_NEAR(LinearToGammaSpace(0.214041f), 0.5f, 1e-5f);
    // Above 1, both directions follow a plain 2.2 power rather than the piecewise curve.
    EXPECT_NEAR(GammaToLinearSpace(2.0f), std::pow(2.0f, 2.2f), 1e-6f);
    EXPECT_NEAR(LinearToGammaSpace(4.0f), std::pow(4.0f, 1.0f / 2.2f), 1e-6f);
    // Round trips over the whole [0, 1] range.
    for (int i = 0; i <= 100; ++i)
    {
        const float v = i / 100.0f;
        // 101 samples from 0 to 1 must survive the round trip within 2e-6; the streamed value
        // names the failing sample.
        EXPECT_NEAR(LinearToGammaSpace(GammaToLinearSpace(v)), v, 2e-6f) << v;
    }
}

TEST(Vector, TransferNamesOneFloatFieldPerComponent)
{
    mathtest::TransferRecording recording;
    mathtest::MockWriter writer(recording);
    Vector3f v(1, 2, 3);
    Vector2f uv(4, 5);
    ColorRGBAf c(0.1f, 0.2f, 0.3f, 0.4f);
    writer.Transfer(v, "v");
    writer.Transfer(uv, "uv");
    writer.Transfer(c, "c");
    // Each component becomes its own float field, named as parent and component joined by a dot,
    // in declaration order.
    const std::vector<std::string> expected = {"v.x", "v.y", "v.z", "uv.x", "uv.y", "c.r", "c.g", "c.b", "c.a"};
    EXPECT_EQ(mathtest::FieldPaths(recording), expected);
    for (const mathtest::TransferField& f : recording.fields)
        EXPECT_EQ(f.bytes.size(), sizeof(float));

    // A field missing from the stored data leaves its component as it was.
    recording.fields.erase(recording.fields.begin() + 1);
    Vector3f back(7, 8, 9);
    mathtest::MockReader reader(recording);
    // With "v.y" erased, the reader restores x and z from the recording and leaves the preset 8 in
    // y.
    reader.Transfer(back, "v");
    EXPECT_EQ(back, Vector3f(1, 8, 3));
}
