#pragma once
// Logging: the one way engine code reports errors, assertions, warnings, messages and
// script exceptions.
//
// A report is a DebugStringToFileData record. Its LogMessageFlags decide its LogType, and
// the type's stack-trace mode decides whether a native trace is captured and whether the
// console line carries the source position. Each report then goes, in this order, to the
// global log callbacks, the cleaned log, the console and the log-to-console hook. Reports
// never fail towards the caller: code reports and goes on. A report raised while two are
// already being processed on the same thread (a log callback that logs, twice deep) is
// dropped, so a misbehaving callback cannot recurse without end.
//
// Reports and console writes may come from any thread without a lock; the console stream
// is flushed after every write. Modes, hooks and the console decision are plain globals
// written at start-up or from the main thread.
//
// This header stays free of the string and container headers so that every layer below
// them can log; the hooks that take strings are declared in LogHooks.h.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <utility>

enum LogType : std::int32_t
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
    kLogTypeConsole = 5, // plain console output of printf_console
    kLogTypeNumLevels = 6,
};

enum StackTraceLogType : std::int32_t
{
    kStackTraceLogNone = 0,
    kStackTraceLogScriptOnly = 1, // only a script-side trace, supplied by the log preprocessor
    kStackTraceLogFull = 2,       // native trace of the reporting thread
};

enum LogMessageFlags : std::uint32_t
{
    kNoLogFlags = 0,
    kLogFlagError = 0x1,
    kLogFlagAssert = 0x2,
    kLogFlagLog = 0x4,
    kLogFlagFatal = 0x10, // classed as an error; logging neither stops nor breaks
    kLogFlagAssetError = 0x40,
    kLogFlagAssetWarning = 0x80,
    kLogFlagScriptingError = 0x100,   // forces the file-and-line console form
    kLogFlagScriptingWarning = 0x200, // forces the file-and-line console form
    kLogFlagScriptingLog = 0x400,
    kLogFlagScriptClassError = 0x800,
    kLogFlagFromScriptLogCall = 0x4000,
    kLogFlagInternalFault = 0x8000,
    kLogFlagException = 0x20000,
    kLogFlagNoStackTrace = 0x40000, // no trace is captured, whatever the mode
    kLogFlagScriptingAssert = 0x200000,
};

// Bit groups of the type derivation.
inline constexpr std::uint32_t kLogFlagsOfTypeError = 0x102951;
inline constexpr std::uint32_t kLogFlagsOfTypeAssert = 0x200002;
inline constexpr std::uint32_t kLogFlagsOfTypeWarning = 0x1280;

// The log type of a set of flags; the first rule that matches wins: exception, error,
// assert, warning, else log.
constexpr LogType LogTypeFromFlags(std::uint32_t flags)
{
    if (flags & kLogFlagException)
        return kLogTypeException;
    if (flags & kLogFlagsOfTypeError)
        return kLogTypeError;
    if (flags & kLogFlagsOfTypeAssert)
        return kLogTypeAssert;
    if (flags & kLogFlagsOfTypeWarning)
        return kLogTypeWarning;
    return kLogTypeLog;
}

// The flags the script log call uses for a log type (with kLogFlagFromScriptLogCall).
std::uint32_t LogTypeToScriptLogFlags(LogType type);

struct CppLogEntry;
typedef void (*LogEntryCallback)(const CppLogEntry&);

// One report. Text pointers are never null (empty text when absent) and only borrowed for
// the duration of the call.
struct DebugStringToFileData
{
    const char* message = "";
    const char* processedStackTrace = ""; // for log callbacks, the cleaned log of asserts, the hook
    const char* rawStackTrace = "";       // printed on the console line
    std::int32_t errorNum = 0;
    const char* file = "";
    std::int32_t line = 0;
    std::uint32_t flags = 0;
    std::int32_t instanceID = 0;
    std::int32_t identifier = 0; // a console entry can later be removed by it; 0 for none
    LogEntryCallback logCallback = nullptr;
    bool notifyLogCallbacks = true;
};

// ---- Reporting ----------------------------------------------------------------------

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, std::uint32_t flags,
                       int instanceID = 0, int identifier = 0, LogEntryCallback logCallback = nullptr);
// Messages held in an engine string (anything with c_str()).
template <typename TString, typename = decltype(static_cast<const char*>(std::declval<const TString&>().c_str()))>
inline void DebugStringToFile(const TString& message, int errorNum, const char* file, int line,
                              std::uint32_t flags, int instanceID = 0, int identifier = 0,
                              LogEntryCallback logCallback = nullptr)
{
    DebugStringToFile(message.c_str(), errorNum, file, line, flags, instanceID, identifier, logCallback);
}
// Captures the traces the type's mode asks for, then routes the record.
void DebugStringToFile(const DebugStringToFileData& data);
// Routes a record whose traces are final (script exceptions with their own traces).
void DebugStringToFilePostprocessedStacktrace(const DebugStringToFileData& data);

// Reports a message only the first time the triple (message, flags, instance ID) is seen
// while the runtime is started; before start-up and after shut-down every call reports.
void LogRepeatingStringWithFlags(const char* message, std::uint32_t flags, int instanceID = 0);
// Forgets every triple seen (after each scene load).
void ClearRepeatingLogMessageState();

// ---- Stack-trace modes --------------------------------------------------------------

void SetStackTraceLogType(StackTraceLogType mode); // every log type
void SetStackTraceLogType(LogType type, StackTraceLogType mode);
StackTraceLogType GetStackTraceLogType(LogType type);

// ---- Console ------------------------------------------------------------------------

// Plain text to the console (type 5).
void printf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The core of every console write: the log entry handler first, then the console file
// (decided on first use), flushed after the write.
void printf_consolev(LogType type, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void printf_console_log(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void InternalErrorConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalAssertConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalWarningConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalLogConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Decides and opens the console file on first use. Before the player settings load it
// returns standard output without deciding; without "usePlayerLog" the console becomes
// standard output; otherwise the player log (PLENX_LOG_FILE, or Player.log under
// HOME/Library/Logs/Plenx) is opened truncated and standard output and standard error are
// redirected into it. Null when the player log cannot be opened.
std::FILE* OpenConsole();
// The "logfile" option: null, empty or "-" means standard output; any other path is
// opened truncated without redirecting standard output. When it cannot be opened nothing
// is decided and the lazy choice of OpenConsole takes over.
void LogOutputToSpecificFile(const char* path);
// Asks the desktop to open the console file with its default application.
void DeveloperConsole_OpenConsoleFile();
// Prints a long text one console line per line, pieces of at most maxLineLength
// characters (1023 for -1); runs of line breaks are collapsed.
void DebugTextLineByLine(const char* text, int maxLineLength = -1);

const char* GetConsoleLogPath(); // null when the console is not a named file
void SetConsoleLogPath(const char* path);
void ClearConsoleLogPath();
bool IsConsoleLogPathSet();

// Points standard output back at the descriptor saved before the player log took it.
void ResetStdout();
// Writes to the saved standard output, or to standard output when nothing is saved.
void print_realstdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Environment getters; null when unset.
const char* GetStringFromEnv(const char* name);
const char* GetCustomLogFile();  // "PLENX_LOG_FILE"
const char* GetCleanedLogFile(); // "PLENX_CLEANED_LOG_FILE"
// A "%s%s:%d\n" header, then up to 99 frames of the C library's back trace.
void DumpCallstackConsole(const char* prefix, const char* file, int line);

// ---- Cleaned log --------------------------------------------------------------------

// Receives (type, format, arguments) of every cleaned output; the result is not used.
typedef bool (*CleanLogEntryHandler)(LogType type, const char* format, va_list args);

// Opens the file named by the option "cleanedLogFile" and installs the default handler.
// False (after printing "Unable to open log ...") when the value is empty or the file
// cannot be opened; the process entry then exits with code 127.
[[nodiscard]] bool TrySetupCleanedLogFile();
// Keeps the stream (never closed before exit) and appends DefaultCleanLogHandlerv.
void InitializeCleanedLogFile(std::FILE* stream);
void CloseCleanedLogFile();
void AddCleanLogEntryHandler(CleanLogEntryHandler handler);
void RemoveCleanLogEntryHandler(CleanLogEntryHandler handler);
// Calls every handler in list order.
void CleanLogHandler(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool DefaultCleanLogHandlerv(LogType type, const char* format, va_list args);
// Runtime shut-down: frees the handler list and the console path; streams stay open.
void ReleaseLogHandlers();

// ---- Queries ------------------------------------------------------------------------

// Whether a debugger traces the process; asked once, then cached.
bool IsDebuggerPresent();

// Assertion hook of the C library's assertion macro: reports with flags kLogFlagAssert.
extern "C" void __msl_assertion_failed(const char* message, const char* file, const char* function, int line);

// ---- Reporting macros ---------------------------------------------------------------

#define PLX_LOG_REPORT(msg, flags) DebugStringToFile((msg), 0, __FILE__, __LINE__, (flags))
#define ErrorString(msg) PLX_LOG_REPORT((msg), kLogFlagError)
#define WarningString(msg) PLX_LOG_REPORT((msg), kLogFlagScriptingWarning)
#define LogString(msg) PLX_LOG_REPORT((msg), kLogFlagLog)
#define AssertString(msg) PLX_LOG_REPORT((msg), kLogFlagAssert)
#define Assert(cond)                                                     \
    do                                                                   \
    {                                                                    \
        if (!(cond))                                                     \
            AssertString("Assertion failed on expression: '" #cond "'"); \
    } while (0)
#define AssertMsg(cond, msg)   \
    do                         \
    {                          \
        if (!(cond))           \
            AssertString(msg); \
    } while (0)
