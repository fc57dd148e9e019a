/*
 * A Metal device built on the null device that writes its calls to MTLCallLog. It keeps a map from
 * texture ids to Metal textures, wrapped with MTLRef Retained. A frame's command buffer is made
 * lazily by PlenxCurrentMTLCommandBuffer and committed by PrepareEndFrame. PresentFrame runs the
 * frame turn: finish, present callback, end of frame, commit, start of rendering, then StartFrame,
 * which makes a fresh buffer and binds the back buffer. Surface creation fills both the record it
 * is given and the device's native record for it, when the two differ.
 */
#include "runtime/gfxdevice/metal/MetalBackEndStandIn.h"

#include "platform/metal/MTLCallLog.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/metal/MetalDisplaySurfaces.h"

#include <map>

namespace
{
std::map<std::uint32_t, MTLRef<MTLTexture>>& TextureMap()
{
    // A function-local static, so the map is built on first use whatever the order of static
    // initialisation.
    static std::map<std::uint32_t, MTLRef<MTLTexture>> s_Textures;
    return s_Textures;
}
// Empty after PrepareEndFrame, StartFrame or ResetBackEndStandIn until
// PlenxCurrentMTLCommandBuffer makes a new buffer.
MTLRef<MTLCommandBuffer> s_FrameCommandBuffer;

// The device's own records of the window's back buffer, which the shell's back-buffer
// surfaces are copied into: Metal-sized, since the copy is of a whole Metal record. They
// alias the shell's textures without holding them.
RenderSurfaceMetal s_BackBufferColor;
RenderSurfaceMetal s_BackBufferDepth;

// Resets the record to a single-sample 2D back-buffer record; color chooses between colour and
// depth.
void InitBackBufferRecord(RenderSurfaceMetal& record, bool color)
{
    record = RenderSurfaceMetal();
    record.samples = 1;
    record.dim = kTexDim2D;
    record.colorSurface = color;
    record.backBuffer = true;
}

std::uint32_t SampleCount(std::uint32_t samples)
{
    // Clamps 0 to 1 and anything above 8 to 8, e.g. 16 becomes 8. When a Metal device exists and
    // rejects that count, 4 is used instead. Without one, the clamped count is returned unchecked.
    samples = samples == 0 ? 1 : samples > 8 ? 8 : samples;
    IMetalDisplaySurfaces* surfaces = GetIMetalDisplaySurfaces();
    MTLRef<MTLDevice> device = surfaces != nullptr ? surfaces->GetMetalDevice() : MTLRef<MTLDevice>();
    if (device && !device->SupportsTextureSampleCount(samples))
        return 4;
    return samples;
}

// A record with no texture, one sample, 2D, sized from desc and flagged never backed.
void FillDummy(RenderSurfaceBase& surface, bool color, const RenderSurfaceDesc& desc)
{
    surface.textureID = TextureID();
    surface.depth = 0;
    surface.loadAction = 0;
    surface.storeAction = 0;
    surface.samples = 1;
    surface.dim = kTexDim2D;
    surface.colorSurface = color;
    surface.width = static_cast<std::int32_t>(desc.width);
    surface.height = static_cast<std::int32_t>(desc.height);
    surface.backBuffer = desc.backBuffer != 0;
    surface.flags = kSurfaceCreateNeverBacked;
}

// Allocates a record on the calling thread's device and lets the device's thread catch up.
RenderSurfaceBase* AllocateSurface(bool color)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    // Without a device no record can be made, so callers receive null.
    if (device == nullptr)
        return nullptr;
    RenderSurfaceBase* surface = device->AllocRenderSurface(color);
    device->AcquireThreadOwnership();
    device->ReleaseThreadOwnership();
    return surface;
}
} // namespace

// Every instance shares the two file-level back-buffer records, which are reset here and handed to
// the base device.
GfxDeviceMetal::GfxDeviceMetal() : GfxDeviceNull(kMemGfxDevice)
{
    SetRenderer(kGfxRendererMetal);
    SetBackBufferDepthFormat(kDepthFormatMin24bits_Stencil);
    InitBackBufferRecord(s_BackBufferColor, true);
    InitBackBufferRecord(s_BackBufferDepth, false);
    SetBackBufferSurfaces(&s_BackBufferColor, &s_BackBufferDepth);
}

GfxDeviceMetal::~GfxDeviceMetal()
{
    // The display surface is destroyed only when the display-surfaces interface exists.
    if (IMetalDisplaySurfaces* surfaces = GetIMetalDisplaySurfaces())
        surfaces->DestroySurface();
}

void GfxDeviceMetal::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    metal::DestroyRenderSurface(static_cast<RenderSurfaceMetal*>(surface));
}

// Drops the record's texture references before the base frees it. The texture id itself is neither
// deleted nor unmapped here, unlike DestroyRenderSurface.
void GfxDeviceMetal::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    metal::DestroyRenderSurfaceDesc(static_cast<RenderSurfaceMetal*>(surface));
    GfxDeviceNull::DeallocRenderSurface(surface);
}

// Only forgets the id's Metal texture; the id stays with its owner.
void GfxDeviceMetal::DeleteTexture(TextureID texture)
{
    MTLCallLog::Record("DeleteTexture %u", texture.m_ID);
    TextureMap().erase(texture.m_ID);
}

void GfxDeviceMetal::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // Logs only the first colour attachment's load action.
    MTLCallLog::Record("SetRenderTargets colors %d color load %u depth %d depth load %u mip %d face %d",
                       setup.colorCount, setup.colorLoadAction[0], setup.depth != nullptr ? 1 : 0,
                       setup.depthLoadAction, setup.mipLevel, setup.cubemapFace);
    GfxDeviceNull::SetRenderTargetsImpl(setup);
}

void GfxDeviceMetal::FinishRendering()
{
    MTLCallLog::Record("FinishRendering");
}

void GfxDeviceMetal::PresentFrame()
{
    MTLCallLog::Record("PresentFrame");
    // The commit in PrepareEndFrame comes after EndFrame and before StartFrameRendering, and
    // StartFrame then binds the new frame's back buffer.
    FinishRendering();
    IMetalDisplaySurfaces* surfaces = GetIMetalDisplaySurfaces();
    if (surfaces != nullptr)
    {
        surfaces->PresentContextCallback();
        surfaces->EndFrame();
    }
    metal::PrepareEndFrame();
    if (surfaces != nullptr)
        surfaces->StartFrameRendering();
    metal::StartFrame(surfaces != nullptr ? surfaces->GetBackbufferColor() : nullptr,
                      surfaces != nullptr ? surfaces->GetBackbufferDepth() : nullptr);
}

namespace metal
{
RenderSurfaceMetal* NativeSurface(RenderSurfaceBase* surface)
{
    // A null surface gives null. Without a device, the surface is taken as its own native record.
    if (surface == nullptr)
        return nullptr;
    GfxDevice* device = GetUncheckedGfxDevice();
    return static_cast<RenderSurfaceMetal*>(device != nullptr ? device->GetNativeRenderSurfacePointer(surface) : surface);
}

TextureID TextureIDFromSurface(RenderSurfaceMetal* surface, MTLTexture* texture)
{
    TextureID id = surface != nullptr ? surface->textureID : TextureID();
    // With no Metal texture, the surface's id is returned, possibly invalid, and the map is left
    // alone.
    if (texture == nullptr)
        return id;
    // A surface without a valid id gets a new id from the device. Without a device, the invalid id
    // comes back and the texture is not recorded.
    if (!id.IsValid())
    {
        GfxDevice* device = GetUncheckedGfxDevice();
        if (device == nullptr)
            return id;
        id = device->CreateTextureID();
    }
    // Replaces any texture already mapped to the id.
    TextureMap()[id.m_ID] = MTLRef<MTLTexture>::Retained(texture);
    return id;
}

RenderSurfaceBase* CreateUpdateRenderSurface(RenderSurfaceBase* surface, bool color, TextureDimension dim, TextureID id,
                                             std::uint32_t, SurfaceCreateFlags flags, const RenderSurfaceDesc& desc)
{
    if (surface == nullptr)
        surface = AllocateSurface(color);
    if (surface == nullptr)
        return nullptr;
    RenderSurfaceBase* records[2] = {surface, NativeSurface(surface)};
    // Two records only when the native record exists and is a different object; otherwise only the
    // given one is filled.
    const int count = records[1] != nullptr && records[1] != records[0] ? 2 : 1;
    for (int i = 0; i < count; ++i)
    {
        RenderSurfaceBase& record = *records[i];
        // A never-backed request turns the record into a dummy and ignores id, dim and the rest of
        // desc.
        if ((flags & kSurfaceCreateNeverBacked) != 0)
        {
            FillDummy(record, color, desc);
            continue;
        }
        record.textureID = id;
        record.flags = flags;
        record.dim = dim;
        record.width = static_cast<std::int32_t>(desc.width);
        record.height = static_cast<std::int32_t>(desc.height);
        record.depth = static_cast<std::int32_t>(desc.depth);
        // The requested sample count goes through SampleCount, so e.g. 16 is stored as 8, or as 4
        // when the device rejects 8.
        record.samples = static_cast<std::int32_t>(SampleCount(desc.samples));
        record.backBuffer = desc.backBuffer != 0;
    }
    // The log reads the given record, not the native one.
    MTLCallLog::Record("metal::CreateUpdateRenderSurface %s %ux%u samples %d texture %u flags %u",
                       surface->colorSurface ? "color" : "depth", desc.width, desc.height, surface->samples,
                       surface->textureID.m_ID, surface->flags);
    return surface;
}

RenderSurfaceBase* CreateDummySurface(bool color, const RenderSurfaceDesc& desc)
{
    MTLCallLog::Record("metal::CreateDummySurface %s %ux%u", color ? "color" : "depth", desc.width, desc.height);
    RenderSurfaceBase* surface = AllocateSurface(color);
    if (surface == nullptr)
        return nullptr;
    FillDummy(*surface, color, desc);
    // The native record is filled as well only when it is a different object.
    if (RenderSurfaceBase* native = NativeSurface(surface); native != surface)
        FillDummy(*native, color, desc);
    return surface;
}

void DestroyRenderSurface(RenderSurfaceMetal* surface)
{
    if (surface == nullptr)
        return;
    MTLCallLog::Record("metal::DestroyRenderSurface texture %u", surface->textureID.m_ID);
    // The device's DeleteTexture is asked to delete the id; the map entry is then erased here too,
    // so it goes even when no real device exists.
    if (surface->textureID.IsValid())
    {
        if (GfxDevice* device = GetUncheckedRealGfxDevice())
            device->DeleteTexture(surface->textureID);
        TextureMap().erase(surface->textureID.m_ID);
    }
    DestroyRenderSurfaceDesc(surface);
}

// The surface must not be null. Its texture id and size are kept; only the two texture references
// and the display surface go.
void DestroyRenderSurfaceDesc(RenderSurfaceMetal* surface)
{
    MTLAssignStrong(surface->texture, nullptr);
    MTLAssignStrong(surface->secondTexture, nullptr);
    surface->displaySurface = nullptr;
}

void SetRenderTarget(const GfxRenderTargetSetup& setup, bool clear)
{
    MTLCallLog::Record("metal::SetRenderTarget colors %d depth %d clear %d", setup.colorCount,
                       setup.depth != nullptr ? 1 : 0, clear ? 1 : 0);
    // clear is only logged; the setup is passed on unchanged.
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        device->SetRenderTargets(setup);
}

bool InitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad, MTLTexture* target)
{
    MTLCallLog::Record("metal::InitializeBlitFramebuffer format %u", target != nullptr ? target->GetPixelFormat() : 0);
    // A null target is stored as well; the pixel format is then invalid and false is returned.
    quad.target = MTLRef<MTLTexture>::Retained(target);
    quad.pixelFormat = target != nullptr ? target->GetPixelFormat() : kMTLPixelFormatInvalid;
    return target != nullptr;
}

void BlitFramebuffer(BlitFramebufferDrawQuad& quad, GfxDeviceMetal&, TextureID source)
{
    MTLCallLog::Record("metal::BlitFramebuffer texture %u", source.m_ID);
    // Nothing is copied when the source id has no mapped texture or the quad has no target.
    MTLTexture* texture = GetNativeTexture(source);
    if (texture != nullptr && quad.target)
        quad.target->SetContents(texture->GetContents());
}

void StartFrame(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    MTLCallLog::Record("metal::StartFrame color %d depth %d", color != nullptr ? 1 : 0, depth != nullptr ? 1 : 0);
    // Drops any buffer not yet committed, then makes the frame's buffer when a command queue is
    // available.
    s_FrameCommandBuffer.Reset();
    PlenxCurrentMTLCommandBuffer();
    // The frame starts on the back buffer.
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
    {
        GfxRenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.depth = depth;
        // cubemapFace -1 binds the surfaces as they are, with no cube face.
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
    }
}

void PrepareEndFrame()
{
    MTLCallLog::Record("metal::PrepareEndFrame");
    // Moving the buffer out leaves the static empty, so a second call in the same frame does
    // nothing.
    MTLRef<MTLCommandBuffer> buffer = std::move(s_FrameCommandBuffer);
    if (!buffer)
        return;
    if (IMetalDisplaySurfaces* surfaces = GetIMetalDisplaySurfaces())
        surfaces->AddFrameCompletionHandler(*buffer);
    buffer->Commit();
}

MTLTexture* GetNativeTexture(TextureID texture)
{
    auto found = TextureMap().find(texture.m_ID);
    // The pointer stays valid only while the map holds the entry.
    return found != TextureMap().end() ? found->second.Get() : nullptr;
}

MTLTexture* DrawIntoActiveColorTarget(std::uint64_t contents)
{
    GfxDevice* device = GetUncheckedRealGfxDevice();
    if (device == nullptr)
        return nullptr;
    RenderSurfaceMetal* target = NativeSurface(device->GetActiveRenderColorSurface(0).object);
    if (target == nullptr)
        return nullptr;
    MTLTexture* texture = nullptr;
    IMetalDisplaySurfaces* surfaces = GetIMetalDisplaySurfaces();
    // A drawable is taken from the display surface only when display-link copying is off.
    // Otherwise, or when no drawable comes back, the second texture is used before the main one.
    if (target->displaySurface != nullptr && surfaces != nullptr && !surfaces->IsDisplayLinkCopyEnabled())
        texture = surfaces->AcquireDrawable(target->displaySurface);
    if (texture == nullptr)
        texture = target->secondTexture != nullptr ? target->secondTexture : target->texture;
    if (texture != nullptr)
        texture->SetContents(contents);
    // The texture that received the contents, or null when the active target has none.
    return texture;
}

void ResetBackEndStandIn()
{
    // Forgets every mapped texture and the current frame's buffer.
    TextureMap().clear();
    s_FrameCommandBuffer.Reset();
}
} // namespace metal

void Metal_UpdateNativeTexture(TextureID texture, MTLTexture* nativeTexture)
{
    MTLCallLog::Record("Metal_UpdateNativeTexture %u", texture.m_ID);
    // A null native texture removes the id's mapping; any other replaces it.
    if (nativeTexture == nullptr)
        TextureMap().erase(texture.m_ID);
    else
        TextureMap()[texture.m_ID] = MTLRef<MTLTexture>::Retained(nativeTexture);
}

extern "C" MTLCommandBuffer* PlenxCurrentMTLCommandBuffer()
{
    // Creates a buffer only when none exists, the display-surfaces interface exists and its queue
    // is non-empty; otherwise the answer is null. Repeated calls return the same buffer until it
    // is committed or reset.
    if (!s_FrameCommandBuffer)
        if (IMetalDisplaySurfaces* surfaces = GetIMetalDisplaySurfaces())
            if (MTLRef<MTLCommandQueue> queue = surfaces->GetCommandQueue())
                s_FrameCommandBuffer = queue->CommandBuffer();
    return s_FrameCommandBuffer.Get();
}
