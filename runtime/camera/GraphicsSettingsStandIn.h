#pragma once
// Stand-in for the graphics settings until they are built: their registered class (a global
// manager with no stored fields of its own yet) with the two lighting switches that lights
// read (off until the settings' stored form arrives; whoever changes one calls
// UpdateAllLights, runtime/camera/Light.h), and their hooks that the engine graphics start
// calls: warming up the preloaded shaders before the first scene awakes, and the shader
// defines of the settings. Each hook only appends its name to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h). Replaced when the graphics settings land; the
// callers keep these names. Main thread.

#include "runtime/baseclasses/GameManager.h"

class GraphicsSettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(GraphicsSettings, GlobalGameManager)
    GraphicsSettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}

    // "m_LightsUseLinearIntensity" and "m_LightsUseColorTemperature".
    bool m_LightsUseLinearIntensity = false;
    bool m_LightsUseColorTemperature = false;
};

// The graphics settings of manager slot 6, or null.
GraphicsSettings* GetGraphicsSettingsPtr();

void GraphicsSettingsWarmupPreloadedShaders();
void GraphicsSettingsInitShaderDefines();
