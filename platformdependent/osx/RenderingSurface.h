#pragma once
// What the surfaces the shell makes for the graphics back end must look like: multisampling
// (never for the back buffer), sRGB writes, wide colour, framebuffer-only and disabled depth
// and stencil, and which colour gamuts the player's screen can show; how the shell's own
// Metal textures become engine render surfaces, and the blit of a render target of another
// size to the back buffer. C names, as the back ends call them. The settings are read on the
// main thread; the surface calls run where the Metal surfaces run (the main thread for
// rebuilds, the device's thread for frame calls).

#include <cstdint>

class MTLTexture;
class RenderSurfaceBase;
struct PlenxDisplaySurfaceMTL;
struct RenderSurfaceDesc;

extern "C"
{
std::int32_t PlenxGetDesiredMSAASampleCount();
std::int32_t PlenxGetSRGBRequested();
std::int32_t PlenxGetWideColorRequested();
std::int32_t PlenxMetalFramebufferOnly();
std::int32_t PlenxDisableDepthAndStencilBuffers();

// Makes (none given) or updates a 2D colour or depth surface of the description on the
// texture, which the surface then holds. Returns the surface; null without a device.
RenderSurfaceBase* PlenxCreateExternalSurfaceMTL(RenderSurfaceBase* surface, std::int32_t isColor,
                                                 MTLTexture* texture, const RenderSurfaceDesc* desc);
// A colour surface that resolves into resolveTexture (or nothing) and, when bound, renders
// into displaySurface's drawable (or its own texture without one).
RenderSurfaceBase* PlenxCreateExternalColorSurfaceMTL(RenderSurfaceBase* surface, MTLTexture* texture,
                                                      MTLTexture* resolveTexture, const RenderSurfaceDesc* desc,
                                                      PlenxDisplaySurfaceMTL* displaySurface);
RenderSurfaceBase* PlenxCreateExternalDepthSurfaceMTL(RenderSurfaceBase* surface, MTLTexture* depthTexture,
                                                      MTLTexture* stencilTexture, const RenderSurfaceDesc* desc);
// A surface without a texture (the given one's texture is deleted first).
RenderSurfaceBase* PlenxCreateDummySurface(RenderSurfaceBase* surface, std::int32_t isColor,
                                           const RenderSurfaceDesc* desc);
// Null is ignored.
void PlenxDestroyExternalSurface(RenderSurfaceBase* surface);
// Cameras that render into either surface render to the screen again.
void PlenxDisableRenderBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth);
void PlenxSetRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Draws source over the whole destination (the display surface's next drawable when the
// destination carries one), through the screen's blit texture.
void PlenxBlitToBackbuffer(RenderSurfaceBase* source, RenderSurfaceBase* destColor, RenderSurfaceBase* destDepth);
}

// Gamut 0 (sRGB) always; 3 (P3) only when the window's screen shows it; others never.
bool PlatformIsColorGamutSupported(std::int32_t gamut);
// The first gamut of the player settings' list that the screen supports; 0 when none is.
std::int32_t GetActiveColorGamut();
