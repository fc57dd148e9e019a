#pragma once
// Stand-in for the cameras' render targets until cameras land: each live camera's target
// colour and depth buffers and its target texture, so that the shell can send cameras that
// render into its back-buffer surfaces back to the screen. Tests add cameras. Replaced by
// the render manager's camera list; the callers keep Camera::SetTargetTexture. Main thread.

#include "runtime/containers/DynamicArray.h"

class RenderSurfaceBase;

struct CameraTargetStandIn
{
    RenderSurfaceBase* targetColorBuffer = nullptr;
    RenderSurfaceBase* targetDepthBuffer = nullptr;
    // The render texture the camera renders into; null: the screen.
    const void* targetTexture = nullptr;

    void SetTargetTexture(const void* texture) { targetTexture = texture; }
};

// Every live camera; the entries stay where they are until a test clears the list.
dynamic_array<CameraTargetStandIn*>& GetCameraTargetsStandIn();
