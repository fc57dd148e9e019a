/*
 * Reads the monotonic clock as nanosecond ticks and converts ticks with a fixed 1/1 ratio, so
 * conversion returns its input unchanged.
 */
#include "runtime/threads/TimeToNanoseconds.h"

#include <ctime>

namespace
{
// The monotonic clock of this platform counts nanoseconds.
constexpr TimeToNanosecondsRatio kTimebase{1, 1};
}

std::uint64_t GetMonotonicClockTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are scaled by 10^9 before the nanosecond field is added.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t TimeToNanoseconds(std::uint64_t ticks)
{
    return ticks * kTimebase.numerator / kTimebase.denominator;
}

TimeToNanosecondsRatio GetTimeToNanosecondsConversionRatio()
{
    return kTimebase;
}
