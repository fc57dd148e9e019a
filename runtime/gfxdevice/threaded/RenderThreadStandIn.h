#pragma once
// Stand-in for the services of the render thread that the graphics-job and draw-path work
// still lacks: the pool of graphics-job clients and the client's buffer records. Device
// creation reaches them, and the device client's creation (GfxDeviceClient.h), through the
// hooks this library sets (runtime/gfxdevice/GfxRenderThreadHooks.h,
// RegisterRenderThreadStandIn). Replaced when those land; the callers keep these names.
//
// The client forwards buffer creation to the real device, so every buffer is real.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/RenderThreadServicesStandIn.h"

class GfxDevice;
class GfxBuffer;

// The pool of clients that graphics jobs record into.
class GfxDeviceClientPool
{
public:
    // Releases the pooled clients of that main device (there are none without a render thread).
    void ReleaseThreadedDevices(GfxDevice* mainDevice);
};
GfxDeviceClientPool& GetGfxDeviceClientPool();

// The real buffer a client buffer record stands for; without client buffer records every
// buffer is real.
GfxBuffer* GetRealBufferOfClientBufferStandIn(GfxBuffer* buffer);

// Sets device creation's render-thread hooks to these services (the engine start, before the
// device is made).
void RegisterRenderThreadStandIn();
