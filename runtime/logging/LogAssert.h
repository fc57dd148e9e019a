#pragma once
// Logging: the one way engine code reports errors, assertions, warnings and messages.
// A report is a DebugStringToFileData record; its LogMessageFlags decide the LogType.

#include <cstdint>

enum LogType : std::int32_t
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
    kLogTypeConsole = 5, // plain console output of printf_console
};

enum LogMessageFlags : std::uint32_t
{
    kNoLogFlags = 0,
    kLogFlagError = 0x1,
    kLogFlagAssert = 0x2,
    kLogFlagLog = 0x4,
    kLogFlagFatal = 0x10,
    kLogFlagAssetError = 0x40,
    kLogFlagAssetWarning = 0x80,
    kLogFlagScriptingError = 0x100,
    kLogFlagScriptingWarning = 0x200,
    kLogFlagScriptingLog = 0x400,
    kLogFlagScriptClassError = 0x800,
    kLogFlagFromScriptLogCall = 0x4000,
    kLogFlagInternalFault = 0x8000,
    kLogFlagException = 0x20000,
    kLogFlagNoStackTrace = 0x40000,
    kLogFlagScriptingAssert = 0x200000,
};

struct CppLogEntry;
typedef void (*LogEntryCallback)(const CppLogEntry&);

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, std::uint32_t flags,
                       int instanceID = 0, int identifier = 0, LogEntryCallback logCallback = nullptr);

void printf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define PLX_LOG_REPORT(msg, flags) DebugStringToFile((msg), 0, __FILE__, __LINE__, (flags))
#define ErrorString(msg) PLX_LOG_REPORT((msg), kLogFlagError)
#define WarningString(msg) PLX_LOG_REPORT((msg), kLogFlagScriptingWarning)
#define LogString(msg) PLX_LOG_REPORT((msg), kLogFlagLog)
#define AssertString(msg) PLX_LOG_REPORT((msg), kLogFlagAssert)
#define Assert(cond)                                                  \
    do                                                                \
    {                                                                 \
        if (!(cond))                                                  \
            AssertString("Assertion failed on expression: '" #cond "'"); \
    } while (0)
#define AssertMsg(cond, msg)    \
    do                          \
    {                           \
        if (!(cond))            \
            AssertString(msg);  \
    } while (0)
