#pragma once
// The player's clock: seconds since its first reading, never falling by more than the
// clock it reads. A reading more than one second below the last value returned (the
// source was set back) is taken as the last value, and the difference is kept as a
// correction so that the clock goes on from there. Any thread; the update is locked.

// Seconds since the first call.
double GetTimeSinceStartup();
// The system's uptime minus GetTimeSinceStartup: the uptime when the clock started.
double GetTimeFromSystemBootToPlayerStartup();

// The source the clock reads, in seconds: the monotonic clock unless a test installs
// another (null restores it). Installing restarts the clock.
typedef double (*StartupClockSource)();
void SetStartupClockSourceForTests(StartupClockSource source);
