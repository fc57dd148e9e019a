#pragma once
// Stand-in for the services of the player shell that device creation and the frame
// statistics call, until the shell is built: the rendering API the shell selected, the
// notice that graphics are up, and the start-up clock. The names stay.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

// The renderer the shell's selection chose (the null device until the shell selects one).
extern "C" int PlenxGetSelectedRenderingAPI();
void SetSelectedRenderingAPIStandIn(GfxDeviceRenderer renderer);

// Called once the device is up (the shell starts its Metal rendering from here).
void PlenxGfxInitedCallback();
int GetGfxInitedCallbackCountStandIn();

// Seconds since the process started, from a monotonic clock.
double GetTimeSinceStartup();
