#pragma once
// Stand-in for the services of cameras and renderers until they land: what the player loop's
// steps, frame rendering and the engine's start and housekeeping call (camera rendering and
// motion vectors, the renderer update manager, the renderer scene and its intermediate
// renderers, the render manager's off-screen and display cameras), and the drawing helpers
// the software cursor draws with (saving and restoring the device's matrices, pixel
// coordinates for a display, drawing a texture into a screen rectangle), which it reaches
// through its drawing hook (runtime/input/SoftwareCursor.h). Nothing is drawn: the calls are
// counted and the last draw kept, so the frame's steps and the cursor's pass can be checked.
// Replaced when cameras and renderers land; the callers keep these names. Main thread only.

#include "runtime/math/ColorRGBA32.h"
#include "runtime/transform/Rectf.h"

class Material;
class Texture;

// Saves the device's model, view and projection matrices; restores them when it goes.
class DeviceMVPMatricesState
{
public:
    DeviceMVPMatricesState();
    ~DeviceMVPMatricesState();
    DeviceMVPMatricesState(const DeviceMVPMatricesState&) = delete;
    DeviceMVPMatricesState& operator=(const DeviceMVPMatricesState&) = delete;
};

// Pixel coordinates over the display, y growing upwards from its bottom edge.
void SetupPixelCorrectCoordinates(int display);
// Draws the texture into the rectangle; a negative height extends it downwards.
void DrawGUITexture(const Rectf& rect, Texture* texture, const ColorRGBA32& tint, Material* material, int pass);

// Camera rendering, the renderer update manager and the renderer scene.
bool AreCamerasUsingMotionVectors();
void UpdatePreviousFrameMatrices();
void UpdateAllRenderers();
void BatchModeUpdate();
void NotifyInvisible();
void ClearIntermediateRenderers();
// The render manager's camera rendering.
void RenderOffscreenCameras();
void RenderCameras(int display);

struct CamerasStandInCalls
{
    int matrixSaves = 0;
    int matrixRestores = 0;
    int pixelSetups = 0;
    int lastDisplay = -1;
    int draws = 0;
    Rectf lastRect;
    Texture* lastTexture = nullptr;
    ColorRGBA32 lastTint;
    Material* lastMaterial = nullptr;
    int lastPass = 0;

    bool camerasUseMotionVectors = false;
    // The renderer update manager's motion-vector frame counter.
    int motionVectorFrame = 0;
    int previousFrameMatrixUpdates = 0;
    int rendererUpdates = 0;
    int batchModeUpdates = 0;
    int invisibleNotifications = 0;
    int intermediateRendererClears = 0;
    int offscreenCameraRenders = 0;
    int cameraRenders = 0;
    int lastCameraDisplay = -1;
};
CamerasStandInCalls& GetCamerasStandInCalls();

// Points the software cursor's drawing hook at the drawing helpers (the engine start).
void RegisterCamerasStandIn();
