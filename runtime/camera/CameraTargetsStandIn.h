#pragma once
// Stand-in for the cameras' render targets until cameras land: each live camera's target
// colour and depth buffers and its target texture, so that the shell can send cameras that
// render into its back-buffer surfaces back to the screen, and the camera being rendered
// with its viewports, which binding a render target sizes the viewport from. Cameras drop
// a render texture or a surface that is destroyed. Tests add cameras and set the current
// one. Replaced by the render manager's camera list and current camera; the callers keep
// Camera::SetTargetTexture. Main thread.

#include "runtime/containers/DynamicArray.h"
#include "runtime/transform/Rectf.h"

class RenderSurfaceBase;

struct CameraTargetStandIn
{
    RenderSurfaceBase* targetColorBuffer = nullptr;
    RenderSurfaceBase* targetDepthBuffer = nullptr;
    // The render texture the camera renders into; null: the screen.
    const void* targetTexture = nullptr;

    void SetTargetTexture(const void* texture) { targetTexture = texture; }
};

// The viewports of the camera being rendered: its normalized viewport and its rectangle in
// pixels.
struct RenderingCameraStandIn
{
    Rectf normalizedViewport{0.0f, 0.0f, 1.0f, 1.0f};
    Rectf pixelRect;
};

// Every live camera; the entries stay where they are until a test clears the list.
dynamic_array<CameraTargetStandIn*>& GetCameraTargetsStandIn();
// The camera being rendered, or null (the render manager's current camera).
RenderingCameraStandIn*& GetCurrentRenderingCameraStandIn();

// Points the render textures' camera hooks at these cameras (the engine start).
void RegisterCameraTargetsStandIn();
