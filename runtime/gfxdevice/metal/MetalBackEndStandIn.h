#pragma once
// Stand-in for what the shell's Metal surfaces need of the Metal graphics device until it
// lands: the device itself (a null device that reports the Metal renderer and keeps Metal
// render-surface records), its render-surface records and their creation, the texture-ID
// map of Metal textures, render-target binding, the frame start and end with the frame's
// command buffer, the present sequence and the full-screen blit quad. Drawing is reduced to
// carrying a texture's contents tag to its target. Every call is recorded in the Metal
// layer's call log (lines starting "metal::" or with the device operation's name), so tests
// can check order and arguments. The shell's surfaces are reached through
// MetalDisplaySurfaces.h. The player never makes this device: there is no Metal here. The
// callers keep these names when the back end lands. Device thread.

#include "platform/metal/MTLCommandBuffer.h"
#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"

#include <cstdint>

struct PlenxDisplaySurfaceMTL;

// The back end's record of a render surface. The device copies records byte by byte, so the
// textures are raw pointers that the record holds strongly (retained when set, released
// when replaced or destroyed).
class RenderSurfaceMetal : public RenderSurfaceBase
{
public:
    MTLTexture* texture = nullptr;
    void* ioSurface = nullptr;
    std::uint32_t metalFlags = 0;
    // A colour surface's resolve texture; a depth surface's stencil texture.
    MTLTexture* secondTexture = nullptr;
    // The display surface whose drawable replaces the texture when the surface is bound.
    PlenxDisplaySurfaceMTL* displaySurface = nullptr;
};

class GfxDeviceMetal : public GfxDeviceNull
{
public:
    GfxDeviceMetal();
    ~GfxDeviceMetal() override;

    using GfxDevice::PresentFrame;

    std::size_t RenderSurfaceStructMemorySize(bool) override { return sizeof(RenderSurfaceMetal); }
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    void DeleteTexture(TextureID texture) override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;
    // Finishes the render target, presents through the shell, ends the frame, commits it and
    // starts the next one on the shell's back buffer.
    void PresentFrame() override;
    void FinishRendering() override;
};

namespace metal
{
// The back end's record of a surface (the device's native pointer: on the render-thread
// client the worker's record); null for null.
RenderSurfaceMetal* NativeSurface(RenderSurfaceBase* surface);

// The full-screen quad that draws a texture into a target.
struct BlitFramebufferDrawQuad
{
    MTLRef<MTLTexture> target;
    std::uint32_t pixelFormat = kMTLPixelFormatInvalid;
};

// The surface's texture ID (0 without one); a new ID when there is none and a texture is
// given; the texture is recorded under the ID.
TextureID TextureIDFromSurface(RenderSurfaceMetal* surface, MTLTexture* texture);
// Fills a surface record (a new one from the device without one) as a back-buffer record
// without creating textures; the pixel format is ignored.
RenderSurfaceBase* CreateUpdateRenderSurface(RenderSurfaceBase* surface, bool color, TextureDimension dim, TextureID id,
                                             std::uint32_t pixelFormat, SurfaceCreateFlags flags,
                                             const RenderSurfaceDesc& desc);
RenderSurfaceBase* CreateDummySurface(bool color, const RenderSurfaceDesc& desc);
// Deletes the surface's texture ID and releases its textures; the record stays allocated.
void DestroyRenderSurface(RenderSurfaceMetal* surface);
// Releases the record's textures.
void DestroyRenderSurfaceDesc(RenderSurfaceMetal* surface);
void SetRenderTarget(const GfxRenderTargetSetup& setup, bool clear);
bool InitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad, MTLTexture* target);
// Draws the texture registered under source over the quad's whole target.
void BlitFramebuffer(BlitFramebufferDrawQuad& quad, GfxDeviceMetal& device, TextureID source);
void StartFrame(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Commits the frame's command buffer; its completion adds 1 to the current display surface's
// ring count of the slot that was the write slot at submission.
void PrepareEndFrame();
// The Metal texture registered under an ID; null when none.
MTLTexture* GetNativeTexture(TextureID texture);
// The back end's side of drawing one frame into the bound colour target: outside
// display-link copy a target that carries a display surface renders into the layer's
// drawable (acquired here), else into its own texture. Returns the texture drawn into.
MTLTexture* DrawIntoActiveColorTarget(std::uint64_t contents);
// Forgets the texture map and the frame's command buffer (tests).
void ResetBackEndStandIn();
} // namespace metal

// Points a texture ID at a Metal texture (none: forgets it).
void Metal_UpdateNativeTexture(TextureID texture, MTLTexture* nativeTexture);

extern "C" MTLCommandBuffer* PlenxCurrentMTLCommandBuffer();
