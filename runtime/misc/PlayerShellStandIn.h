#pragma once
// Stand-in for the services of the player shell that the core foundation, the frame loop,
// input, the graphics device and the player settings call: the processor count,
// the clock since start-up, the rendering API the shell selected and its notice that graphics
// are up, and filling the application-information record. Replaced when the player shell
// lands.

class ApplicationInfo;

namespace systeminfo
{
// Logical processors of the machine; 1 when the system cannot tell.
int GetProcessorCount();
}

// ---- Clock of the shell, for the frame loop -------------------------------------------

// Seconds since the first call, on the platform's monotonic clock (which never goes back,
// so the result never falls). Any thread.
double GetTimeSinceStartup();
// The system's uptime minus GetTimeSinceStartup: subtracted from toolkit and HID times,
// which count from boot, to bring them onto the player's clock.
double GetTimeFromSystemBootToPlayerStartup();

// ---- Application information, for the player settings ------------------------------

// Fills the record from the application bundle: identifier, version, installer name (empty),
// install mode (0) and sandbox type. Without a bundle layer the identifier and version stay
// empty and the player runs unsandboxed (0).
void FillApplicationInfo(ApplicationInfo& info);

// ---- Rendering API, for device creation --------------------------------------------

// The renderer the shell's selection chose (a GfxDeviceRenderer; the null device until the
// shell selects one).
extern "C" int PlenxGetSelectedRenderingAPI();
void SetSelectedRenderingAPIStandIn(int renderer);

// Called once the device is up (the shell starts its Metal rendering from here); counted.
void PlenxGfxInitedCallback();
int GetGfxInitedCallbackCountStandIn();
