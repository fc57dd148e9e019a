#pragma once
// What the surfaces the shell makes for the graphics back end must look like: multisampling
// (never for the back buffer), sRGB writes, wide colour, framebuffer-only and disabled depth
// and stencil, and which colour gamuts the player's screen can show. C names, as the back
// ends call them. Main thread.

#include <cstdint>

extern "C"
{
std::int32_t PlenxGetDesiredMSAASampleCount();
std::int32_t PlenxGetSRGBRequested();
std::int32_t PlenxGetWideColorRequested();
std::int32_t PlenxMetalFramebufferOnly();
std::int32_t PlenxDisableDepthAndStencilBuffers();
}

// Gamut 0 (sRGB) always; 3 (P3) only when the window's screen shows it; others never.
bool PlatformIsColorGamutSupported(std::int32_t gamut);
// The first gamut of the player settings' list that the screen supports; 0 when none is.
std::int32_t GetActiveColorGamut();
