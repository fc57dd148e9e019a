/*
 * Creates, aliases and destroys the OpenGL backing of render surfaces, and keeps a registry of
 * sparse textures. A surface gets its format, a shared count and a clamped sample count. It also
 * gets a texture record with a GL name when it is texture-backed. InitRenderSurfaceGLES then
 * allocates texture storage, or renderbuffers when there is no GL texture name. Aliases raise the
 * shared count, and DestroyRenderSurface lowers it, so only the last holder deletes the GL
 * objects. Sparse textures are kept in a static map keyed by texture ID, filled on creation and
 * read by tile uploads to place and commit each tile.
 */
#include "runtime/gfxdevice/opengles/RenderSurfaceGLES.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/graphics/ImageMipMap.h"

#include <algorithm>
#include <map>

namespace
{
// The device that owns the surfaces: the initialised OpenGL device.
GfxDevice& SurfaceDevice()
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    // Falls back to the real device when no OpenGL device is initialised.
    return device != nullptr ? static_cast<GfxDevice&>(*device) : GetRealGfxDevice();
}

// Binds through the device's SetTextures instead of calling GL directly: fragment slot 0, sampler
// 0, not multisampled.
void BindThroughDevice(TextureID texture)
{
    GfxTextureParam param;
    param.textureIndex = 0;
    param.samplerIndex = 0;
    param.multisampled = false;
    param.texture = texture;
    SurfaceDevice().SetTextures(kShaderFragment, 1, &param);
}

int ClampSamples(int samples, const ApiGLES* api)
{
    // The floor of 1 keeps std::clamp's range valid. A reported maximum of 0 makes every request
    // 1; a request of 8 with a maximum of 4 gives 4; a request of 0 gives 1.
    const int maximum = std::max(1, api->GetCaps().gles.maxSamples);
    return std::clamp(samples, 1, maximum);
}

void CreateSurface(ApiGLES* api, RenderSurfaceGLES* surface, GraphicsFormat format)
{
    surface->format = format;
    // Starts at 1 with this surface as the only holder.
    surface->sharedCount = PLX_NEW(std::atomic<std::int32_t>, kMemGfxDevice)(1);
    surface->samples = ClampSamples(surface->samples, api);
    // The record gets its format even for a dummy surface; only the storage below is skipped.
    if (GLESTexture* record = gles::EnsureTextureCreated(api, surface))
        record->format = format;
    if (gles::IsDummySurface(surface))
        return;
    gles::InitRenderSurfaceGLES(api, *surface, kTexColorSpaceSRGB);
}

struct SparseTextureInfoGLES
{
    int width;
    int height;
    int tileWidth;
    int tileHeight;
    int sparseLevels;
    GraphicsFormat format;
};

std::map<std::uint32_t, SparseTextureInfoGLES>& SparseTextures()
{
    // Function-local static, so the map is built on first use. It is keyed by the raw m_ID.
    static std::map<std::uint32_t, SparseTextureInfoGLES> s_Sparse;
    return s_Sparse;
}
} // namespace

namespace gles
{
GLESTexture* EnsureTextureCreated(ApiGLES* api, RenderSurfaceGLES* surface)
{
    GLESTexture* record = TextureIdMapGLES_Find(surface->textureID);
    // An invalid ID or a renderbuffer-backed surface returns whatever record exists, possibly
    // null, and creates nothing.
    if (!surface->textureID.IsValid() || surface->renderbuffer != 0)
        return record;
    const GLenum target = surface->dim == kTexDim2D && (surface->flags & kSurfaceGLESMultisampleTexture) != 0
                              ? GLenum(GL_TEXTURE_2D_MULTISAMPLE)
                              : gl::GetTextureTarget(surface->dim, false);
    record = TextureIdMapGLES_QueryOrAlloc(surface->textureID);
    // A record that already has a GL name keeps both its name and its target; only an empty record
    // gets a new texture and the computed target.
    if (record != nullptr && record->texture == 0)
    {
        record->texture = api->GenTexture();
        record->target = target;
    }
    return record;
}

void InitRenderSurfaceGLES(ApiGLES* api, RenderSurfaceGLES& surface, TextureColorSpace colorSpace)
{
    BindThroughDevice(surface.textureID);
    GLESTexture* record = TextureIdMapGLES_Find(surface.textureID);
    const GraphicsCaps& caps = api->GetCaps();
    // Without a texture record holding a GL name, the surface is backed by renderbuffers. An
    // existing renderbuffer is reused.
    if (record == nullptr || record->texture == 0)
    {
        if (surface.renderbuffer == 0)
            surface.renderbuffer = api->CreateRenderbuffer(surface.samples, surface.format, surface.width, surface.height);
        // A separate S8 stencil renderbuffer is made only for depth or stencil formats, and only
        // when the caps report neither noStencilInDepthTexture nor packed depth-stencil.
        if (surface.stencilRenderbuffer == 0 && !caps.gles.noStencilInDepthTexture && !caps.gles.hasPackedDepthStencil &&
            (IsDepthFormat(surface.format) || IsStencilFormat(surface.format)))
            surface.stencilRenderbuffer = api->CreateRenderbuffer(surface.samples, kFormatS8_UInt, surface.width,
                                                                  surface.height);
        return;
    }
    record->internalFormat = api->translate->GetFormatDesc(surface.format).internalFormat;
    // Full mip chain only with the mipmaps flag; depth counts toward it only for 3D surfaces.
    const int mipCount = (surface.flags & kSurfaceGLESMipmaps) != 0
                             ? CalculateMipMapCount3D(surface.width, surface.height,
                                                      surface.dim == kTexDim3D ? surface.depth : 1)
                             : 1;
    // A 2D surface with depth 0 still passes 1 layer to CreateTexture.
    const int depth = std::max(1, surface.depth);
    const int levels = api->CreateTexture(record->texture, record->target, surface.format, mipCount, surface.samples,
                                          surface.width, surface.height, depth);
    record->width = surface.width;
    record->height = surface.height;
    // Cube surfaces record their 6 faces as depth.
    record->depth = surface.dim == kTexDimCube ? 6 : depth;
    // The level count comes from what CreateTexture reports, recorded as at least 1.
    record->mipCount = std::max(1, levels);
    if (surface.dim == kTexDim2D)
    {
        // Bilinear, clamped on every axis, no mips, the comparison left as it is.
        gl::SamplingParams sampling;
        sampling.filter = gl::kTexFilterBilinear;
        sampling.wrapU = sampling.wrapV = sampling.wrapW = gl::kTexWrapClamp;
        sampling.anisoLevel = 1;
        sampling.mipBias = 0.0f;
        sampling.hasMipMaps = false;
        sampling.compareSelector = 2;
        api->TextureSampler(record->texture, record->target, sampling, colorSpace);
    }
}

void CreateColorRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, GraphicsFormat format)
{
    CreateSurface(api, surface, format);
}

void CreateDepthRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, GraphicsFormat format)
{
    // Shares all creation steps with colour surfaces; only the comparison state below is extra.
    CreateSurface(api, surface, format);
    if (IsDummySurface(surface))
        return;
    const GLESTexture* record = TextureIdMapGLES_Find(surface->textureID);
    // Comparison sampling is set only on a texture-backed, single-sampled surface with the
    // shadow-compare flag.
    if (record != nullptr && record->texture != 0 && (surface->flags & kSurfaceGLESShadowCompare) != 0 &&
        surface->samples < 2)
    {
        // glTexParameteri acts on the texture bound to the target, hence the bind first.
        BindThroughDevice(surface->textureID);
        api->glTexParameteri(record->target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        api->glTexParameteri(record->target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
}

void DestroyRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return;
    // A null count, as on the back buffer's own surfaces, counts as last. Otherwise fetch_sub
    // returns the prior value: with a count of 2 it returns 2, leaves 1, and this holder is not
    // last.
    const bool last = surface->sharedCount == nullptr || surface->sharedCount->fetch_sub(1) == 1;
    if (last)
    {
        PLX_DELETE(surface->sharedCount, kMemGfxDevice);
        surface->sharedCount = nullptr;
        // The last holder releases everything, deleting the texture through the device as well as
        // both renderbuffers.
        if (surface->textureID.IsValid())
            SurfaceDevice().DeleteTexture(surface->textureID);
        if (surface->renderbuffer != 0)
            api->DeleteRenderbuffer(surface->renderbuffer);
        if (surface->stencilRenderbuffer != 0)
            api->DeleteRenderbuffer(surface->stencilRenderbuffer);
        surface->renderbuffer = 0;
        surface->stencilRenderbuffer = 0;
        return;
    }
    // A non-last holder drops only its own ID's map entry, leaving the shared GL objects to the
    // others.
    if (surface->textureID.IsValid())
        TextureIdMapGLES_Remove(surface->textureID);
}

void AliasRenderSurface(RenderSurfaceGLES* surface, TextureID sourceID)
{
    // Raises whichever count the surface already points at.
    if (surface->sharedCount != nullptr)
        surface->sharedCount->fetch_add(1);
    if (!sourceID.IsValid())
        return;
    const GLESTexture* source = TextureIdMapGLES_Find(sourceID);
    if (source == nullptr || !surface->textureID.IsValid())
        return;
    // Copies the source record under the surface's own ID, so both IDs name the same GL texture.
    // DestroyRenderSurface later removes this copy's entry without deleting the GL texture, unless
    // this holder is the last.
    GLESTexture* copy = PLX_NEW(GLESTexture, kMemGfxDevice)(*source);
    TextureIdMapGLES_Insert(surface->textureID, copy);
}

RenderSurfaceGLES* CreateUpdateRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, RenderSurfaceType type,
                                             TextureDimension dim, TextureID id, GLuint renderbuffer,
                                             GraphicsFormat format, SurfaceCreateFlags flags,
                                             const RenderSurfaceDesc& desc)
{
    const bool allocated = surface == nullptr;
    if (allocated)
        surface = static_cast<RenderSurfaceGLES*>(SurfaceDevice().AllocRenderSurface(type == kRenderSurfaceColor));
    if ((flags & kSurfaceCreateNeverBacked) != 0)
    {
        std::atomic<std::int32_t>* count = surface->sharedCount;
        // Only the base part is reset. renderbuffer, stencilRenderbuffer and format keep their
        // previous values.
        static_cast<RenderSurfaceBase&>(*surface) = RenderSurfaceBase();
        surface->samples = 1;
        surface->dim = kTexDim2D;
        surface->colorSurface = type == kRenderSurfaceColor;
        surface->width = static_cast<std::int32_t>(desc.width);
        surface->height = static_cast<std::int32_t>(desc.height);
        surface->backBuffer = desc.backBuffer != 0;
        surface->flags = kSurfaceCreateNeverBacked;
        // An existing count is kept, so updating a surface again does not allocate another.
        surface->sharedCount = count != nullptr ? count : PLX_NEW(std::atomic<std::int32_t>, kMemGfxDevice)(1);
        return surface;
    }
    surface->textureID = id;
    surface->flags = flags;
    surface->dim = dim;
    surface->width = static_cast<std::int32_t>(desc.width);
    surface->height = static_cast<std::int32_t>(desc.height);
    surface->depth = static_cast<std::int32_t>(desc.depth);
    surface->samples = ClampSamples(static_cast<int>(desc.samples), api);
    surface->backBuffer = desc.backBuffer != 0;
    surface->colorSurface = type == kRenderSurfaceColor;
    if (surface->sharedCount == nullptr)
        surface->sharedCount = PLX_NEW(std::atomic<std::int32_t>, kMemGfxDevice)(1);
    surface->renderbuffer = renderbuffer;
    surface->format = format;
    surface->stencilRenderbuffer = 0;
    // With a nonzero renderbuffer this returns an existing record without making a GL name.
    if (GLESTexture* record = EnsureTextureCreated(api, surface))
    {
        record->format = format;
        // A freshly allocated surface's record is sized 1x1. An updated surface gets its real
        // size, e.g. 1920x1080.
        record->width = allocated ? 1 : surface->width;
        record->height = allocated ? 1 : surface->height;
        record->depth = 1;
        record->mipCount = 1;
    }
    return surface;
}

RenderSurfaceGLES* CreateUpdateRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, bool color,
                                             TextureDimension dim, TextureID id, GLuint renderbuffer,
                                             GLenum internalFormat, SurfaceCreateFlags flags,
                                             const RenderSurfaceDesc& desc)
{
    // Converts the GL internal format to a GraphicsFormat and the bool to a surface type.
    return CreateUpdateRenderSurface(api, surface, color ? kRenderSurfaceColor : kRenderSurfaceDepth, dim, id,
                                     renderbuffer, gl::GetGraphicsFormatFromGL(internalFormat), flags, desc);
}

TextureID TextureIDFromSurface(RenderSurfaceGLES* surface, GLuint glName)
{
    TextureID id = surface != nullptr ? surface->textureID : TextureID();
    // A nonzero GL name without an ID gets a new ID from the device. Name 0 with no ID returns the
    // invalid ID untouched.
    if (glName != 0 && !id.IsValid())
        id = SurfaceDevice().CreateTextureID();
    if (!id.IsValid())
        return id;
    GLESTexture* record = TextureIdMapGLES_Find(id);
    if (record == nullptr)
    {
        record = PLX_NEW(GLESTexture, kMemGfxDevice)();
        record->target = GL_TEXTURE_2D;
        TextureIdMapGLES_Insert(id, record);
    }
    // Any previous GL name in the record is overwritten. Without a surface, the record defaults to
    // RGBA8 at 1x1.
    record->texture = glName;
    record->format = surface != nullptr ? surface->format : kFormatRGBA8_UNorm;
    record->width = surface != nullptr ? surface->width : 1;
    record->height = surface != nullptr ? surface->height : 1;
    record->depth = 1;
    record->mipCount = 1;
    return id;
}
} // namespace gles

// ---- Sparse textures ------------------------------------------------------------------------

SparseTextureTileSize CreateSparseTextureGLES(TextureID texture, int width, int height, GraphicsFormat format,
                                              int mipCount)
{
    SparseTextureTileSize result;
    // Erased first so that a failed creation leaves no stale entry and IsSparseTextureGLES reports
    // false.
    SparseTextures().erase(texture.m_ID);
    ApiGLES* api = gGL;
    GLESTexture* record = TextureIdMapGLES_QueryOrAlloc(texture);
    if (api == nullptr || record == nullptr)
        return result;
    if (record->texture == 0)
    {
        record->texture = api->GenTexture();
        record->target = GL_TEXTURE_2D;
    }
    record->format = format;
    record->width = width;
    record->height = height;
    record->depth = 1;
    record->mipCount = mipCount;
    BindThroughDevice(texture);
    int tileWidth = 1;
    int tileHeight = 1;
    int sparseLevels = 0;
    // Tile size and the number of sparse levels come back through the out parameters.
    if (!api->CreateSparseTexture(record->texture, GL_TEXTURE_2D, format, mipCount, width, height, 1, tileWidth,
                                  tileHeight, sparseLevels))
        return result;
    // Registered only after the GL sparse texture exists.
    SparseTextures()[texture.m_ID] = {width, height, tileWidth, tileHeight, sparseLevels, format};
    result.tileWidth = tileWidth;
    result.tileHeight = tileHeight;
    return result;
}

void DeleteSparseTextureGLES(TextureID texture)
{
    // Only the registry entry goes; the GL texture and its record stay.
    SparseTextures().erase(texture.m_ID);
}

bool IsSparseTextureGLES(TextureID texture)
{
    // Reports only registry membership, not whether GL storage exists.
    return SparseTextures().count(texture.m_ID) != 0;
}

void UploadSparseTextureTileGLES(TextureID texture, int tileX, int tileY, int mip, const unsigned char* data, int, int)
{
    auto found = SparseTextures().find(texture.m_ID);
    ApiGLES* api = gGL;
    if (found == SparseTextures().end() || api == nullptr || mip < 0)
        return;
    const SparseTextureInfoGLES& info = found->second;
    // Tile coordinates become texel offsets: tileX 3 with a tile width of 128 gives x 384.
    const int x = tileX * info.tileWidth;
    const int y = tileY * info.tileHeight;
    BindThroughDevice(texture);
    GLESTexture* record = TextureIdMapGLES_QueryOrAlloc(texture);
    if (record == nullptr)
        return;
    if (record->texture == 0)
    {
        record->texture = api->GenTexture();
        record->target = GL_TEXTURE_2D;
    }
    // Pages are committed only on sparse levels. Null data decommits the tile, since the commit
    // argument is false.
    if (mip < info.sparseLevels)
        api->CommitSparseTexturePages(record->texture, GL_TEXTURE_2D, mip, x, y, 0, info.tileWidth, info.tileHeight, 1,
                                      data != nullptr);
    // The region is the tile clipped to the mip size. A width of 1000 at mip 3 is 125, under a 128
    // tile width, so 125 texels are written; the max keeps small mips at least 1 texel.
    if (data != nullptr)
        api->TextureSubImage(record->texture, GL_TEXTURE_2D, info.format, mip, x, y, 0,
                             std::min(std::max(info.width >> mip, 1), info.tileWidth),
                             std::min(std::max(info.height >> mip, 1), info.tileHeight), 1, 0, data);
}
