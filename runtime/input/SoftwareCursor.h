#pragma once
// The software cursor: a game may replace the system cursor with a texture that the
// engine draws itself, at the input manager's mouse position, after everything else on
// each display.

namespace Cursors
{
// Draws the cursor texture on the display, if the game set one and the cursor is shown;
// otherwise does nothing, not even save the device's matrices. Main thread only.
void RenderSoftwareCursor(int display);
} // namespace Cursors
