#pragma once
// The engine's device of the render-thread benchmarks: a client in the threaded mode over a
// back end, made the main device, and its end (after the render thread ran everything).
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

namespace bench
{
inline GfxDevice* MakeThreadedDevice(GfxDeviceRenderer renderer = kGfxRendererNull)
{
    SetGfxThreadingMode(kGfxThreadingModeThreaded);
    GfxDevice* device = CreateClientGfxDevice(renderer, 0);
    SetGfxDevice(device);
    return device;
}

inline void DestroyDevice(GfxDevice* device)
{
    device->FinishRendering();
    SetGfxDevice(nullptr);
    plx_delete(device, kMemGfxDevice);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
}
} // namespace bench
