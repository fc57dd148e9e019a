#pragma once
// The shell's Metal display surfaces as the Metal back end reaches them: the Metal device and
// the current surface's command queue, whether the display link copies finished frames to
// the screen, the window's back-buffer surfaces, the frame calls around a present (the
// present callback, the end of a frame, the start of the next one), the surface's
// destruction with the device, the ring slot a committed frame counts into, and acquiring a
// display surface's drawable. The shell installs its implementation when it starts, before it
// starts the engine; the calls come on the device's thread. Without one there is no Metal
// device and no back buffer, and the frame calls do nothing.

#include "platform/metal/MTLCommandBuffer.h"
#include "platform/metal/MTLCommandQueue.h"
#include "platform/metal/MTLDevice.h"
#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"

class RenderSurfaceBase;
struct PlenxDisplaySurfaceMTL;

class IMetalDisplaySurfaces
{
public:
    virtual ~IMetalDisplaySurfaces() = default;

    // The chosen Metal device; none without one.
    virtual MTLRef<MTLDevice> GetMetalDevice() = 0;
    // The current surface's queue (a fallback queue without one); none without a device.
    virtual MTLRef<MTLCommandQueue> GetCommandQueue() = 0;
    virtual bool IsDisplayLinkCopyEnabled() = 0;
    virtual RenderSurfaceBase* GetBackbufferColor() = 0;
    virtual RenderSurfaceBase* GetBackbufferDepth() = 0;
    virtual void PresentContextCallback() = 0;
    virtual void EndFrame() = 0;
    virtual void StartFrameRendering() = 0;
    virtual void DestroySurface() = 0;
    // Before the frame's command buffer is committed: its completion is counted in the current
    // surface's write slot (nothing without a current surface).
    virtual void AddFrameCompletionHandler(MTLCommandBuffer& buffer) = 0;
    // The surface's next drawable's texture; none when its layer has none to give.
    virtual MTLTexture* AcquireDrawable(PlenxDisplaySurfaceMTL* surface) = 0;
};

// The installed surfaces, or null. The setter stores its argument, null included.
IMetalDisplaySurfaces* GetIMetalDisplaySurfaces();
void SetIMetalDisplaySurfaces(IMetalDisplaySurfaces* surfaces);
