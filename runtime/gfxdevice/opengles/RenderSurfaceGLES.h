#pragma once
// The OpenGL form of a render surface: the device-independent fields, then what backs it in
// GL: a texture (found under the surface's TextureID in the texture-ID map) or a
// renderbuffer, and for a depth format with stencil on a device without packed depth and
// stencil, a separate stencil renderbuffer. A surface and its aliases share one count and
// so one set of GL objects, deleted with the last of them. The functions here create, alias
// and destroy that backing; device thread only, with a context of the device current.
//
// The same file keeps the registry of sparse (tiled) textures: their tile size and the mip
// levels that are sparse, so that tile uploads commit pages and write the right region.

#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/graphics/GraphicsFormat.h"

#include <atomic>
#include <cstdint>

struct GLESTexture;

class RenderSurfaceGLES : public RenderSurfaceBase
{
public:
    // Allocated with 1 when the surface is made; null for the back buffer's own surfaces.
    std::atomic<std::int32_t>* sharedCount = nullptr;
    GLuint renderbuffer = 0;
    GraphicsFormat format = kFormatNone;
    GLuint stencilRenderbuffer = 0;
};

// Surface flags read by the OpenGL device.
inline constexpr SurfaceCreateFlags kSurfaceGLESMipmaps = 0x02;
inline constexpr SurfaceCreateFlags kSurfaceGLESSRGB = 0x04;
inline constexpr SurfaceCreateFlags kSurfaceGLESShadowCompare = 0x08;
inline constexpr SurfaceCreateFlags kSurfaceGLESAutoGenerateMips = 0x80;
inline constexpr SurfaceCreateFlags kSurfaceGLESMultiview = 0x200;
inline constexpr SurfaceCreateFlags kSurfaceGLESEyeTexture = 0x400;
inline constexpr SurfaceCreateFlags kSurfaceGLESMultisampleTexture = 0x4000;

enum RenderSurfaceType : std::int32_t
{
    kRenderSurfaceDepth = 0,
    kRenderSurfaceColor = 1,
};

namespace gles
{
// A surface with no storage of its own (flag 0x40).
inline bool IsDummySurface(const RenderSurfaceBase* surface)
{
    return surface == nullptr || (surface->flags & kSurfaceCreateNeverBacked) != 0;
}

// Called by the device after it filled the base fields: storage in the format.
void CreateColorRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, GraphicsFormat format);
void CreateDepthRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, GraphicsFormat format);
void InitRenderSurfaceGLES(ApiGLES* api, RenderSurfaceGLES& surface, TextureColorSpace colorSpace);
// The surface's texture record, made (with a GL name) when the surface is texture-backed.
GLESTexture* EnsureTextureCreated(ApiGLES* api, RenderSurfaceGLES* surface);
void DestroyRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface);
void AliasRenderSurface(RenderSurfaceGLES* surface, TextureID sourceID);
// A surface over existing GL objects (the shell's external surfaces); allocated through the
// real device when surface is null.
RenderSurfaceGLES* CreateUpdateRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, RenderSurfaceType type,
                                             TextureDimension dim, TextureID id, GLuint renderbuffer,
                                             GraphicsFormat format, SurfaceCreateFlags flags,
                                             const RenderSurfaceDesc& desc);
RenderSurfaceGLES* CreateUpdateRenderSurface(ApiGLES* api, RenderSurfaceGLES* surface, bool color,
                                             TextureDimension dim, TextureID id, GLuint renderbuffer,
                                             GLenum internalFormat, SurfaceCreateFlags flags,
                                             const RenderSurfaceDesc& desc);
// The surface's ID (a new one for a GL texture without one), whose record names glName.
TextureID TextureIDFromSurface(RenderSurfaceGLES* surface, GLuint glName);
} // namespace gles

// Tile width and height of a sparse texture; (1, 1) when it cannot be made.
SparseTextureTileSize CreateSparseTextureGLES(TextureID texture, int width, int height, GraphicsFormat format,
                                              int mipCount);
void DeleteSparseTextureGLES(TextureID texture);
void UploadSparseTextureTileGLES(TextureID texture, int tileX, int tileY, int mip, const unsigned char* data, int, int);
// Whether the texture has an entry (tests).
bool IsSparseTextureGLES(TextureID texture);
