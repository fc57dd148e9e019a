#pragma once
// The OpenGL device's record of one texture, found under the texture's ID in the
// process-wide texture-ID map (runtime/gfxdevice/TextureIdMap.h), whose value is the
// record's address. Any thread may look a record up without a lock (loading and job threads
// ask for GL names); only the device's thread makes and changes records. A record taken out
// of the map is freed at the end of the frame, not at once, so that a reader that found it
// a moment before (a job of this frame, or of the next while a render thread lags one frame
// behind) never reads freed memory.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/graphics/GraphicsFormat.h"

#include <cstdint>

struct GLESTexture
{
    GLuint texture = 0;
    std::uint64_t writeTime = 0;  // barrier time of the last shader write as an image
    GLenum target = GL_TEXTURE_2D;
    GraphicsFormat format = kFormatRGBA8_UNorm;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t depth = 1;       // slices or layers; 6 for a cube
    std::int32_t mipCount = 1;
    GLenum internalFormat = 0;
    GLuint linearView = 0;
};

// The record of the id, null when none (or for id 0).
GLESTexture* TextureIdMapGLES_Find(TextureID id);
// The record of the id, made with the values above and inserted when there is none.
GLESTexture* TextureIdMapGLES_QueryOrAlloc(TextureID id);
// Inserts a record made elsewhere (the map owns it from now on).
void TextureIdMapGLES_Insert(TextureID id, GLESTexture* record);
// Takes the id out of the map and hands its record to the end-of-frame queue, which frees
// it; the GL objects are the caller's. Nothing for an absent id.
void TextureIdMapGLES_Remove(TextureID id);
// The GL name of the id's texture, 0 when none.
inline GLuint TextureIdMapGLES_GetName(TextureID id)
{
    const GLESTexture* record = TextureIdMapGLES_Find(id);
    return record != nullptr ? record->texture : 0;
}
