#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

TEST(LogCapture, ExpectedErrorIsMatchedAndWarningsPass)
{
    EXPECT_LOG(kLogTypeError, "broken");
    ErrorString("something broken here");
    WarningString("a warning nobody declared is allowed");
    auto logs = plenxtest::GetCapturedLogs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].type, kLogTypeError);
    EXPECT_EQ(logs[1].type, kLogTypeWarning);
}

// Run by hand with --gtest_also_run_disabled_tests: both must fail.
TEST(LogCapture, DISABLED_UnexpectedErrorFails)
{
    ErrorString("nobody expected this");
}
TEST(LogCapture, DISABLED_MissingExpectationFails)
{
    EXPECT_LOG(kLogTypeError, "never logged");
}
