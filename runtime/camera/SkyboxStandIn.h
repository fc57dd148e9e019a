#pragma once
// Stand-in for the skybox's service that the shut-down calls until lighting lands: releasing
// the skybox's shared vertex buffers before the device goes. It only appends its name to the
// stand-ins' call log (runtime/core/callbacks/StandInCallLog.h). Replaced when the skybox
// lands; the callers keep this name. Main thread.

void ReleaseSkyboxVertexBuffers();
