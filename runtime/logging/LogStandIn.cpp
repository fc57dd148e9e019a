// Stand-in for logging until it lands: every report goes to standard error.
#include "runtime/logging/LogAssert.h"

#include <cstdarg>
#include <cstdio>

// An optional observer that DebugStringToFile calls with each report before printing it; storing
// null turns it off.
typedef void (*StandInLogHook)(const char* message, const char* file, int line, std::uint32_t flags, int instanceID);
static StandInLogHook s_Hook = nullptr;
void SetStandInLogHook(StandInLogHook hook)
{
    s_Hook = hook;
}

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, std::uint32_t flags,
                       int instanceID, int, LogEntryCallback)
{
    if (s_Hook)
        s_Hook(message, file, line, flags, instanceID);
    // A null file prints as an empty string; errorNum and flags follow the message.
    std::fprintf(stderr, "%s (Filename: %s Line: %d flags %#x error %d)\n", message, file ? file : "", line, flags,
                 errorNum);
}

// Writes to stdout, not stderr, and flushes after every call.
void printf_console(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}
