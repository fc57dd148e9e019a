#include "runtime/utilities/StartupClock.h"

#include <gtest/gtest.h>

namespace
{
double g_FakeClock = 0;
double FakeClock()
{
    return g_FakeClock;
}

TEST(StartupClock, AClockSetBackKeepsItsLastValueAndGoesOnFromThere)
{
    g_FakeClock = 1000;
    SetStartupClockSourceForTests(FakeClock);
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
    g_FakeClock = 1005;
    EXPECT_EQ(GetTimeSinceStartup(), 5.0);
    // Half a second back is within the tolerance: the reading follows.
    g_FakeClock = 1004.5;
    EXPECT_EQ(GetTimeSinceStartup(), 4.5);
    // Ten seconds back, twice: held, then advancing from the held value.
    for (int i = 0; i < 2; ++i)
    {
        const double before = GetTimeSinceStartup();
        g_FakeClock -= 10;
        EXPECT_EQ(GetTimeSinceStartup(), before);
        g_FakeClock += 2;
        EXPECT_EQ(GetTimeSinceStartup(), before + 2);
    }
    SetStartupClockSourceForTests(nullptr);
    const double start = GetTimeSinceStartup();
    EXPECT_GE(GetTimeSinceStartup(), start);
    EXPECT_GT(GetTimeFromSystemBootToPlayerStartup(), 0.0);
}
} // namespace
