/*
 * Chooses the Metal device once per process and keeps, for each CAMetalLayer, a display surface
 * holding the textures the engine renders into. Each MetalSurfaceHelper owns one surface and joins
 * a mutex-guarded pool; the extern "C" frame calls and the back end's IMetalDisplaySurfaces act on
 * whichever helper was made current last. Each frame starts by pointing the engine's color buffer
 * at a ring texture, and presents at the end. When display-link copying is on, a display link
 * thread copies finished ring frames to the layer, sharing ring counts, read and write indices and
 * a shown flag with the render thread.
 */
#include "platformdependent/osx/MetalSurface.h"

#include "platform/metal/DisplayLink.h"
#include "platform/metal/MTLBlitCommandEncoder.h"
#include "platform/metal/MTLCommandBuffer.h"
#include "platform/metal/MTLGPU.h"
#include "platform/metal/MetalDevices.h"
#include "platformdependent/osx/DeviceThreadOwnership.h"
#include "platformdependent/osx/GpuDeviceManager.h"
#include "platformdependent/osx/RenderingSurface.h"
#include "platformdependent/osx/ScreenManagerOSX.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/metal/MetalBackEndStandIn.h"
#include "runtime/gfxdevice/metal/MetalDisplaySurfaces.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Argv.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace
{
// The choice, -1 included, is cached until ResetMetalDeviceChoice.
bool s_DeviceChosen = false;
int s_Device = -1;
// Set at device choice on the main thread, read by the display link's thread.
std::atomic<bool> s_DisplayLinkCopy{false};
// Display link ticks and ring copies since the link last started, reported by the getters below.
std::atomic<std::uint64_t> s_FrameCounter{0};
std::atomic<std::uint64_t> s_Copies{0};
std::unique_ptr<DisplayLink> s_DisplayLink;
MTLRef<MTLDevice> s_DeviceObject;
MTLRef<MTLCommandQueue> s_FallbackQueue;
// The helper the frame calls act on; not guarded by the pool mutex.
MetalSurfaceHelper* s_CurrentHolder = nullptr;

// Guards the pool of holders and the display link.
Mutex& PoolMutex()
{
    static Mutex s_Mutex;
    return s_Mutex;
}
dynamic_array<MetalSurfaceHelper*>& Pool()
{
    static dynamic_array<MetalSurfaceHelper*> s_Pool;
    return s_Pool;
}

int RingSlot(std::int32_t index)
{
    // Maps any index, negative ones too, into the ring; were the size 3, -1 gives ((-1 % 3) + 3) %
    // 3 = 2 and 4 gives 1.
    return ((index % kMetalRingSize) + kMetalRingSize) % kMetalRingSize;
}

std::int32_t Truncated(double value)
{
    // Negative, zero and NaN values all give 0.
    return value > 0.0 ? static_cast<std::int32_t>(value) : 0;
}

struct SurfaceSizes
{
    std::int32_t systemWidth = 0;
    std::int32_t systemHeight = 0;
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
};

// The system size is the drawable's, or the requested one while the drawable is empty; the
// target size is the requested one, or the system size where none is asked.
SurfaceSizes SurfaceSizesFor(const CAMetalLayer* layer, const PlenxSurfaceRequestMTL& request)
{
    SurfaceSizes sizes;
    if (layer != nullptr)
    {
        const CGSize drawable = layer->GetDrawableSize();
        sizes.systemWidth = Truncated(drawable.width);
        sizes.systemHeight = Truncated(drawable.height);
    }
    // Only a fully empty drawable falls back. Example: drawable 1600x1200 with a request of 0x0
    // gives system and target 1600x1200; a request of 800x600 keeps system 1600x1200 and sets
    // target 800x600.
    if (sizes.systemWidth == 0 && sizes.systemHeight == 0)
    {
        sizes.systemWidth = request.width;
        sizes.systemHeight = request.height;
    }
    sizes.targetWidth = request.width > 0 ? request.width : sizes.systemWidth;
    sizes.targetHeight = request.height > 0 ? request.height : sizes.systemHeight;
    return sizes;
}

// The system buffers' description: drawable size, one sample.
RenderSurfaceDesc SystemDesc(const PlenxDisplaySurfaceMTL& surface)
{
    RenderSurfaceDesc desc;
    desc.width = static_cast<std::uint32_t>(surface.systemWidth);
    desc.height = static_cast<std::uint32_t>(surface.systemHeight);
    desc.samples = 1;
    desc.backBuffer = 1;
    return desc;
}

// The engine buffers' description: target size, the anti-aliasing samples.
RenderSurfaceDesc TargetDesc(const PlenxDisplaySurfaceMTL& surface)
{
    RenderSurfaceDesc desc;
    desc.width = static_cast<std::uint32_t>(surface.targetWidth);
    desc.height = static_cast<std::uint32_t>(surface.targetHeight);
    // Zero or negative sample counts are stored as 0.
    desc.samples = static_cast<std::uint32_t>(surface.msaaSamples > 0 ? surface.msaaSamples : 0);
    desc.backBuffer = 1;
    return desc;
}

std::uint32_t SupportedSamples(const PlenxDisplaySurfaceMTL& surface)
{
    const std::uint32_t samples = static_cast<std::uint32_t>(surface.msaaSamples);
    // Without a device, or when the device refuses the requested count, 4 samples are used.
    return surface.device && surface.device->SupportsTextureSampleCount(samples) ? samples : 4;
}

MTLRef<MTLTexture> NewTexture(const PlenxDisplaySurfaceMTL& surface, std::uint32_t type, std::int32_t width,
                              std::int32_t height, std::uint32_t format, std::uint32_t samples, std::uint32_t storage,
                              std::uint32_t usage)
{
    if (!surface.device)
        return nullptr;
    MTLTextureDescriptor descriptor;
    descriptor.textureType = type;
    descriptor.pixelFormat = format;
    // Negative sizes become 0.
    descriptor.width = static_cast<std::uint32_t>(width > 0 ? width : 0);
    descriptor.height = static_cast<std::uint32_t>(height > 0 ? height : 0);
    descriptor.mipmapLevelCount = 1;
    descriptor.sampleCount = samples;
    descriptor.storageMode = storage;
    descriptor.usage = usage;
    return surface.device->NewTexture(descriptor);
}

PlenxDisplaySurfaceMTL* CurrentDisplaySurface()
{
    return s_CurrentHolder != nullptr ? s_CurrentHolder->GetDisplaySurface() : nullptr;
}

double DisplayRefreshRate()
{
    const ScreenManagerOSX* screen = dynamic_cast<const ScreenManagerOSX*>(GetScreenManagerPtr());
    // Without the OS X screen manager the global display ID is used.
    const std::uint32_t displayID = screen != nullptr ? screen->GetDisplayID() : ScreenManagerOSXGetDisplayID();
    return ScreenManagerOSX::GetDisplayResolution(displayID).m_RefreshRate;
}

// Starts a new display link in place of the old one, which is handed back to be stopped
// once the pool mutex is let go (its last callback may be waiting for that mutex).
std::unique_ptr<DisplayLink> ReplaceDisplayLinkLocked(double refreshRate)
{
    std::unique_ptr<DisplayLink> old = std::move(s_DisplayLink);
    // Counters restart so the vsync divisor counts from the new link's first tick.
    s_FrameCounter.store(0, std::memory_order_relaxed);
    s_Copies.store(0, std::memory_order_relaxed);
    s_DisplayLink = std::make_unique<DisplayLink>();
    // The callback receives no user data; it reaches the surfaces through the pool.
    s_DisplayLink->Start(refreshRate, MetalSurfaceCallback, nullptr);
    return old;
}

core::string Describe(const MTLDeviceDescription& device)
{
    core::string text = device.name;
    // Example: a removable high-power device named "GPU" reads "GPU (high power, removable)".
    text += device.lowPower ? " (low power" : " (high power";
    text += device.removable ? ", removable)" : ")";
    return text;
}

int QualityVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings, one refresh per frame.
    return quality != nullptr ? quality->GetCurrentVSyncCount() : 1;
}
} // namespace

bool IsMetalSupported()
{
    // This system is no older than the first with a usable Metal and none of the versions
    // that had to be passed over: only whether a device exists decides.
    return GetMetalDevice(true) != -1;
}

int GetMetalDevice(bool anyDevice)
{
    if (PlenxGetMetalBundle() == nullptr)
        return -1;
    // The environment variable is checked on every call, even with anyDevice; this function only
    // ever turns copying on.
    if (std::getenv("PLENX_DISPLAYLINK_BLIT") != nullptr)
        s_DisplayLinkCopy = true;
    const dynamic_array<MTLDeviceDescription>& devices = MTLCopyAllDevices();
    // anyDevice only asks whether a device exists, and skips the logging and the choice below.
    if (anyDevice)
        return devices.empty() ? -1 : 0;
    if (devices.empty())
    {
        printf_console("Metal: no devices available\n");
        return -1;
    }
    const ScreenManagerOSX* screen = dynamic_cast<const ScreenManagerOSX*>(GetScreenManagerPtr());
    const std::uint32_t displayID = screen != nullptr ? screen->GetDisplayID() : ScreenManagerOSXGetDisplayID();
    const int displayDevice = CGDirectDisplayCopyCurrentMetalDevice(displayID);
    const int count = static_cast<int>(devices.size());
    if (displayDevice >= 0 && displayDevice < count)
        printf_console("Display %u preferred device: %s\n", displayID,
                       Describe(devices[static_cast<std::size_t>(displayDevice)]).c_str());
    printf_console("Metal devices available: %d\n", count);
    for (int i = 0; i < count; ++i)
        printf_console("%d: %s\n", i, Describe(devices[static_cast<std::size_t>(i)]).c_str());

    // Precedence: the user's dialog pick, then a valid force-device-index, then the first
    // low-power device under force-low-power-device, then the automatic choice.
    const int selected = GetGpuDeviceManager().GetDeviceIndex();
    if (selected >= 0 && selected < count)
    {
        printf_console("Forcing user selected device: %s\n", Describe(devices[static_cast<std::size_t>(selected)]).c_str());
        return selected;
    }
    if (HasARGV("force-device-index"))
    {
        const core::string value = GetFirstValueForARGV("force-device-index");
        char* end = nullptr;
        const long index = std::strtol(value.c_str(), &end, 10);
        // The value must be a whole decimal number in range: "1x" stops strtol at "x" and is
        // refused, as is an empty value.
        if (!value.empty() && *end == 0 && index >= 0 && index < count)
        {
            printf_console("Forcing device at index %d: %s\n", static_cast<int>(index),
                           Describe(devices[static_cast<std::size_t>(index)]).c_str());
            return static_cast<int>(index);
        }
    }
    if (HasARGV("force-low-power-device"))
        for (int i = 0; i < count; ++i)
            if (devices[static_cast<std::size_t>(i)].lowPower)
            {
                printf_console("Forcing low power device %s\n", Describe(devices[static_cast<std::size_t>(i)]).c_str());
                return i;
            }
    int chosen = -1;
    // The automatic choice: the display's own device if removable, else the first device neither
    // low-power nor removable, else the first low-power one that is not removable, else device 0.
    // Example: low-power 0, plain 1, removable 2, display on 0 gives 1.
    if (displayDevice >= 0 && displayDevice < count && devices[static_cast<std::size_t>(displayDevice)].removable)
        chosen = displayDevice;
    for (int i = 0; chosen == -1 && i < count; ++i)
        if (!devices[static_cast<std::size_t>(i)].lowPower && !devices[static_cast<std::size_t>(i)].removable)
            chosen = i;
    for (int i = 0; chosen == -1 && i < count; ++i)
        if (devices[static_cast<std::size_t>(i)].lowPower && !devices[static_cast<std::size_t>(i)].removable)
            chosen = i;
    if (chosen == -1)
        chosen = 0;
    printf_console("Using device %s\n", Describe(devices[static_cast<std::size_t>(chosen)]).c_str());
    return chosen;
}

int PlenxGetMetalDevice()
{
    if (!s_DeviceChosen)
    {
        s_Device = GetMetalDevice(false);
        s_DeviceChosen = true;
    }
    return s_Device;
}

const char* PlenxGetMetalBundle()
{
    return MTLFrameworkAvailable() ? "/System/Library/Frameworks/Metal.framework" : nullptr;
}

dynamic_array<MTLDeviceDescription> TryGetMetalDevices()
{
    if (PlenxGetMetalBundle() == nullptr)
        return dynamic_array<MTLDeviceDescription>();
    return MTLCopyAllDevices();
}

MTLRef<MTLDevice> PlenxGetMetalDeviceObject()
{
    const int index = PlenxGetMetalDevice();
    // The device object is made once, for the cached index; none when no device was chosen.
    if (!s_DeviceObject && index >= 0)
        s_DeviceObject = MTLCopyDevice(index);
    return s_DeviceObject;
}

void ResetMetalDeviceChoice()
{
    s_DeviceChosen = false;
    s_Device = -1;
    // Also drops the copy flag and the cached objects, so the next query chooses again and reads
    // the environment again.
    s_DisplayLinkCopy = false;
    s_DeviceObject.Reset();
    s_FallbackQueue.Reset();
}

bool IsDisplayLinkCopyEnabled()
{
    return s_DisplayLinkCopy;
}

MTLRef<MTLCommandQueue> PlenxGetMetalCommandQueue()
{
    // The current surface's queue wins; otherwise one shared queue is made on first need on the
    // chosen device.
    if (PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface(); surface != nullptr && surface->commandQueue)
        return surface->commandQueue;
    if (!s_FallbackQueue)
        if (MTLRef<MTLDevice> device = PlenxGetMetalDeviceObject())
            s_FallbackQueue = device->NewCommandQueue();
    return s_FallbackQueue;
}

MTLRef<MTLCommandQueue> PlenxGetMetalDrawableCommandQueue()
{
    if (PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface(); surface != nullptr && surface->drawableCommandQueue)
        return surface->drawableCommandQueue;
    // Falls back to the general queue when the surface has no separate drawable queue.
    return PlenxGetMetalCommandQueue();
}

void PlenxAddNewMetalAPIImplIfNeeded(MTLDevice* device)
{
    // Only devices lacking their own sample-count query get the added one.
    if (device != nullptr && !device->RespondsToSupportsTextureSampleCount())
        device->AddSampleCountQuery((1u << 1) | (1u << 4));
}

// ---- Surface life -------------------------------------------------------------------------

MetalSurfaceHelper::MetalSurfaceHelper(const MTLRef<CAMetalLayer>& layer) : m_Layer(layer)
{
    m_DisplaySurface = PLX_NEW(PlenxDisplaySurfaceMTL, kMemGfxDevice)();
    m_DisplaySurface->device = PlenxGetMetalDeviceObject();
    m_DisplaySurface->layer = layer;
    if (m_DisplaySurface->device)
    {
        // Two queues: one for rendering and one the display link uses for its copies.
        m_DisplaySurface->commandQueue = m_DisplaySurface->device->NewCommandQueue();
        m_DisplaySurface->drawableCommandQueue = m_DisplaySurface->device->NewCommandQueue();
    }
    m_DisplaySurface->created = 1;
    // A requested size of zero makes the surface follow its drawable.
    m_RequestedSize = CGSize();

    // The display's rate is asked before the pool is locked: asking may reach the X server.
    const double refreshRate = s_DisplayLinkCopy ? DisplayRefreshRate() : 0.0;
    // Lives past the lock's scope, so a replaced link is destroyed at the end of the constructor.
    std::unique_ptr<DisplayLink> old;
    {
        Mutex::AutoLock lock(PoolMutex());
        Pool().push_back(this);
        // Only the first helper in the pool starts the link; later ones are reached by the running
        // callback through the pool.
        if (s_DisplayLinkCopy && Pool().size() == 1)
            old = ReplaceDisplayLinkLocked(refreshRate);
    }
}

MetalSurfaceHelper::~MetalSurfaceHelper()
{
    // Clears the current helper so later frame calls find none rather than this one.
    if (s_CurrentHolder == this)
        s_CurrentHolder = nullptr;
    std::unique_ptr<DisplayLink> link;
    {
        Mutex::AutoLock lock(PoolMutex());
        dynamic_array<MetalSurfaceHelper*>& pool = Pool();
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (pool[i] == this)
            {
                pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        // The last helper leaving takes the link; the reset after the block stops it with the
        // mutex free.
        if (pool.empty())
            link = std::move(s_DisplayLink);
    }
    link.reset();
    // The surface goes only after the helper has left the pool, so the callback can no longer
    // reach it.
    DestroyMetalSurface(this);
    m_RequestedSize = CGSize();
    m_Layer.Reset();
}

void SetCurrentMetalSurface(MetalSurfaceHelper* holder)
{
    s_CurrentHolder = holder;
}

MetalSurfaceHelper* GetCurrentMetalSurface()
{
    return s_CurrentHolder;
}

void DestroyMetalSurface(MetalSurfaceHelper* holder)
{
    PlenxDisplaySurfaceMTL* surface = holder != nullptr ? holder->m_DisplaySurface : nullptr;
    // A null holder or an already destroyed surface does nothing, so the destructor after
    // PlenxDestroySurface has no further effect.
    if (surface == nullptr)
        return;
    // Completion handlers of frames still on the GPU write the surface's ring state.
    MTLGPU::WaitIdle();
    DestroySystemRenderingSurfaceMTL(surface);
    DestroyRenderingSurfaceMTL(surface);
    DestroySharedDepthbufferMTL(surface);
    DestroyPlenxRenderBuffersMTL(surface);
    surface->device.Reset();
    surface->layer.Reset();
    PLX_DELETE(surface, kMemGfxDevice);
    holder->m_DisplaySurface = nullptr;
}

PlenxSurfaceRequestMTL MakeSurfaceRequestMTL(const MetalSurfaceHelper& holder)
{
    PlenxSurfaceRequestMTL request;
    // The requested size truncates to whole pixels; textureCache is always 0 here.
    request.msaaSamples = PlenxGetDesiredMSAASampleCount();
    request.width = static_cast<std::int32_t>(holder.GetRequestedSize().width);
    request.height = static_cast<std::int32_t>(holder.GetRequestedSize().height);
    request.sRGB = PlenxGetSRGBRequested();
    request.wideColor = PlenxGetWideColorRequested();
    request.framebufferOnly = PlenxMetalFramebufferOnly();
    request.disableDepthAndStencil = PlenxDisableDepthAndStencilBuffers();
    request.textureCache = 0;
    return request;
}

void RecreateSurfaceIfNeeded()
{
    MetalSurfaceHelper* holder = s_CurrentHolder;
    PlenxDisplaySurfaceMTL* surface = holder != nullptr ? holder->GetDisplaySurface() : nullptr;
    if (surface == nullptr || !holder->GetLayer())
        return;
    const PlenxSurfaceRequestMTL request = MakeSurfaceRequestMTL(*holder);
    // Sizes are compared with what a rebuild would store, so that a surface that follows its
    // drawable (a requested size of 0) or an empty drawable is not rebuilt every tick.
    const SurfaceSizes sizes = SurfaceSizesFor(holder->GetLayer().Get(), request);
    if (request.disableDepthAndStencil == surface->disableDepthAndStencil && request.msaaSamples == surface->msaaSamples &&
        request.sRGB == surface->sRGB && request.wideColor == surface->wideColor &&
        sizes.systemWidth == surface->systemWidth && sizes.systemHeight == surface->systemHeight &&
        sizes.targetWidth == surface->targetWidth && sizes.targetHeight == surface->targetHeight)
        return;
    RecreateSurface(holder);
}

void RecreateSurface(MetalSurfaceHelper* holder)
{
    PlenxDisplaySurfaceMTL* surface = holder != nullptr ? holder->GetDisplaySurface() : nullptr;
    if (surface == nullptr)
        return;
    RecreateSurfaceMTL(surface, MakeSurfaceRequestMTL(*holder));
    StartFrameRenderingMTL(surface);
    // The graphics device gets the new engine buffers as its back buffer.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->SetBackBufferColorDepthSurface(surface->engineColor, surface->engineDepth);
    DeviceThreadOwnership ownership;
    // Render targets are set and a frame started only when ownership yields the real device.
    if (GfxDevice* real = ownership.Device())
    {
        GfxRenderTargetSetup setup;
        setup.color[0] = surface->engineColor;
        // colorCount is 0 when there is no engine color surface.
        setup.colorCount = surface->engineColor != nullptr ? 1 : 0;
        setup.depth = surface->engineDepth;
        setup.cubemapFace = -1;
        real->SetRenderTargets(setup);
        metal::StartFrame(surface->engineColor, surface->engineDepth);
    }
}

void RecreateSurfaceMTL(PlenxDisplaySurfaceMTL* surface, const PlenxSurfaceRequestMTL& request)
{
    PlenxDisplaySurfaceMTL& s = *surface;
    const SurfaceSizes sizes = SurfaceSizesFor(s.layer.Get(), request);
    const std::int32_t systemWidth = sizes.systemWidth;
    const std::int32_t systemHeight = sizes.systemHeight;
    // Only logs: a target size differing from a fixed request, or a target that no longer equals
    // the system size while following the drawable.
    const bool sizeChanged = (request.width > 0 && request.width != s.targetWidth) ||
                             (request.height > 0 && request.height != s.targetHeight) ||
                             (request.width <= 0 && s.targetWidth != s.systemWidth) ||
                             (request.height <= 0 && s.targetHeight != s.systemHeight);
    if (sizeChanged)
        printf_console("Metal RecreateSurface[%p]: surface size %ux%u\n", static_cast<void*>(surface),
                       static_cast<unsigned>(systemWidth), static_cast<unsigned>(systemHeight));

    const bool systemChanged = systemWidth != s.systemWidth || systemHeight != s.systemHeight;
    const bool msaaChanged = request.msaaSamples != s.msaaSamples;
    const bool sRGBChanged = request.sRGB != s.sRGB;
    const bool wideChanged = request.wideColor != s.wideColor;
    const bool depthChanged = request.disableDepthAndStencil != s.disableDepthAndStencil;
    const bool cacheChanged = request.textureCache != s.textureCache;
    const std::int32_t targetWidth = sizes.targetWidth;
    const std::int32_t targetHeight = sizes.targetHeight;
    const bool targetChanged = targetWidth != s.targetWidth || targetHeight != s.targetHeight;

    // Stored before the builders run, since each builder reads its inputs from the surface.
    s.systemWidth = systemWidth;
    s.systemHeight = systemHeight;
    s.targetWidth = targetWidth;
    s.targetHeight = targetHeight;
    s.msaaSamples = request.msaaSamples;
    s.sRGB = request.sRGB;
    s.wideColor = request.wideColor;
    s.disableDepthAndStencil = request.disableDepthAndStencil;
    s.textureCache = request.textureCache;
    s.framebufferOnly = request.framebufferOnly;

    // Each part is rebuilt only for the inputs it depends on; the system part also when no
    // drawable texture is held. Example: msaa 1 to 4 alone rebuilds rendering and depth but keeps
    // the ring; an sRGB change rebuilds ring and rendering but keeps depth.
    const bool system = sRGBChanged || wideChanged || systemChanged || !s.drawableTexture;
    const bool rendering = cacheChanged || wideChanged || msaaChanged || sRGBChanged || systemChanged || targetChanged;
    const bool depth = depthChanged || msaaChanged || systemChanged || targetChanged;
    if (system)
        CreateSystemRenderingSurfaceMTL(surface);
    if (rendering)
        CreateRenderingSurfaceMTL(surface);
    if (depth)
        CreateSharedDepthbufferMTL(surface);
    // The engine's buffer objects wrap the textures above, so they follow either rebuild.
    if (system || rendering)
        CreatePlenxRenderBuffersMTL(surface);
}

void MetalUpdateDisplaySync()
{
    MetalSurfaceHelper* holder = s_CurrentHolder;
    // Only layers that answer to the display-sync property are changed.
    if (holder == nullptr || !holder->GetLayer() || !holder->GetLayer()->RespondsToDisplaySyncEnabled())
        return;
    bool enabled = true;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // A vsync count of 0, or a VR device asking for no vsync, turns display sync off; otherwise it
    // is on.
    if (quality != nullptr && quality->GetCurrentVSyncCount() == 0)
        enabled = false;
    else if (const IVRDevice* vr = GetIVRDevice(); vr != nullptr && vr->GetDisableVSync())
        enabled = false;
    holder->GetLayer()->SetDisplaySyncEnabled(enabled);
}

// ---- Surface builders -----------------------------------------------------------------

std::uint32_t MetalSurfacePixelFormat(std::int32_t sRGB, std::int32_t wideColor)
{
    // Wide color wins over sRGB for the texture format; sRGB then only chooses the layer's color
    // space.
    if (wideColor != 0)
        return kMTLPixelFormatRGBA16Float;
    return sRGB != 0 ? kMTLPixelFormatBGRA8Unorm_sRGB : kMTLPixelFormatBGRA8Unorm;
}

void CreateSystemRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface)
{
    PlenxDisplaySurfaceMTL& s = *surface;
    // Reset first, so a surface without a layer is left with no drawable texture.
    s.drawableTexture.Reset();
    if (!s.layer)
        return;
    CAMetalLayer& layer = *s.layer;
    layer.SetPresentsWithTransaction(false);
    layer.SetDrawsAsynchronously(true);
    MetalUpdateDisplaySync();
    CAMetalLayerColorSpace space = kCAMetalLayerColorSpaceSRGB;
    if (s.wideColor != 0)
        space = s.sRGB != 0 ? kCAMetalLayerColorSpaceExtendedLinearSRGB : kCAMetalLayerColorSpaceExtendedSRGB;
    layer.SetColorSpace(space);
    layer.SetBackgroundColor(0.0, 0.0, 0.0, 1.0);
    layer.SetDevice(s.device);
    const std::uint32_t format = MetalSurfacePixelFormat(s.sRGB, s.wideColor);
    layer.SetPixelFormat(format);
    layer.SetFramebufferOnly(s.framebufferOnly != 0);
    s.colorFormat = format;

    // The display link reads ring state under this same layer lock, so it never sees the ring half
    // rebuilt.
    std::lock_guard<std::mutex> lock(layer.GetLock());
    s.shown.store(0);
    for (int i = 0; i < kMetalRingSize; ++i)
    {
        // -1 marks a slot in which no frame has been started.
        s.ringCounts[i].store(-1);
        s.ringTextures[i] = NewTexture(s, kMTLTextureType2D, s.systemWidth, s.systemHeight, format, 1,
                                       kMTLStorageModeManaged, kMTLTextureUsageShaderRead | kMTLTextureUsageRenderTarget);
    }
    // Example: write 5 becomes 7 and read 6; read's slot holds -1, so the display link waits until
    // the frame at 7 completes.
    s.writeIndex.fetch_add(2);
    s.readIndex.store(s.writeIndex.load() - 1);
}

void DestroySystemRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface)
{
    std::unique_lock<std::mutex> lock;
    if (surface->layer)
        lock = std::unique_lock<std::mutex>(surface->layer->GetLock());
    for (MTLRef<MTLTexture>& texture : surface->ringTextures)
        texture.Reset();
    surface->drawableTexture.Reset();
    surface->drawable.Reset();
}

void CreateRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface)
{
    PlenxDisplaySurfaceMTL& s = *surface;
    DestroyRenderingSurfaceMTL(surface);
    // Example: target 800x600 on a 1600x1200 system gets its own color texture, later blitted by
    // PreparePresentMTL; equal sizes render straight into the ring texture.
    if (s.targetWidth != s.systemWidth || s.targetHeight != s.systemHeight || s.textureCache != 0)
        s.targetColorRT = NewTexture(s, kMTLTextureType2D, s.targetWidth, s.targetHeight, s.colorFormat, 1,
                                     kMTLStorageModeManaged, kMTLTextureUsageShaderRead | kMTLTextureUsageRenderTarget);
    // Multisampled color exists only above one sample and always has the target size.
    if (s.msaaSamples > 1)
        s.targetAAColorRT = NewTexture(s, kMTLTextureType2DMultisample, s.targetWidth, s.targetHeight, s.colorFormat,
                                       SupportedSamples(s), kMTLStorageModePrivate, kMTLTextureUsageRenderTarget);
}

void DestroyRenderingSurfaceMTL(PlenxDisplaySurfaceMTL* surface)
{
    surface->targetColorRT.Reset();
    surface->targetAAColorRT.Reset();
    for (MTLRef<MTLObject>& cache : surface->textureCaches)
        cache.Reset();
}

void CreateSharedDepthbufferMTL(PlenxDisplaySurfaceMTL* surface)
{
    PlenxDisplaySurfaceMTL& s = *surface;
    const bool multisampled = s.msaaSamples > 1;
    MTLRef<MTLTexture> depth =
        NewTexture(s, multisampled ? kMTLTextureType2DMultisample : kMTLTextureType2D, s.targetWidth, s.targetHeight,
                   kMTLPixelFormatDepth32Float_Stencil8, multisampled ? SupportedSamples(s) : 1, kMTLStorageModePrivate,
                   kMTLTextureUsageRenderTarget);
    // One combined depth-stencil texture serves as both.
    s.depthTexture = depth;
    s.stencilTexture = depth;
}

void DestroySharedDepthbufferMTL(PlenxDisplaySurfaceMTL* surface)
{
    surface->depthTexture.Reset();
    surface->stencilTexture.Reset();
}

void CreatePlenxRenderBuffersMTL(PlenxDisplaySurfaceMTL* surface)
{
    PlenxDisplaySurfaceMTL& s = *surface;
    const RenderSurfaceDesc system = SystemDesc(s);
    const RenderSurfaceDesc target = TargetDesc(s);
    // The multisampled color resolves into targetColorRT, which may be null; without either target
    // texture a placeholder of system size stands in until StartFrameRenderingMTL attaches the
    // ring texture.
    if (s.targetAAColorRT)
        s.engineColor = PlenxCreateExternalColorSurfaceMTL(s.engineColor, s.targetAAColorRT.Get(), s.targetColorRT.Get(),
                                                           &target, nullptr);
    else if (s.targetColorRT)
        s.engineColor = PlenxCreateExternalSurfaceMTL(s.engineColor, 1, s.targetColorRT.Get(), &target);
    else
        s.engineColor = PlenxCreateDummySurface(s.engineColor, 1, &system);
    s.engineDepth = PlenxCreateExternalDepthSurfaceMTL(s.engineDepth, s.depthTexture.Get(), s.stencilTexture.Get(), &target);
    s.systemColor = PlenxCreateDummySurface(s.systemColor, 1, &system);
    s.systemDepth = PlenxCreateDummySurface(s.systemDepth, 0, &system);
}

void DestroyPlenxRenderBuffersMTL(PlenxDisplaySurfaceMTL* surface)
{
    for (RenderSurfaceBase** buffer : {&surface->engineColor, &surface->engineDepth, &surface->systemColor, &surface->systemDepth})
    {
        // Each pointer is nulled after destruction, so a second call passes nulls.
        PlenxDestroyExternalSurface(*buffer);
        *buffer = nullptr;
    }
}

void StartFrameRenderingMTL(PlenxDisplaySurfaceMTL* surface)
{
    PlenxDisplaySurfaceMTL& s = *surface;
    s.drawable.Reset();
    // The write index moves on only once the display link has shown a frame and caught up;
    // otherwise the new frame overwrites the current slot. Example: after a show with read 7 and
    // write 7, the frame goes to 8.
    if (s.shown.exchange(0) != 0 && s.readIndex.load() >= s.writeIndex.load())
        s.writeIndex.fetch_add(1);
    const int slot = RingSlot(s.writeIndex.load());
    // 0 means started, not finished; the completion handler raises it to 1.
    s.ringCounts[slot].store(0);
    s.drawableTexture = s.ringTextures[slot];
    if (!s.drawableTexture)
    {
        // Without a ring texture in the slot the engine buffers are disabled for this frame.
        PlenxDisableRenderBuffers(s.engineColor, s.engineDepth);
        return;
    }
    const RenderSurfaceDesc system = SystemDesc(s);
    s.systemColor = PlenxCreateExternalColorSurfaceMTL(s.systemColor, s.drawableTexture.Get(), nullptr, &system, surface);
    // With a separate target texture the engine keeps rendering there and only the system buffer
    // follows the ring.
    if (!s.targetColorRT)
    {
        const RenderSurfaceDesc target = TargetDesc(s);
        if (s.targetAAColorRT)
            s.engineColor = PlenxCreateExternalColorSurfaceMTL(s.engineColor, s.targetAAColorRT.Get(),
                                                               s.drawableTexture.Get(), &target, surface);
        else
            s.engineColor = PlenxCreateExternalColorSurfaceMTL(s.engineColor, s.drawableTexture.Get(), nullptr, &target,
                                                               surface);
    }
}

void EndFrameRenderingMTL(PlenxDisplaySurfaceMTL* surface)
{
    surface->drawableTexture.Reset();
    surface->drawable.Reset();
}

MTLTexture* AcquireDrawableMTL(PlenxDisplaySurfaceMTL* surface)
{
    if (surface == nullptr || !surface->layer)
        return nullptr;
    // The drawable's texture replaces the ring texture as the frame's target until
    // EndFrameRenderingMTL.
    MTLRef<CAMetalDrawable> drawable = surface->layer->NextDrawable();
    if (!drawable)
        return nullptr;
    surface->drawable = drawable;
    surface->drawableTexture = drawable->GetTexture();
    return surface->drawableTexture.Get();
}

void PreparePresentMTL(PlenxDisplaySurfaceMTL* surface)
{
    // Only a separate target texture needs copying into the system buffer before presenting.
    if (surface->targetColorRT)
        PlenxBlitToBackbuffer(surface->engineColor, surface->systemColor, surface->systemDepth);
}

void PresentMTL(PlenxDisplaySurfaceMTL* surface)
{
    // On the ring path nothing was acquired, so nothing is presented here; the display link shows
    // those frames.
    if (!surface->drawable)
        return;
    // Presents on the command buffer in progress; with none in progress there is no present.
    if (MTLCommandBuffer* buffer = PlenxCurrentMTLCommandBuffer())
        buffer->PresentDrawable(surface->drawable);
}

// ---- Frame calls of the back end --------------------------------------------------------

extern "C"
{
RenderSurfaceBase* PlenxBackbufferColor()
{
    // These calls act on the current helper and do nothing, or answer null, without one.
    PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface();
    return surface != nullptr ? surface->engineColor : nullptr;
}

RenderSurfaceBase* PlenxBackbufferDepth()
{
    PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface();
    return surface != nullptr ? surface->engineDepth : nullptr;
}

void PlenxPresentContextCallback()
{
    if (PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface())
    {
        PreparePresentMTL(surface);
        PresentMTL(surface);
    }
}

void PlenxEndFrame()
{
    if (PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface())
        EndFrameRenderingMTL(surface);
}

void PlenxStartFrameRendering()
{
    if (PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface())
        StartFrameRenderingMTL(surface);
}

void PlenxPrepareScreenshot()
{
    if (PlenxDisplaySurfaceMTL* surface = CurrentDisplaySurface())
        PlenxSetRenderTarget(surface->engineColor, surface->engineDepth);
}

void PlenxDestroySurface()
{
    // The helper stays in the pool; the callback skips it because its surface is null.
    DestroyMetalSurface(s_CurrentHolder);
}
}

void InitRenderingMTL() {}

// ---- Display link -----------------------------------------------------------------------

bool MetalDisplayLinkActsOnRefresh(std::uint64_t frameCounter, int vSyncCount)
{
    // Example: vsync count 2 acts on ticks 2, 4, 6; 0 or 1 acts on every tick; anything above 4
    // acts as 4.
    const int n = vSyncCount < 1 ? 1 : vSyncCount > 4 ? 4 : vSyncCount;
    return frameCounter % static_cast<std::uint64_t>(n) == 0;
}

namespace
{
// Shows the next finished ring frame of one surface, if there is one and the layer can take it.
void CopyRingFrameToScreen(PlenxDisplaySurfaceMTL& s, CAMetalLayer& layer)
{
    MTLRef<MTLTexture> ring;
    MTLRef<CAMetalDrawable> drawable;
    std::int32_t read = 0;
    {
        // The same lock CreateSystemRenderingSurfaceMTL takes while it resets the ring.
        std::lock_guard<std::mutex> lock(layer.GetLock());
        read = s.readIndex.load();
        const int slot = RingSlot(read);
        // No finished frame at read: when the write slot is not merely started (finished or never
        // started), read catches up to write and shown lets the renderer move on. Example: read 6
        // at -1 and write 7 finished give read 7.
        if (s.ringCounts[slot].load() < 1)
        {
            const std::int32_t write = s.writeIndex.load();
            if (s.ringCounts[RingSlot(write)].load() != 0)
            {
                if (read < write)
                    s.readIndex.fetch_add(1);
                s.shown.store(1);
            }
            return;
        }
        // The frame counts as taken even if no drawable is obtained below.
        s.ringCounts[slot].fetch_sub(1);
        ring = s.ringTextures[slot];
        const CGSize bounds = layer.GetBounds();
        const double scale = layer.GetContentsScale();
        // Only a ring texture matching the layer's pixel size gets a drawable. Example: bounds
        // 800x600 at scale 2 need 1600x1200; a ring frame from before a resize is dropped.
        if (ring && static_cast<std::int32_t>(ring->GetWidth()) == Truncated(bounds.width * scale) &&
            static_cast<std::int32_t>(ring->GetHeight()) == Truncated(bounds.height * scale))
            drawable = layer.NextDrawable();
    }
    // The copy itself is encoded outside the lock.
    if (!drawable || !s.drawableCommandQueue || drawable->GetTexture()->GetWidth() != ring->GetWidth() ||
        drawable->GetTexture()->GetHeight() != ring->GetHeight())
        return;
    MTLRef<MTLCommandBuffer> buffer = s.drawableCommandQueue->CommandBuffer();
    MTLRef<MTLBlitCommandEncoder> encoder = buffer->BlitCommandEncoder();
    encoder->CopyFromTexture(ring, 0, 0, 0, 0, ring->GetWidth(), ring->GetHeight(), drawable->GetTexture(), 0, 0, 0, 0);
    encoder->EndEncoding();
    buffer->PresentDrawable(drawable);
    // Read moves on only when a newer frame was started.
    if (read < s.writeIndex.load())
        s.readIndex.fetch_add(1);
    std::atomic<std::int32_t>* shown = &s.shown;
    // The flag is raised when the GPU finishes the copy, which lets StartFrameRenderingMTL advance
    // the write index.
    buffer->AddCompletedHandler([shown] { shown->store(1); });
    buffer->Commit();
    s_Copies.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void MetalSurfaceCallback(void*)
{
    // Every tick counts, even when copying is off or the tick is skipped; the first tick sees 1.
    const std::uint64_t counter = s_FrameCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!s_DisplayLinkCopy || !MetalDisplayLinkActsOnRefresh(counter, QualityVSyncCount()))
        return;
    // The pool mutex is held across all copies, so no helper leaves the pool mid-copy.
    Mutex::AutoLock lock(PoolMutex());
    for (MetalSurfaceHelper* holder : Pool())
    {
        PlenxDisplaySurfaceMTL* surface = holder->GetDisplaySurface();
        if (surface != nullptr && holder->GetLayer())
            CopyRingFrameToScreen(*surface, *holder->GetLayer());
    }
}

std::uint64_t GetDisplayLinkFrameCounter()
{
    return s_FrameCounter.load(std::memory_order_relaxed);
}

std::uint64_t GetDisplayLinkCopyCount()
{
    return s_Copies.load(std::memory_order_relaxed);
}

void StartMetalDisplayLink(double refreshRate)
{
    // Without copying enabled no link is started.
    if (!s_DisplayLinkCopy)
        return;
    std::unique_ptr<DisplayLink> old;
    {
        Mutex::AutoLock lock(PoolMutex());
        old = ReplaceDisplayLinkLocked(refreshRate);
    }
}

void StopMetalDisplayLink()
{
    std::unique_ptr<DisplayLink> old;
    {
        Mutex::AutoLock lock(PoolMutex());
        // The taken link is destroyed when the function returns, after the mutex is released.
        old = std::move(s_DisplayLink);
    }
}

DisplayLink* GetMetalDisplayLink()
{
    // The pointer is read without the mutex.
    return s_DisplayLink.get();
}

namespace
{
// The Metal back end's view of the shell's display surfaces.
class ShellMetalDisplaySurfaces : public IMetalDisplaySurfaces
{
public:
    // Each method forwards to the free function of the same purpose above.
    MTLRef<MTLDevice> GetMetalDevice() override { return PlenxGetMetalDeviceObject(); }
    MTLRef<MTLCommandQueue> GetCommandQueue() override { return PlenxGetMetalCommandQueue(); }
    bool IsDisplayLinkCopyEnabled() override { return ::IsDisplayLinkCopyEnabled(); }
    RenderSurfaceBase* GetBackbufferColor() override { return PlenxBackbufferColor(); }
    RenderSurfaceBase* GetBackbufferDepth() override { return PlenxBackbufferDepth(); }
    void PresentContextCallback() override { PlenxPresentContextCallback(); }
    void EndFrame() override { PlenxEndFrame(); }
    void StartFrameRendering() override { PlenxStartFrameRendering(); }
    void DestroySurface() override { PlenxDestroySurface(); }
    void AddFrameCompletionHandler(MTLCommandBuffer& buffer) override
    {
        MetalSurfaceHelper* holder = GetCurrentMetalSurface();
        if (PlenxDisplaySurfaceMTL* surface = holder != nullptr ? holder->GetDisplaySurface() : nullptr)
        {
            // The slot is read when the handler is added, so the count raised belongs to the frame
            // started last.
            const std::int32_t slot = surface->writeIndex.load() % kMetalRingSize;
            std::atomic<std::int32_t>* count = &surface->ringCounts[slot];
            buffer.AddCompletedHandler([count] { count->fetch_add(1); });
        }
    }
    MTLTexture* AcquireDrawable(PlenxDisplaySurfaceMTL* surface) override { return AcquireDrawableMTL(surface); }
};

ShellMetalDisplaySurfaces s_ShellMetalDisplaySurfaces;
} // namespace

void InstallShellMetalDisplaySurfaces()
{
    // Registers the single static instance with the Metal back end.
    SetIMetalDisplaySurfaces(&s_ShellMetalDisplaySurfaces);
}
