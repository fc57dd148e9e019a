/*
 * Records every engine report under one mutex and checks them, at the end of each test, against
 * the expectations the test declared. A gtest listener clears both lists when a test starts and
 * runs the check when it ends.
 */
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace plenxtest
{
namespace
{
struct Expectation
{
    LogType type;
    std::string text;
};

// Guards g_Logs and g_Expected, since reports may arrive from any thread.
std::mutex g_Mutex;
std::vector<CapturedLog> g_Logs;
std::vector<Expectation> g_Expected;

const char* TypeName(LogType type)
{
    switch (type)
    {
    case kLogTypeError: return "error";
    case kLogTypeAssert: return "assert";
    case kLogTypeWarning: return "warning";
    case kLogTypeLog: return "log";
    case kLogTypeException: return "exception";
    default: return "console";
    }
}

bool MustBeExpected(LogType type)
{
    return type == kLogTypeError || type == kLogTypeAssert || type == kLogTypeException;
}

// Failures raised in OnTestEnd still count against the test that just ran.
class LogCheckListener : public ::testing::EmptyTestEventListener
{
    // Clearing here drops reports and expectations left from the previous test or from code that
    // ran outside any test.
    void OnTestStart(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Logs.clear();
        g_Expected.clear();
    }

    void OnTestEnd(const ::testing::TestInfo&) override { VerifyCapturedLogs(); }
};
} // namespace

void VerifyCapturedLogs()
{
    std::vector<CapturedLog> logs;
    std::vector<Expectation> expected;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        // Swapping under the lock and matching outside it leaves both lists empty, so a second
        // check sees only newer reports.
        logs.swap(g_Logs);
        expected.swap(g_Expected);
    }
    std::vector<bool> seen(expected.size(), false);
    for (const CapturedLog& log : logs)
    {
        bool matched = false;
        for (size_t i = 0; i < expected.size() && !matched; ++i)
        {
            // Each report claims the first unused expectation of its type whose text it contains.
            // An empty text matches any message of that type. With two "bad" error expectations
            // and three "bad" errors, the third error counts as unexpected.
            if (!seen[i] && expected[i].type == log.type && log.message.find(expected[i].text) != std::string::npos)
                seen[i] = matched = true;
        }
        // Unmatched warnings and plain logs pass; errors, asserts and exceptions fail at the
        // report's own file and line.
        if (!matched && MustBeExpected(log.type))
            ADD_FAILURE_AT(log.file.empty() ? "(unknown)" : log.file.c_str(), log.line)
                << "unexpected " << TypeName(log.type) << " logged: " << log.message;
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (!seen[i])
            ADD_FAILURE() << "expected " << TypeName(expected[i].type) << " containing \"" << expected[i].text
                          << "\" was not logged";
}

void ExpectLog(LogType type, const char* text)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Expected.push_back({type, text});
}

std::vector<CapturedLog> GetCapturedLogs()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Logs;
}

void RecordLog(const CapturedLog& log)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Logs.push_back(log);
}

void InstallLogCapture()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogCheckListener);
    InstallEngineLogHook();
}
} // namespace plenxtest
