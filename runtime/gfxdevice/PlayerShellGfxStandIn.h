#pragma once
// Stand-in for the services of the player shell that device creation and the frame
// statistics call, until the shell is built: the rendering API the shell selected and the
// notice that graphics are up (the start-up clock is the shell stand-in's). The names stay.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/misc/PlayerShellStandIn.h"

// The renderer the shell's selection chose (the null device until the shell selects one).
extern "C" int PlenxGetSelectedRenderingAPI();
void SetSelectedRenderingAPIStandIn(GfxDeviceRenderer renderer);

// Called once the device is up (the shell starts its Metal rendering from here).
void PlenxGfxInitedCallback();
int GetGfxInitedCallbackCountStandIn();
