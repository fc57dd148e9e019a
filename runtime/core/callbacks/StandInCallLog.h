#pragma once
// The one call log that the stand-ins of subsystems not built yet share: each stand-in that
// the engine start, the player state, frame rendering or the shut-down calls appends its
// call's name, so tests can check the order of the start and the shut-down across the
// subsystems. It lives this low because the stand-ins of every layer, the managed runtime's
// included, write to it. Main thread only.

struct StandInCallLog
{
    static constexpr int kMaxCalls = 256;

    // The names of the calls in order (the first kMaxCalls of them).
    const char* calls[kMaxCalls] = {};
    int callCount = 0;

    void Record(const char* name)
    {
        if (callCount < kMaxCalls)
            calls[callCount] = name;
        ++callCount;
    }
    // The position of the first call of that name in the log, or -1.
    int IndexOf(const char* name) const;
    int Count(const char* name) const;
    void Reset() { *this = StandInCallLog(); }
};

StandInCallLog& GetStandInCallLog();
