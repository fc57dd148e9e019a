#pragma once
// Stand-in for the skybox until lighting lands: its registered class (a behaviour that joins
// no update manager), and its service that the shut-down calls, releasing the skybox's shared
// vertex buffers before the device goes, which only appends its name to the stand-ins' call
// log (runtime/core/callbacks/StandInCallLog.h). Replaced when the skybox lands; the callers
// keep these names. Main thread.

#include "runtime/gamecode/Behaviour.h"

class Skybox : public Behaviour
{
    PLX_DECLARE_OBJECT(Skybox, Behaviour)
    Skybox(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

void ReleaseSkyboxVertexBuffers();
