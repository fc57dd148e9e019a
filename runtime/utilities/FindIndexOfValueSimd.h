#pragma once
// Search of a large array of unique 32-bit values, four at a time.

#include <cstdint>

// The absolute index of the one element of values[start] .. values[start + count - 1]
// that equals value, or -1. The value must occur at most once in the range, and count
// must be at least 4.
int FindIndexOfValueInLargeArrayUniqueInt32Simd(const std::int32_t* values, int start, int count,
                                                 std::int32_t value);
