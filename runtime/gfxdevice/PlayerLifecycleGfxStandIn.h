#pragma once
// Stand-in for the services of the player lifecycle that device creation and the device's
// base operations call, until the settings, the global callback lists, the player-loop slot
// table, the end-of-frame callbacks, native plug-ins and the built-in resources are built:
// the player settings' graphics-jobs fields and the build's graphics APIs, the callback list
// run before engine graphics start, the one player-loop slot the device fills, one-shot
// end-of-frame work, plug-in render markers and the built-in compute shader lookup. The
// lead's merge moves the callers onto the real managers; the names follow theirs.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/core/callbacks/CallbackArray.h"

#include <cstdint>

// ---- Player and build settings -----------------------------------------------------

// The graphics fields of the player settings ("graphicsJobs", "graphicsJobMode": 0 native
// jobs, non-zero legacy jobs).
struct PlayerSettingsGfxStandIn
{
    bool graphicsJobs = false;
    std::int32_t graphicsJobMode = 0;
};
PlayerSettingsGfxStandIn& GetPlayerSettingsGfxStandIn();

// The build settings' "m_GraphicsAPIs": the renderers the build may use, in preference order.
dynamic_array<GfxDeviceRenderer>& GetBuildSettingsGraphicsAPIsStandIn();

// ---- Callback lists and the player loop --------------------------------------------

typedef void (*GfxLifecycleCallback)();
typedef void (*GfxLifecycleCallbackWithUserData)(void* userData);
typedef CallbackArrayBase<GfxLifecycleCallback, GfxLifecycleCallbackWithUserData> GfxLifecycleCallbackArray;

// The global list "beforeInitializeEngineGraphics": run by device creation, in order.
GfxLifecycleCallbackArray& GetBeforeInitializeEngineGraphicsCallbacks();

// The player-loop slots the graphics device fills.
enum PlayerLoopSlotStandIn : std::int32_t
{
    kPlayerLoopPreLateUpdateEndGraphicsJobsLate = 0,
    kPlayerLoopSlotStandInCount = 1,
};
void SetPlayerLoopSlotStandIn(PlayerLoopSlotStandIn slot, void (*step)());
void (*GetPlayerLoopSlotStandIn(PlayerLoopSlotStandIn slot))();

// One-shot work at the end of the current frame (any thread). The player loop's end-of-frame
// step runs the queue; the runtime's shut-down runs what is left.
void EnqueueEndOfFrameCallbackStandIn(void (*callback)(void* userData), void* userData);
void RunEndOfFrameCallbacksStandIn();
std::size_t GetPendingEndOfFrameCallbackCountStandIn();

// ---- Native plug-ins and built-in resources ----------------------------------------

// Sends a render event to the native plug-ins that registered for it (none are loaded yet).
void PluginsRenderMarker(int eventID);
// The last event sent and how many were sent (tests).
int GetLastPluginsRenderMarkerStandIn();
int GetPluginsRenderMarkerCountStandIn();

class ComputeShader;
// A built-in compute shader by name; null (the built-in resources are not loaded yet) unless
// a test installed one.
ComputeShader* GetBuiltinComputeShaderStandIn(const char* name);
void SetBuiltinComputeShaderStandIn(const char* name, ComputeShader* shader);
