#include "runtime/gfxdevice/threaded/RenderThreadStandIn.h"

#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxRenderThreadHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"

GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags)
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode != kGfxThreadingModeDirect && mode != kGfxThreadingModeNativeJobs)
    {
        const bool threaded = mode == kGfxThreadingModeThreaded || mode == kGfxThreadingModeLegacyJobs;
        printf_console("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
        SetGfxThreadingMode(kGfxThreadingModeDirect);
    }
    GfxDevice* device = CreateRealGfxDevice(renderer);
    if (device == nullptr)
        return nullptr;
    SetRealGfxDevice(device);
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    return device;
}

void GfxDeviceClientPool::ReleaseThreadedDevices(GfxDevice*)
{
}

GfxDeviceClientPool& GetGfxDeviceClientPool()
{
    static GfxDeviceClientPool pool;
    return pool;
}

GfxBuffer* GetRealBufferOfClientBufferStandIn(GfxBuffer* buffer)
{
    return buffer;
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
    hooks.getRealBuffer = GetRealBufferOfClientBufferStandIn;
}
