#pragma once
// Stand-in for the drawing services of cameras and renderers that the software cursor
// calls: saving and restoring the device's matrices, pixel coordinates for a display and
// drawing a texture into a screen rectangle. Nothing is drawn: the calls are counted and
// the last draw kept, so the cursor's pass can be checked. Replaced when cameras and
// renderers land; the callers keep these names. Main thread only.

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
};
CamerasStandInCalls& GetCamerasStandInCalls();
