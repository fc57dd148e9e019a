#pragma once
// Stand-in for the graphics settings' hooks that the engine graphics start calls until their
// class is built: warming up the preloaded shaders before the first scene awakes, and the
// shader defines of the settings. Each only appends its name to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h). Replaced when the graphics settings land; the
// callers keep these names. Main thread.

void GraphicsSettingsWarmupPreloadedShaders();
void GraphicsSettingsInitShaderDefines();
