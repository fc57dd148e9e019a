#pragma once
// What render textures ask of the cameras above them: the camera being rendered and its
// viewports (binding a target sizes the viewport from them), and the notices that a
// surface or a render texture is going away (cameras and the render manager's camera
// stack drop their references). The cameras set them while they are initialised; an entry
// left null answers "no camera rendering" and hears nothing. Main thread.

#include "runtime/transform/Rectf.h"

class RenderSurfaceBase;
class RenderTexture;

struct RenderTextureCameraHooks
{
    // The camera being rendered now, or null (an opaque handle for the two queries below).
    const void* (*getCurrentRenderingCamera)() = nullptr;
    // The camera's normalized viewport rectangle for the target texture (null: the screen).
    Rectf (*getNormalizedViewportRect)(const void* camera, const RenderTexture* texture, bool) = nullptr;
    // The camera's rectangle, in pixels when asked.
    Rectf (*getCameraRect)(const void* camera, bool pixels, bool) = nullptr;
    void (*onRenderSurfaceDestroyed)(RenderSurfaceBase* surface, RenderTexture* texture) = nullptr;
    void (*onRenderTextureDestroyed)(RenderTexture* texture) = nullptr;
};

RenderTextureCameraHooks& GetRenderTextureCameraHooks();
