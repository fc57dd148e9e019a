/*
 * Tests the xorshift128 generator Rand, its four-lane form RandN, and the 2D PerlinNoise function.
 * The Rand tests fix the state that seeding produces, redo one step by hand, and check that
 * restoring a saved state repeats the output. The RandN tests show that each lane matches a Rand
 * seeded at a fixed stride. The Perlin tests check that the table is a permutation of 0..255
 * stored twice, that lattice points give zero, and the function's mirror symmetries, period and
 * bounds.
 */
#include "runtime/math/PerlinNoise.h"
#include "runtime/math/Rand.h"
#include "runtime/math/RandN.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Rand, SeedingAndSequence)
{
    // Seeding is deterministic, so the four state words for seed 0 are fixed values; any change to
    // the seeding formula breaks these checks.
    Rand r(0);
    EXPECT_EQ(r.x, 0u);
    EXPECT_EQ(r.y, 1u);
    EXPECT_EQ(r.z, 1812433254u);
    EXPECT_EQ(r.w, 1900727103u);

    // xorshift128 step by hand.
    Rand a(12345);
    const RandState before = a.GetState();
    // One step mixes the old x into t and builds the output from w and t, then shifts the state
    // down one word, so x takes y and z takes w.
    const std::uint32_t t = before.x ^ (before.x << 11);
    const std::uint32_t expected = before.w ^ (before.w >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(a.Get(), expected);
    EXPECT_EQ(a.x, before.y);
    EXPECT_EQ(a.z, before.w);

    // Saving and restoring the state replays the sequence.
    const RandState saved = a.GetState();
    const std::uint32_t first = a.Get();
    a.Get();
    // Restoring after two draws must rewind to the saved point, so the next draw repeats first.
    a.SetState(saved);
    EXPECT_EQ(a.Get(), first);

    // The scripting generator is one shared instance: it is non-null and the same pointer on every
    // call.
    EXPECT_NE(GetScriptingRand(), nullptr);
    EXPECT_EQ(GetScriptingRand(), GetScriptingRand());
}

TEST(Rand, FloatConversionCoversBothEnds)
{
    // Only the low 23 bits feed the float: 0xFF7FFFFF gives the same result as 0x007FFFFF, all
    // ones gives exactly 1.0 and all zeros gives 0.0, so GetFloat's range includes both 0 and 1.
    EXPECT_EQ(Rand::ToFloat(0x007FFFFFu), 1.0f);
    EXPECT_EQ(Rand::ToFloat(0xFF7FFFFFu), 1.0f);
    EXPECT_EQ(Rand::ToFloat(0x00800000u), 0.0f);
    EXPECT_EQ(Rand::ToFloat(0u), 0.0f);
    Rand r(7);
    for (int i = 0; i < 1000; ++i)
    {
        const float f = r.GetFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}

TEST(RandN, LanesAreIndependentRands)
{
    // Lane 1 of seed 0 holds the state of a Rand seeded with 367.
    RandN n(0);
    EXPECT_EQ(n.x[1], 367u);
    EXPECT_EQ(n.y[1], 3738040268u);

    const std::int32_t seed = -5;
    RandN four(seed);
    // Lane k is seeded with seed + 367 * k, wrapping as unsigned, so a negative seed such as -5
    // still matches.
    Rand lanes[4] = {Rand(static_cast<std::uint32_t>(seed)), Rand(static_cast<std::uint32_t>(seed) + 367),
                     Rand(static_cast<std::uint32_t>(seed) + 734), Rand(static_cast<std::uint32_t>(seed) + 1101)};
    for (int step = 0; step < 100; ++step)
    {
        const Vector4f f = four.GetFloat();
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(f[lane], lanes[lane].GetFloat()) << "step " << step << " lane " << lane;
    }
}

TEST(PerlinNoise, PermutationAndSymmetries)
{
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i)
    {
        // Each value 0..255 must appear exactly once, and the second half repeats the first so
        // lookups of p[i + 256] need no wrap.
        ASSERT_GE(PerlinNoise::p[i], 0);
        ASSERT_LT(PerlinNoise::p[i], 256);
        EXPECT_FALSE(seen[PerlinNoise::p[i]]) << i;
        seen[PerlinNoise::p[i]] = true;
        EXPECT_EQ(PerlinNoise::p[i + 256], PerlinNoise::p[i]);
    }
    EXPECT_EQ(PerlinNoise::p[0], 151);
    EXPECT_EQ(PerlinNoise::p[7], 13);

    // Every integer point gives 0, including negative ones and ones past 256.
    for (int x = -3; x <= 300; x += 7)
        for (int y = 0; y <= 5; ++y)
            EXPECT_EQ(PerlinNoise::Noise(static_cast<float>(x), static_cast<float>(y)), 0.0f);

    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 2000; ++i)
    {
        const float x = 0.137f * static_cast<float>(i) + 0.01f;
        const float y = 0.071f * static_cast<float>(i % 97) + 0.3f;
        const float v = PerlinNoise::Noise(x, y);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
        // Negating x or y gives the identical value, and shifting x by 256 repeats it within 1e-3.
        EXPECT_EQ(PerlinNoise::Noise(-x, y), v);
        EXPECT_EQ(PerlinNoise::Noise(x, -y), v);
        EXPECT_NEAR(PerlinNoise::Noise(x + 256.0f, y), v, 1e-3f);
    }
    EXPECT_GT(lo, -0.8f);
    EXPECT_LT(hi, 0.9f);
    EXPECT_LT(lo, -0.2f); // it does vary
    EXPECT_GT(hi, 0.2f);

    // A hand-computed point: Noise(0.5, 0.5) with X = Y = 0.
    const int* p = PerlinNoise::p;
    // Copies the gradient selection: the low four hash bits pick the two terms and their signs.
    auto grad = [](int h, float x, float y) {
        h &= 15;
        const float a = h < 8 ? x : y;
        const float b = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
        return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
    };
    // At (0.5, 0.5) both blend weights are 0.5, so the expected value is the average of the four
    // corner gradients.
    const float expected = 0.5f * (0.5f * (grad(p[p[p[0]]], 0.5f, 0.5f) + grad(p[p[p[1]]], -0.5f, 0.5f)) +
                                   0.5f * (grad(p[p[p[0] + 1]], 0.5f, -0.5f) + grad(p[p[p[1] + 1]], -0.5f, -0.5f)));
    EXPECT_FLOAT_EQ(PerlinNoise::Noise(0.5f, 0.5f), expected);

    // An infinite input yields NaN, while very large finite inputs stay finite.
    EXPECT_TRUE(std::isnan(PerlinNoise::Noise(INFINITY, 0.0f)));
    EXPECT_TRUE(std::isfinite(PerlinNoise::Noise(3e9f, 1e20f)));
}
