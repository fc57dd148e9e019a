// Stand-in for the OpenGL device's compute half (compute programs, compute buffers and their
// counters, images, random-write targets), which the draw path and parameter application
// call: until it is built the device has no compute buffers, so a named buffer or image is
// never found and nothing is bound.
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"

void GfxDeviceGLES::SetComputeBuffer(ComputeBufferID, int, ComputeBufferCounter, bool, bool)
{
}

void GfxDeviceGLES::SetImageTexture(TextureID, int)
{
}

GLuint GfxDeviceGLES::FindComputeBufferName(ComputeBufferID) const
{
    return 0;
}
