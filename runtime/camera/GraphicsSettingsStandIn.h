#pragma once
// Stand-in for the graphics settings until they are built: their registered class (a global
// manager with no fields of its own yet), and their hooks that the engine graphics start
// calls: warming up the preloaded shaders before the first scene awakes, and the shader
// defines of the settings. Each hook only appends its name to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h). Replaced when the graphics settings land; the
// callers keep these names. Main thread.

#include "runtime/baseclasses/GameManager.h"

class GraphicsSettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(GraphicsSettings, GlobalGameManager)
    GraphicsSettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

void GraphicsSettingsWarmupPreloadedShaders();
void GraphicsSettingsInitShaderDefines();
