/*
 * Draws the software cursor texture for one display at the mouse position, offset by the cursor
 * hotspot, in pixel-correct coordinates. Nothing is drawn when there is no cursor texture or when
 * the screen manager says the cursor is hidden. A missing screen manager does not stop the draw,
 * and a missing input manager puts the mouse at the origin.
 */
#include "runtime/camera/SoftwareCursor.h"

#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/DeviceMatrixScopes.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/misc/ICursors.h"

void Cursors::RenderSoftwareCursor(int display)
{
    ICursors* cursors = GetICursors();
    Texture* texture = cursors != nullptr ? cursors->GetSoftwareCursor() : nullptr;
    const ScreenManager* screen = GetScreenManagerPtr();
    if (texture == nullptr || (screen != nullptr && !screen->GetShowCursor()))
        return;
    const InputManager* input = GetInputManagerPtr();
    const Vector2f mouse = input != nullptr ? input->m_MousePosition : Vector2f(0, 0);
    const Vector2f hotspot = cursors->GetCursorHotspot();
    // Truncated towards zero; y grows upwards here, so the image hangs down from y.
    const float x = static_cast<float>(static_cast<int>(mouse.x - hotspot.x));
    const float y = static_cast<float>(static_cast<int>(mouse.y + hotspot.y));
    // The negative height makes the rectangle extend downwards from y, so the hotspot lines up
    // with the mouse.
    const Rectf rect(x, y, static_cast<float>(texture->GetGPUWidth()), -static_cast<float>(texture->GetGPUHeight()));
    // Created before SetupPixelCorrectCoordinates changes the device matrices for this draw.
    DeviceMVPMatricesState savedMatrices;
    SetupPixelCorrectCoordinates(display);
    // Drawn with a mid-grey tint of 128 on every channel.
    DrawGUITexture(rect, texture, ColorRGBA32(128, 128, 128, 128), nullptr, -1);
}
