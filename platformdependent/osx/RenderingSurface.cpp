/*
 * Answers the graphics back end's questions about the surfaces it should make, reading the active
 * colour space and the player settings. It also builds engine render surfaces around Metal
 * textures the shell owns. Colour and depth wrappers both go through PlenxCreateExternalSurfaceMTL
 * and then store a second texture on the native record. Dummies and destruction free what a record
 * held. At frame time PlenxBlitToBackbuffer points the screen manager's blit texture at the
 * source's resolve or main texture, then draws it into the destination or into the display
 * surface's next drawable, using one quad shared by the whole process.
 */
#include "platformdependent/osx/RenderingSurface.h"

#include "platform/metal/MTLTexture.h"
#include "platformdependent/osx/MetalSurface.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/camera/CameraTargetsStandIn.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/metal/MetalBackEndStandIn.h"
#include "runtime/graphics/LowerResBlitTexture.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/misc/PlayerSettings.h"

namespace
{
// The one blit quad of the process, made on first use; it goes at exit.
metal::BlitFramebufferDrawQuad& BlitQuad()
{
    static metal::BlitFramebufferDrawQuad s_Quad;
    return s_Quad;
}
} // namespace

extern "C"
{
std::int32_t PlenxGetDesiredMSAASampleCount()
{
    // Always 0, so no multisampling is requested here.
    return 0;
}

std::int32_t PlenxGetSRGBRequested()
{
    return GetActiveColorSpace() == kLinearColorSpace ? 1 : 0;
}

std::int32_t PlenxGetWideColorRequested()
{
    // Wide colour is requested exactly when the gamut picked by GetActiveColorGamut is 3.
    return GetActiveColorGamut() == 3 ? 1 : 0;
}

std::int32_t PlenxMetalFramebufferOnly()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->metalFramebufferOnly ? 1 : 0;
}

std::int32_t PlenxDisableDepthAndStencilBuffers()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->disableDepthAndStencilBuffers ? 1 : 0;
}

RenderSurfaceBase* PlenxCreateExternalSurfaceMTL(RenderSurfaceBase* surface, std::int32_t isColor,
                                                 MTLTexture* texture, const RenderSurfaceDesc* desc)
{
    // The texture ID comes from the existing native surface and the texture. The pixel format is 0
    // when no texture is given.
    const TextureID id = metal::TextureIDFromSurface(metal::NativeSurface(surface), texture);
    surface = metal::CreateUpdateRenderSurface(surface, isColor != 0, kTexDim2D, id,
                                               texture != nullptr ? texture->GetPixelFormat() : 0, 0, *desc);
    // The native record takes the texture only when the create call produced a surface with a
    // native record.
    if (RenderSurfaceMetal* native = metal::NativeSurface(surface))
        MTLAssignStrong(native->texture, texture);
    return surface;
}

RenderSurfaceBase* PlenxCreateExternalColorSurfaceMTL(RenderSurfaceBase* surface, MTLTexture* texture,
                                                      MTLTexture* resolveTexture, const RenderSurfaceDesc* desc,
                                                      PlenxDisplaySurfaceMTL* displaySurface)
{
    surface = PlenxCreateExternalSurfaceMTL(surface, 1, texture, desc);
    if (RenderSurfaceMetal* native = metal::NativeSurface(surface))
    {
        // The resolve texture goes in the second slot, which PlenxBlitToBackbuffer prefers as its
        // sampling source. The display surface is kept until the blit takes a drawable from it.
        MTLAssignStrong(native->secondTexture, resolveTexture);
        native->displaySurface = displaySurface;
    }
    return surface;
}

RenderSurfaceBase* PlenxCreateExternalDepthSurfaceMTL(RenderSurfaceBase* surface, MTLTexture* depthTexture,
                                                      MTLTexture* stencilTexture, const RenderSurfaceDesc* desc)
{
    surface = PlenxCreateExternalSurfaceMTL(surface, 0, depthTexture, desc);
    // Depth and stencil share one record, with the stencil texture in the second slot.
    if (RenderSurfaceMetal* native = metal::NativeSurface(surface))
        MTLAssignStrong(native->secondTexture, stencilTexture);
    return surface;
}

RenderSurfaceBase* PlenxCreateDummySurface(RenderSurfaceBase* surface, std::int32_t isColor,
                                           const RenderSurfaceDesc* desc)
{
    if (surface == nullptr)
        return metal::CreateDummySurface(isColor != 0, *desc);
    // The old texture is deleted through the real device rather than through the calling thread's
    // client.
    if (surface->textureID.IsValid())
        if (GfxDevice* device = GetUncheckedRealGfxDevice())
            device->DeleteTexture(surface->textureID);
    RenderSurfaceMetal* native = metal::NativeSurface(surface);
    // The base record and its native record get the same fields, so either view reads as a
    // 1-sample 2D surface of desc's size, with no texture and the never-backed flag.
    RenderSurfaceBase* records[2] = {surface, native};
    for (RenderSurfaceBase* record : records)
    {
        record->textureID = TextureID();
        record->width = static_cast<std::int32_t>(desc->width);
        record->height = static_cast<std::int32_t>(desc->height);
        record->samples = 1;
        record->dim = kTexDim2D;
        record->colorSurface = isColor != 0;
        record->backBuffer = desc->backBuffer != 0;
        record->flags = kSurfaceCreateNeverBacked;
    }
    // A dummy holds no texture: what the surface held goes with the deleted one.
    metal::DestroyRenderSurfaceDesc(native);
    return surface;
}

void PlenxDestroyExternalSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    // The native contents go first, then the record is freed through the calling thread's device.
    // Without a device the record stays allocated.
    metal::DestroyRenderSurface(metal::NativeSurface(surface));
    // The record itself goes too, else every rebuild of the back buffer would leak one.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DeallocRenderSurface(surface);
}

void PlenxDisableRenderBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    for (CameraTargetStandIn* camera : GetCameraTargetsStandIn())
    {
        // A null argument matches no camera, so passing null for one surface checks only the
        // other.
        const bool intoColor = color != nullptr && camera->targetColorBuffer == color;
        const bool intoDepth = depth != nullptr && camera->targetDepthBuffer == depth;
        if (intoColor || intoDepth)
            camera->SetTargetTexture(nullptr);
    }
}

void PlenxSetRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxRenderTargetSetup setup;
    setup.color[0] = color;
    // Without a colour surface the setup lists no colour target and binds depth alone.
    setup.colorCount = color != nullptr ? 1 : 0;
    setup.depth = depth;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    metal::SetRenderTarget(setup, false);
}

void PlenxBlitToBackbuffer(RenderSurfaceBase* source, RenderSurfaceBase* destColor, RenderSurfaceBase* destDepth)
{
    GfxDeviceMetal* device = dynamic_cast<GfxDeviceMetal*>(GetUncheckedRealGfxDevice());
    RenderSurfaceMetal* sourceNative = metal::NativeSurface(source);
    RenderSurfaceMetal* colorNative = metal::NativeSurface(destColor);
    ScreenManager* screen = GetScreenManagerPtr();
    // If any piece is missing, the blit is skipped without output: a device that is not Metal, a
    // surface without a native record, or no screen manager.
    if (device == nullptr || sourceNative == nullptr || colorNative == nullptr || screen == nullptr)
        return;
    LowerResBlitTexture* blit = screen->GetBlitTexture();
    if (blit == nullptr)
        return;
    blit->SetDataWidth(sourceNative->width);
    blit->SetDataHeight(sourceNative->height);
    // A zero source size gives a texel size of 0 instead of dividing by zero. Example: a 1280x720
    // source gives 1/1280 and -1/720.
    blit->SetTexelSize(sourceNative->width > 0 ? 1.0f / static_cast<float>(sourceNative->width) : 0.0f,
                       sourceNative->height > 0 ? -1.0f / static_cast<float>(sourceNative->height) : 0.0f);
    const TextureID blitTexture = blit->GetTextureID();
    // The resolve texture is sampled when present; otherwise the source's own texture is.
    Metal_UpdateNativeTexture(blitTexture, sourceNative->secondTexture != nullptr ? sourceNative->secondTexture
                                                                                  : sourceNative->texture);

    GfxRenderTargetSetup setup;
    setup.color[0] = destColor;
    setup.colorCount = 1;
    setup.depth = destDepth;
    // Load actions are don't-care because the quad covers the whole destination.
    setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
    setup.depthLoadAction = kGfxRTLoadActionDontCare;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    device->SetRenderTargets(setup);

    MTLTexture* target = colorNative->displaySurface != nullptr ? AcquireDrawableMTL(colorNative->displaySurface)
                                                                : colorNative->texture;
    // The display surface is used once: the next blit on this surface draws into its own texture
    // unless a display surface is set again.
    colorNative->displaySurface = nullptr;
    // With no drawable to draw into, the blit is skipped and the targets just set stay bound.
    if (target == nullptr)
        return;
    metal::InitializeBlitFramebuffer(BlitQuad(), target);
    metal::BlitFramebuffer(BlitQuad(), *device, blitTexture);
}
}

bool PlatformIsColorGamutSupported(std::int32_t gamut)
{
    // Gamut 0 is always supported and 3 depends on the device's report; any other value is
    // unsupported.
    if (gamut == 0)
        return true;
    if (gamut == 3)
        return PlenxDeviceIsWideColorSupported() != 0;
    return false;
}

std::int32_t GetActiveColorGamut()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return 0;
    // The first supported entry in the settings' order wins. Example: a list of 3 then 0, on a
    // device without wide colour, gives 0.
    for (std::int32_t gamut : settings->m_ColorGamuts)
        if (PlatformIsColorGamutSupported(gamut))
            return gamut;
    return 0;
}
