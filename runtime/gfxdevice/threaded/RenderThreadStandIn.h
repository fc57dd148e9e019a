#pragma once
// Stand-in for the services of the render thread that device creation and the device's
// asynchronous work call: creating the device client, the pool of graphics-job clients and
// the client's buffer records. Device creation reaches them through the hooks this library
// sets (runtime/gfxdevice/GfxRenderThreadHooks.h, RegisterRenderThreadStandIn). Replaced when
// the render thread lands; the callers keep these names.
//
// No client exists yet, so every threading mode ends in the direct mode: a mode that asks
// for a client prints the client's creation line, then the back end becomes the main device
// itself and the threading mode is set to direct.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/RenderThreadServicesStandIn.h"

class GfxDevice;
class GfxBuffer;

// Creates the engine's device for the renderer in the current threading mode: the back end
// itself (it becomes the real device of the calling thread); null when the back end cannot be
// created. See the header comment for the modes that would make a client.
GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);

// The pool of clients that graphics jobs record into.
class GfxDeviceClientPool
{
public:
    // Releases the pooled clients of that main device (there are none without a render thread).
    void ReleaseThreadedDevices(GfxDevice* mainDevice);
};
GfxDeviceClientPool& GetGfxDeviceClientPool();

// The real buffer a client buffer record stands for; without a client every buffer is real.
GfxBuffer* GetRealBufferOfClientBufferStandIn(GfxBuffer* buffer);

// Sets device creation's render-thread hooks to these services (the engine start, before the
// device is made).
void RegisterRenderThreadStandIn();
