/*
 * Registers the render-thread hooks that device creation uses: client device creation, release of
 * threaded devices, and resolving a client buffer record to its back-end buffer. The pool is a
 * single static instance made on first use, and its release does nothing.
 */
#include "runtime/gfxdevice/threaded/RenderThreadStandIn.h"

#include "runtime/gfxdevice/GfxRenderThreadHooks.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"

void GfxDeviceClientPool::ReleaseThreadedDevices(GfxDevice*)
{
}

GfxDeviceClientPool& GetGfxDeviceClientPool()
{
    static GfxDeviceClientPool pool;
    return pool;
}

namespace
{
void ReleaseThreadedDevices(GfxDevice* mainDevice)
{
    GetGfxDeviceClientPool().ReleaseThreadedDevices(mainDevice);
}
} // namespace

void RegisterRenderThreadStandIn()
{
    GfxRenderThreadHooks& hooks = GetGfxRenderThreadHooks();
    hooks.createClientDevice = CreateClientGfxDevice;
    hooks.releaseThreadedDevices = ReleaseThreadedDevices;
    hooks.getRealBuffer = ThreadedBuffer::GetInner;
}
