/*
 * Each pause call is recorded in the shared call log, and the last flag is kept in a
 * function-local static that tests read.
 */
#include "runtime/director/DirectorStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

DirectorStandInState& GetDirectorStandIn()
{
    static DirectorStandInState s_State;
    return s_State;
}

void DirectorManagerSetApplicationPause(bool paused)
{
    GetStandInCallLog().Record("DirectorManagerSetApplicationPause");
    GetDirectorStandIn().lastDirectorPause = paused;
}
