/*
 * Draws the game's cursor texture on one display, using the mouse position, the hot spot and the
 * texture's size to build a pixel rectangle, and skips drawing when no texture is set or the
 * screen hides the cursor.
 */
#include "runtime/input/SoftwareCursor.h"

#include "runtime/gfxdevice/TexturesStandIn.h"
#include "runtime/input/CamerasStandIn.h"
#include "runtime/input/InputManager.h"
#include "runtime/math/ColorRGBA32.h"
#include "platformdependent/osx/Cursors.h"
#include "platformdependent/osx/ScreenManager.h"

void Cursors::RenderSoftwareCursor(int display)
{
    Texture* texture = Cursors::GetSoftwareCursor();
    const ScreenManager* screen = GetScreenManagerPtr();
    // A missing screen manager does not hide the cursor; only a present one reporting it hidden
    // does.
    if (texture == nullptr || (screen != nullptr && !screen->GetShowCursor()))
        return;
    DeviceMVPMatricesState savedMatrices;
    SetupPixelCorrectCoordinates(display);
    const InputManager* input = GetInputManagerPtr();
    const Vector2f mouse = input != nullptr ? input->m_MousePosition : Vector2f(0, 0);
    const Vector2f hotspot = Cursors::GetCursorHotspot();
    // Truncated towards zero; y grows upwards here, so the image hangs down from y.
    const float x = static_cast<float>(static_cast<int>(mouse.x - hotspot.x));
    const float y = static_cast<float>(static_cast<int>(mouse.y + hotspot.y));
    // Mouse (100.7, 50.2), hot spot (4, 3) and a 32x32 texture give the rectangle (96, 53, 32,
    // -32), which spans y 53 down to 21.
    const Rectf rect(x, y, static_cast<float>(texture->GetGPUWidth()), -static_cast<float>(texture->GetGPUHeight()));
    DrawGUITexture(rect, texture, ColorRGBA32(128, 128, 128, 128), nullptr, -1);
}
