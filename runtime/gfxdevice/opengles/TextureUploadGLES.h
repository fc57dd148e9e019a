#pragma once
// Texture images into GL, level by level, with the format fall-back: a format the device
// cannot sample is converted on the CPU into the one it samples instead. The callers have
// checked the data against the mip chain (GfxDeviceGLES's uploads); these only upload.

#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/graphics/GraphicsFormat.h"

#include <cstddef>

struct GLESTexture;

namespace gles
{
// The byte size of mipCount levels of one image (depth slices each) in the format.
std::size_t ComputeMipChainSize(int width, int height, int depth, GraphicsFormat format, int mipCount);

// Uploads the images of the texture: one for 2D and 3D, six faces for a cube, depth layers
// for arrays; image i starts at data + imageSize * i (2D and 3D pass 0).
void UploadTexture(ApiGLES* api, GLESTexture& texture, GraphicsFormat format, const void* data, std::size_t imageSize,
                   int width, int height, int depth, int mipCount);
void UploadTexture2DSubData(ApiGLES* api, GLuint texture, GraphicsFormat format, const void* data, int mip, int x,
                            int y, int width, int height);
} // namespace gles
