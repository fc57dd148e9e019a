#pragma once
// Stand-in for what the player state asks of the director until it lands: pausing and
// resuming the playables with the application. It appends its name to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h) and keeps the last state, which tests read.
// Replaced when the director lands; the callers keep this name. Main thread.

void DirectorManagerSetApplicationPause(bool paused);

struct DirectorStandInState
{
    bool lastDirectorPause = false;
};
DirectorStandInState& GetDirectorStandIn();
