/*
 * Sizes mip chains and sends texture images to GL, converting on the CPU when a format has a
 * sampled fall-back. UploadTexture binds the texture, records the final format and size in the
 * GLESTexture, and allocates immutable storage where the target or format calls for it. It then
 * uploads each image level by level, through a scratch buffer when converting.
 */
#include "runtime/gfxdevice/opengles/TextureUploadGLES.h"

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/DeviceStateGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

namespace
{
// Size of a mip level, at least 1: width 100 at level 3 is 12, and at level 7 the shift gives 0 so
// the result is 1.
int Level(int size, int level)
{
    return std::max(1, size >> level);
}

void BindForUpload(ApiGLES* api, GLuint texture, GLenum target)
{
    // Goes through the device state tracker when it exists; otherwise it binds with the API
    // directly at slot 0.
    if (g_DeviceStateGLES != nullptr)
        gles::SetTexture(*g_DeviceStateGLES, texture, target, 0, kNoInlineSampler);
    else
        api->BindTexture(0, texture, target);
}
} // namespace

namespace gles
{
std::size_t ComputeMipChainSize(int width, int height, int depth, GraphicsFormat format, int mipCount)
{
    std::size_t total = 0;
    // Negative sizes from ComputeMipmapSize count as 0; an 8x8x1 chain of 4 levels sums the sizes
    // of 8x8, 4x4, 2x2 and 1x1.
    for (int level = 0; level < mipCount; ++level)
        total += static_cast<std::size_t>(
            std::max<std::int64_t>(0, ComputeMipmapSize(Level(width, level), Level(height, level), Level(depth, level), format)));
    return total;
}

void UploadTexture(ApiGLES* api, GLESTexture& texture, GraphicsFormat format, const void* data, std::size_t imageSize,
                   int width, int height, int depth, int mipCount)
{
    const TextureDimension dimension = api->translate->GetTextureTargetDimension(texture.target);
    BindForUpload(api, texture.texture, texture.target);
    // kFormatNone means no fall-back, so the data goes up in its own format.
    const GraphicsFormat sampled = GetFallbackSampledFormat(format);
    const GraphicsFormat uploaded = sampled != kFormatNone ? sampled : format;
    // Channel swizzle from the format's description is set only for unconverted data.
    if (uploaded == format && api->GetCaps().gles.hasTextureSwizzle)
    {
        const GraphicsFormatDesc& desc = GetDesc(format);
        api->TextureSwizzle(texture.texture, texture.target, desc.swizzle[0], desc.swizzle[1], desc.swizzle[2],
                            desc.swizzle[3]);
    }
    texture.format = uploaded;
    texture.width = width;
    texture.height = height;
    texture.depth = depth;
    texture.mipCount = mipCount;
    texture.internalFormat = api->translate->GetFormatDesc(uploaded).internalFormat;
    if (uploaded != format && IsCompressedFormat(format))
        PrintWarningAboutDecompressingTexture(format);

    const bool arrays = dimension == kTexDim2DArray || dimension == kTexDimCubeArray;
    bool allocated = false;
    // Array dimensions and formats flagged for storage get their whole chain allocated up front.
    // The level count CreateTexture returns replaces mipCount. A count of 0 or less abandons the
    // upload, with the record's size fields already set.
    if (arrays || (api->translate->GetFormatDesc(uploaded).flags & TranslateGLES::kFormatFlagStorage) != 0)
    {
        const int levels = api->CreateTexture(texture.texture, texture.target, uploaded, mipCount, 1, width, height,
                                              std::max(depth, 1));
        if (levels <= 0)
            return;
        mipCount = levels;
        texture.mipCount = levels;
        allocated = true;
    }
    int images = 1;
    int imageDepth = depth;
    // Example: a 2D array of depth 4 uploads four images of depth 1; a cube uploads six faces of
    // depth 1 and sets the record's depth to 6.
    if (dimension == kTexDimCube)
    {
        texture.depth = 6;
        images = 6;
        imageDepth = 1;
    }
    else if (arrays)
    {
        images = depth;
        imageDepth = 1;
    }
    // Storage made above needs no images of null data; plain images do (they make storage).
    if (data == nullptr && allocated)
        return;

    dynamic_array<std::uint8_t> scratch(kMemTempAlloc);
    // Scratch holds one converted level-0 image, at least 1 byte, and is reused for the smaller
    // levels.
    if (uploaded != format)
        scratch.resize_uninitialized(static_cast<std::size_t>(
            std::max<std::int64_t>(1, ComputeMipmapSize(width, height, std::max(imageDepth, 1), uploaded))));
    for (int image = 0; image < images; ++image)
    {
        // With null data every level is passed null, giving images with storage but no contents.
        const std::uint8_t* level = data != nullptr ? static_cast<const std::uint8_t*>(data) + imageSize * image : nullptr;
        for (int j = 0; j < mipCount; ++j)
        {
            const int w = Level(width, j);
            const int h = Level(height, j);
            const int d = Level(imageDepth, j);
            // size is in the source format and advances through data, while the byte count given
            // to GL is in the uploaded format.
            const std::int64_t size = ComputeMipmapSize(w, h, d, format);
            if (uploaded == format || level == nullptr)
                api->TextureImage(texture.texture, texture.target, image, uploaded, j, w, h, d,
                                  static_cast<int>(uploaded == format ? size : ComputeMipmapSize(w, h, d, uploaded)),
                                  level);
            else if (ConvertMipmap(format, level, uploaded, scratch.data(), w, h, d))
                api->TextureImage(texture.texture, texture.target, image, uploaded, j, w, h, d,
                                  static_cast<int>(ComputeMipmapSize(w, h, d, uploaded)), scratch.data());
            if (level != nullptr)
                level += size;
        }
    }
}

void UploadTexture2DSubData(ApiGLES* api, GLuint texture, GraphicsFormat format, const void* data, int mip, int x,
                            int y, int width, int height)
{
    BindForUpload(api, texture, GL_TEXTURE_2D);
    const GraphicsFormat sampled = GetFallbackSampledFormat(format);
    // A format sampled as is goes up directly. Otherwise the rectangle is converted into a
    // temporary block first, and nothing is uploaded if conversion fails.
    if (sampled == format || sampled == kFormatNone)
    {
        api->TextureSubImage(texture, GL_TEXTURE_2D, format, mip, x, y, 0, width, height, 1,
                             static_cast<int>(ComputeMipmapSize(width, height, format)), data);
        return;
    }
    dynamic_array<std::uint8_t> block(kMemTempAlloc);
    const std::int64_t size = ComputeMipmapSize(width, height, sampled);
    block.resize_uninitialized(static_cast<std::size_t>(std::max<std::int64_t>(1, size)));
    if (ConvertMipmap(format, data, sampled, block.data(), width, height, 1))
        api->TextureSubImage(texture, GL_TEXTURE_2D, sampled, mip, x, y, 0, width, height, 1, static_cast<int>(size),
                             block.data());
}
} // namespace gles
