#include "runtime/camera/GraphicsSettingsStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

void GraphicsSettingsWarmupPreloadedShaders()
{
    GetStandInCallLog().Record("GraphicsSettingsWarmupPreloadedShaders");
}

void GraphicsSettingsInitShaderDefines()
{
    GetStandInCallLog().Record("GraphicsSettingsInitShaderDefines");
}
