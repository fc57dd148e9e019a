/*
 * Collects formatted lines in one process-wide array behind a mutex. An atomic flag gates
 * recording, so a call made while recording is off costs only a flag check. Readers get copies
 * taken under the same mutex.
 */
#include "platform/metal/MTLCallLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
std::atomic<bool> s_Recording{false};
std::mutex s_Mutex;
// As a function-local static, the array is built on first use.
dynamic_array<core::string>& Calls()
{
    static dynamic_array<core::string> s_Calls;
    return s_Calls;
}
} // namespace

void MTLCallLog::SetRecording(bool recording)
{
    s_Recording.store(recording, std::memory_order_relaxed);
}

bool MTLCallLog::IsRecording()
{
    return s_Recording.load(std::memory_order_relaxed);
}

void MTLCallLog::Record(const char* format, ...)
{
    if (!IsRecording())
        return;
    // vsnprintf cuts longer lines to 255 characters.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // Formatting happens before the lock is taken, so the lock covers only the append.
    std::lock_guard<std::mutex> lock(s_Mutex);
    Calls().push_back(core::string(line));
}

dynamic_array<core::string> MTLCallLog::GetCalls()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return Calls();
}

dynamic_array<core::string> MTLCallLog::GetCallsStartingWith(const char* prefix)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    dynamic_array<core::string> result;
    // An empty prefix matches every line.
    const std::size_t length = std::strlen(prefix);
    for (const core::string& call : Calls())
        if (std::strncmp(call.c_str(), prefix, length) == 0)
            result.push_back(call);
    return result;
}

void MTLCallLog::Clear()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    Calls().clear();
}
