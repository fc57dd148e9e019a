/*
 * Fills the grab passes' service table with small functions that forward to render textures, the
 * temporary buffer pool, the graphics device and the camera hooks. The two description converters
 * copy field by field between the grab pass's description and RenderTextureDesc, casting the
 * enum-typed fields, so both sides have to keep the same set of fields. The camera services read
 * the hook table on every call, not at registration, so hooks installed later are still seen.
 */
#include "runtime/graphics/RenderTextureGrabServices.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/shaders/shaderimpl/GrabPasses.h"

#include <cmath>

namespace
{
// The integer fields are cast to the engine's enums without any range check. A value the grab side
// stores is handed to the buffer pool as it is.
RenderTextureDesc ToRenderTextureDesc(const Quellform::GrabTextureDesc& grab)
{
    RenderTextureDesc desc;
    desc.width = grab.width;
    desc.height = grab.height;
    desc.antiAliasing = grab.antiAliasing;
    desc.volumeDepth = grab.volumeDepth;
    desc.colorFormat = static_cast<RenderTextureFormat>(grab.colorFormat);
    desc.depthFormat = static_cast<DepthBufferFormat>(grab.depthFormat);
    desc.dimension = static_cast<TextureDimension>(grab.dimension);
    desc.shadowSamplingMode = static_cast<ShadowSamplingMode>(grab.shadowSamplingMode);
    desc.vrUsage = static_cast<VRTextureUsage>(grab.vrUsage);
    desc.flags = grab.flags;
    desc.memoryless = static_cast<RenderTextureMemoryless>(grab.memoryless);
    return desc;
}

Quellform::GrabTextureDesc ToGrabTextureDesc(const RenderTextureDesc& desc)
{
    Quellform::GrabTextureDesc grab;
    grab.width = desc.width;
    grab.height = desc.height;
    grab.antiAliasing = desc.antiAliasing;
    grab.volumeDepth = desc.volumeDepth;
    grab.colorFormat = desc.colorFormat;
    grab.depthFormat = desc.depthFormat;
    grab.dimension = desc.dimension;
    grab.shadowSamplingMode = desc.shadowSamplingMode;
    grab.vrUsage = desc.vrUsage;
    grab.flags = desc.flags;
    grab.memoryless = desc.memoryless;
    return grab;
}

// The render textures' camera hooks hand out the camera as an opaque handle; the grab
// passes only hand it back.
const Camera* CurrentCamera()
{
    const RenderTextureCameraHooks& hooks = GetRenderTextureCameraHooks();
    // A null hook is treated the same as no camera rendering.
    return static_cast<const Camera*>(hooks.getCurrentRenderingCamera != nullptr ? hooks.getCurrentRenderingCamera()
                                                                                 : nullptr);
}

// Asks the hook for the rect in pixels and rounds each field with std::lround, i.e. halves away
// from zero: 10.5 gives 11 and -0.5 gives -1. A null camera or a missing hook yields a default
// RectInt.
RectInt CameraPixelRect(const Camera* camera)
{
    const RenderTextureCameraHooks& hooks = GetRenderTextureCameraHooks();
    if (camera == nullptr || hooks.getCameraRect == nullptr)
        return RectInt();
    const Rectf rect = hooks.getCameraRect(camera, true, false);
    const auto round = [](float value) { return static_cast<int>(std::lround(value)); };
    return RectInt(round(rect.x), round(rect.y), round(rect.width), round(rect.height));
}
} // namespace

void RegisterRenderTextureGrabServices()
{
    Quellform::GrabPassServices& services = Quellform::GetGrabPassServices();
    services.getCurrentCamera = CurrentCamera;
    services.getCameraPixelRect = CameraPixelRect;
    // The render rect and the pixel rect are served by the same function.
    services.getCameraRenderRect = CameraPixelRect;
    // An HDR request uses the device's default HDR format when a device exists; otherwise the
    // result is ARGB32. The last two arguments are ignored.
    services.getRenderTextureColorFormat = [](bool hdr, bool, bool) -> std::int32_t
    {
        GfxDevice* device = GetUncheckedGfxDevice();
        return hdr && device != nullptr ? device->GetDefaultHDRRTFormat() : kRTFormatARGB32;
    };
    // Only slot 0 is asked; this yields null when the back buffer is bound.
    services.getActiveRenderTexture = [] { return RenderTexture::GetActive(0); };
    // The texture is dereferenced, so callers must pass a non-null texture; the same holds for the
    // lambdas below that take one.
    services.getRenderTextureDesc = [](const RenderTexture* texture) { return ToGrabTextureDesc(texture->GetDesc()); };
    services.getTempBuffer = [](const Quellform::GrabTextureDesc& desc)
    { return GetRenderBufferManager().GetTempBuffer(ToRenderTextureDesc(desc)); };
    services.releaseTempBuffer = [](RenderTexture* texture) { GetRenderBufferManager().ReleaseTempBuffer(texture); };
    services.setName = [](RenderTexture* texture, const char* name) { texture->SetName(name); };
    services.create = [](RenderTexture* texture) { return texture->Create(); };
    services.correctVerticalTexelSize = [](RenderTexture* texture, bool correct)
    { texture->CorrectVerticalTexelSize(correct); };
    services.setFilterMode = [](RenderTexture* texture, int mode) { texture->SetFilterMode(mode); };
    services.getAntiAliasing = [](const RenderTexture* texture) { return texture->GetAntiAliasing(); };
    services.getColorSurface = [](const RenderTexture* texture) { return texture->GetColorSurfaceHandle(); };
    services.getResolveSurface = [](const RenderTexture* texture) { return texture->GetResolvedColorSurfaceHandle(); };
    // The caller's rect is copied and clipped by FitGivenRect; only the copy is returned.
    services.fitGivenRect = [](const RenderTexture* texture, const RectInt& rect)
    {
        RectInt fitted = rect;
        texture->FitGivenRect(fitted.x, fitted.y, fitted.width, fitted.height);
        return fitted;
    };
    services.asTexture = [](const RenderTexture* texture) -> const Texture* { return texture; };
    services.setGlobalProperty = [](RenderTexture* texture, const Quellform::FastPropertyName& name,
                                    ShaderPassContext& context) { texture->SetGlobalProperty(name, context); };
}
