// The OpenGL device's resources: textures and their uploads, copies and names, render
// surfaces and targets, resolves and read-back, buffers and their write paths, vertex
// declarations and the dynamic vertex buffer. Texture data, sizes and read-back rectangles
// come from game files and scripts: every upload and read-back is checked before any GL
// call, and a refusal is logged.
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GenericDynamicVBO.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/BufferGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/RenderSurfaceGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/TextureUploadGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

namespace
{
// The GL barrier bits that the upload and bind paths add to m_State.pendingBarriers when a
// texture's writeTime is later than the last barrier of that kind.
constexpr std::uint32_t kTextureUpdateBarrierBit = GL_TEXTURE_UPDATE_BARRIER_BIT;
constexpr std::uint32_t kTextureFetchBarrierBit = GL_TEXTURE_FETCH_BARRIER_BIT;
// When a render-target setup carries this bit in its flags, SetRenderTargetsImpl skips its
// same-targets shortcut and calls Prepare on the framebuffer straight after Activate.
constexpr std::uint32_t kPrepareNowFlag = 0x10;

// Maps a texture dimension to the GL target a new texture name is bound as. Any dimension not
// listed, including 2D, none and any, falls back to GL_TEXTURE_2D.
GLenum TargetForDimension(TextureDimension dimension)
{
    switch (dimension)
    {
    case kTexDim3D:
        return GL_TEXTURE_3D;
    case kTexDimCube:
        return GL_TEXTURE_CUBE_MAP;
    case kTexDim2DArray:
        return GL_TEXTURE_2D_ARRAY;
    case kTexDimCubeArray:
        return GL_TEXTURE_CUBE_MAP_ARRAY;
    default:
        return GL_TEXTURE_2D;
    }
}

// Gives the label that starts each upload error message. It uses the same fallback as
// TargetForDimension, so an unlisted dimension is reported as a 2D upload.
const char* UploadName(TextureDimension dimension)
{
    switch (dimension)
    {
    case kTexDim3D:
        return "UploadTexture3D";
    case kTexDimCube:
        return "UploadTextureCube";
    case kTexDim2DArray:
        return "UploadTexture2DArray";
    case kTexDimCubeArray:
        return "UploadTextureCubeArray";
    default:
        return "UploadTexture2D";
    }
}

// The downcast is unchecked. It assumes the surface was created for this device, whose surface
// struct size RenderSurfaceStructMemorySize reports as that of RenderSurfaceGLES.
RenderSurfaceGLES* AsGLES(RenderSurfaceBase* surface)
{
    return static_cast<RenderSurfaceGLES*>(surface);
}

// Two setups name the same targets: equal colour surfaces by texture and renderbuffer,
// equal (or both absent or dummy) depth surfaces, the same sub-resource.
bool SameTargets(const GfxRenderTargetSetup& a, const GfxRenderTargetSetup& b)
{
    // A setup whose only colour target is a dummy surface counts as having no colour target.
    // Example: colorCount 1 with a dummy color[0] gives 0, which matches a setup with colorCount
    // 0.
    auto colorCount = [](const GfxRenderTargetSetup& s) {
        return s.colorCount == 1 && gles::IsDummySurface(s.color[0]) ? 0 : s.colorCount;
    };
    const int count = colorCount(a);
    if (count != colorCount(b))
        return false;
    for (int i = 0; i < count; ++i)
    {
        const RenderSurfaceGLES* x = static_cast<const RenderSurfaceGLES*>(a.color[i]);
        const RenderSurfaceGLES* y = static_cast<const RenderSurfaceGLES*>(b.color[i]);
        // Two null entries match each other and move on to the next target. A null entry against a
        // real surface does not match.
        if (x == nullptr || y == nullptr)
        {
            if (x != y)
                return false;
            continue;
        }
        // Surfaces are compared by their GL objects (texture ID, renderbuffer and back-buffer
        // flag), not by format or size.
        if (x->textureID != y->textureID || x->renderbuffer != y->renderbuffer || x->backBuffer != y->backBuffer)
            return false;
    }
    // Depth counts as present only when it is non-null and not a dummy, so a null depth and a
    // dummy depth are treated alike.
    const bool depthA = a.depth != nullptr && !gles::IsDummySurface(a.depth);
    const bool depthB = b.depth != nullptr && !gles::IsDummySurface(b.depth);
    if (depthA != depthB)
        return false;
    if (depthA)
    {
        const RenderSurfaceGLES* x = static_cast<const RenderSurfaceGLES*>(a.depth);
        const RenderSurfaceGLES* y = static_cast<const RenderSurfaceGLES*>(b.depth);
        // Depth surfaces must also share the stencil renderbuffer, because a separate stencil
        // attachment changes the framebuffer.
        if (x->textureID != y->textureID || x->renderbuffer != y->renderbuffer ||
            x->stencilRenderbuffer != y->stencilRenderbuffer || x->backBuffer != y->backBuffer)
            return false;
    }
    // Even with the same surfaces, a different mip level, cube face or depth slice selects a
    // different attachment and must rebind.
    return a.mipLevel == b.mipLevel && a.cubemapFace == b.cubemapFace && a.depthSlice == b.depthSlice;
}
} // namespace

// ---- Uploads ------------------------------------------------------------------------------

bool GfxDeviceGLES::CheckUpload(const char* what, const std::uint8_t* data, std::size_t dataSize,
                                std::size_t imageSize, int images, int width, int height, int depth,
                                GraphicsFormat format, int mipCount, TextureDimension dimension)
{
    // Checks, in order, the format, the size against the device caps, the mip count and then the
    // byte counts. The first failure is logged under the caller's label and the method returns
    // false before any GL call is made.
    const GraphicsCaps& caps = m_Api.GetCaps();
    // The format must be inside the translation table and must not be kFormatNone, because the
    // later size arithmetic and GL calls index that table by format.
    if (!TranslateGLES::IsValidFormat(format) || format == kFormatNone)
    {
        ErrorString(Format("%s: texture format %d is outside the format table", what, static_cast<int>(format)));
        return false;
    }
    // Cube and cube-array textures are limited by the cube-map size cap, and every other texture
    // by the 2D size cap.
    const bool cube = dimension == kTexDimCube || dimension == kTexDimCubeArray;
    const int limit = cube ? caps.maxCubeMapSize : caps.maxTextureSize;
    // The depth limit depends on the kind of texture. A 3D texture's depth is limited like its
    // sides, a 2D array's depth is its slice count, and a cube array's depth counts faces, so the
    // slice cap is multiplied by 6. Example: 256 slices allow 1536 faces. Other dimensions allow a
    // depth of 1.
    const int depthLimit = dimension == kTexDim3D        ? caps.maxTextureSize
                           : dimension == kTexDim2DArray ? caps.maxTextureArraySlices
                           : dimension == kTexDimCubeArray ? caps.maxTextureArraySlices * 6
                                                          : 1;
    // std::max keeps the depth limit at 1 or more even when a cap is reported as zero.
    if (width <= 0 || height <= 0 || depth <= 0 || width > limit || height > limit || depth > std::max(depthLimit, 1))
    {
        ErrorString(Format("%s: texture size %dx%dx%d is outside 1 to %d (depth 1 to %d)", what, width, height, depth,
                           limit, std::max(depthLimit, 1)));
        return false;
    }
    // Depth shortens the mip chain only for 3D textures. For array and cube textures, depth counts
    // separate images, which do not shrink from level to level.
    const int maxMips = CalculateMipMapCount3D(width, height, dimension == kTexDim3D ? depth : 1);
    if (mipCount < 1 || mipCount > maxMips)
    {
        ErrorString(Format("%s: %d mip levels asked of a %dx%d texture, which has 1 to %d", what, mipCount, width,
                           height, maxMips));
        return false;
    }
    // With no data pointer, only the shape is checked. No byte counts apply, since no bytes will
    // be read.
    if (data == nullptr)
        return true;
    // chain is the byte size of one image's full mip chain, with depth included only for 3D
    // textures.
    const std::size_t chain =
        gles::ComputeMipChainSize(width, height, dimension == kTexDim3D ? depth : 1, format, mipCount);
    // Images after the first start imageSize bytes apart: each must hold the whole chain.
    if (images > 1 && imageSize < chain)
    {
        ErrorString(Format("%s: an image of %zu bytes cannot hold the %zu bytes of its %d mip levels", what, imageSize,
                           chain, mipCount));
        return false;
    }
    // Every image except the last occupies a full imageSize stride, and the last needs only its
    // chain. Example: 6 faces with imageSize 1000 and chain 900 need 5*1000+900 = 5900 bytes.
    const std::size_t needed = images > 1 ? imageSize * static_cast<std::size_t>(images - 1) + chain : chain;
    if (dataSize < needed)
    {
        ErrorString(Format("%s: %zu bytes of texture data are given for the %zu bytes of a %dx%dx%d texture of %d "
                           "mip levels",
                           what, dataSize, needed, width, height, depth, mipCount));
        return false;
    }
    return true;
}

// Finds or creates the map record for an upload and returns null if the map gives none. A GL name
// is generated only on first use, and the target is fixed at that moment, so a later call with a
// different target keeps the first one.
GLESTexture* GfxDeviceGLES::PrepareUploadTexture(TextureID texture, GLenum target)
{
    GLESTexture* record = TextureIdMapGLES_QueryOrAlloc(texture);
    if (record == nullptr)
        return nullptr;
    if (record->texture == 0)
    {
        record->texture = m_Api.GenTexture();
        record->target = target;
    }
    // If the texture was written after the last texture-update barrier, a barrier is queued so
    // that the coming upload is ordered after that write.
    if (m_State.lastBarrierTime[kBarrierTextureUpdate] < record->writeTime)
        m_State.pendingBarriers |= kTextureUpdateBarrierBit;
    return record;
}

void GfxDeviceGLES::UploadTexture2D(TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize,
                                    int width, int height, GraphicsFormat format, int mipCount, TextureUploadFlags,
                                    TextureUsageMode)
{
    // A dimension of none or any is treated as 2D. Error messages carry the 2D label whatever the
    // dimension.
    const TextureDimension dimension = dim == kTexDimNone || dim == kTexDimAny ? kTexDim2D : dim;
    // A negative dataSize is refused before the cast to size_t, which would otherwise turn it into
    // a huge byte count. An imageSize of 0 with one image means all of data is a single mip chain.
    if (dataSize < 0 || !CheckUpload(UploadName(kTexDim2D), data, static_cast<std::size_t>(dataSize), 0, 1, width,
                                     height, 1, format, mipCount, dimension))
        return;
    // The target follows the dimension, so a texture first created through this path as an array
    // or cube gets the matching GL target.
    GLESTexture* record = PrepareUploadTexture(texture, TargetForDimension(dimension));
    if (record != nullptr)
        gles::UploadTexture(&m_Api, *record, format, data, 0, width, height, 1, mipCount);
}

void GfxDeviceGLES::UploadTextureSubData2D(TextureID texture, const std::uint8_t* data, int dataSize, int mipLevel,
                                           int x, int y, int width, int height, GraphicsFormat format)
{
    // This path does not use CheckUpload, because it writes a region of an existing level rather
    // than a whole mip chain. The format is therefore checked here directly.
    if (!TranslateGLES::IsValidFormat(format) || format == kFormatNone)
    {
        ErrorString(Format("UploadTextureSubData2D: texture format %d is outside the format table", static_cast<int>(format)));
        return;
    }
    // The region's byte size is computed from its width, height and format. It is compared in 64
    // bits against dataSize, which has already been checked to be non-negative.
    if (data == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 || mipLevel < 0 || dataSize < 0 ||
        static_cast<std::int64_t>(dataSize) < ComputeMipmapSize(width, height, format))
    {
        ErrorString(Format("UploadTextureSubData2D: %d bytes for a %dx%d region at (%d, %d) of mip %d are refused",
                           dataSize, width, height, x, y, mipLevel));
        return;
    }
    GLESTexture* record = PrepareUploadTexture(texture, GL_TEXTURE_2D);
    if (record == nullptr)
        return;
    // Level sizes come from the base size shifted by the mip level and never go below 1. Example:
    // a 100x60 base at mip 3 gives 12x7.
    const int levelWidth = std::max(1, record->width >> mipLevel);
    const int levelHeight = std::max(1, record->height >> mipLevel);
    // The mip and region bounds are compared only once the record has an internal format. Before
    // that, the record's stored sizes are not consulted.
    if (record->internalFormat != 0 && (mipLevel >= record->mipCount || x + width > levelWidth || y + height > levelHeight))
    {
        ErrorString(Format("UploadTextureSubData2D: the region %dx%d at (%d, %d) lies outside mip %d (%dx%d)", width,
                           height, x, y, mipLevel, levelWidth, levelHeight));
        return;
    }
    // The record's GL name is passed straight to the helper, and the record's target is not used,
    // since this path is for 2D textures.
    gles::UploadTexture2DSubData(&m_Api, record->texture, format, data, mipLevel, x, y, width, height);
}

void GfxDeviceGLES::UploadTextureCube(TextureID texture, const std::uint8_t* data, int faceDataSize, int size,
                                      int mipCount, GraphicsFormat format, int dataSize, TextureUploadFlags)
{
    // faceDataSize is the stride from one face to the next, and six square faces of size by size
    // are required. Example: a 4096-byte chain at a 4096-byte stride needs 24576 bytes.
    if (faceDataSize < 0 || dataSize < 0 ||
        !CheckUpload(UploadName(kTexDimCube), data, static_cast<std::size_t>(dataSize),
                     static_cast<std::size_t>(faceDataSize), 6, size, size, 1, format, mipCount, kTexDimCube))
        return;
    GLESTexture* record = PrepareUploadTexture(texture, GL_TEXTURE_CUBE_MAP);
    if (record != nullptr)
        gles::UploadTexture(&m_Api, *record, format, data, static_cast<std::size_t>(faceDataSize), size, size, 1,
                            mipCount);
}

void GfxDeviceGLES::UploadTexture3D(TextureID texture, const std::uint8_t* data, int dataSize, int width, int height,
                                    int depth, GraphicsFormat format, int mipCount, TextureUploadFlags)
{
    // A single 3D image whose depth is folded into both the mip count and the chain size, so
    // dataSize must cover every slice of every level.
    if (dataSize < 0 || !CheckUpload(UploadName(kTexDim3D), data, static_cast<std::size_t>(dataSize), 0, 1, width,
                                     height, depth, format, mipCount, kTexDim3D))
        return;
    GLESTexture* record = PrepareUploadTexture(texture, GL_TEXTURE_3D);
    if (record != nullptr)
        gles::UploadTexture(&m_Api, *record, format, data, 0, width, height, depth, mipCount);
}

void GfxDeviceGLES::UploadTexture2DArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize,
                                         int width, int height, int depth, GraphicsFormat format, int mipCount,
                                         TextureUploadFlags)
{
    // The caller's array holds depth elements of elementSize bytes.
    const std::size_t total = depth > 0 ? elementSize * static_cast<std::size_t>(depth) : 0;
    if (!CheckUpload(UploadName(kTexDim2DArray), data, total, elementSize, std::max(depth, 1), width, height, depth,
                     format, mipCount, kTexDim2DArray))
        return;
    GLESTexture* record = PrepareUploadTexture(texture, GL_TEXTURE_2D_ARRAY);
    if (record != nullptr)
        gles::UploadTexture(&m_Api, *record, format, data, elementSize, width, height, depth, mipCount);
}

void GfxDeviceGLES::UploadTextureCubeArray(TextureID texture, const std::uint8_t* data, std::size_t elementSize,
                                           int width, int cubeCount, GraphicsFormat format, int mipCount,
                                           TextureUploadFlags)
{
    // Each cube contributes six faces, and the face count is passed as the depth. Example: 2 cubes
    // give 12 faces, which CheckUpload compares against the slice cap times 6.
    const int faces = cubeCount > 0 ? cubeCount * 6 : 0;
    const std::size_t total = elementSize * static_cast<std::size_t>(faces);
    if (!CheckUpload(UploadName(kTexDimCubeArray), data, total, elementSize, std::max(faces, 1), width, width, faces,
                     format, mipCount, kTexDimCubeArray))
        return;
    GLESTexture* record = PrepareUploadTexture(texture, GL_TEXTURE_CUBE_MAP_ARRAY);
    if (record != nullptr)
        gles::UploadTexture(&m_Api, *record, format, data, elementSize, width, width, faces, mipCount);
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
    // Deleting an unknown ID does nothing.
    GLESTexture* record = TextureIdMapGLES_Find(texture);
    if (record == nullptr)
        return;
    // Sparse data is released first, and then any texture unit still caching this GL name is
    // cleared, so that a later bind of a reused name is not skipped as redundant.
    DeleteSparseTextureGLES(texture);
    gles::InvalidateTextureUnits(m_State, record->texture, m_Api.GetCaps().maxTexUnits);
    // Both names are copied out before the record leaves the map, so that nothing reads the record
    // after removal. The linear view is deleted only when one exists.
    GLuint name = record->texture;
    GLuint view = record->linearView;
    TextureIdMapGLES_Remove(texture);
    m_Api.DeleteTexture(name);
    if (view != 0)
        m_Api.DeleteTexture(view);
}

void GfxDeviceGLES::SetTextures(ShaderType, int count, const GfxTextureParam* textures)
{
    // The shader stage is ignored. A null array binds nothing.
    if (textures == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        const GfxTextureParam& param = textures[i];
        GLuint name = 0;
        GLenum target = GL_TEXTURE_2D;
        // An ID with no record binds name 0 on GL_TEXTURE_2D, which clears that unit. A texture
        // written since the last fetch barrier queues a fetch barrier before it is sampled.
        if (const GLESTexture* record = TextureIdMapGLES_Find(param.texture))
        {
            name = record->texture;
            target = record->target;
            if (m_State.lastBarrierTime[kBarrierTextureFetch] < record->writeTime)
                m_State.pendingBarriers |= kTextureFetchBarrierBit;
        }
        // Entries with a negative textureIndex are skipped.
        if (param.textureIndex >= 0)
            gles::SetTexture(m_State, name, target, static_cast<unsigned>(param.textureIndex), kNoInlineSampler);
    }
}

void GfxDeviceGLES::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    // Only dimensions from 2D through cube array are accepted, because the target mapping below
    // needs a real texture kind.
    if (params.dimension < kTexDim2D || params.dimension > kTexDimCubeArray)
        return;
    GLESTexture* record = TextureIdMapGLES_QueryOrAlloc(texture);
    if (record == nullptr)
        return;
    // As in PrepareUploadTexture, a name and target are created on first use, but no barrier is
    // queued here.
    if (record->texture == 0)
    {
        record->texture = m_Api.GenTexture();
        record->target = TargetForDimension(params.dimension);
    }
    // The texture is bound on unit 0 before its sampler state is set, so unit 0's binding changes
    // as a side effect.
    gles::SetTexture(m_State, record->texture, record->target, 0, kNoInlineSampler);
    gl::SamplingParams sampling;
    // Filter and wrap values are clamped into their enum ranges instead of being refused. Example:
    // a wrapU of 7 becomes 3.
    sampling.filter = static_cast<gl::TextureFilter>(std::clamp(params.filterMode, 0, 2));
    sampling.wrapU = static_cast<gl::TextureWrap>(std::clamp(params.wrapU, 0, 3));
    sampling.wrapV = static_cast<gl::TextureWrap>(std::clamp(params.wrapV, 0, 3));
    sampling.wrapW = static_cast<gl::TextureWrap>(std::clamp(params.wrapW, 0, 3));
    sampling.anisoLevel = params.anisoLevel;
    sampling.mipBias = params.mipBias;
    sampling.hasMipMaps = params.hasMipMaps != 0;
    sampling.compareSelector = params.shadowCompareSelector;
    // The colour space passed to the sampler is always sRGB on this path.
    m_Api.TextureSampler(record->texture, record->target, sampling, kTexColorSpaceSRGB);
}

void GfxDeviceGLES::RegisterNativeTexture(TextureID texture, std::intptr_t nativeTexture, TextureDimension dim)
{
    GLESTexture* record = TextureIdMapGLES_QueryOrAlloc(texture);
    if (record == nullptr)
        return;
    // The external GL name is adopted as it stands, and no name is generated. The target is
    // queried from GL. If that query returns 0, the record keeps whatever target it already had.
    record->texture = static_cast<GLuint>(nativeTexture);
    const GLenum target = m_Api.GetTextureTarget(dim, record->texture);
    if (target != 0)
        record->target = target;
}

void GfxDeviceGLES::UnregisterNativeTexture(TextureID texture)
{
    // Only the map entry is dropped here. Unlike DeleteTexture, no GL delete is issued.
    TextureIdMapGLES_Remove(texture);
}

void* GfxDeviceGLES::GetNativeTexturePointer(TextureID texture)
{
    // The value is the GL texture name widened to pointer size, not a memory address.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(TextureIdMapGLES_GetName(texture)));
}

void GfxDeviceGLES::SetTextureName(TextureID texture, const char* name)
{
    // Only textures already in the map are labelled. A null name is ignored.
    if (const GLESTexture* record = TextureIdMapGLES_Find(texture); record != nullptr && name != nullptr)
        m_Api.DebugLabel(gl::kTexture, record->texture, name);
}

void GfxDeviceGLES::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    // Requires the debug-label cap. Dummy surfaces are skipped because they own no GL object to
    // label.
    if (surface == nullptr || name == nullptr || !m_Api.GetCaps().gles.hasDebugLabel || gles::IsDummySurface(surface))
        return;
    const RenderSurfaceGLES* gles = static_cast<const RenderSurfaceGLES*>(surface);
    // A surface without a texture ID is backed by a renderbuffer, so the renderbuffer is labelled.
    // Otherwise the texture in the map is labelled, if it is found.
    if (!surface->textureID.IsValid())
        m_Api.DebugLabel(gl::kRenderbuffer, gles->renderbuffer, name);
    else if (const GLESTexture* record = TextureIdMapGLES_Find(surface->textureID))
        m_Api.DebugLabel(gl::kTexture, record->texture, name);
}

void GfxDeviceGLES::InsertPluginTextureUpdateCallback(GfxCustomMarkerDataCallback* callback,
                                                      PlenxRenderingExtTextureUpdateParams& params)
{
    // Nothing happens for an unknown texture or a null callback.
    GLESTexture* record = TextureIdMapGLES_Find(TextureID(params.textureID));
    if (record == nullptr || callback == nullptr)
        return;
    // The callback sees the record's size and format. bpp is the row size of a single pixel in
    // that format.
    params.width = static_cast<std::uint32_t>(record->width);
    params.height = static_cast<std::uint32_t>(record->height);
    params.format = static_cast<std::uint32_t>(record->format);
    params.bpp = static_cast<std::uint32_t>(GetRowSize(1, record->format));
    // texData is reset before the first call, so a callback that supplies nothing leads to no
    // upload.
    params.texData = nullptr;
    // The callback is called twice, with codes 7 and 8. Between the two calls, any data it
    // supplied replaces level 0 at the record's full size and format.
    callback(7, &params);
    if (params.texData != nullptr)
        m_Api.TextureImage(record->texture, record->target, 0, record->format, 0, record->width, record->height, 1, 0,
                           params.texData);
    callback(8, &params);
}

// ---- Copies -------------------------------------------------------------------------------

namespace
{
// Both textures must exist with GL names. Their formats must have the same block size, which is
// the only format compatibility required here.
bool CheckCopyTextureArguments(ApiGLES& api, const GLESTexture* src, const GLESTexture* dst)
{
    if (src == nullptr || src->texture == 0)
    {
        ErrorString("Graphics.CopyTexture could not find source GL texture object. Maybe it is a RenderTexture that "
                    "is not created yet?");
        return false;
    }
    if (dst == nullptr || dst->texture == 0)
    {
        ErrorString("Graphics.CopyTexture could not find destination GL texture object. Maybe it is a RenderTexture "
                    "that is not created yet?");
        return false;
    }
    const std::uint32_t srcBlock = GetDesc(src->format).blockSize;
    const std::uint32_t dstBlock = GetDesc(dst->format).blockSize;
    if (srcBlock != dstBlock)
    {
        // The message reports the GL internal format and block size of each side, so that a
        // mismatch can be traced to its formats.
        ErrorString(Format("Graphics.CopyTexture can only copy between same texture format groups (OpenGL internal "
                           "formats: src=%i, blockSize=%i ; dst=%i, blockSize=%i)",
                           static_cast<int>(api.translate->GetFormatDesc(src->format).internalFormat),
                           static_cast<int>(srcBlock),
                           static_cast<int>(api.translate->GetFormatDesc(dst->format).internalFormat),
                           static_cast<int>(dstBlock)));
        return false;
    }
    return true;
}
} // namespace

// Copies every mip of the whole source into the destination at offset zero, using the source's
// sizes.
bool GfxDeviceGLES::CopyTextureChecked(TextureID source, TextureID destination)
{
    const GLESTexture* src = TextureIdMapGLES_Find(source);
    const GLESTexture* dst = TextureIdMapGLES_Find(destination);
    if (!CheckCopyTextureArguments(m_Api, src, dst))
        return false;
    // For a 3D destination, the source depth is copied as depth into a single element. Otherwise
    // it counts elements at a depth of 1. Example: a 2D array with depth 4 copied into a 2D array
    // copies 4 elements, each one slice deep.
    const bool dst3D = dst->target == GL_TEXTURE_3D;
    m_Api.CopyTextureImage(src->texture, src->target, src->format, 0, 0, 0, 0, 0, dst->texture, dst->target,
                           dst->format, 0, 0, 0, 0, 0, dst3D ? 1 : src->depth, src->mipCount, src->width, src->height,
                           dst3D ? src->depth : 1);
    return true;
}

bool GfxDeviceGLES::CopyTextureElementChecked(TextureID source, int sourceElement, int sourceMip,
                                              TextureID destination, int destElement, int destMip)
{
    const GLESTexture* src = TextureIdMapGLES_Find(source);
    const GLESTexture* dst = TextureIdMapGLES_Find(destination);
    if (!CheckCopyTextureArguments(m_Api, src, dst))
        return false;
    // Indices must be non-negative, and each mip must exist in its own texture.
    if (sourceMip < 0 || destMip < 0 || sourceElement < 0 || destElement < 0 || sourceMip >= src->mipCount ||
        destMip >= dst->mipCount)
    {
        ErrorString(Format("Graphics.CopyTexture: element %d mip %d into element %d mip %d is outside the textures",
                           sourceElement, sourceMip, destElement, destMip));
        return false;
    }
    // One element and one mip are copied, with the size of the source mip. Example: a 256-wide
    // source at mip 2 copies 64 texels across.
    m_Api.CopyTextureImage(src->texture, src->target, src->format, sourceElement, sourceMip, 0, 0, 0, dst->texture,
                           dst->target, dst->format, destElement, destMip, 0, 0, 0, 1, 1,
                           std::max(1, src->width >> sourceMip), std::max(1, src->height >> sourceMip), 1);
    return true;
}

bool GfxDeviceGLES::CopyTextureRegionChecked(TextureID source, int sourceElement, int sourceMip, int sourceX,
                                             int sourceY, int sourceWidth, int sourceHeight, TextureID destination,
                                             int destElement, int destMip, int destX, int destY)
{
    const GLESTexture* src = TextureIdMapGLES_Find(source);
    const GLESTexture* dst = TextureIdMapGLES_Find(destination);
    if (!CheckCopyTextureArguments(m_Api, src, dst))
        return false;
    // The region must have a positive size, and every offset and index must be non-negative. The
    // copy itself is one element, one mip and one slice.
    if (sourceWidth <= 0 || sourceHeight <= 0 || sourceX < 0 || sourceY < 0 || destX < 0 || destY < 0 ||
        sourceMip < 0 || destMip < 0 || sourceElement < 0 || destElement < 0)
    {
        ErrorString(Format("Graphics.CopyTexture: the region %dx%d at (%d, %d) into (%d, %d) is refused", sourceWidth,
                           sourceHeight, sourceX, sourceY, destX, destY));
        return false;
    }
    m_Api.CopyTextureImage(src->texture, src->target, src->format, sourceElement, sourceMip, sourceX, sourceY, 0,
                           dst->texture, dst->target, dst->format, destElement, destMip, destX, destY, 0, 1, 1,
                           sourceWidth, sourceHeight, 1);
    return true;
}

// The public copy entry points drop the result, since each failure has already been logged. Their
// unnamed arguments are unused.
void GfxDeviceGLES::CopyTexture(TextureID source, TextureID destination)
{
    (void)CopyTextureChecked(source, destination);
}

void GfxDeviceGLES::CopyTexture(TextureID source, int sourceElement, int sourceMip, int, TextureID destination,
                                int destElement, int destMip, int)
{
    (void)CopyTextureElementChecked(source, sourceElement, sourceMip, destination, destElement, destMip);
}

void GfxDeviceGLES::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY,
                                int sourceWidth, int sourceHeight, int, TextureID destination, int destElement,
                                int destMip, int destX, int destY, int)
{
    (void)CopyTextureRegionChecked(source, sourceElement, sourceMip, sourceX, sourceY, sourceWidth, sourceHeight,
                                   destination, destElement, destMip, destX, destY);
}

SparseTextureTileSize GfxDeviceGLES::CreateSparseTexture(TextureID texture, int width, int height,
                                                         GraphicsFormat format, int mipCount)
{
    // The sparse calls forward to the GLES sparse helpers unchanged.
    return CreateSparseTextureGLES(texture, width, height, format, mipCount);
}

void GfxDeviceGLES::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const std::uint8_t* data,
                                            int dataSize, int dataStride)
{
    UploadSparseTextureTileGLES(texture, tileX, tileY, mip, data, dataSize, dataStride);
}

// ---- Pending mip generation ----------------------------------------------------------------

void GfxDeviceGLES::AddPendingMipGen(RenderSurfaceBase* surface)
{
    // A null surface is ignored. A surface added twice is queued twice.
    if (surface != nullptr)
        m_PendingMipGens.push_back(surface);
}

void GfxDeviceGLES::CancelPendingMipGen(RenderSurfaceBase* surface)
{
    // Removes every occurrence of the surface. The index advances only when nothing was erased, so
    // neighbouring duplicates are not skipped.
    for (std::size_t i = 0; i < m_PendingMipGens.size();)
    {
        if (m_PendingMipGens[i] == surface)
            m_PendingMipGens.erase(m_PendingMipGens.begin() + i);
        else
            ++i;
    }
}

// Each stored pointer is read here, so a surface destroyed before processing must be cancelled
// first. Surfaces whose texture is no longer in the map are dropped without generating mips.
void GfxDeviceGLES::ProcessPendingMipGens()
{
    for (RenderSurfaceBase* surface : m_PendingMipGens)
        if (const GLESTexture* record = TextureIdMapGLES_Find(surface->textureID))
            m_Api.GenerateMipmap(record->texture, record->target);
    // The list is cleared after the pass, so each request runs once.
    m_PendingMipGens.clear();
}

void GfxDeviceGLES::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    // Unlike AddPendingMipGen, this generates mips at once.
    if (surface == nullptr)
        return;
    if (const GLESTexture* record = TextureIdMapGLES_Find(surface->textureID))
        m_Api.GenerateMipmap(record->texture, record->target);
}

// ---- Render surfaces --------------------------------------------------------------------

std::size_t GfxDeviceGLES::RenderSurfaceStructMemorySize(bool)
{
    // One struct size serves both colour and depth surfaces, so the flag is ignored.
    return sizeof(RenderSurfaceGLES);
}

bool GfxDeviceGLES::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, RenderTextureFormat format)
{
    // The surface's sRGB flag selects the colour space. If there is no sRGB format for that
    // render-texture format, the linear one is used instead.
    const bool srgb = (surface->flags & kSurfaceGLESSRGB) != 0;
    GraphicsFormat graphics = GetGraphicsFormat(format, srgb ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    if (graphics == kFormatNone)
        graphics = GetGraphicsFormat(format, kTexColorSpaceLinear);
    gles::CreateColorRenderSurface(&m_Api, AsGLES(surface), graphics);
    return true;
}

bool GfxDeviceGLES::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    // Both create paths always report success.
    gles::CreateDepthRenderSurface(&m_Api, AsGLES(surface), GetDepthStencilFormat(format));
    return true;
}

void GfxDeviceGLES::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID sourceTexture)
{
    gles::AliasRenderSurface(AsGLES(surface), sourceTexture);
}

void GfxDeviceGLES::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    // Framebuffer objects that refer to the surface are released through the framebuffer cache.
    GetFramebuffer().ReleaseFramebuffer(surface, m_Context);
}

void GfxDeviceGLES::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // The GLES framebuffer learns of the new back-buffer surfaces before the base device does.
    GetFramebuffer().SetBackBufferColorDepthSurface(color, depth);
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
}

void GfxDeviceGLES::DiscardContents(RenderSurfaceHandle& surface)
{
    // An invalid handle is ignored.
    if (surface.IsValid())
        GetFramebuffer().DiscardContents(surface);
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderColorSurface(int index) const
{
    // Reports the setup last activated on the framebuffer. An index outside the supported range
    // returns an empty handle.
    const GfxRenderTargetSetup& pending = GetFramebuffer().GetPendingSetup();
    if (index < 0 || index >= kMaxSupportedRenderTargets)
        return RenderSurfaceHandle();
    return RenderSurfaceHandle(pending.color[index]);
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderDepthSurface() const
{
    return RenderSurfaceHandle(GetFramebuffer().GetPendingSetup().depth);
}

int GfxDeviceGLES::GetActiveRenderTargetCount() const
{
    return GetFramebuffer().GetPendingSetup().colorCount;
}

void GfxDeviceGLES::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    // Without the prepare-now flag, a setup naming the same targets as the active one returns
    // early. This skips the statistics count, the activation and the sRGB update.
    if ((setup.flags & kPrepareNowFlag) == 0 && SameTargets(setup, framebuffer.GetPendingSetup()))
        return;
    if (GetFrameStats().IsCollecting())
        ++GetFrameStats().GetStateStats().renderTextureChanges;
    framebuffer.Activate(setup);
    // With the flag set, the framebuffer is prepared at once rather than left for a later call.
    if ((setup.flags & kPrepareNowFlag) != 0)
        framebuffer.Prepare();

    const GfxRenderTargetSetup& bound = framebuffer.GetPendingSetup();
    // The linear flag is set to 1 only when no colour target is sRGB and the first one is not the
    // back buffer. Example: two targets with the second one sRGB give 0.
    if (bound.colorCount > 0)
    {
        bool anySRGB = false;
        for (int i = 0; i < bound.colorCount; ++i)
            if (bound.color[i] != nullptr && (bound.color[i]->flags & kSurfaceGLESSRGB) != 0)
                anySRGB = true;
        const bool firstIsBackBuffer = bound.color[0] != nullptr && bound.color[0]->backBuffer;
        m_State.linearTargetBound = !anySRGB && !firstIsBackBuffer ? 1 : 0;
    }
    else
        m_State.linearTargetBound = bound.color[0] != nullptr && bound.color[0]->backBuffer ? 0 : 1;
    // The sRGB write state is reapplied after every target change. Single-pass stereo is set again
    // so that it applies to the new targets.
    gles::ApplySRGBWrite(m_State);
    if (GetSinglePassStereoMode() != kSinglePassStereoNone)
        GetStereoSupport().SetSinglePassStereo(GetSinglePassStereoMode());
}

// ---- Resolves and read-back ---------------------------------------------------------------

void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    // Both handles must be valid colour surfaces.
    if (!source.IsValid() || !destination.IsValid() || !source.object->colorSurface ||
        !destination.object->colorSurface)
    {
        ErrorString("RenderTexture: Resolving non-color surfaces.");
        return;
    }
    RenderSurfaceGLES* src = AsGLES(source.object);
    RenderSurfaceGLES* dst = AsGLES(destination.object);
    const GLESTexture* record = TextureIdMapGLES_Find(dst->textureID);
    // The destination needs a texture with a GL name, and the source needs a renderbuffer to
    // resolve from.
    if (record == nullptr || record->texture == 0 || src->renderbuffer == 0)
    {
        ErrorString("RenderTexture: Resolving NULL buffers.");
        return;
    }
    // The barrier uses the destination's writeTime, so that earlier writes to it are ordered
    // before the resolve. The framebuffer is prepared before reading.
    gles::MemoryBarrierImmediate(m_State, kBarrierFramebuffer, record->writeTime);
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    framebuffer.Prepare();
    framebuffer.ReadbackResolveMSAA(dst, src);
}

void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurfaceHandle, RenderSurfaceHandle depthSurface)
{
    // The colour handle is unused. The barrier is issued only when the depth texture is in the
    // map, but the read-back runs either way.
    if (!depthSurface.IsValid())
        return;
    RenderSurfaceGLES* depth = AsGLES(depthSurface.object);
    if (const GLESTexture* record = TextureIdMapGLES_Find(depth->textureID))
        gles::MemoryBarrierImmediate(m_State, kBarrierFramebuffer, record->writeTime);
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    framebuffer.Prepare();
    framebuffer.ReadbackDepthIntoRenderTexture(depth);
}

bool GfxDeviceGLES::CaptureScreenshot(int left, int bottom, int width, int height, std::uint8_t* rgba32)
{
    // The caller's buffer of width x height pixels fixes the layout; only the request itself
    // can be refused.
    if (rgba32 == nullptr || width <= 0 || height <= 0)
    {
        ErrorString(Format("CaptureScreenshot: a %dx%d capture into %s is refused", width, height,
                           rgba32 == nullptr ? "no buffer" : "the buffer"));
        return false;
    }
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    framebuffer.Prepare();
    // The draw framebuffer is bound as the read framebuffer for the read, and the previous read
    // binding is restored afterwards.
    const gl::FramebufferHandle read = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, m_Api.GetFramebufferBinding(gl::kDrawFramebuffer));
    m_Api.glReadPixels(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba32);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, read);
    return true;
}

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                  int destY)
{
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    // The source is the first colour target of the active setup.
    const RenderSurfaceBase* source = framebuffer.GetPendingSetup().color[0];
    if (!image.IsValidImage() || source == nullptr)
    {
        ErrorString("ReadbackImage: no image to read into, or no colour surface to read from");
        return false;
    }
    // The rectangle is clipped to the surface, then what remains of it to the image; the
    // destination moves with every pixel cut off the source's near edges.
    const int surfaceWidth = source->width;
    const int surfaceHeight = source->height;
    // 64-bit values keep left+width and bottom+height from overflowing. Example: left -10, width
    // 100 and destX 5 on a 64-wide surface into an 80-wide image give x0 0, dx 15, x1 64, so 64
    // columns are read into column 15.
    std::int64_t x0 = left, y0 = bottom, x1 = static_cast<std::int64_t>(left) + width,
                 y1 = static_cast<std::int64_t>(bottom) + height;
    std::int64_t dx = destX, dy = destY;
    if (x0 < 0)
    {
        dx -= x0;
        x0 = 0;
    }
    if (y0 < 0)
    {
        dy -= y0;
        y0 = 0;
    }
    x1 = std::min<std::int64_t>(x1, surfaceWidth);
    y1 = std::min<std::int64_t>(y1, surfaceHeight);
    // A negative destination offset trims the source's near edge by the same amount.
    if (dx < 0)
    {
        x0 -= dx;
        dx = 0;
    }
    if (dy < 0)
    {
        y0 -= dy;
        dy = 0;
    }
    // The far edge is then cut to what is left of the image after the destination offset.
    x1 = std::min<std::int64_t>(x1, x0 + (image.GetWidth() - dx));
    y1 = std::min<std::int64_t>(y1, y0 + (image.GetHeight() - dy));
    // A non-positive requested size is refused even when clipping would leave an area.
    if (width <= 0 || height <= 0 || x1 <= x0 || y1 <= y0)
    {
        ErrorString(Format("ReadbackImage: the %dx%d rectangle at (%d, %d) into (%d, %d) lies outside the %dx%d surface "
                           "or the %dx%d image",
                           width, height, left, bottom, destX, destY, surfaceWidth, surfaceHeight, image.GetWidth(),
                           image.GetHeight()));
        return false;
    }
    framebuffer.Prepare();
    // The clipped values fit in int, since each lies between zero and the surface or image size.
    return framebuffer.ReadbackImage(image, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                     static_cast<int>(y1 - y0), static_cast<int>(dx), static_cast<int>(dy));
}

void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int x, int y, int width,
                                          int height)
{
    // Invalid handles and back-buffer targets are ignored without a message. Non-positive sizes
    // are logged. The offsets are passed on as given.
    if (!color.IsValid() || color.object->backBuffer)
        return;
    if (width <= 0 || height <= 0)
    {
        ErrorString(Format("GrabIntoRenderTexture: a %dx%d grab is refused", width, height));
        return;
    }
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    framebuffer.Prepare();
    framebuffer.GrabIntoRenderTexture(AsGLES(color.object), x, y, width, height);
}

RenderTextureFormat GfxDeviceGLES::GetDefaultRTFormat() const
{
    // The default format comes from the GLES caps.
    return static_cast<RenderTextureFormat>(GetGraphicsCaps().gles.defaultRenderTextureFormat);
}

RenderTextureFormat GfxDeviceGLES::GetDefaultHDRRTFormat() const
{
    // Half-float ARGB is used only when RGBA16 float is supported exactly. Otherwise the default
    // format serves for HDR too.
    return HasRenderTexture(kFormatRGBA16_SFloat, 0, kFormatSupportExact) ? kRTFormatARGBHalf : GetDefaultRTFormat();
}

// ---- Buffers -------------------------------------------------------------------------------

namespace
{
// Counted only while the frame's statistics are being gathered.
void CountUpload(GfxDeviceStats& stats, const GfxBuffer& buffer, std::size_t bytes)
{
    // Nothing is counted unless statistics are being collected.
    if (!stats.IsCollecting())
        return;
    GfxDeviceStats::StateStats& state = stats.GetStateStats();
    const GfxBufferTarget target = buffer.GetDesc().target;
    // A buffer with both the vertex and index bits is counted as a vertex upload only. A buffer
    // with neither bit is not counted.
    if ((target & kGfxBufferTargetVertex) != 0)
    {
        ++state.vboUploads;
        state.vboUploadBytes += bytes;
    }
    else if ((target & kGfxBufferTargetIndex) != 0)
    {
        ++state.ibUploads;
        state.ibUploadBytes += bytes;
    }
}
} // namespace

GfxBuffer* GfxDeviceGLES::CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags)
{
    // The desc.size bytes are counted only when initial data is given. The buffer is registered as
    // a compute buffer whatever its target.
    BufferGLES* buffer = PLX_NEW(BufferGLES, kMemGfxDevice)(desc, initData);
    if (initData != nullptr)
        CountUpload(GetFrameStats(), *buffer, static_cast<std::size_t>(desc.size));
    OnCreateBuffer(buffer);
    RegisterComputeBuffer(buffer);
    return buffer;
}

void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags)
{
    if (buffer == nullptr)
        return;
    // Update is called with offset 0 and size 0, and the whole desc.size is counted as uploaded.
    static_cast<BufferGLES*>(buffer)->Update(data, 0, 0);
    CountUpload(GetFrameStats(), *buffer, static_cast<std::size_t>(buffer->GetDesc().size));
}

void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size)
{
    // Returns null for a null buffer. A write begun here is closed by EndBufferWrite.
    return buffer != nullptr ? static_cast<BufferGLES*>(buffer)->BeginWrite(offset, size) : nullptr;
}

void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    // Only bytesWritten is counted, not the size reserved by BeginBufferWrite.
    static_cast<BufferGLES*>(buffer)->EndWrite(bytesWritten);
    CountUpload(GetFrameStats(), *buffer, bytesWritten);
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Teardown runs in the reverse order of CreateBuffer: unregistering, notifying and then
    // freeing with the same memory label.
    UnregisterComputeBuffer(static_cast<BufferGLES*>(buffer));
    OnDeleteBuffer(buffer);
    PLX_DELETE(buffer, kMemGfxDevice);
}

void* GfxDeviceGLES::GetNativeBufferPointer(GfxBuffer* buffer)
{
    // A null buffer gives 0. Otherwise the GL buffer name is widened to pointer size, as for
    // textures.
    const GLuint name = buffer != nullptr ? static_cast<BufferGLES*>(buffer)->GetGLName() : 0;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(name));
}

void GfxDeviceGLES::SetBufferName(GfxBuffer* buffer, const char* name)
{
    // A null buffer or name is ignored.
    if (buffer != nullptr && name != nullptr)
        m_Api.DebugLabel(gl::kBuffer, static_cast<BufferGLES*>(buffer)->GetGLName(), name);
}

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsInfo& channels)
{
    // Declarations come from the device's vertex declaration store for the given channel layout.
    return m_VertexDeclarations.GetVertexDecl(channels);
}

DynamicVBO* GfxDeviceGLES::CreateDynamicVBO()
{
    // The caps select streaming ranges with fixed sizes when dynamic buffers use mapped ranges.
    // Otherwise a plain dynamic mode with zero sizes is used.
    if (m_Api.GetCaps().gles.useMapBufferRangeForDynamicBuffers)
        return PLX_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, kGfxBufferModeStreamingRanges, 1024 * 1024, 64 * 1024);
    return PLX_NEW(GenericDynamicVBO, kMemGfxDevice)(*this, kGfxBufferModeDynamic, 0, 0);
}
