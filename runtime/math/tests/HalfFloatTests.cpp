#include "runtime/math/FloatToHalfConverter.h"

#include "runtime/math/FloatConversion.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
bool CpuHasF16C()
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_F16C) != 0;
}

// The runtime start fills the conversion table.
class HalfFloat : public plenxtest::RuntimeTest
{
};
}

TEST_F(HalfFloat, TableIsFilledByTheRuntimeStart)
{
    RuntimeCleanup();
    std::memset(FloatToHalfConverter::m_ExponentTable, 0, sizeof(FloatToHalfConverter::m_ExponentTable));
    RuntimeInitialize();
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
}

TEST_F(HalfFloat, TableEntriesPerExponentRange)
{
    const std::uint32_t* table = FloatToHalfConverter::m_ExponentTable;
    EXPECT_EQ(table[127 - 26], 24u << 16);            // too small
    EXPECT_EQ(table[127 - 25], 1u | (23u << 16));     // smallest denormal
    EXPECT_EQ(table[127 - 15], 0x400u | (13u << 16)); // largest denormal exponent
    EXPECT_EQ(table[127], (15u << 11) | (12u << 16)); // 1.0
    EXPECT_EQ(table[127 + 16], 0xF800u | (24u << 16));
    EXPECT_EQ(table[255], 0xF800u | (12u << 16));
    for (std::uint32_t entry : FloatToHalfConverter::m_ExponentTable)
        EXPECT_EQ(entry >> 24, 0u);
}

TEST_F(HalfFloat, FloatToHalfRoundsHalfAwayFromZero)
{
    struct Case
    {
        float in;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {1.0f + 1.0f / 2048.0f, 0x3C01}, // a tie goes away from zero, not to even
        {-(1.0f + 1.0f / 2048.0f), 0xBC01},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0200},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.in), c.expected) << c.in;

    // NaNs stay NaN, with bit 0x100 set and the sign kept, even when only low mantissa
    // bits were set.
    const std::uint32_t nanPatterns[] = {0x7FC00000u, 0x7F800001u, 0xFF800001u, 0x7FFFFFFFu};
    for (std::uint32_t bits : nanPatterns)
    {
        const std::uint16_t h = FloatToHalf(BitsAsFloat(bits));
        EXPECT_EQ(h & 0x7C00, 0x7C00);
        EXPECT_NE(h & 0x100, 0);
        EXPECT_EQ(h & 0x8000, (bits >> 16) & 0x8000);
    }
}

TEST_F(HalfFloat, FloatToHalfMatchesTheProcessorExceptOnTies)
{
    if (!CpuHasF16C())
        GTEST_SKIP() << "no F16C on this processor";
    // A stride through all float patterns; a prime step visits every exponent and many
    // mantissa patterns, the end values of each exponent included.
    for (std::uint64_t bits64 = 0; bits64 <= 0xFFFFFFFFull; bits64 += 4099)
    {
        const std::uint32_t bits = static_cast<std::uint32_t>(bits64);
        const float f = BitsAsFloat(bits);
        if (std::isnan(f))
            continue;
        const std::uint16_t ours = FloatToHalf(f);
        const std::uint16_t nearestEven = _cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT);
        if (ours == nearestEven)
            continue;
        // Only an exact tie may differ, and then ours is the one farther from zero.
        const double a = HalfToFloat(ours), b = HalfToFloat(nearestEven);
        const double mid = (a + b) / 2.0;
        ASSERT_TRUE(std::isinf(a) ? std::fabs(f) >= 65520.0f : f == mid) << std::hex << bits;
        ASSERT_GT(std::fabs(a), std::fabs(b)) << std::hex << bits;
    }
}

TEST(HalfToFloat, EveryPatternMatchesTheProcessor)
{
    if (!CpuHasF16C())
        GTEST_SKIP() << "no F16C on this processor";
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h)
    {
        const float ours = HalfToFloat(static_cast<std::uint16_t>(h));
        const float reference = _cvtsh_ss(static_cast<unsigned short>(h));
        if (std::isnan(reference))
        {
            ASSERT_TRUE(std::isnan(ours)) << std::hex << h;
            // Payload and sign are carried over unchanged (no quieting).
            ASSERT_EQ(FloatAsBits(ours), (h & 0x8000u) << 16 | 0x7F800000u | (h & 0x3FFu) << 13) << std::hex << h;
        }
        else
        {
            ASSERT_EQ(FloatAsBits(ours), FloatAsBits(reference)) << std::hex << h;
        }
    }
}

TEST_F(HalfFloat, EveryFiniteHalfSurvivesARoundTrip)
{
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h)
    {
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0)
            continue; // NaN payloads gain bit 0x100
        ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<std::uint16_t>(h))), h) << std::hex << h;
    }
}
