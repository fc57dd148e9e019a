/*
 * Looks names up by content rather than by pointer. It scans only the first min(callCount,
 * kMaxCalls) entries, because Record keeps counting past a full array.
 */
#include "runtime/core/callbacks/StandInCallLog.h"

#include <cstring>

int StandInCallLog::IndexOf(const char* name) const
{
    for (int i = 0; i < callCount && i < kMaxCalls; ++i)
        if (std::strcmp(calls[i], name) == 0)
            return i;
    return -1;
}

int StandInCallLog::Count(const char* name) const
{
    int count = 0;
    for (int i = 0; i < callCount && i < kMaxCalls; ++i)
        count += std::strcmp(calls[i], name) == 0 ? 1 : 0;
    return count;
}

StandInCallLog& GetStandInCallLog()
{
    static StandInCallLog s_Log;
    return s_Log;
}
