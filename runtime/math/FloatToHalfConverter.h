#pragma once
// Conversions between 32-bit floats and IEEE 754 half floats (binary16).
//
// Float to half is table driven so that pixel conversion loops can call it per texel: one
// lookup by the float's exponent, a shift, an OR and an add. The table keeps one extra
// mantissa bit, and adding 1 before the final shift rounds half away from zero (not to
// nearest even): 65519 gives 65504, 65520 and above give infinity, NaN stays NaN.
// The table is filled once by InitializeHalfConversionTables during start-up; no
// conversion may run before it. Half to float is exact and needs no table.

#include <cstdint>

class FloatToHalfConverter
{
public:
    std::uint16_t Convert(float f) const;

    // Fills m_ExponentTable. Idempotent.
    static void InitializePrecomputeTables();

    // Indexed by the float's biased exponent: bits 0-15 the half pattern of that exponent
    // shifted left by one, bits 16-23 the mantissa shift.
    static std::uint32_t m_ExponentTable[256];
};

extern const FloatToHalfConverter g_FloatToHalf;

// Start-up callback that fills the float-to-half table; the user data is ignored.
void InitializeHalfConversionTables(void* userData);

float HalfToFloat(std::uint16_t half);

inline std::uint16_t FloatToHalf(float f)
{
    return g_FloatToHalf.Convert(f);
}
