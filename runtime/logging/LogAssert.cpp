/*
 * Turns each report into console, cleaned-log, callback and hook output. The record entry first
 * replaces null text with empty text and, following the type's stack-trace mode, captures a native
 * trace or asks the registered preprocessor for a script trace. It then hands the record to the
 * routing function, which keeps a per-thread nesting depth so that reports nested two deep are
 * dropped. A mutex-guarded set of (message, flags, instance ID) entries lets repeated messages be
 * reported once until cleared. Preprocessor, console hook, removal and show-mode callbacks are
 * plain function pointers; calls made while one is unset do nothing.
 */
#include "runtime/logging/LogAssert.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/String.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/logging/Stacktrace.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/ThreadSpecificValue.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <new>
#include <set>

namespace
{
// Indexed by LogType. Only kLogTypeLog defaults to no trace, so plain logs get the short console
// line unless scripting error or warning flags are set.
StackTraceLogType gStackTraceLogType[kLogTypeNumLevels] = {
    kStackTraceLogScriptOnly, kStackTraceLogScriptOnly, kStackTraceLogScriptOnly,
    kStackTraceLogNone,       kStackTraceLogScriptOnly, kStackTraceLogScriptOnly};

LogPreprocessor gPreprocessor = nullptr;
LogToConsoleFunc gLogToConsoleFunc = nullptr;
RemoveImportErrorFromConsoleFunc gRemoveLog = nullptr;
ShowErrorWithModeFunc gShowLogWithMode = nullptr;

// Depth of report processing on this thread.
ThreadSpecificValue<int> gRecursionLock;

// Depths 0 and 1 are processed. A report arriving at depth 2, meaning a callback of a callback
// logging, returns at once.
constexpr int kMaxNestedReports = 2;

bool IsValidType(LogType type)
{
    return type >= 0 && type < kLogTypeNumLevels;
}

// ---- Repeated messages ----

struct RepeatingLogMessage
{
    core::string message;
    std::int32_t flags;
    std::int32_t instanceID;

    RepeatingLogMessage(const char* text, std::int32_t f, std::int32_t id)
        : message(text, kMemUtility), flags(f), instanceID(id)
    {
    }
};

struct RepeatingLogMessageLess
{
    // Orders by instance ID, then flags, then message bytes over the common length, with the
    // shorter string first on a tie. For example, "ab" comes before "abc", and a lower instance ID
    // comes first whatever the text.
    bool operator()(const RepeatingLogMessage& a, const RepeatingLogMessage& b) const
    {
        if (a.instanceID != b.instanceID)
            return a.instanceID < b.instanceID;
        if (a.flags != b.flags)
            return a.flags < b.flags;
        const std::size_t common = a.message.size() < b.message.size() ? a.message.size() : b.message.size();
        const int order = std::memcmp(a.message.c_str(), b.message.c_str(), common);
        if (order != 0)
            return order < 0;
        return a.message.size() < b.message.size();
    }
};

typedef std::set<RepeatingLogMessage, RepeatingLogMessageLess, stl_allocator<RepeatingLogMessage, kMemUtilityId>>
    RepeatingLogMessageSet;

RuntimeStatic<RepeatingLogMessageSet> gRepeatingLogMessages(kMemUtility, 16, "LogMessages");

// The set is shared by every reporting thread.
Mutex& RepeatingLogMessagesMutex()
{
    alignas(Mutex) static unsigned char s_Storage[sizeof(Mutex)];
    static Mutex* s_Mutex = new (s_Storage) Mutex(); // never destroyed: threads may log during exit
    return *s_Mutex;
}

// Writes a report's console line through the writer its flags choose.
template <typename... TArgs>
void WriteConsoleLine(std::uint32_t flags, const char* format, TArgs... args)
{
    // The first matching group wins. A report carrying both a log flag and an error flag goes to
    // the log writer, and anything matching no group goes to the error writer.
    if (flags & (kLogFlagLog | kLogFlagScriptingLog))
        InternalLogConsole(format, args...);
    else if (flags & (kLogFlagAssetWarning | kLogFlagScriptingWarning))
        InternalWarningConsole(format, args...);
    else if (flags & kLogFlagsOfTypeAssert)
        InternalAssertConsole(format, args...);
    else
        InternalErrorConsole(format, args...);
}

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}
} // namespace

std::uint32_t LogTypeToScriptLogFlags(LogType type)
{
    // Indexed by LogType 0 to 4. Negative types, kLogTypeConsole and anything else out of range
    // fall back to the scripting-assert flag.
    static constexpr std::uint32_t kFlags[] = {kLogFlagScriptingError, kLogFlagScriptingAssert,
                                               kLogFlagScriptingWarning, kLogFlagScriptingLog, kLogFlagException};
    if (type < 0 || type > kLogTypeException)
        return kLogFlagScriptingAssert | kLogFlagFromScriptLogCall;
    return kFlags[type] | kLogFlagFromScriptLogCall;
}

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, std::uint32_t flags,
                       int instanceID, int identifier, LogEntryCallback logCallback)
{
    DebugStringToFileData data;
    data.message = OrEmpty(message);
    data.errorNum = errorNum;
    data.file = OrEmpty(file);
    data.line = line;
    data.flags = flags;
    data.instanceID = instanceID;
    data.identifier = identifier;
    data.logCallback = logCallback;
    data.notifyLogCallbacks = true;
    DebugStringToFile(data);
}

void DebugStringToFile(const DebugStringToFileData& data)
{
    // LogTypeFromFlags only yields types 0 to 4, so indexing the mode table with it stays in
    // bounds.
    const LogType type = LogTypeFromFlags(data.flags);
    core::string processed(kMemTempAlloc);
    core::string raw(kMemTempAlloc);
    core::string file(kMemTempAlloc);
    // record's text pointers may be pointed at the local strings below, so they are valid only
    // until the routing call returns.
    DebugStringToFileData record = data;

    if ((data.flags & kLogFlagNoStackTrace) == 0)
    {
        switch (gStackTraceLogType[type])
        {
        case kStackTraceLogFull:
            processed = GetStacktrace(0);
            raw = processed;
            break;
        case kStackTraceLogScriptOnly:
            if (gPreprocessor != nullptr)
            {
                file = OrEmpty(data.file);
                int line = data.line;
                // The preprocessor fills the processed and raw traces and may rewrite the file
                // name, which record then borrows from file.
                gPreprocessor(OrEmpty(data.message), processed, raw, data.errorNum, file, line, data.flags,
                              data.instanceID);
                record.file = file.c_str();
            }
            break;
        default:
            break;
        }
    }
    record.processedStackTrace = processed.c_str();
    record.rawStackTrace = raw.c_str();
    DebugStringToFilePostprocessedStacktrace(record);
}

void DebugStringToFilePostprocessedStacktrace(const DebugStringToFileData& data)
{
    const LogType type = LogTypeFromFlags(data.flags);
    // The depth is restored to the value read here, not decremented, so the count goes back to its
    // level before this report.
    const int depth = gRecursionLock;
    if (depth >= kMaxNestedReports)
        return;
    gRecursionLock = depth + 1;

    if (data.notifyLogCallbacks)
        GlobalCallbacks::Get().logMessage.Invoke(data, type, Thread::CurrentThreadIsMainThread());

    const char* message = OrEmpty(data.message);
    core::string consoleText(message, kMemString);
    if (data.rawStackTrace != nullptr)
    {
        consoleText.push_back('\n');
        consoleText.append(data.rawStackTrace);
    }
    core::string fullText(message, kMemString);
    if (data.processedStackTrace != nullptr)
    {
        fullText.push_back('\n');
        fullText.append(data.processedStackTrace);
    }

    // An error number takes precedence over the assert form. Only asserts carry the processed
    // trace into the cleaned log.
    if (data.errorNum != 0)
        CleanLogHandler(type, "%s (Error: %d)\n\n", message, data.errorNum);
    else if (type == kLogTypeAssert)
    {
        core::string assertion("Assertion failed: ", kMemString);
        assertion.append(fullText);
        CleanLogHandler(kLogTypeAssert, "%s\n\n", assertion.c_str());
    }
    else
        CleanLogHandler(type, "%s\n\n", message);

    // The short form applies only without scripting error or warning flags and when the type's
    // mode is none. For example, a kLogFlagLog report under the defaults prints just the message.
    if ((data.flags & (kLogFlagScriptingError | kLogFlagScriptingWarning)) == 0 &&
        gStackTraceLogType[type] == kStackTraceLogNone)
    {
        WriteConsoleLine(data.flags, "%s\n", message);
    }
    else
    {
        char errorPrefix[32] = "";
        if (data.errorNum != 0)
            std::snprintf(errorPrefix, sizeof(errorPrefix), "Error: %i ", data.errorNum);
        // When the text spans several lines, the position goes on its own line and is followed by
        // a blank line; otherwise it stays on the same line.
        const bool hasLineFeed = consoleText.find('\n') != core::string::npos;
        WriteConsoleLine(data.flags, "%s %s(%sFilename: %s Line: %i)%s", consoleText.c_str(), hasLineFeed ? "\n" : "",
                         errorPrefix, OrEmpty(data.file), data.line, hasLineFeed ? "\n\n" : "\n");
    }

    if (gLogToConsoleFunc != nullptr)
        gLogToConsoleFunc(fullText.c_str(), data.errorNum, OrEmpty(data.file), data.line, data.flags, data.instanceID,
                          data.identifier, data.logCallback);

    gRecursionLock = depth;
}

void LogRepeatingStringWithFlags(const char* message, std::uint32_t flags, int instanceID)
{
    message = OrEmpty(message);
    {
        Mutex::AutoLock lock(RepeatingLogMessagesMutex());
        // emplace returns false in .second for a triple already in the set, so the message is
        // dropped. When the set does not exist, every call reports.
        if (!gRepeatingLogMessages.IsNull() &&
            !gRepeatingLogMessages->emplace(message, static_cast<std::int32_t>(flags), instanceID).second)
            return;
    }
    // Reported outside the lock: a log callback may log repeated messages itself.
    DebugStringToFile(message, 0, "", 0, flags, instanceID, 0, nullptr);
}

void ClearRepeatingLogMessageState()
{
    Mutex::AutoLock lock(RepeatingLogMessagesMutex());
    if (!gRepeatingLogMessages.IsNull())
        gRepeatingLogMessages->clear();
}

void SetStackTraceLogType(StackTraceLogType mode)
{
    for (StackTraceLogType& entry : gStackTraceLogType)
        entry = mode;
}

void SetStackTraceLogType(LogType type, StackTraceLogType mode)
{
    // Out-of-range types are ignored here, and the getter reports no trace for them.
    if (IsValidType(type))
        gStackTraceLogType[type] = mode;
}

StackTraceLogType GetStackTraceLogType(LogType type)
{
    return IsValidType(type) ? gStackTraceLogType[type] : kStackTraceLogNone;
}

void RegisterLogPreprocessor(LogPreprocessor preprocessor)
{
    gPreprocessor = preprocessor;
}

void RegisterLogToConsole(LogToConsoleFunc function)
{
    gLogToConsoleFunc = function;
}

void UnregisterLogToConsole(LogToConsoleFunc function)
{
    // Clears the hook only when it is still the given function, so a hook registered later is not
    // removed.
    if (gLogToConsoleFunc == function)
        gLogToConsoleFunc = nullptr;
}

void RegisterRemoveImportErrorFromConsole(RemoveImportErrorFromConsoleFunc function)
{
    gRemoveLog = function;
}

void RemoveErrorWithIdentifierFromConsole(int identifier)
{
    if (gRemoveLog != nullptr)
        gRemoveLog(identifier);
}

void RegisterShowErrorWithMode(ShowErrorWithModeFunc function)
{
    gShowLogWithMode = function;
}

void ShowErrorWithMode(int mode)
{
    if (gShowLogWithMode != nullptr)
        gShowLogWithMode(mode);
}

extern "C" void __msl_assertion_failed(const char* message, const char* file, const char*, int line)
{
    // The function name argument is ignored, and the report has no error number.
    DebugStringToFile(message, 0, file, line, kLogFlagAssert);
}
