#pragma once
// Copies a texture into the bound draw framebuffer by drawing one triangle that covers the
// viewport with a tiny program of its own: for grabs that convert between formats or sample
// a texture where framebuffer memory cannot simply be copied. Each framebuffer record owns
// one, built on first use and dropped when its context's objects are lost. Device thread.

#include "runtime/gfxdevice/GfxDeviceStates.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"

class GfxDevice;
struct DeviceBlendStateGLES;
struct DeviceDepthStateGLES;
struct DeviceStencilStateGLES;

namespace gles
{
enum BlitFramebufferAlphaMode : std::int32_t
{
    kBlitFramebufferAlphaOne = 0,  // writes alpha 1
    kBlitFramebufferAlphaCopy = 1, // copies the source's alpha
};

enum BlitFramebufferColorSpaceConversion : std::int32_t
{
    kBlitFramebufferColorSpaceNone = 0,
    kBlitFramebufferLinearToSRGB = 1,
};

struct BlitFramebufferDrawQuad
{
    GLuint program = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLint texLocation = -1;
    GLint uvOffsetAndScaleLocation = -1;
    const DeviceDepthStateGLES* depthState = nullptr;
    const DeviceStencilStateGLES* stencilState = nullptr;
    const DeviceBlendStateGLES* blendState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
};

// The two shader texts for a level and the modes (what InitializeBlitFramebuffer compiles).
struct BlitFramebufferSources
{
    core::string vertex;
    core::string fragment;
};
BlitFramebufferSources GetBlitFramebufferSources(GfxDeviceLevelGL level, BlitFramebufferAlphaMode alpha,
                                                 BlitFramebufferColorSpaceConversion conversion);

// Builds the program on the first call; true when a program exists. Later calls return at
// once whatever modes they pass.
bool InitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad, BlitFramebufferAlphaMode alpha,
                               BlitFramebufferColorSpaceConversion conversion);
void UninitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad);
// Draws the source rectangle of the texture (its size textureWidth x textureHeight) into the
// destination rectangle of the bound draw framebuffer; the device's viewport and scissor
// are put back afterwards.
void BlitFramebuffer(BlitFramebufferDrawQuad& quad, GfxDevice& device, int textureWidth, int textureHeight,
                     TextureID texture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int destinationX,
                     int destinationY, int destinationWidth, int destinationHeight);
} // namespace gles
