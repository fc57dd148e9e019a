#pragma once
// The Metal side of the shell: whether the player can render with Metal, which Metal device
// it uses (the user's choice, the command line's, a VR device's preferred adapter, the
// display's removable device, else the first high-power internal one), and the window's
// drawable layer with everything around it: the colour, depth and anti-aliasing textures
// sized to the window and the requested resolution, the three ring textures a frame is
// drawn into, acquiring and presenting drawables, vertical sync, and in copy mode
// ("PLENX_DISPLAYLINK_BLIT") the display link that copies finished ring frames to the
// screen on the display's clock, acting on every N-th refresh for a vertical-sync count N
// (clamped to 1 … 4).
//
// Threads: surface creation, rebuilds and the frame tick run on the main thread; the back
// end's frame calls run on the device's thread; the display-link callback runs on the
// link's own thread. The pool of surface holders and the display link are guarded by the
// pool mutex; a surface's ring state changes only under its layer's lock or through the
// atomics, since completion handlers run on the GPU's threads.

#include "platform/metal/CAMetalDrawable.h"
#include "platform/metal/CAMetalLayer.h"
#include "platform/metal/CGSize.h"
#include "platform/metal/MTLCommandQueue.h"
#include "platform/metal/MTLDevice.h"
#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"
#include "platform/metal/MetalDevices.h"
#include "runtime/containers/DynamicArray.h"

#include <atomic>
#include <cstdint>

class DisplayLink;
class RenderSurfaceBase;

// ---- Device and queues ----------------------------------------------------------------
bool IsMetalSupported();
// The index of the chosen device in the platform's list; -1 for none.
int GetMetalDevice(bool anyDevice);
int PlenxGetMetalDevice();
// The Metal framework's bundle path, loaded on first use; null when it does not load.
const char* PlenxGetMetalBundle();
// All Metal devices (their descriptions); empty when Metal offers no device list.
dynamic_array<MTLDeviceDescription> TryGetMetalDevices();
// The chosen device's object (chosen on first use, like PlenxGetMetalDevice); none without one.
MTLRef<MTLDevice> PlenxGetMetalDeviceObject();
// Forgets the chosen device, the fallback queue and the copy flag (tests).
void ResetMetalDeviceChoice();
bool IsDisplayLinkCopyEnabled();
// The current surface's queues; without a current surface, one fallback queue on the chosen
// device (the same for both); none without a device.
MTLRef<MTLCommandQueue> PlenxGetMetalCommandQueue();
MTLRef<MTLCommandQueue> PlenxGetMetalDrawableCommandQueue();
// Gives a device whose system lacks the sample-count query one that answers 1 and 4.
void PlenxAddNewMetalAPIImplIfNeeded(MTLDevice* device);

// ---- Surfaces -------------------------------------------------------------------------
// What one rebuild asks for (the rendering-surface settings and the holder's size).
struct PlenxSurfaceRequestMTL
{
    std::int32_t msaaSamples = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t sRGB = 0;
    std::int32_t wideColor = 0;
    std::int32_t framebufferOnly = 0;
    std::int32_t disableDepthAndStencil = 0;
    std::int32_t textureCache = 0;
};

constexpr int kMetalRingSize = 3;

// The state of one screen surface. The engine buffers are what the engine renders the back
// buffer into (target size); the system buffers are what reaches the screen (drawable size).
struct PlenxDisplaySurfaceMTL
{
    RenderSurfaceBase* engineColor = nullptr;
    RenderSurfaceBase* engineDepth = nullptr;
    RenderSurfaceBase* systemColor = nullptr;
    RenderSurfaceBase* systemDepth = nullptr;
    // Kept for a texture-cache path this player never enables.
    MTLRef<MTLObject> textureCaches[3];
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    std::int32_t systemWidth = 0;
    std::int32_t systemHeight = 0;
    std::int32_t msaaSamples = 0;
    std::int32_t textureCache = 0;
    std::int32_t sRGB = 0;
    std::int32_t wideColor = 0;
    std::int32_t disableDepthAndStencil = 0;
    std::int32_t created = 0;
    MTLRef<CAMetalLayer> layer;
    MTLRef<MTLDevice> device;
    MTLRef<MTLCommandQueue> commandQueue;
    MTLRef<MTLCommandQueue> drawableCommandQueue;
    MTLRef<CAMetalDrawable> drawable;
    MTLRef<MTLTexture> ringTextures[kMetalRingSize];
    // Ring indices only grow; the slot of an index is the index mod 3.
    std::atomic<std::int32_t> readIndex{0};
    std::atomic<std::int32_t> writeIndex{0};
    std::atomic<std::int32_t> shown{0};
    // Finished-but-unshown frames per slot; -1: never rendered.
    std::atomic<std::int32_t> ringCounts[kMetalRingSize] = {-1, -1, -1};
    MTLRef<MTLTexture> drawableTexture;
    MTLRef<MTLTexture> targetColorRT;
    MTLRef<MTLTexture> targetAAColorRT;
    MTLRef<MTLTexture> depthTexture;
    MTLRef<MTLTexture> stencilTexture;
    std::uint32_t colorFormat = 0;
    std::int32_t framebufferOnly = 0;
};

// One per player window view: the view's drawable layer, the display surface on it and the
// size the engine asks to render at ((0, 0): the drawable's size). Main thread.
class MetalSurfaceHelper
{
public:
    explicit MetalSurfaceHelper(const MTLRef<CAMetalLayer>& layer);
    ~MetalSurfaceHelper();
    MetalSurfaceHelper(const MetalSurfaceHelper&) = delete;
    MetalSurfaceHelper& operator=(const MetalSurfaceHelper&) = delete;

    const MTLRef<CAMetalLayer>& GetLayer() const { return m_Layer; }
    PlenxDisplaySurfaceMTL* GetDisplaySurface() const { return m_DisplaySurface; }
    CGSize GetRequestedSize() const { return m_RequestedSize; }
    void SetRequestedSize(CGSize size) { m_RequestedSize = size; }

private:
    friend void DestroyMetalSurface(MetalSurfaceHelper* holder);

    MTLRef<CAMetalLayer> m_Layer;
    PlenxDisplaySurfaceMTL* m_DisplaySurface = nullptr;
    CGSize m_RequestedSize;
};

void SetCurrentMetalSurface(MetalSurfaceHelper* holder);
MetalSurfaceHelper* GetCurrentMetalSurface();
// The request a rebuild of the holder would make now.
PlenxSurfaceRequestMTL MakeSurfaceRequestMTL(const MetalSurfaceHelper& holder);
// Rebuilds the current holder's surface when the request, the drawable size or the requested
// size differ from what it was built with. Called once per frame tick.
void RecreateSurfaceIfNeeded();
void RecreateSurface(MetalSurfaceHelper* holder);
// The rebuild proper, given the request.
void RecreateSurfaceMTL(PlenxDisplaySurfaceMTL* surface, const PlenxSurfaceRequestMTL& request);
void DestroyMetalSurface(MetalSurfaceHelper* holder);
// Sets the layer's vertical sync from the quality level and an active VR device.
void MetalUpdateDisplaySync();

// ---- Surface builders -----------------------------------------------------------------
void CreateSystemRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface);
void DestroySystemRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface);
void CreateRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface);
void DestroyRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface);
void CreateSharedDepthbufferMTL(PlenxDisplaySurfaceMTL* surface);
void DestroySharedDepthbufferMTL(PlenxDisplaySurfaceMTL* surface);
void CreatePlenxRenderBuffersMTL(PlenxDisplaySurfaceMTL* surface);
void DestroyPlenxRenderBuffersMTL(PlenxDisplaySurfaceMTL* surface);
void StartFrameRenderingMTL(PlenxDisplaySurfaceMTL* surface);
void EndFrameRenderingMTL(PlenxDisplaySurfaceMTL* surface);
// The layer's next drawable becomes the surface's; its texture is returned (none when the
// layer has no drawable to give, and the frame then stays in its ring texture).
MTLTexture* AcquireDrawableMTL(PlenxDisplaySurfaceMTL* surface);
void PreparePresentMTL(PlenxDisplaySurfaceMTL* surface);
void PresentMTL(PlenxDisplaySurfaceMTL* surface);
// The pixel format a request renders in: 115 with wide colour, else 81 with sRGB, else 80.
std::uint32_t MetalSurfacePixelFormat(std::int32_t sRGB, std::int32_t wideColor);

// ---- Frame calls of the back end (current holder) -------------------------------------
extern "C"
{
RenderSurfaceBase* PlenxBackbufferColor();
RenderSurfaceBase* PlenxBackbufferDepth();
void PlenxPresentContextCallback();
void PlenxEndFrame();
void PlenxStartFrameRendering();
void PlenxPrepareScreenshot();
void PlenxDestroySurface();
}
void InitRenderingMTL();

// ---- Display link ---------------------------------------------------------------------
// Whether the callback of this refresh copies a frame (counter already incremented).
bool MetalDisplayLinkActsOnRefresh(std::uint64_t frameCounter, int vSyncCount);
// Once per refresh on the link's thread: on every N-th one in copy mode, shows the next
// finished ring frame of every surface.
void MetalSurfaceCallback(void* userData);
std::uint64_t GetDisplayLinkFrameCounter();
// Frames the display link has committed to the screen since it started.
std::uint64_t GetDisplayLinkCopyCount();
// (Re)starts the one display link of the player at the refresh rate (copy mode only) and
// stops it.
void StartMetalDisplayLink(double refreshRate);
void StopMetalDisplayLink();
DisplayLink* GetMetalDisplayLink();

// Makes these surfaces the Metal back end's display surfaces
// (runtime/gfxdevice/metal/MetalDisplaySurfaces.h): the shell's start, before the engine
// starts.
void InstallShellMetalDisplaySurfaces();
