#pragma once
// Which graphics device the player runs on, how its calls reach the back end, and its
// creation and destruction. The process entry calls ParseGfxDeviceArgs before the engine
// starts; the engine-graphics start calls InitializeGfxDevice once and gives up when it
// returns false; the graphics shut-down calls DestroyGfxDevice. Main thread.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;

// Forced on the command line: the renderer (-1 none), the OpenGL level (0 none; 5 = 3.2,
// 6 = 3.3, 7 = 4.0 ... 12 = 4.5, read by the OpenGL back end) and the threading mode (6 none).
extern std::int32_t g_ForcedGfxRenderer;
extern std::int32_t g_ForcedGLLevel;
extern GfxThreadingMode g_ForcedGfxThreadingMode;

// Reads "force-gfx-direct", "force-gfx-st", "force-gfx-mt", "force-gfx-jobs", "force-metal"
// and the "force-glcore..." and "force-opengl" options into the forced values.
void ParseGfxDeviceArgs();

// The threading mode the command line, the player settings and the machine ask for (the
// first step of InitializeGfxDevice).
GfxThreadingMode ChooseGfxThreadingMode();

// Renderers that can run behind a render thread, and those with native graphics jobs.
bool IsThreadableGfxDevice(GfxDeviceRenderer renderer);
bool SupportsNativeGraphicsJobs(GfxDeviceRenderer renderer);
// Native jobs become legacy jobs on a renderer without them; any mode becomes direct on a
// renderer that cannot be threaded.
GfxThreadingMode AdjustThreadingModeForAPI(GfxThreadingMode mode, GfxDeviceRenderer renderer,
                                           GfxCreateDeviceFlags flags);
// The OpenGL family (ES 2, ES 3, core), whose contexts the shell makes and cleans up.
bool IsOpenGLGfxDeviceRenderer(GfxDeviceRenderer renderer);

// The back end for the renderer: the null device, or what the renderer's registered factory
// makes (GfxBackEndFactories.h: the OpenGL family, Metal); null when it cannot be made.
// Records the calling thread as the back end's thread.
GfxDevice* CreateRealGfxDevice(GfxDeviceRenderer renderer);
// The engine's device in the current threading mode, adjusted for the renderer; the mode
// is restored when creation fails.
GfxDevice* CreateGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);
// Decides the threading mode, creates the forced or the selected device and makes it the
// main device; false when no device can be made (the caller reports the failure).
[[nodiscard]] bool InitializeGfxDevice();
// Destroys the main device and the caches made with it.
void DestroyGfxDevice();
// Destroys the back end behind a client (the render thread's worker calls it).
void DestroyRealGfxDevice();

// The shell's side of device creation: the rendering API it selected for the device and its
// work once the device is up (it starts Metal rendering there). The shell sets them before it
// starts the engine; main thread. Left null, the null device is selected and nothing follows
// the device's start.
struct GfxDeviceShellHooks
{
    int (*getSelectedRenderingAPI)() = nullptr;
    void (*graphicsDeviceInitialized)() = nullptr;
};
GfxDeviceShellHooks& GetGfxDeviceShellHooks();

// The renderer's name; "Unknown device type" outside the table.
const char* GetGfxDeviceTypeName(GfxDeviceRenderer renderer);

// Ends the frame's async jobs of the calling thread's device.
void GfxDeviceWaitForAllRenderJobsToComplete();
