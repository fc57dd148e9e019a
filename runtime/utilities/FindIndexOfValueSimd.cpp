#include "runtime/utilities/FindIndexOfValueSimd.h"

#include <emmintrin.h>

int FindIndexOfValueInLargeArrayUniqueInt32Simd(const std::int32_t* values, int start, int count,
                                                 std::int32_t value)
{
    if (count < 4)
    {
        // Below the documented minimum: compared one by one rather than read past the end.
        for (int i = 0; i < count; ++i)
            if (values[start + i] == value)
                return start + i;
        return -1;
    }
    const __m128i wanted = _mm_set1_epi32(value);
    const std::int32_t* base = values + start;
    int i = 0;
    for (;;)
    {
        // The last group overlaps the one before it; a unique value is found once either way.
        if (i > count - 4)
            i = count - 4;
        const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(group, wanted)));
        if (mask != 0)
            return start + i + __builtin_ctz(static_cast<unsigned>(mask));
        if (i == count - 4)
            return -1;
        i += 4;
    }
}
