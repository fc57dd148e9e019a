#pragma once
// Drawing a frame and presenting it. At the end of each frame the player draws everything
// that belongs on screen, display by display (cameras, overlay canvases, the immediate-mode
// GUI, the splash screen and the software cursor), and leaves the back buffer waiting; the
// present steps of the player loop hand it to the device after the draw or at the start of
// the next frame, as the device asks. The helpers run the canvas and GUI slots of the
// player-loop table for the loop and for screen capture. Main thread only.

#include <cstdint>

// Draws the frame; presenting is left to the present steps. A device that stays lost draws
// nothing and changes no flag.
void PlayerRender(bool presentNow);
// Presents the back buffer and clears the frame-to-present flag (unless the VR device shows
// the frame itself).
void PresentFrame();

// The present through the blit material: sets it on the screen manager and answers the
// vertex channels its pass reads, or every channel when there is no screen manager or the
// material cannot be set.
std::uint32_t ScreenManagerSetBlitMaterial();

void PlayerRenderCanvasOverlays(int display);
void PlayerRenderPlenxGUI(int display);
void PlayerUpdateCanvases();
void PlayerEmitCanvasGeometry();
