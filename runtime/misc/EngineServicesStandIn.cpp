#include "runtime/misc/EngineServicesStandIn.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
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
    GfxDevice& device = GetGfxDevice();
    if (!device.IsInsideFrame())
        device.BeginFrame();
    ++GetEngineServicesStandIn().playerRenders;
    SetHasFrameToPresent(true);
}

void PresentFrameStandIn()
{
    // A VR device that shows the frame itself keeps it waiting.
    if (IVRDevice* vr = GetIVRDevice())
        if (vr->GetSkipPresentToMainScreen())
            return;
    GetGfxDevice().PresentFrame();
    SetHasFrameToPresent(false);
}
