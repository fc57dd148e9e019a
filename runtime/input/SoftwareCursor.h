#pragma once
// The software cursor: a game may replace the system cursor with a texture that the
// engine draws itself, at the input manager's mouse position, after everything else on
// each display. The cursors (runtime/misc/ICursors.h) give the texture and its hot spot; the
// cameras' drawing helpers draw it.

#include "runtime/math/ColorRGBA32.h"
#include "runtime/transform/Rectf.h"

class Texture;

namespace Cursors
{
// Draws the texture into the rectangle in pixel coordinates of the display (y up from the
// bottom edge, a negative height extending downwards), the device's matrices kept.
typedef void (*SoftwareCursorDrawer)(int display, const Rectf& rect, Texture* texture, const ColorRGBA32& tint);
// Set by the cameras' drawing helpers (runtime/camera) at the engine start; main thread.
// Without it no cursor is drawn.
void SetSoftwareCursorDrawer(SoftwareCursorDrawer drawer);

// Draws the cursor texture on the display, if the game set one and the cursor is shown;
// otherwise does nothing, not even save the device's matrices. Main thread only.
void RenderSoftwareCursor(int display);
} // namespace Cursors
