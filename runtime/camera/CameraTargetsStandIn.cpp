/*
 * Keeps a function-local camera list and current camera, and RegisterCameraTargetsStandIn wires
 * the render texture camera hooks to them. Viewport queries read the current camera, and destroy
 * notifications clear matching targets on every listed camera.
 */
#include "runtime/camera/CameraTargetsStandIn.h"

#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"

dynamic_array<CameraTargetStandIn*>& GetCameraTargetsStandIn()
{
    static dynamic_array<CameraTargetStandIn*> s_Cameras;
    return s_Cameras;
}

RenderingCameraStandIn*& GetCurrentRenderingCameraStandIn()
{
    static RenderingCameraStandIn* s_Current = nullptr;
    return s_Current;
}

namespace
{
const void* CurrentCamera()
{
    return GetCurrentRenderingCameraStandIn();
}

Rectf NormalizedViewport(const void* camera, const RenderTexture*, bool)
{
    // Casts the hook's opaque camera back, so the pointer must come from CurrentCamera and be
    // non-null; the texture and flag arguments are ignored.
    return static_cast<const RenderingCameraStandIn*>(camera)->normalizedViewport;
}

Rectf CameraRect(const void* camera, bool, bool)
{
    return static_cast<const RenderingCameraStandIn*>(camera)->pixelRect;
}

void SurfaceDestroyed(RenderSurfaceBase* surface, RenderTexture*)
{
    // Colour and depth are checked separately, since one surface may serve as both.
    for (CameraTargetStandIn* camera : GetCameraTargetsStandIn())
    {
        if (camera->targetColorBuffer == surface)
            camera->targetColorBuffer = nullptr;
        if (camera->targetDepthBuffer == surface)
            camera->targetDepthBuffer = nullptr;
    }
}

void TextureDestroyed(RenderTexture* texture)
{
    for (CameraTargetStandIn* camera : GetCameraTargetsStandIn())
        if (camera->targetTexture == texture)
            camera->targetTexture = nullptr;
}
} // namespace

void RegisterCameraTargetsStandIn()
{
    RenderTextureCameraHooks& hooks = GetRenderTextureCameraHooks();
    hooks.getCurrentRenderingCamera = CurrentCamera;
    hooks.getNormalizedViewportRect = NormalizedViewport;
    hooks.getCameraRect = CameraRect;
    hooks.onRenderSurfaceDestroyed = SurfaceDestroyed;
    hooks.onRenderTextureDestroyed = TextureDestroyed;
}
