#pragma once
// Log capture for tests. Every report the engine logs during a test is recorded. A test
// states the reports it expects with EXPECT_LOG; at the end of the test every expected
// report must have been seen, and any error, assert or exception that was not expected
// fails the test. Warnings and plain messages that were not expected are allowed.

#include "runtime/logging/LogAssert.h"

#include <string>
#include <vector>

namespace plenxtest
{
struct CapturedLog
{
    LogType type;
    std::string message;
    std::string file;
    int line;
    std::uint32_t flags;
    int instanceID;
};

// The current test expects a report of this type whose message contains text.
// Each expectation is matched by one report (declare it twice to expect two).
void ExpectLog(LogType type, const char* text);

// Checks the reports captured so far against the expectations stated so far, as the end
// of every test does, and forgets both: each error, assert or exception that was not
// expected and each expected report that was not logged adds a failure to the test.
void VerifyCapturedLogs();

// Reports captured since the current test started (thread-safe copy).
std::vector<CapturedLog> GetCapturedLogs();

// Called by the engine's logging for every report (installed by the test main).
void RecordLog(const CapturedLog& log);

// Installs the capture: a gtest listener that checks expectations after every test,
// and the engine log hook that feeds RecordLog.
void InstallLogCapture();

// Connects the engine's logging to RecordLog; defined beside the logging code it hooks.
void InstallEngineLogHook();
}

#define EXPECT_LOG(type, text) ::plenxtest::ExpectLog((type), (text))
