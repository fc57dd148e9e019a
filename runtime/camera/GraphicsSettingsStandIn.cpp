#include "runtime/camera/GraphicsSettingsStandIn.h"

#include "runtime/baseclasses/ManagerContext.h"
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

GraphicsSettings* GetGraphicsSettingsPtr()
{
    Object* settings = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
    return settings != nullptr && settings->Is<GraphicsSettings>() ? static_cast<GraphicsSettings*>(settings) : nullptr;
}
