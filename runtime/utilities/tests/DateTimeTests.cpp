/*
 * Tests DateTime, whose ticks count 100-nanosecond units from the start of year 1. It is checked
 * against fixed values, a day-by-day walk of the whole calendar range, and dates printed by a
 * Python peer. The file also tests ISO 8601 text in both directions and the EnumTraits lookup of a
 * name by value.
 */
#include "runtime/utilities/DateTime.h"

#include "runtime/utilities/EnumTraits.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
TEST(DateTime, UnixTimeConversion)
{
    DateTime t;
    EXPECT_EQ(0, t.ticks);
    UnixTimeToPlenxTime(0, t);
    // Unix time zero maps to this tick count, and each second adds 10,000,000 ticks.
    EXPECT_EQ(621355968000000000, t.ticks);
    UnixTimeToPlenxTime(1, t);
    EXPECT_EQ(621355968000000000 + 10000000, t.ticks);
    UnixTimeToPlenxTime(-86400, t);
    EXPECT_EQ(DateTime(1969, 12, 31, 0, 0, 0).ticks, t.ticks);
    // Three microseconds are 30 ticks.
    EXPECT_EQ(621355968000000000 + 30, DateTime::FromMicrosecondsSinceUnixEpoch(3).ticks);
    EXPECT_EQ(621355968000000000 + 20000000, DateTime::FromSecondsSinceUnixEpoch(2).ticks);
    // The clock must read later than the start of 2024.
    EXPECT_LT(DateTime(2024, 1, 1, 0, 0, 0), GetCurrentTimeAsDateTime());
}

TEST(DateTime, ComponentsRoundTripForEveryDayOfYearsOneTo9999)
{
    const DateTime last(9999, 12, 31, 23, 59, 59, 9999999);
    int previousYear = 1, previousMonth = 1, previousDay = 0;
    // Day 0 must come out as 0001-01-01, which follows from the starting previous values of year
    // 1, month 1, day 0.
    for (std::int64_t days = 0; days * DateTime::kTicksPerDay <= last.ticks; ++days)
    {
        DateTime t;
        // A different time of day each day, to cover hours, minutes and fractions.
        t.ticks = days * DateTime::kTicksPerDay + (days * 7919 * 10000019) % DateTime::kTicksPerDay;
        int y, mo, d, h, mi, s, f;
        t.ToComponents(y, mo, d, h, mi, s, f);
        ASSERT_EQ(t.ticks, DateTime(y, mo, d, h, mi, s, f).ticks) << y << "-" << mo << "-" << d;
        // Consecutive days are consecutive calendar dates.
        const bool nextDay = y == previousYear && mo == previousMonth && d == previousDay + 1;
        // A step into a new month must land on day 1 of the next month, or of January after
        // December.
        const bool nextMonth = d == 1 && ((y == previousYear && mo == previousMonth + 1) || (y == previousYear + 1 && mo == 1 && previousMonth == 12));
        ASSERT_TRUE(nextDay || nextMonth) << y << "-" << mo << "-" << d;
        previousYear = y;
        previousMonth = mo;
        previousDay = d;
    }
    // The walk has to end on 9999-12-31.
    EXPECT_EQ(9999, previousYear);
    EXPECT_EQ(31, previousDay);
}

TEST(DateTime, LeapYears)
{
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_TRUE(DateTime::IsLeapYear(2024));
    EXPECT_FALSE(DateTime::IsLeapYear(1900));
    EXPECT_FALSE(DateTime::IsLeapYear(2023));
    // 2000 has a 29 February, so two days separate 28 February from 1 March; 1900 does not.
    EXPECT_EQ(DateTime(2000, 3, 1, 0, 0, 0).ticks - DateTime(2000, 2, 28, 0, 0, 0).ticks, 2 * DateTime::kTicksPerDay);
    EXPECT_EQ(DateTime(1900, 3, 1, 0, 0, 0).ticks - DateTime(1900, 2, 28, 0, 0, 0).ticks, DateTime::kTicksPerDay);
}

TEST(DateTime, MatchesPythonDatetime)
{
    if (!peertest::PeerPythonHasModule("datetime"))
        GTEST_SKIP() << "no peer Python at " << peertest::kPeerPython;
    std::string output;
    // The peer prints 400 lines, each holding the components with microseconds, the ticks, the
    // Unix seconds and the ISO text.
    ASSERT_EQ(0, peertest::RunPeerScript("codec_peer.py", {"dates", "400", "17"}, &output));
    std::istringstream lines(output);
    int count = 0;
    int y, mo, d, h, mi, s, us;
    std::int64_t ticks, unix;
    std::string iso;
    while (lines >> y >> mo >> d >> h >> mi >> s >> us >> ticks >> unix >> iso)
    {
        ++count;
        // Microseconds times 10 give the fraction in ticks.
        const DateTime t(y, mo, d, h, mi, s, us * 10);
        EXPECT_EQ(ticks, t.ticks) << iso;
        int cy, cmo, cd, ch, cmi, cs, cf;
        t.ToComponents(cy, cmo, cd, ch, cmi, cs, cf);
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, us * 10}), (std::vector<int>{cy, cmo, cd, ch, cmi, cs, cf})) << iso;
        DateTime fromUnix;
        UnixTimeToPlenxTime(unix, fromUnix);
        // Unix seconds carry no fraction, so the expected ticks drop it.
        EXPECT_EQ(ticks - us * 10, fromUnix.ticks) << iso;
        core::string text;
        t.ToISO8601DateTimeString(text, 6);
        // Precision 6 matches the peer's microsecond text, with Z appended.
        EXPECT_EQ(iso + "Z", text.c_str());
        EXPECT_EQ(ticks, DateTime::FromISO8601DateTimeString(iso.c_str()).ticks) << iso;
    }
    EXPECT_EQ(400, count);
}

TEST(DateTime, ISO8601Text)
{
    const DateTime t(2021, 7, 9, 13, 5, 42, 1234500);
    struct Case
    {
        int precision;
        const char* text;
    };
    // Precision -1 drops trailing zeros from the fraction, and drops the point too when there is
    // no fraction, as the year-one case shows. A fixed precision prints that many digits.
    const Case cases[] = {
        {0, "2021-07-09T13:05:42Z"},
        {1, "2021-07-09T13:05:42.1Z"},
        {3, "2021-07-09T13:05:42.123Z"},
        {7, "2021-07-09T13:05:42.1234500Z"},
        {-1, "2021-07-09T13:05:42.12345Z"},
    };
    for (const Case& c : cases)
    {
        core::string text;
        t.ToISO8601DateTimeString(text, c.precision);
        EXPECT_EQ(core::string(c.text), text) << c.precision;
    }
    core::string whole;
    DateTime(1, 1, 1, 0, 0, 0).ToISO8601DateTimeString(whole, -1);
    EXPECT_EQ(core::string("0001-01-01T00:00:00Z"), whole);
}

TEST(DateTime, ISO8601ParsingKeepsDefaultsForMissingFields)
{
    struct Case
    {
        const char* text;
        DateTime expected;
    };
    const Case cases[] = {
        {"2021-07-09T13:05:42.12345Z", DateTime(2021, 7, 9, 13, 5, 42, 1234500)},
        {"2021-07-09T13:05:42.123456789", DateTime(2021, 7, 9, 13, 5, 42, 1234567)},
        {"2021-07-09T13:05:42Z", DateTime(2021, 7, 9, 13, 5, 42, 0)},
        {"2021-07-09", DateTime(2021, 7, 9, 0, 0, 0, 0)},
        {"2021", DateTime(2021, 1, 1, 0, 0, 0, 0)},
        {"", DateTime()},
        {"garbage", DateTime()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected.ticks, DateTime::FromISO8601DateTimeString(core::string(c.text)).ticks) << c.text;
    // Months outside 1 to 12 carry no table overread; the result is only arithmetic.
    EXPECT_EQ(DateTime(2021, 12, 1, 0, 0, 0).ticks, DateTime::FromISO8601DateTimeString("2021-99-01").ticks);
}

TEST(DateTime, DifferencesAndFileSystemPrecision)
{
    const DateTime a(2020, 1, 1, 0, 0, 0, 0);
    const DateTime b(2020, 1, 1, 0, 0, 1, 9999999);
    // SecondsBetween drops the fraction: 1.9999999 seconds gives 1 one way and -1 the other.
    EXPECT_EQ(1, SecondsBetween(a, b));
    EXPECT_EQ(-1, SecondsBetween(b, a));
    // File system precision keeps whole seconds only.
    EXPECT_EQ(DateTime(2020, 1, 1, 0, 0, 1, 0), ToLocalFileSystemPrecision(b));
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
}

TEST(EnumTraits, NameForValueFindsTheFirstEntry)
{
    const char* const names[] = {"Zero", "One", "AlsoOne"};
    const std::int32_t values[] = {0, 1, 1};
    const EnumTraits::ReflectionInfo info = {3, names, values};
    // Two entries share the value 1, and the first listed name wins. A value that is not listed
    // gives null.
    EXPECT_STREQ("One", info.GetNameForValue(1));
    EXPECT_STREQ("Zero", info.GetNameForValue(0));
    EXPECT_EQ(nullptr, info.GetNameForValue(2));
}
}
