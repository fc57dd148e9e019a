// Textures and sampler objects: storage, images, copies, sampling state and the detection
// of the target of a texture made outside the engine. Every operation that needs its texture
// bound binds it on the active unit through the cache and puts the unit's previous binding
// back, so the per-unit cache stays exact.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <vector>

namespace
{
// Highest dimension that GetTextureTarget will look up; any dimension above it returns 0 there.
constexpr TextureDimension kTexDimBuffer = static_cast<TextureDimension>(7);

// Maps an engine wrap mode to its GL value. Mirror-once needs the device capability; without it
// the mode becomes GL_MIRRORED_REPEAT, which mirrors on every repeat instead of once. A value
// outside the four cases returns GL_REPEAT.
GLenum GetWrap(gl::TextureWrap wrap, bool hasMirrorOnce)
{
    switch (wrap)
    {
    case gl::kTexWrapRepeat:
        return GL_REPEAT;
    case gl::kTexWrapClamp:
        return GL_CLAMP_TO_EDGE;
    case gl::kTexWrapMirror:
        return GL_MIRRORED_REPEAT;
    case gl::kTexWrapMirrorOnce:
        return hasMirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    }
    return GL_REPEAT;
}

// Maps a swizzle index to a GL swizzle source by its position in the table. 0 to 3 pick red,
// green, blue and alpha, and 4 and 5 pick zero and one. Any other value, negative ones included,
// falls back to GL_RED.
GLint GetSwizzle(FormatSwizzle s)
{
    static const GLint kSwizzles[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};
    return s >= 0 && s < 6 ? kSwizzles[s] : GL_RED;
}

// Remembers the active unit's binding and rebinds it through the cache when done.
class ScopedTextureBinding
{
public:
    // The caller reads name and target from the cache before binding its own texture, so these
    // hold the binding to restore. The destructor rebinds them on whatever unit is active at that
    // time, which is the same unit as long as the scope does not change it.
    ScopedTextureBinding(ApiGLES& api, GLuint name, GLenum target) : m_Api(api), m_Name(name), m_Target(target) {}
    ~ScopedTextureBinding() { m_Api.BindTexture(m_Name, m_Target); }

private:
    ApiGLES& m_Api;
    GLuint m_Name;
    GLenum m_Target;
};
} // namespace

namespace gl
{
// Magnification never uses mipmaps, so only nearest versus linear matters; every filter other than
// nearest gives GL_LINEAR.
GLenum GetFilterMag(TextureFilter filter)
{
    return filter == kTexFilterNearest ? GL_NEAREST : GL_LINEAR;
}

// Without mipmaps the min filter matches the mag choice. With mipmaps, nearest takes the nearest
// level and the nearest texel. Bilinear blends texels but not levels. Every other filter blends
// both.
GLenum GetFilterMin(TextureFilter filter, bool hasMipMaps)
{
    if (!hasMipMaps)
        return filter == kTexFilterNearest ? GL_NEAREST : GL_LINEAR;
    switch (filter)
    {
    case kTexFilterNearest:
        return GL_NEAREST_MIPMAP_NEAREST;
    case kTexFilterBilinear:
        return GL_LINEAR_MIPMAP_NEAREST;
    default:
        return GL_LINEAR_MIPMAP_LINEAR;
    }
}
} // namespace gl

// Skips the GL call only when the cache is valid and already holds this unit. While the cache is
// marked invalid the call always goes through and sets the cached value again.
void ApiGLES::ActiveTextureUnit(GLuint unit)
{
    if (m_CacheValid && m_ActiveTextureUnit == unit)
        return;
    m_ActiveTextureUnit = unit;
    glActiveTexture(GL_TEXTURE0 + unit);
}

void ApiGLES::BindTextureOnUnit(GLuint unit, GLuint texture, GLenum target)
{
    // Units beyond the cache arrays are ignored here, whereas BindTexture still binds them without
    // caching.
    if (unit >= static_cast<GLuint>(kMaxTextureUnits))
        return;
    ActiveTextureUnit(unit);
    BindTexture(texture, target);
}

void ApiGLES::BindTexture(GLuint texture, GLenum target)
{
    const GLuint unit = m_ActiveTextureUnit;
    // A unit past the cache arrays has no entry to check or update, so the binding goes straight
    // to GL.
    if (unit >= static_cast<GLuint>(kMaxTextureUnits))
    {
        glBindTexture(target, texture);
        return;
    }
    // Only the name is compared, so while the cache is valid, rebinding the same name under
    // another target is skipped.
    if (m_CacheValid && m_TextureName[unit] == texture)
        return;
    m_TextureName[unit] = texture;
    m_TextureTarget[unit] = target;
    glBindTexture(target, texture);
}

GLuint ApiGLES::GenTexture()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    return texture;
}

// Validates a request before any GL object is touched. The format must be in the translation
// table. Width and height must be positive and within the cube or 2D size limit. Depth must be
// positive and within the limit for the dimension. The method logs and returns false at the first
// failure.
bool ApiGLES::CheckTextureRequest(GraphicsFormat format, int mipCount, int width, int height, int depth,
                                  GLenum target) const
{
    if (!TranslateGLES::IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: texture format %d is outside the format table", static_cast<int>(format)));
        return false;
    }
    const TextureDimension dimension = translate->GetTextureTargetDimension(target);
    const int limit =
        dimension == kTexDimCube || dimension == kTexDimCubeArray ? m_Caps->maxCubeMapSize : m_Caps->maxTextureSize;
    // Depth is a size for 3D and a layer count for arrays, and it must be 1 for other dimensions.
    // Example: a cube array on a device allowing 256 array slices may have depth up to 256 * 6 =
    // 1536, six faces per layer.
    const int depthLimit = dimension == kTexDim3D ? m_Caps->maxTextureSize
                           : dimension == kTexDim2DArray || dimension == kTexDimCubeArray
                               ? m_Caps->maxTextureArraySlices * (dimension == kTexDimCubeArray ? 6 : 1)
                               : 1;
    if (width <= 0 || height <= 0 || depth <= 0 || width > limit || height > limit || depth > std::max(depthLimit, 1))
    {
        ErrorString(Format("OpenGL: texture size %dx%dx%d is above the device's limit of %d (depth %d)", width, height,
                           depth, limit, std::max(depthLimit, 1)));
        return false;
    }
    // The mip count may run from zero up to the full chain. Only a 3D texture's depth shrinks
    // along the chain, so other dimensions count mips from width and height alone.
    const int maxMips = CalculateMipMapCount3D(width, height, dimension == kTexDim3D ? depth : 1);
    if (mipCount < 0 || mipCount > maxMips)
    {
        ErrorString(Format("OpenGL: %d mip levels asked of a %dx%d texture, which has at most %d", mipCount, width,
                           height, maxMips));
        return false;
    }
    return true;
}

// Returns 0 without generating a name when the request fails validation. Otherwise it returns the
// new name, with storage allocated by the overload below.
GLuint ApiGLES::CreateTexture(GLenum target, GraphicsFormat format, int mipCount, int samples, int width, int height,
                              int depth)
{
    if (!CheckTextureRequest(format, mipCount, width, height, depth, target))
        return 0;
    const GLuint texture = GenTexture();
    CreateTexture(texture, target, format, mipCount, samples, width, height, depth);
    return texture;
}

// Allocates storage for an existing name and returns the number of levels given to GL, or 0 when
// the request fails validation. The texture is bound on the active unit for the duration, and the
// scoped object puts the unit's previous binding back on every return path.
int ApiGLES::CreateTexture(GLuint texture, GLenum target, GraphicsFormat format, int mipCount, int samples, int width,
                           int height, int depth)
{
    if (!CheckTextureRequest(format, mipCount, width, height, depth, target))
        return 0;
    const TextureDimension dimension = translate->GetTextureTargetDimension(target);
    const TranslateGLES::FormatDesc& row = translate->GetFormatDesc(format);
    int levels = mipCount;
    // Levels below the format's minimum mip width are cut from the chain. n counts the levels of a
    // texture of that minimum width, and n - 1 of them are dropped. Example: mipCount 10 with n 3
    // gives 8 levels; if n exceeds mipCount, only 1 level is made.
    if (mipCount >= 2)
    {
        const int m = ComputeMinMipmapWidth(format);
        const int n = CalculateMipMapCount3D(m, m, m);
        levels = n <= mipCount ? mipCount + 1 - n : 1;
    }

    // Clamping keeps the cache read inside the arrays even when the active unit lies past them.
    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    ScopedTextureBinding restore(*this, m_TextureName[unit], m_TextureTarget[unit]);
    BindTexture(texture, target);
    const bool multisample = target == GL_TEXTURE_2D_MULTISAMPLE && m_Caps->hasMultisampledTextures;

    // A texture that already has immutable storage cannot be respecified, so it is left as it is
    // and the computed level count is still returned.
    if (m_Caps->gles.hasTextureStorage)
    {
        GLint immutable = 0;
        glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        if (immutable == 1)
            return levels;
    }
    // Multisample textures take no sampler parameters, so they skip this block. Nearest filtering
    // and a max level of levels - 1 keep the texture complete with only the levels actually
    // allocated.
    if (!multisample)
    {
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipCount > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (m_Caps->gles.hasTextureBaseLevel)
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        if (m_Caps->hasMipMaxLevel)
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    }
    // On ES2 the internal format given to glTexImage must equal the external format, so level1
    // switches the internal format below.
    const bool level1 = GetLevel() == kGfxLevelES2;
    // Formats flagged for immutable storage get all their levels in one call and return early, so
    // mipmaps are not generated on this path.
    if ((row.flags & TranslateGLES::kFormatFlagStorage) != 0)
    {
        if (dimension == kTexDim3D || dimension == kTexDim2DArray || dimension == kTexDimCubeArray)
            glTexStorage3D(target, levels, row.internalFormat, width, height, depth);
        else if (multisample)
            glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, row.internalFormat, width, height, GL_TRUE);
        else
            glTexStorage2D(target, levels, row.internalFormat, width, height);
        return levels;
    }
    // The mutable path specifies level 0 only, with no data. Compressed images get a byte count of
    // zero, and cube maps get one image per face.
    if (IsCompressedFormat(format))
    {
        if (dimension == kTexDim2D)
            glCompressedTexImage2D(target, 0, row.internalFormat, width, height, 0, 0, nullptr);
        else if (dimension == kTexDimCube)
            for (GLenum face = 0; face < 6; ++face)
                glCompressedTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, row.internalFormat, width, height, 0,
                                       0, nullptr);
        else
            glCompressedTexImage3D(target, 0, row.internalFormat, width, height, depth, 0, 0, nullptr);
    }
    else
    {
        const GLint internal = static_cast<GLint>(level1 ? row.externalFormat : row.internalFormat);
        if (dimension == kTexDim2D)
        {
            if (multisample)
                glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, static_cast<GLenum>(internal), width,
                                        height, GL_TRUE);
            else
                glTexImage2D(target, 0, internal, width, height, 0, row.externalFormat, row.type, nullptr);
        }
        else if (dimension == kTexDimCube)
            for (GLenum face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, internal, width, height, 0, row.externalFormat,
                             row.type, nullptr);
        else
            glTexImage3D(target, 0, internal, width, height, depth, 0, row.externalFormat, row.type, nullptr);
    }
    // Creates the remaining levels of the chain from level 0.
    if (mipCount >= 2)
        glGenerateMipmap(target);
    return levels;
}

// Does nothing for 0 or kInvalidValue, and sets the caller's name to kInvalidValue after deletion,
// so deleting twice does nothing the second time. Before deleting, every cached unit holding the
// name is bound to 0 on its recorded target, so the cache never keeps a name GL may hand out
// again. The active unit is then put back.
void ApiGLES::DeleteTexture(GLuint& texture)
{
    if (texture == 0 || texture == kInvalidValue)
        return;
    const GLuint active = m_ActiveTextureUnit;
    const int units = std::min(m_Caps->maxTexUnits, kMaxTextureUnits);
    for (int u = 0; u < units; ++u)
        if (m_TextureName[u] == texture)
        {
            ActiveTextureUnit(static_cast<GLuint>(u));
            const GLenum target = m_TextureTarget[u];
            BindTexture(0, target);
        }
    ActiveTextureUnit(active);
    glDeleteTextures(1, &texture);
    texture = kInvalidValue;
}

// Uploads one whole image at a level, choosing the GL call from the format's storage flag, its
// compression and the dimension. For cubes, layer picks the face counting from +X, so layer 2
// gives the +Y face. For arrays, layer is the slice offset written to. Storage formats go through
// sub-image calls because their storage is already fixed.
void ApiGLES::TextureImage(GLuint texture, GLenum target, int layer, GraphicsFormat format, int level, int width,
                           int height, int depth, int imageSize, const void* data)
{
    if (!TranslateGLES::IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: texture format %d is outside the format table", static_cast<int>(format)));
        return;
    }
    const TextureDimension dimension = translate->GetTextureTargetDimension(target);
    const TranslateGLES::FormatDesc& row = translate->GetFormatDesc(format);
    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    ScopedTextureBinding restore(*this, m_TextureName[unit], m_TextureTarget[unit]);
    BindTexture(texture, target);

    const GLenum image =
        dimension == kTexDimCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(layer) : target;
    const bool arrays = dimension == kTexDim2DArray || dimension == kTexDimCubeArray;
    const bool compressed = IsCompressedFormat(format);
    // ES2 needs the internal format to match the external one, as in CreateTexture.
    const GLint internalStar = static_cast<GLint>(GetLevel() == kGfxLevelES2 ? row.externalFormat : row.internalFormat);
    if ((row.flags & TranslateGLES::kFormatFlagStorage) != 0)
    {
        if (compressed && arrays)
            glCompressedTexSubImage3D(image, level, 0, 0, layer, width, height, depth, row.internalFormat, imageSize,
                                      data);
        else if (compressed)
            glCompressedTexSubImage2D(image, level, 0, 0, width, height, row.internalFormat, imageSize, data);
        else if (dimension == kTexDim3D)
            glTexSubImage3D(image, level, 0, 0, 0, width, height, depth, row.externalFormat, row.type, data);
        else if (arrays)
            glTexSubImage3D(image, level, 0, 0, layer, width, height, depth, row.externalFormat, row.type, data);
        else
            glTexSubImage2D(image, level, 0, 0, width, height, row.externalFormat, row.type, data);
        return;
    }
    if (compressed)
    {
        glCompressedTexImage2D(image, level, row.internalFormat, width, height, 0, imageSize, data);
        if (arrays)
            glCompressedTexSubImage3D(image, level, 0, 0, layer, width, height, depth, row.internalFormat, imageSize,
                                      data);
    }
    else if (dimension == kTexDim3D)
        glTexImage3D(image, level, internalStar, width, height, depth, 0, row.externalFormat, row.type, data);
    else if (arrays)
        glTexSubImage3D(image, level, 0, 0, layer, width, height, depth, row.externalFormat, row.type, data);
    else
        glTexImage2D(image, level, internalStar, width, height, 0, row.externalFormat, row.type, data);
}

// Writes a region at x and y, plus z for 3D, of an existing level, with the previous binding
// restored afterwards. Compressed data always goes through the 2D compressed call with imageSize
// bytes.
void ApiGLES::TextureSubImage(GLuint texture, GLenum target, GraphicsFormat format, int level, int x, int y, int z,
                              int width, int height, int depth, int imageSize, const void* data)
{
    if (!TranslateGLES::IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: texture format %d is outside the format table", static_cast<int>(format)));
        return;
    }
    const TranslateGLES::FormatDesc& row = translate->GetFormatDesc(format);
    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    ScopedTextureBinding restore(*this, m_TextureName[unit], m_TextureTarget[unit]);
    BindTexture(texture, target);
    if (IsCompressedFormat(format))
        glCompressedTexSubImage2D(target, level, x, y, width, height, row.internalFormat, imageSize, data);
    else if (translate->GetTextureTargetDimension(target) == kTexDim3D)
        glTexSubImage3D(target, level, x, y, z, width, height, depth, row.externalFormat, row.type, data);
    else
        glTexSubImage2D(target, level, x, y, width, height, row.externalFormat, row.type, data);
}

// Copies elementCount layers by mipCount levels with glCopyImageSubData, and does nothing when the
// device reports no copy support; the format arguments are unused. The z coordinate is the slice
// for 3D textures and the array element otherwise, advanced by i. Sizes halve per level and stop
// at 1: width 64 gives 64, 32, 16, and so on, and at level 7 64 >> 7 is 0, which becomes 1. Depth
// halves only when the destination is 3D.
void ApiGLES::CopyTextureImage(GLuint src, GLenum srcTarget, GraphicsFormat, int srcElement, int srcMip, int srcX,
                               int srcY, int srcZ, GLuint dst, GLenum dstTarget, GraphicsFormat, int dstElement,
                               int dstMip, int dstX, int dstY, int dstZ, int elementCount, int mipCount, int width,
                               int height, int depth)
{
    if (m_Caps->copyTextureSupport == 0)
        return;
    const bool src3D = srcTarget == GL_TEXTURE_3D;
    const bool dst3D = dstTarget == GL_TEXTURE_3D;
    for (int i = 0; i < elementCount; ++i)
        for (int j = 0; j < mipCount; ++j)
            glCopyImageSubData(src, srcTarget, srcMip + j, srcX, srcY, (src3D ? srcZ : srcElement) + i, dst, dstTarget,
                               dstMip + j, dstX, dstY, (dst3D ? dstZ : dstElement) + i, std::max(1, width >> j),
                               std::max(1, height >> j), dst3D ? std::max(1, depth >> j) : depth);
}

// Binds the texture only for the duration of the call; the scoped object puts the unit's previous
// binding back.
void ApiGLES::GenerateMipmap(GLuint texture, GLenum target)
{
    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    ScopedTextureBinding restore(*this, m_TextureName[unit], m_TextureTarget[unit]);
    BindTexture(texture, target);
    glGenerateMipmap(target);
}

// Sets sampling state on the texture currently bound to target on the active unit. The texture
// argument is unused, so the caller must bind first. Multisample targets take no sampler state and
// return at once.
void ApiGLES::TextureSampler(GLuint, GLenum target, const gl::SamplingParams& params, TextureColorSpace space)
{
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
        return;
    const bool mirrorOnce = m_Caps->hasMirrorOnce;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(GetWrap(params.wrapU, mirrorOnce)));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(GetWrap(params.wrapV, mirrorOnce)));
    // The R wrap is set only when the device has 3D textures.
    if (m_Caps->has3DTextures)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(GetWrap(params.wrapW, mirrorOnce)));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(gl::GetFilterMag(params.filter)));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                    static_cast<GLint>(gl::GetFilterMin(params.filter, params.hasMipMaps)));
    // Anisotropy is clamped to the device maximum, and a level of 0 leaves the parameter as it
    // was.
    if (params.anisoLevel > 0 && m_Caps->hasAnisoFilter)
        glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(params.anisoLevel, m_Caps->maxAnisoLevel));
    if (m_Caps->gles.hasMipLevelBias)
        glTexParameterf(target, GL_TEXTURE_LOD_BIAS, params.mipBias);
    // compareSelector 1 turns depth comparison off, and 0 turns it on with less-or-equal. Any
    // other value leaves the comparison state unchanged.
    if (m_Caps->hasShadows)
    {
        if (params.compareSelector == 1)
            glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        else if (params.compareSelector == 0)
        {
            glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
    }
    // sRGB decode is switched per texture: decode for the sRGB color space, skip it otherwise, so
    // the same storage can also be read raw.
    if (m_Caps->gles.hasSRGBDecode)
        glTexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT,
                        space == kTexColorSpaceSRGB ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
}

void ApiGLES::TextureSwizzle(GLuint, GLenum target, FormatSwizzle r, FormatSwizzle g, FormatSwizzle b, FormatSwizzle a)
{
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, GetSwizzle(r));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GetSwizzle(g));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GetSwizzle(b));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GetSwizzle(a));
}

// Creates a sampler object with the same wrap and anisotropy rules as TextureSampler. The min
// filter is chosen as for a texture without mipmaps, giving GL_NEAREST or GL_LINEAR.
GLuint ApiGLES::CreateSampler(gl::TextureFilter filter, gl::TextureWrap u, gl::TextureWrap v, gl::TextureWrap w,
                              int anisoLevel)
{
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    const bool mirrorOnce = m_Caps->hasMirrorOnce;
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(GetWrap(u, mirrorOnce)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(GetWrap(v, mirrorOnce)));
    if (m_Caps->has3DTextures)
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(GetWrap(w, mirrorOnce)));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(gl::GetFilterMag(filter)));
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(gl::GetFilterMin(filter, false)));
    if (anisoLevel > 0 && m_Caps->hasAnisoFilter)
        glSamplerParameteri(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisoLevel, m_Caps->maxAnisoLevel));
    return sampler;
}

// Same rules as DeleteTexture: 0 and kInvalidValue are ignored, and the caller's name becomes
// kInvalidValue after deletion.
void ApiGLES::DeleteSampler(GLuint& sampler)
{
    if (sampler == 0 || sampler == kInvalidValue)
        return;
    glDeleteSamplers(1, &sampler);
    sampler = kInvalidValue;
}

// Out-of-range units are ignored. The binding is cached per unit, and the GL call is skipped when
// it is unchanged and the cache is valid.
void ApiGLES::BindSampler(int unit, GLuint sampler)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    if (m_CacheValid && m_SamplerBinding[unit] == sampler)
        return;
    m_SamplerBinding[unit] = sampler;
    glBindSampler(static_cast<GLuint>(unit), sampler);
}

// Attaches buffer as the data store of the texture, using the format's internal format, and puts
// the unit's previous binding back afterwards.
void ApiGLES::CreateBufferTexture(GLuint texture, GraphicsFormat format, GLuint buffer)
{
    if (!TranslateGLES::IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: texture format %d is outside the format table", static_cast<int>(format)));
        return;
    }
    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    ScopedTextureBinding restore(*this, m_TextureName[unit], m_TextureTarget[unit]);
    BindTexture(texture, GL_TEXTURE_BUFFER);
    glTexBuffer(GL_TEXTURE_BUFFER, translate->GetFormatDesc(format).internalFormat, buffer);
}

// Acts on the texture bound to target; the name and depth arguments are unused. Width and height
// must be multiples of the format's page size: with 256 by 128 pages, 1024 by 512 passes, while
// 1000 by 512 fails and logs. After storage is made, GL reports how many levels are sparse. When
// that is below mipCount, the level at that index, where the tail begins, is committed so it has
// backing memory.
bool ApiGLES::CreateSparseTexture(GLuint, GLenum target, GraphicsFormat format, int mipCount, int width, int height,
                                  int, int& tileWidth, int& tileHeight, int& sparseLevels)
{
    if (!TranslateGLES::IsValidFormat(format))
    {
        ErrorString(Format("OpenGL: texture format %d is outside the format table", static_cast<int>(format)));
        return false;
    }
    const GLenum internal = translate->GetFormatDesc(format).internalFormat;
    // Both outputs are zeroed first, so a query that writes nothing is caught as 0 in the check
    // below.
    tileWidth = tileHeight = 0;
    glGetInternalformativ(target, internal, GL_VIRTUAL_PAGE_SIZE_X_ARB, 1, &tileWidth);
    glGetInternalformativ(target, internal, GL_VIRTUAL_PAGE_SIZE_Y_ARB, 1, &tileHeight);
    if (tileWidth <= 0 || tileHeight <= 0 || width % tileWidth != 0 || height % tileHeight != 0)
    {
        ErrorString(Format("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is "
                           "%ix%i; trying to create texture of size %ix%i",
                           tileWidth, tileHeight, width, height));
        return false;
    }
    glTexParameteri(target, GL_TEXTURE_SPARSE_ARB, GL_TRUE);
    glTexStorage2D(target, mipCount, internal, width, height);
    sparseLevels = 0;
    glGetTexParameteriv(target, GL_NUM_SPARSE_LEVELS_ARB, &sparseLevels);
    if (sparseLevels < mipCount)
        glTexPageCommitment(target, sparseLevels, 0, 0, 0, std::max(1, width >> sparseLevels),
                            std::max(1, height >> sparseLevels), 1, GL_TRUE);
    return true;
}

// Commits or releases the pages in the region. The texture argument is unused, so the texture must
// already be bound to target.
void ApiGLES::CommitSparseTexturePages(GLuint, GLenum target, int level, int x, int y, int z, int width, int height,
                                       int depth, bool commit)
{
    glTexPageCommitment(target, level, x, y, z, width, height, depth, commit ? GL_TRUE : GL_FALSE);
}

// Finds the GL target of a texture name for a dimension through a per-dimension function slot at
// index dimension - 2. Dimensions outside kTexDim2D to kTexDimBuffer return 0.
GLenum ApiGLES::GetTextureTarget(TextureDimension dimension, GLuint texture)
{
    if (dimension < kTexDim2D || dimension > kTexDimBuffer)
        return 0;
    return (this->*m_GetTextureTargetFunc[dimension - 2])(dimension, texture);
}

// Returns the first target listed for the dimension, ignoring the texture.
GLenum ApiGLES::TargetByDefault(TextureDimension dimension, GLuint)
{
    return translate->GetTextureTarget(dimension, 0);
}

// Asks GL for the texture's target directly. It returns 0 when direct state access is unavailable,
// and the default target when the reported target belongs to another dimension.
GLenum ApiGLES::TargetByDirectQuery(TextureDimension dimension, GLuint texture)
{
    if (!m_Caps->gles.hasDirectStateAccess || glGetTextureParameteriv == nullptr)
        return 0;
    GLint value = 0;
    glGetTextureParameteriv(texture, GL_TEXTURE_TARGET, &value);
    const GLenum target = static_cast<GLenum>(value);
    return translate->GetTextureTargetDimension(target) == dimension ? target : TargetByDefault(dimension, texture);
}

// Tries binding the texture to each candidate target on the active unit. Binding to a target other
// than the texture's own raises a GL error, so the first clean bind names the target. The error
// queue is drained first so that an older error is not read as a failed bind. Raw glBindTexture
// bypasses the cache, so both the unit's old binding and its cache entry are written back.
GLenum ApiGLES::TargetByBinding(TextureDimension dimension, GLuint texture)
{
    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    const GLuint oldName = m_TextureName[unit];
    const GLenum oldTarget = m_TextureTarget[unit];
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLenum answer = 0;
    for (int i = 0; i < translate->GetTextureTargetCount(dimension) && answer == 0; ++i)
    {
        const GLenum target = translate->GetTextureTarget(dimension, i);
        glBindTexture(target, texture);
        if (glGetError() == GL_NO_ERROR)
            answer = target;
    }
    glBindTexture(oldTarget, oldName);
    m_TextureName[unit] = oldName;
    m_TextureTarget[unit] = oldTarget;
    return answer;
}

// Attaches the texture to a private read framebuffer under each candidate target and takes the
// first target that makes the framebuffer complete. Only 2D and 3D are handled; other dimensions
// return 0. The framebuffer is created once and kept. Each attachment is cleared before the next
// try, and the previous read framebuffer is bound again at the end.
GLenum ApiGLES::TargetByFramebufferStatus(TextureDimension dimension, GLuint texture)
{
    if (dimension != kTexDim2D && dimension != kTexDim3D)
        return 0;
    if (m_TargetProbeFramebuffer.name == kInvalidValue)
    {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        m_TargetProbeFramebuffer = gl::FramebufferHandle(name, m_Context);
    }
    const gl::FramebufferHandle oldRead = m_FramebufferBinding[gl::kReadFramebuffer];
    BindFramebuffer(gl::kReadFramebuffer, m_TargetProbeFramebuffer);
    GLenum answer = 0;
    for (int i = 0; i < translate->GetTextureTargetCount(dimension) && answer == 0; ++i)
    {
        const GLenum target = translate->GetTextureTarget(dimension, i);
        if (dimension == kTexDim2D)
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
        else
            glFramebufferTexture3D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0, 0);
        if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            answer = target;
        if (dimension == kTexDim2D)
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
        else
            glFramebufferTexture3D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0, 0);
    }
    BindFramebuffer(gl::kReadFramebuffer, oldRead);
    return answer;
}

// Picks, once per dimension, which strategy to keep in the slot. It creates one 1x1 test texture
// per candidate target; external ones get a name but no storage. It then keeps the first of direct
// query, binding and framebuffer status that maps every test texture to its own target. Example:
// with candidates 2D and external, binding is kept if test 0 answers 2D and test 1 answers
// external.
GLenum ApiGLES::TargetBySelection(TextureDimension dimension, GLuint texture)
{
    TextureTargetFunc& slot = m_GetTextureTargetFunc[dimension - 2];
    // Set first so that the default stays in place when there are fewer than two candidates or no
    // strategy passes every test.
    slot = &ApiGLES::TargetByDefault;
    const int count = translate->GetTextureTargetCount(dimension);
    if (count < 2)
        return TargetByDefault(dimension, texture);

    const GLuint unit = std::min<GLuint>(m_ActiveTextureUnit, kMaxTextureUnits - 1);
    const GLuint oldName = m_TextureName[unit];
    const GLenum oldTarget = m_TextureTarget[unit];
    std::vector<GLuint> tests(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const GLenum target = translate->GetTextureTarget(dimension, i);
        glGenTextures(1, &tests[i]);
        if (target != GL_TEXTURE_EXTERNAL_OES)
            CreateTexture(tests[i], target, kFormatRGB8_UNorm, 1, 1, 1, 1, 1);
        BindTexture(tests[i], target);
    }
    auto allAnswer = [&](GLenum (ApiGLES::*strategy)(TextureDimension, GLuint))
    {
        for (int i = 0; i < count; ++i)
            if ((this->*strategy)(dimension, tests[i]) != translate->GetTextureTarget(dimension, i))
                return false;
        return true;
    };
    if (allAnswer(&ApiGLES::TargetByDirectQuery))
        slot = &ApiGLES::TargetByDirectQuery;
    else if (allAnswer(&ApiGLES::TargetByBinding))
        slot = &ApiGLES::TargetByBinding;
    else if (allAnswer(&ApiGLES::TargetByFramebufferStatus))
        slot = &ApiGLES::TargetByFramebufferStatus;
    // External test textures are deleted directly. The others go through DeleteTexture, which also
    // clears any cached unit holding them.
    for (int i = 0; i < count; ++i)
    {
        if (translate->GetTextureTarget(dimension, i) == GL_TEXTURE_EXTERNAL_OES)
            glDeleteTextures(1, &tests[i]);
        else
            DeleteTexture(tests[i]);
    }
    // Puts the unit's earlier binding back, then answers the original request with the chosen
    // strategy.
    BindTexture(oldName, oldTarget);
    return (this->*slot)(dimension, texture);
}
