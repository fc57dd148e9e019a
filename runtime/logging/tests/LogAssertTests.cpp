/*
 * Drives the reporting functions of LogAssert through their public entry points and checks what
 * reaches each output. A console handler installed with SetLogEntryHandler records the writer type
 * and the formatted text, a cleaned-log handler records the undecorated text, and the test log
 * capture reports each record's type, file and line. The fixture installs both handlers before
 * each test and restores handlers and stack-trace modes afterwards. The tests share the vectors
 * g_Console and g_Cleaned and no other state. Any test that registers a logMessage callback
 * unregisters it itself, before the later reports that must not reach it.
 */
#include "runtime/logging/LogAssert.h"

#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// One call of the console handler: the log type it was given and its fully formatted text.
struct ConsoleWrite
{
    LogType type;
    std::string text;
};

// Formats into a fixed 8192-byte buffer, and vsnprintf cuts off longer text. The tests only
// compare texts well under that size.
std::string FormatV(const char* format, va_list args)
{
    char buffer[8192];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

// Filled by the handlers below, cleared in SetUp, and read by each test after its reports return.
std::vector<ConsoleWrite> g_Console;
std::vector<std::string> g_Cleaned;

bool CaptureConsole(LogType type, const char* format, va_list args)
{
    g_Console.push_back({type, FormatV(format, args)});
    return false; // keep the test output clean
}

bool CaptureCleaned(LogType, const char* format, va_list args)
{
    g_Cleaned.push_back(FormatV(format, args));
    return true;
}

// Console writes and cleaned output of each report are captured; stack-trace modes are
// back at their defaults after every test.
class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Console.clear();
        g_Cleaned.clear();
        // Both handlers stay installed for the whole test, and TearDown removes both.
        SetLogEntryHandler(CaptureConsole);
        AddCleanLogEntryHandler(CaptureCleaned);
    }
    void TearDown() override
    {
        SetLogEntryHandler(nullptr);
        RemoveCleanLogEntryHandler(CaptureCleaned);
        // Script-only for every type, then None for Log. The first row of the flag table depends
        // on Log's mode being None.
        SetStackTraceLogType(kStackTraceLogScriptOnly);
        SetStackTraceLogType(kLogTypeLog, kStackTraceLogNone);
    }
};

// Declares an expected record only when the flags map to an error, assert or exception type. For
// log and warning types no expectation is set.
void ExpectLogFor(std::uint32_t flags, const char* text)
{
    const LogType type = LogTypeFromFlags(flags);
    if (type == kLogTypeError || type == kLogTypeAssert || type == kLogTypeException)
        EXPECT_LOG(type, text);
}

// Each row gives the flags, the record type LogTypeFromFlags should yield, the type the console
// handler is called with, and whether the console text carries the file-and-line trailer.
TEST_F(LoggingTest, FlagsDecideTypeWriterAndConsoleForm)
{
    struct Case
    {
        std::uint32_t flags;
        LogType type;
        LogType writer;
        bool fileAndLine;
    };
    // Rows where type and writer differ show that the writer is chosen apart from the record type.
    // For example, 0x0 yields a Log record written as an error, and 0x84 yields a warning written
    // as a log.
    const Case cases[] = {
        {0x0, kLogTypeLog, kLogTypeError, false},         // Log's mode is None
        {0x4, kLogTypeLog, kLogTypeLog, false},
        {0x400, kLogTypeLog, kLogTypeLog, false},
        {0x4000, kLogTypeLog, kLogTypeError, false},
        {0x8000, kLogTypeLog, kLogTypeError, false},
        {0x200, kLogTypeWarning, kLogTypeWarning, true},
        {0x84, kLogTypeWarning, kLogTypeLog, true},
        {0x1000, kLogTypeWarning, kLogTypeError, true},
        {0x1, kLogTypeError, kLogTypeError, true},
        {0x11, kLogTypeError, kLogTypeError, true},
        {0x44, kLogTypeError, kLogTypeLog, true},
        {0x2000, kLogTypeError, kLogTypeError, true},
        {0x100000, kLogTypeError, kLogTypeError, true},
        {0x2, kLogTypeAssert, kLogTypeAssert, true},
        {0x200000, kLogTypeAssert, kLogTypeAssert, true},
        {0x20100, kLogTypeException, kLogTypeError, true}, // exception wins over 0x100
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        // Cleared per row, so this report's single console write sits at index 0.
        g_Console.clear();
        const std::string message = "report " + std::to_string(c.flags);
        ExpectLogFor(c.flags, message.c_str());
        // Error number 0 keeps "Error:" out of the trailer; the file is "Source.cpp" and the line
        // is 42.
        DebugStringToFile(message.c_str(), 0, "Source.cpp", 42, c.flags);

        const auto logs = plenxtest::GetCapturedLogs();
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back().type, c.type);
        ASSERT_EQ(g_Console.size(), 1u);
        EXPECT_EQ(g_Console[0].type, c.writer);
        // The decorated form is the message, a line holding one space, the trailer and an empty
        // line. For example, "report 1" becomes "report 1\n \n(Filename: Source.cpp Line:
        // 42)\n\n". The undecorated form is the message and one newline.
        const std::string expected = c.fileAndLine ? message + "\n \n(Filename: Source.cpp Line: 42)\n\n" : message + "\n";
        EXPECT_EQ(g_Console[0].text, expected);
    }
}

// A non-zero error number comes first in the console trailer and is the only decoration the
// cleaned log keeps.
TEST_F(LoggingTest, ErrorNumberAppearsOnTheConsoleAndInTheCleanedLog)
{
    EXPECT_LOG(kLogTypeError, "open failed");
    DebugStringToFile("open failed", 13, "File.cpp", 7, kLogFlagError);
    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_EQ(g_Console[0].text, "open failed\n \n(Error: 13 Filename: File.cpp Line: 7)\n\n");
    ASSERT_EQ(g_Cleaned.size(), 1u);
    EXPECT_EQ(g_Cleaned[0], "open failed (Error: 13)\n\n");
}

TEST_F(LoggingTest, CleanedLogGetsBareMessagesAndAssertionsWithTheirTrace)
{
    LogString("plain message");
    EXPECT_LOG(kLogTypeAssert, "broken invariant");
    AssertString("broken invariant");
    ASSERT_EQ(g_Cleaned.size(), 2u);
    EXPECT_EQ(g_Cleaned[0], "plain message\n\n");
    // The message's line ending, an empty trace, then the two newlines that end every cleaned
    // entry give three newlines.
    EXPECT_EQ(g_Cleaned[1], "Assertion failed: broken invariant\n\n\n");

    // In full mode an assertion's native trace follows the message. Its first line starts with the
    // "0   " frame-number column of the trace format.
    SetStackTraceLogType(kLogTypeAssert, kStackTraceLogFull);
    EXPECT_LOG(kLogTypeAssert, "traced invariant");
    AssertString("traced invariant");
    ASSERT_EQ(g_Cleaned.size(), 3u);
    // rfind at position 0 is a prefix test.
    EXPECT_EQ(g_Cleaned[2].rfind("Assertion failed: traced invariant\n0   ", 0), 0u) << g_Cleaned[2];
}

// Both trace texts of every record that reaches a logMessage callback, in report order.
std::vector<std::string> g_ProcessedTraces;
std::vector<std::string> g_RawTraces;
void RecordTraces(const DebugStringToFileData& data, LogType, bool)
{
    g_ProcessedTraces.push_back(data.processedStackTrace);
    g_RawTraces.push_back(data.rawStackTrace);
}

TEST_F(LoggingTest, FullModeCapturesANativeTraceUnlessTheFlagsForbidIt)
{
    g_ProcessedTraces.clear();
    g_RawTraces.clear();
    GlobalCallbacks::Get().logMessage.Register(RecordTraces);
    // Full mode only for errors; TearDown puts the defaults back.
    SetStackTraceLogType(kLogTypeError, kStackTraceLogFull);

    EXPECT_LOG(kLogTypeError, "with trace");
    ErrorString("with trace");
    EXPECT_LOG(kLogTypeError, "without trace");
    DebugStringToFile("without trace", 0, "F.cpp", 3, kLogFlagError | kLogFlagNoStackTrace);
    GlobalCallbacks::Get().logMessage.Unregister(RecordTraces);

    ASSERT_EQ(g_ProcessedTraces.size(), 2u);
    // The native trace holds a frame of DebugStringToFile, so it is taken inside the report call.
    EXPECT_NE(g_ProcessedTraces[0].find("DebugStringToFile"), std::string::npos) << g_ProcessedTraces[0];
    // For a native trace, the raw and processed texts are equal.
    EXPECT_EQ(g_RawTraces[0], g_ProcessedTraces[0]);
    // kLogFlagNoStackTrace leaves the trace empty even in full mode.
    EXPECT_EQ(g_ProcessedTraces[1], "");
    ASSERT_EQ(g_Console.size(), 2u);
    // The raw trace sits between the message line and the " \n(Filename: " trailer; the rest of
    // the trailer is not checked.
    EXPECT_EQ(g_Console[0].text.rfind("with trace\n" + g_RawTraces[0] + " \n(Filename: ", 0), 0u);
    // Error's mode is not None, so the file-and-line form stays without a trace.
    EXPECT_EQ(g_Console[1].text, "without trace\n \n(Filename: F.cpp Line: 3)\n\n");

    // The mode of Log decides its form too.
    SetStackTraceLogType(kStackTraceLogFull);
    // With full mode for Log, a plain log gets the trailer, unlike the 0x0 row under None.
    LogString("traced log");
    ASSERT_EQ(g_Console.size(), 3u);
    EXPECT_NE(g_Console[2].text.find("(Filename: "), std::string::npos);
}

int g_NestedCalls = 0;
// Reports again from inside the callback, so each report the callback sees starts one more nested
// report.
void LogAgain(const DebugStringToFileData&, LogType, bool)
{
    ++g_NestedCalls;
    LogString("nested report");
}

TEST_F(LoggingTest, AThirdNestedReportIsDropped)
{
    g_NestedCalls = 0;
    GlobalCallbacks::Get().logMessage.Register(LogAgain);
    LogString("outer report");
    // outer -> nested (processed) -> nested again (dropped)
    EXPECT_EQ(g_NestedCalls, 2);
    // Only the outer report and the first nested report reach the console; the dropped one writes
    // nothing.
    EXPECT_EQ(g_Console.size(), 2u);

    GlobalCallbacks::Get().logMessage.Unregister(LogAgain);
    // Dropping left no lasting effect, because with the callback gone the next report reaches the
    // console.
    LogString("later report");
    EXPECT_EQ(g_Console.size(), 3u);
}

struct CallbackSeen
{
    void* userData;
    LogType type;
    bool isMainThread;
};
std::vector<CallbackSeen> g_Seen;
// Registered together with a pointer, which comes back as the first argument on every call.
void WithUserData(void* userData, const DebugStringToFileData&, LogType type, bool isMainThread)
{
    g_Seen.push_back({userData, type, isMainThread});
}

TEST_F(LoggingTest, LogCallbacksGetUserDataTypeAndWhetherTheyRunOnTheMainThread)
{
    g_Seen.clear();
    int marker = 0;
    GlobalCallbacks::Get().logMessage.Register(WithUserData, &marker);
    WarningString("from the main thread");
    // The worker is joined before anything is checked, so g_Seen is never touched by two threads
    // at once and the worker's entry comes second.
    std::thread([] { WarningString("from a worker"); }).join();

    // A record built by hand with notifyLogCallbacks false, sent straight to the
    // postprocessed-trace entry point.
    DebugStringToFileData silent;
    silent.message = "not for callbacks";
    silent.notifyLogCallbacks = false;
    DebugStringToFilePostprocessedStacktrace(silent);
    GlobalCallbacks::Get().logMessage.Unregister(WithUserData, &marker);

    // Two entries, the main-thread warning and the worker's warning: the silent record never
    // reached the callback.
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0].userData, &marker);
    EXPECT_EQ(g_Seen[0].type, kLogTypeWarning);
    EXPECT_TRUE(g_Seen[0].isMainThread);
    EXPECT_FALSE(g_Seen[1].isMainThread);
    EXPECT_EQ(g_Console.size(), 3u); // the silent record still reaches the console
}

// A preprocessor that replaces the record's processed trace, raw trace and file name, and leaves
// its other outputs as given.
void FillScriptTrace(const char*, core::string& processed, core::string& raw, int, core::string& file, int&,
                     std::uint32_t, int)
{
    processed = "Script.Frame ()\n";
    raw = "Script.Frame () (at Script.cs:9)\n";
    file = "Script.cs";
}

std::string g_HookText;
// Records the text it is handed together with the identifier, so the test can see both.
void LogToConsoleHook(const char* text, int, const char*, int, std::uint32_t, int, int identifier, LogEntryCallback)
{
    g_HookText = text + std::string(" #") + std::to_string(identifier);
}

TEST_F(LoggingTest, PreprocessorSuppliesScriptTracesAndTheConsoleHookGetsTheFullText)
{
    RegisterLogPreprocessor(FillScriptTrace);
    RegisterLogToConsole(LogToConsoleHook);
    // Error number 0 and identifier 77, which passes through to the console hook.
    DebugStringToFile("script warning", 0, "Native.cpp", 5, kLogFlagScriptingWarning, 0, 77);
    RegisterLogPreprocessor(nullptr);
    UnregisterLogToConsole(LogToConsoleHook);

    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_EQ(g_Console[0].text,
              "script warning\nScript.Frame () (at Script.cs:9)\n \n(Filename: Script.cs Line: 5)\n\n");
    // The hook gets the message, a newline and the processed trace, without the trailer.
    // LogToConsoleHook adds the " #77".
    EXPECT_EQ(g_HookText, "script warning\nScript.Frame ()\n #77");
    const auto logs = plenxtest::GetCapturedLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].file, "Script.cs"); // the preprocessor's file is the record's file from then on
}

TEST_F(LoggingTest, RepeatedMessagesPrintOncePerTripleWhileTheRuntimeRuns)
{
    // Before start-up the set does not exist: every call reports.
    LogRepeatingStringWithFlags("again", kLogFlagLog, 1);
    LogRepeatingStringWithFlags("again", kLogFlagLog, 1);
    EXPECT_EQ(g_Console.size(), 2u);

    // Start-up creates the set of reported (text, flags, instance) triples. From here on, a
    // repeated triple prints nothing.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    g_Console.clear();
    LogRepeatingStringWithFlags("again", kLogFlagLog, 1);
    LogRepeatingStringWithFlags("again", kLogFlagLog, 1);
    LogRepeatingStringWithFlags("again", kLogFlagLog, 2);             // other instance
    LogRepeatingStringWithFlags("again", kLogFlagScriptingLog, 1);    // other flags
    LogRepeatingStringWithFlags("again and again", kLogFlagLog, 1);   // longer text, same prefix
    LogRepeatingStringWithFlags("agai", kLogFlagLog, 1);              // shorter text, same prefix
    // Five of the six calls print. Only the exact repeat is suppressed, and texts that merely
    // share a prefix count as different.
    EXPECT_EQ(g_Console.size(), 5u);

    // Clearing the set lets the same triple print once more.
    ClearRepeatingLogMessageState();
    LogRepeatingStringWithFlags("again", kLogFlagLog, 1);
    EXPECT_EQ(g_Console.size(), 6u);
    // After cleanup the set is gone, and every call prints again.
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();

    LogRepeatingStringWithFlags("again", kLogFlagLog, 1);
    EXPECT_EQ(g_Console.size(), 7u);
    const auto logs = plenxtest::GetCapturedLogs();
    // Repeating messages are reported without a file or line.
    EXPECT_EQ(logs.back().file, "");
    EXPECT_EQ(logs.back().line, 0);
}

TEST_F(LoggingTest, LongTextsPrintLineByLine)
{
    // Leading empty lines are skipped and each CRLF ends a line, giving two writes without the
    // carriage returns.
    DebugTextLineByLine("\r\n\r\nfirst\r\nsecond");
    ASSERT_EQ(g_Console.size(), 2u);
    EXPECT_EQ(g_Console[0].text, "first\n");
    EXPECT_EQ(g_Console[1].text, "second\n");

    g_Console.clear();
    // Each chunk carries 1023 characters plus a newline. 3000 splits as 1023 + 1023 + 954, written
    // as texts of 1024, 1024 and 955.
    DebugTextLineByLine(std::string(3000, 'x').c_str(), -1);
    ASSERT_EQ(g_Console.size(), 3u);
    EXPECT_EQ(g_Console[0].text.size(), 1024u);
    EXPECT_EQ(g_Console[1].text.size(), 1024u);
    EXPECT_EQ(g_Console[2].text.size(), 955u);

    // A limit that could never advance falls back to the default instead of hanging.
    g_Console.clear();
    DebugTextLineByLine("abc", 0);
    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_EQ(g_Console[0].text, "abc\n");

    g_Console.clear();
    // A text made only of line breaks writes nothing.
    DebugTextLineByLine("\n\r\n");
    EXPECT_TRUE(g_Console.empty());
}

// Pins the flags each script log type maps to. An out-of-range type (9) gets the same flags as an
// assert.
TEST(LogFlags, ScriptLogTypesMapToTheirFlags)
{
    EXPECT_EQ(LogTypeToScriptLogFlags(kLogTypeError), 0x4100u);
    EXPECT_EQ(LogTypeToScriptLogFlags(kLogTypeAssert), 0x204000u);
    EXPECT_EQ(LogTypeToScriptLogFlags(kLogTypeWarning), 0x4200u);
    EXPECT_EQ(LogTypeToScriptLogFlags(kLogTypeLog), 0x4400u);
    EXPECT_EQ(LogTypeToScriptLogFlags(kLogTypeException), 0x24000u);
    EXPECT_EQ(LogTypeToScriptLogFlags(static_cast<LogType>(9)), 0x204000u);
}
} // namespace
