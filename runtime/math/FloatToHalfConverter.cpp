/*
 * Builds a 256-entry table indexed by a float's biased exponent, each entry packing a base half
 * pattern one bit wider than a half and a mantissa shift. Convert ORs the shifted mantissa into
 * that base and rounds by adding one before dropping the extra bit, so a carry out of the mantissa
 * moves into the exponent. A registered start-up callback fills the table. HalfToFloat needs no
 * table and rebiases the exponent with bit operations.
 */
#include "runtime/math/FloatToHalfConverter.h"

#include "runtime/math/FloatConversion.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

std::uint32_t FloatToHalfConverter::m_ExponentTable[256];
constinit const FloatToHalfConverter g_FloatToHalf;

namespace
{
// Puts the table fill on the runtime start-up list.
RegisterRuntimeInitializeAndCleanup s_HalfConversionTables(InitializeHalfConversionTables, nullptr, 0);
}

void FloatToHalfConverter::InitializePrecomputeTables()
{
    for (int index = 0; index < 256; ++index)
    {
        const int e = index - 127;
        std::uint32_t base;
        std::uint32_t shift;
        // Exponents of -26 and below: base 0 and shift 24 clear all 23 mantissa bits, so only the
        // sign survives and the result is signed zero.
        if (e <= -26)
        {
            base = 0;
            shift = 24;
        }
        else if (e <= -15)
        {
            // Denormal halves: the implicit bit lands inside the mantissa.
            base = 0x400u >> (-e - 15);
            shift = static_cast<std::uint32_t>(-e - 2);
        }
        else if (e <= 15)
        {
            // Worked case 1.0f: e = 0, base 15 << 11 = 0x7800, shift 12, mantissa 0, so v = 0x7800
            // and (v + 1) >> 1 = 0x3C00, the half 1.0.
            base = static_cast<std::uint32_t>(e + 15) << 11;
            shift = 12;
        }
        else if (e <= 127)
        {
            base = 0xF800; // overflow to infinity
            shift = 24;
        }
        else
        {
            base = 0xF800; // infinity and NaN keep their top mantissa bits
            shift = 12;
        }
        m_ExponentTable[index] = base | (shift << 16);
    }
}

void InitializeHalfConversionTables(void*)
{
    FloatToHalfConverter::InitializePrecomputeTables();
}

std::uint16_t FloatToHalfConverter::Convert(float f) const
{
    const std::uint32_t bits = FloatAsBits(f);
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    const std::uint32_t mantissa = bits & 0x7FFFFF;
    const std::uint32_t entry = m_ExponentTable[exponent];
    const std::uint32_t v = ((mantissa >> ((entry >> 16) & 0xFF)) | (entry & 0xFFFF)) & 0xFFFF;
    std::uint32_t h;
    // NaN drops the extra bit without rounding and forces mantissa bit 0x100, so it cannot
    // collapse into infinity; infinity has mantissa 0, takes the rounding path and gives 0x7C00.
    if (exponent == 255 && mantissa != 0)
        h = (v >> 1) | 0x100;
    else
        h = (v + 1) >> 1;
    return static_cast<std::uint16_t>(h | ((bits >> 16) & 0x8000));
}

float HalfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (static_cast<std::uint32_t>(half) << 16) & 0x80000000u;
    const std::uint32_t magnitude = half & 0x7FFFu;
    if (magnitude == 0)
        return BitsAsFloat(sign);

    const std::uint32_t e = magnitude << 13;
    const std::uint32_t exponentField = e & 0x0F800000u;
    if (exponentField == 0x0F800000u)
        return BitsAsFloat(sign | e | 0x70000000u);
    if (exponentField == 0)
    {
        // Denormal: 2^-14 * (1 + m) computed exactly, then the implicit 2^-14 removed.
        const float value = BitsAsFloat(e + 0x38800000u) - BitsAsFloat(0x38800000u);
        return BitsAsFloat(FloatAsBits(value) | sign);
    }
    return BitsAsFloat(sign | (e + 0x38000000u));
}
