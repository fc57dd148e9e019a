#pragma once
// Stand-in for the service of the render thread that the graphics-job work still lacks: the
// pool of graphics-job clients. Device creation reaches it, the device client's creation
// (GfxDeviceClient.h) and the back end's buffer behind a client buffer record
// (ThreadedBuffer.h), through the hooks this library sets
// (runtime/gfxdevice/GfxRenderThreadHooks.h, RegisterRenderThreadStandIn). Replaced when the
// graphics jobs land; the callers keep these names.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/RenderThreadServicesStandIn.h"

class GfxDevice;

// The pool of clients that graphics jobs record into.
class GfxDeviceClientPool
{
public:
    // Releases the pooled clients of that main device (there are none without a render thread).
    void ReleaseThreadedDevices(GfxDevice* mainDevice);
};
GfxDeviceClientPool& GetGfxDeviceClientPool();

// Sets device creation's render-thread hooks to these services (the engine start, before the
// device is made).
void RegisterRenderThreadStandIn();
