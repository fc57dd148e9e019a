/*
 * Only records the post-load awakening in the shared call log.
 */
#include "runtime/dynamics/PhysicsManagerStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

void PhysicsManagerAwakeFromLoad()
{
    GetStandInCallLog().Record("PhysicsManagerAwakeFromLoad");
}
