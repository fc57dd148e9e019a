/*
 * Counts calls to the cursor's drawing services instead of drawing. Each matrix save and restore,
 * each pixel setup with its display, and each draw with all its arguments lands in one
 * process-wide record.
 */
#include "runtime/input/CamerasStandIn.h"

CamerasStandInCalls& GetCamerasStandInCalls()
{
    // A function-local static, made on first use and shared by every caller.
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
