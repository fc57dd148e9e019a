#pragma once
// The render thread above the device as device creation and the device's asynchronous work
// reach it: the client that makes the engine's device in a threaded mode, the release of the
// pooled graphics-job clients with the main device, and the real buffer a client's buffer
// record stands for. The render thread (runtime/gfxdevice/threaded) sets them at the engine
// start, before the device is made; main thread. Without them the engine's device is the back
// end itself, in the direct mode, and every buffer is real.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

class GfxBuffer;
class GfxDevice;

struct GfxRenderThreadHooks
{
    // The engine's device for the renderer in the current threading mode; null when the back
    // end cannot be made.
    GfxDevice* (*createClientDevice)(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags) = nullptr;
    void (*releaseThreadedDevices)(GfxDevice* mainDevice) = nullptr;
    GfxBuffer* (*getRealBuffer)(GfxBuffer* clientBuffer) = nullptr;
};

GfxRenderThreadHooks& GetGfxRenderThreadHooks();
