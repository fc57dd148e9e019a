/*
 * Checks the log capture. An error declared with EXPECT_LOG is matched, and a warning nobody
 * declared still passes. An unexpected error or assert, or an expectation no report met, becomes a
 * nonfatal failure. EXPECT_NONFATAL_FAILURE from gtest-spi catches that failure inside the test
 * and matches its message.
 */
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(LogCapture, ExpectedErrorIsMatchedAndWarningsPass)
{
    EXPECT_LOG(kLogTypeError, "broken");
    ErrorString("something broken here");
    WarningString("a warning nobody declared is allowed");
    // The capture holds both reports in the order they were logged, the matched error included, so
    // the undeclared warning counts as the second entry.
    auto logs = plenxtest::GetCapturedLogs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].type, kLogTypeError);
    EXPECT_EQ(logs[1].type, kLogTypeWarning);
}

// The capture's own failures, checked where they arise: each would fail its test.
TEST(LogCapture, AnUnexpectedErrorFailsTheTest)
{
    // Each block calls VerifyCapturedLogs itself, so the failure is raised inside the block and
    // its message can be matched there.
    EXPECT_NONFATAL_FAILURE(
        {
            ErrorString("nobody expected this");
            plenxtest::VerifyCapturedLogs();
        },
        "unexpected error logged: nobody expected this");
    EXPECT_NONFATAL_FAILURE(
        {
            AssertString("an assertion nobody expected");
            plenxtest::VerifyCapturedLogs();
        },
        "unexpected assert logged: an assertion nobody expected");
}

TEST(LogCapture, AMissingExpectedReportFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            EXPECT_LOG(kLogTypeError, "never logged");
            plenxtest::VerifyCapturedLogs();
        },
        "expected error containing \"never logged\" was not logged");
    // One report matches one expectation.
    EXPECT_NONFATAL_FAILURE(
        {
            EXPECT_LOG(kLogTypeError, "twice");
            EXPECT_LOG(kLogTypeError, "twice");
            ErrorString("twice");
            plenxtest::VerifyCapturedLogs();
        },
        "expected error containing \"twice\" was not logged");
}
