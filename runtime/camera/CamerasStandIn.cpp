#include "runtime/camera/CamerasStandIn.h"

#include "runtime/input/SoftwareCursor.h"

CamerasStandInCalls& GetCamerasStandInCalls()
{
    static CamerasStandInCalls s_Calls;
    return s_Calls;
}

DeviceMVPMatricesState::DeviceMVPMatricesState()
{
    ++GetCamerasStandInCalls().matrixSaves;
}

DeviceMVPMatricesState::~DeviceMVPMatricesState()
{
    ++GetCamerasStandInCalls().matrixRestores;
}

void SetupPixelCorrectCoordinates(int display)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    ++calls.pixelSetups;
    calls.lastDisplay = display;
}

void DrawGUITexture(const Rectf& rect, Texture* texture, const ColorRGBA32& tint, Material* material, int pass)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    ++calls.draws;
    calls.lastRect = rect;
    calls.lastTexture = texture;
    calls.lastTint = tint;
    calls.lastMaterial = material;
    calls.lastPass = pass;
}

bool AreCamerasUsingMotionVectors()
{
    return GetCamerasStandInCalls().camerasUseMotionVectors;
}

void UpdatePreviousFrameMatrices()
{
    ++GetCamerasStandInCalls().previousFrameMatrixUpdates;
}

void UpdateAllRenderers()
{
    ++GetCamerasStandInCalls().rendererUpdates;
}

void BatchModeUpdate()
{
    ++GetCamerasStandInCalls().batchModeUpdates;
}

void NotifyInvisible()
{
    ++GetCamerasStandInCalls().invisibleNotifications;
}

void ClearIntermediateRenderers()
{
    ++GetCamerasStandInCalls().intermediateRendererClears;
}

void RenderOffscreenCameras()
{
    ++GetCamerasStandInCalls().offscreenCameraRenders;
}

void RenderCameras(int display)
{
    CamerasStandInCalls& calls = GetCamerasStandInCalls();
    ++calls.cameraRenders;
    calls.lastCameraDisplay = display;
}

namespace
{
// The cursor's texture in pixel coordinates of the display, the device's matrices kept.
void DrawScreenTexture(int display, const Rectf& rect, Texture* texture, const ColorRGBA32& tint)
{
    DeviceMVPMatricesState savedMatrices;
    SetupPixelCorrectCoordinates(display);
    DrawGUITexture(rect, texture, tint, nullptr, -1);
}
} // namespace

void RegisterCamerasStandIn()
{
    Cursors::SetSoftwareCursorDrawer(DrawScreenTexture);
}
