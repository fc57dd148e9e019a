#pragma once
// The engine's calendar time stamp: a signed count of 100-nanosecond ticks since midnight
// at the start of 1 January of year 1 in the proleptic Gregorian calendar. It carries no
// time zone; file times converted from seconds since 1970 stay in UTC.

#include "runtime/containers/String.h"

#include <cstdint>

class DateTime
{
public:
    static constexpr std::int64_t kTicksPerSecond = 10000000;
    static constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
    static constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;
    static constexpr std::int64_t kTicksPerDay = 24 * kTicksPerHour;
    // The start of 1970, 719,162 days after tick 0.
    static constexpr std::int64_t kTicksAtUnixEpoch = 0x089F7FF5F7B58000;

    DateTime() : ticks(0) {}
    // From calendar components (month 1 to 12, day 1 to 31, ticksInSecond 0 to 9,999,999).
    // Values outside these ranges are not checked; they carry over arithmetically.
    DateTime(int year, int month, int day, int hour, int minute, int second, int ticksInSecond = 0);

    // The calendar components; exact for every tick of the years 1 to 9999.
    void ToComponents(int& year, int& month, int& day, int& hour, int& minute, int& second,
                      int& ticksInSecond) const;

    static bool IsLeapYear(int year);
    static DateTime FromSecondsSinceUnixEpoch(std::uint64_t seconds);
    static DateTime FromMicrosecondsSinceUnixEpoch(std::uint64_t microseconds);

    // Reads "YYYY-MM-DDThh:mm:ss.fffffff" as far as the text supplies it: missing fields
    // keep year 1, month 1, day 1, 00:00:00; fewer than seven fraction digits are padded
    // with zeros on the right; anything after is ignored.
    static DateTime FromISO8601DateTimeString(const char* text);
    static DateTime FromISO8601DateTimeString(const core::string& text);

    // Writes "YYYY-MM-DDThh:mm:ss" followed by the fraction of the second and "Z" into
    // text. precision 1 to 7 writes that many fraction digits, 0 none, and -1 all seven
    // without trailing zeros (none for a whole second).
    void ToISO8601DateTimeString(core::string& text, int precision) const;

    bool operator<(const DateTime& o) const { return ticks < o.ticks; }
    bool operator==(const DateTime& o) const { return ticks == o.ticks; }
    bool operator!=(const DateTime& o) const { return ticks != o.ticks; }

    std::int64_t ticks;
};

// Converts seconds since 1970-01-01 00:00:00 UTC (negative for earlier times).
void UnixTimeToPlenxTime(std::int64_t seconds, DateTime& out);

// The current system time, at microsecond resolution.
DateTime GetCurrentTimeAsDateTime();

// Whole seconds from a to b, truncated toward zero.
std::int64_t SecondsBetween(const DateTime& a, const DateTime& b);

// The time truncated to whole seconds, the precision of local file times.
DateTime ToLocalFileSystemPrecision(const DateTime& time);
