#pragma once
// Stand-in for the physics manager's hook that the housekeeping after a scene load calls
// until 3D physics lands: the manager's awakening once the new scene is in. It only appends
// its name to the stand-ins' call log (runtime/core/callbacks/StandInCallLog.h). Replaced when
// 3D physics lands; the callers keep this name. Main thread.

void PhysicsManagerAwakeFromLoad();
