/*
 * Tests SphericalHarmonicsL2, whose 27 coefficients hold nine per colour channel: red 0..8, green
 * 9..17 and blue 18..26, as the constant test shows. Each test zeroes an instance, adds lights,
 * and reads the result back with Evaluate over an array of directions. Other tests fix how the
 * coefficients are packed into seven shader vectors and check that AddWeighted and += work when
 * the source is the instance itself.
 */
#include "runtime/math/SphericalHarmonicsL2.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Wraps the array form of Evaluate for a single direction.
ColorRGBAf EvaluateOne(const SphericalHarmonicsL2& sh, const Vector3f& n)
{
    ColorRGBAf out;
    sh.Evaluate(&n, 1, &out);
    return out;
}
}

TEST(SphericalHarmonics, AmbientLightEvaluatesToItselfEverywhere)
{
    SphericalHarmonicsL2 sh;
    // SetZero comes first; nothing relies on the coefficients that default construction leaves.
    sh.SetZero();
    sh.AddAmbientLight(ColorRGBAf(0.2f, 0.4f, 0.6f, 0.9f));
    const Vector3f directions[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6f, 0.0f, -0.8f}};
    ColorRGBAf out[4];
    sh.Evaluate(directions, 4, out);
    for (const ColorRGBAf& c : out)
    {
        EXPECT_FLOAT_EQ(c.r, 0.2f);
        EXPECT_FLOAT_EQ(c.g, 0.4f);
        EXPECT_FLOAT_EQ(c.b, 0.6f);
        // Alpha comes out as 1 regardless of the light's alpha, here 0.9.
        EXPECT_EQ(c.a, 1.0f);
    }
}

TEST(SphericalHarmonics, DirectionalLightIsOneTowardsTheLight)
{
    SphericalHarmonicsL2 sh;
    sh.SetZero();
    sh.AddDirectionalLight(Vector3f(0, 0, 1), ColorRGBAf(1, 1, 1, 1));
    ColorRGBAf c = EvaluateOne(sh, Vector3f(0, 0, 1));
    EXPECT_NEAR(c.r, 1.0f, 1e-6f);
    EXPECT_NEAR(c.g, 1.0f, 1e-6f);
    EXPECT_NEAR(c.b, 1.0f, 1e-6f);
    c = EvaluateOne(sh, Vector3f(0, 0, -1));
    // The direction facing away from a unit white light still gets 1/17, not 0.
    EXPECT_NEAR(c.r, 1.0f / 17.0f, 1e-6f);
    EXPECT_NEAR(c.b, 1.0f / 17.0f, 1e-6f);

    // Any direction: the response towards the light is 1, and the channels scale with colour.
    SphericalHarmonicsL2 tinted;
    tinted.SetZero();
    const Vector3f dir = Normalize(Vector3f(0.3f, -0.5f, 0.8f));
    tinted.AddDirectionalLight(dir, ColorRGBAf(0.5f, 2.0f, 0.0f, 1));
    c = EvaluateOne(tinted, dir);
    EXPECT_NEAR(c.r, 0.5f, 1e-6f);
    EXPECT_NEAR(c.g, 2.0f, 1e-5f);
    EXPECT_EQ(c.b, 0.0f);
}

TEST(SphericalHarmonics, ShaderConstants)
{
    SphericalHarmonicsL2 sh;
    sh.SetZero();
    Vector4f k[7];
    // k[0] and k[1] pack red and green terms plus a constant, k[5] packs blue's sh[4..7] terms,
    // and k[6] holds each channel's last coefficient with a w of 1.
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, k);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(k[i], Vector4f(0, 0, 0, 0));
    EXPECT_EQ(k[6], Vector4f(0, 0, 0, 1));

    for (int i = 0; i < 27; ++i)
        sh.sh[i] = static_cast<float>(i + 1);
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, k);
    // With sh[i] = i + 1, each expected component names its coefficient; for example, red's w is
    // sh[0] - sh[6] = 1 - 7.
    EXPECT_EQ(k[0], Vector4f(4, 2, 3, 1 - 7));    // red: sh[3], sh[1], sh[2], sh[0] - sh[6]
    EXPECT_EQ(k[1], Vector4f(13, 11, 12, 10 - 16)); // green
    EXPECT_EQ(k[5], Vector4f(23, 24, 3 * 25, 26)); // blue: sh[4], sh[5], 3 sh[6], sh[7]
    EXPECT_EQ(k[6], Vector4f(9, 18, 27, 1));
}

TEST(SphericalHarmonics, AddWeightedIsTheSameWhenTheInstancesOverlap)
{
    SphericalHarmonicsL2 a, b;
    for (int i = 0; i < 27; ++i)
    {
        a.sh[i] = 0.1f * static_cast<float>(i);
        b.sh[i] = 1.0f - 0.03f * static_cast<float>(i);
    }
    SphericalHarmonicsL2 expected = a;
    for (int i = 0; i < 27; ++i)
        expected.sh[i] += b.sh[i] * 0.37f;
    SphericalHarmonicsL2 sum = a;
    sum.AddWeighted(b, 0.37f);
    EXPECT_EQ(sum, expected);

    // Adding an instance to itself takes the scalar path.
    SphericalHarmonicsL2 self = a;
    // The source and destination are the same object, and the result must still equal a + a * 0.5
    // for each coefficient.
    self.AddWeighted(self, 0.5f);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(self.sh[i], a.sh[i] + a.sh[i] * 0.5f);

    SphericalHarmonicsL2 twice = a;
    twice += a;
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(twice.sh[i], a.sh[i] * 2.0f);

    ColorRGBAf untouched(7, 7, 7, 7);
    // A count of zero writes nothing, even with a null direction pointer.
    a.Evaluate(nullptr, 0, &untouched);
    EXPECT_EQ(untouched, ColorRGBAf(7, 7, 7, 7));
}
