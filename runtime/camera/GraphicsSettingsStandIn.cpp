#include "runtime/camera/GraphicsSettingsStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

PLX_IMPLEMENT_CLASS(GraphicsSettings, 30, kClassNoFlags)

void GraphicsSettingsWarmupPreloadedShaders()
{
    GetStandInCallLog().Record("GraphicsSettingsWarmupPreloadedShaders");
}

void GraphicsSettingsInitShaderDefines()
{
    GetStandInCallLog().Record("GraphicsSettingsInitShaderDefines");
}
