#pragma once
// The software cursor: a game may replace the system cursor with a texture that the
// engine draws itself, at the input manager's mouse position, after everything else on
// each display. The cursors (runtime/misc/ICursors.h) give the texture and its hot spot; the
// cameras' drawing helpers (runtime/camera/CameraUtility.h, DeviceMatrixScopes.h) and their GUI
// texture drawing (runtime/camera/CamerasStandIn.h) draw it.

namespace Cursors
{
// Draws the cursor texture on the display, if the game set one and the cursor is shown;
// otherwise does nothing, not even save the device's matrices. The texture goes into the
// rectangle in pixel coordinates of the display (y up from the bottom edge, a negative
// height extending downwards), the device's matrices kept. Main thread only.
void RenderSoftwareCursor(int display);
} // namespace Cursors
