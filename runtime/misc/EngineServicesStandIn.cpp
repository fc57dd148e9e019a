#include "runtime/misc/EngineServicesStandIn.h"

#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/misc/PlayerLoop.h"

EngineServicesStandIn& GetEngineServicesStandIn()
{
    static EngineServicesStandIn s_Services;
    return s_Services;
}

void PlayerRenderStandIn(bool)
{
    EngineServicesStandIn& services = GetEngineServicesStandIn();
    if (!services.gfx.IsInsideFrame())
        services.gfx.BeginFrame();
    ++services.playerRenders;
    SetHasFrameToPresent(true);
}

void PresentFrameStandIn()
{
    // A VR device that shows the frame itself keeps it waiting.
    if (IVRDevice* vr = GetIVRDevice())
        if (vr->GetSkipPresentToMainScreen())
            return;
    GetEngineServicesStandIn().gfx.PresentFrame();
    SetHasFrameToPresent(false);
}
