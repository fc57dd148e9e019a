/*
 * Converts between calendar components, tick counts, Unix-epoch counts and ISO 8601 text. Calendar
 * math counts whole days from tick 0 with DaysBeforeYear and the cumulative month table, then
 * scales the days by the tick constants. ToComponents reverses this: it splits off the time of
 * day, estimates the year and corrects that estimate. The string writer is built on ToComponents
 * and the reader on the component constructor, so both share the same day arithmetic.
 */
#include "runtime/utilities/DateTime.h"

#include "runtime/utilities/Format.h"

#include <cstdio>
#include <cstring>
#include <sys/time.h>

namespace
{
// Row 1 is for leap years. Entry m holds the days before month m + 1, and entry 12 is the length
// of the year; in a leap year, entry 2 gives 60 days before March.
const int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Rounds toward negative infinity, unlike the / operator: FloorDiv(-1, 4) has q = 0 and a
// remainder of -1 with differing signs, so it returns -1. Years and days before year 1 depend on
// this.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1 January of year 1 to 1 January of year.
inline std::int64_t DaysBeforeYear(std::int64_t year)
{
    std::int64_t y = year - 1;
    // For year 1970, y = 1969, giving 718685 + 492 - 19 + 4 = 719162 days, the epoch offset named
    // in the header.
    return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

inline int DaysInYear(std::int64_t year)
{
    return DateTime::IsLeapYear(static_cast<int>(year)) ? 366 : 365;
}
}

bool DateTime::IsLeapYear(int year)
{
    // Every fourth year is leap except centuries not divisible by 400: 1900 is common and 2000 is
    // leap.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int ticksInSecond)
{
    // The month only selects a table entry; out-of-range months must not read past it.
    int monthIndex = month < 1 ? 0 : (month > 12 ? 11 : month - 1);
    // 1 March 2000 gives DaysBeforeYear(2000) + 60 + 0, where the leap row adds February 29.
    std::int64_t days = DaysBeforeYear(year) + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][monthIndex] + day - 1;
    ticks = (((days * 24 + hour) * 60 + minute) * 60 + second) * kTicksPerSecond + ticksInSecond;
}

void DateTime::ToComponents(int& year, int& month, int& day, int& hour, int& minute, int& second,
                            int& ticksInSecond) const
{
    // Floor division keeps timeOfDay between 0 and kTicksPerDay - 1 even for negative ticks: ticks
    // = -1 gives days = -1 and the last tick of that day.
    std::int64_t days = FloorDiv(ticks, kTicksPerDay);
    std::int64_t timeOfDay = ticks - days * kTicksPerDay;

    // The estimate is exact or one year short; the surplus carries into the next year.
    std::int64_t y = FloorDiv(400 * days + 97, 146097) + 1;
    // For days = 719162 the estimate gives 1969, and dayOfYear comes out as 365, a full year. The
    // second loop then moves to 1970 with dayOfYear 0.
    std::int64_t dayOfYear = days - DaysBeforeYear(y);
    while (dayOfYear < 0)
    {
        --y;
        dayOfYear += DaysInYear(y);
    }
    while (dayOfYear >= DaysInYear(y))
    {
        dayOfYear -= DaysInYear(y);
        ++y;
    }

    const int* before = kDaysBeforeMonth[IsLeapYear(static_cast<int>(y)) ? 1 : 0];
    int m = 1;
    // Stops at the first month whose start lies beyond dayOfYear. In a common year, dayOfYear 59
    // passes before[2] = 59, so m = 3 and day is 1, that is 1 March.
    while (m < 12 && dayOfYear >= before[m])
        ++m;

    year = static_cast<int>(y);
    month = m;
    day = static_cast<int>(dayOfYear - before[m - 1]) + 1;
    hour = static_cast<int>(timeOfDay / kTicksPerHour);
    minute = static_cast<int>(timeOfDay / kTicksPerMinute % 60);
    second = static_cast<int>(timeOfDay / kTicksPerSecond % 60);
    ticksInSecond = static_cast<int>(timeOfDay % kTicksPerSecond);
}

DateTime DateTime::FromSecondsSinceUnixEpoch(std::uint64_t seconds)
{
    DateTime t;
    // The product is formed in unsigned 64-bit arithmetic and then converted to signed ticks.
    t.ticks = static_cast<std::int64_t>(seconds * 10000000u + static_cast<std::uint64_t>(kTicksAtUnixEpoch));
    return t;
}

DateTime DateTime::FromMicrosecondsSinceUnixEpoch(std::uint64_t microseconds)
{
    DateTime t;
    t.ticks = static_cast<std::int64_t>(microseconds * 10u + static_cast<std::uint64_t>(kTicksAtUnixEpoch));
    return t;
}

DateTime DateTime::FromISO8601DateTimeString(const char* text)
{
    unsigned year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    char fraction[8] = {};
    // sscanf stops at the first field that does not match and leaves the later fields at their
    // defaults. The fraction takes at most 7 digits, which leaves room for the terminator in its 8
    // bytes.
    std::sscanf(text, "%4u-%2u-%2uT%2u:%2u:%2u.%7[0-9]", &year, &month, &day, &hour, &minute, &second, fraction);

    std::size_t digits = std::strlen(fraction);
    int ticksInSecond = 0;
    // Scales the digits to seven places: "5" gives 5,000,000 ticks, half a second.
    for (std::size_t i = 0; i < 7; ++i)
        ticksInSecond = ticksInSecond * 10 + (i < digits ? fraction[i] - '0' : 0);

    return DateTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                    static_cast<int>(minute), static_cast<int>(second), ticksInSecond);
}

DateTime DateTime::FromISO8601DateTimeString(const core::string& text)
{
    return FromISO8601DateTimeString(text.c_str());
}

void DateTime::ToISO8601DateTimeString(core::string& text, int precision) const
{
    int year, month, day, hour, minute, second, ticksInSecond;
    ToComponents(year, month, day, hour, minute, second, ticksInSecond);
    text = Format("%04i-%02i-%02iT%02i:%02i:%02i", year, month, day, hour, minute, second);
    // Any other precision, such as 0 or -2, writes no fraction.
    if (precision > 0 || (precision == -1 && ticksInSecond != 0))
    {
        const std::size_t dot = text.size();
        text = Format("%s.%07lu", text.c_str(), static_cast<unsigned long>(ticksInSecond));
        std::size_t end = text.size();
        if (precision > 0)
        {
            // Precision 3 with 1,234,567 ticks keeps ".123"; precisions above 7 keep all seven
            // digits.
            end = dot + 1 + static_cast<std::size_t>(precision < 7 ? precision : 7);
        }
        else
        {
            // ticksInSecond is nonzero here, so a nonzero digit stops the loop before it reaches
            // the dot: 5,000,000 becomes ".5".
            while (text[end - 1] == '0')
                --end;
        }
        text.resize(end);
    }
    text.append("Z", 1);
}

void UnixTimeToPlenxTime(std::int64_t seconds, DateTime& out)
{
    // Signed arithmetic, so negative seconds give ticks before 1970.
    out.ticks = seconds * DateTime::kTicksPerSecond + DateTime::kTicksAtUnixEpoch;
}

DateTime GetCurrentTimeAsDateTime()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return DateTime::FromMicrosecondsSinceUnixEpoch(static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                                    static_cast<std::uint64_t>(now.tv_usec));
}

std::int64_t SecondsBetween(const DateTime& a, const DateTime& b)
{
    // Integer division truncates toward zero: a difference of -15,000,000 ticks gives -1.
    return (b.ticks - a.ticks) / DateTime::kTicksPerSecond;
}

DateTime ToLocalFileSystemPrecision(const DateTime& time)
{
    DateTime t;
    // The remainder takes the sign of ticks, so for negative ticks the result moves up toward zero
    // rather than down.
    t.ticks = time.ticks - time.ticks % DateTime::kTicksPerSecond;
    return t;
}
