#pragma once
// Ticks of the platform's monotonic clock and their conversion to nanoseconds. The timebase
// (numerator and denominator) is read once at static initialisation; this platform counts
// nanoseconds, so it is 1/1.

#include <cstdint>

struct TimeToNanosecondsRatio
{
    std::uint64_t numerator;
    std::uint64_t denominator;
};

// The monotonic clock now, in ticks.
std::uint64_t GetMonotonicClockTicks();
// ticks × numerator (wrapping in 64 bits) / denominator.
std::uint64_t TimeToNanoseconds(std::uint64_t ticks);
TimeToNanosecondsRatio GetTimeToNanosecondsConversionRatio();
