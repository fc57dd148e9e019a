#pragma once
// What the graphics device asks of the textures above it: uploading every texture again and
// releasing every render texture (a device reset), binding the back buffer, the map from
// render surfaces to render textures that lives as long as the device, and dropping a
// reference of a texture's shared CPU pixels (runtime/graphics/SharedTextureData.h) that
// an upload handed to the device. The textures (runtime/graphics) set them at the engine
// start, before the device is made; the pixel release may come from the thread that owns
// the device, the others from the main thread. An entry left null does nothing: there are
// no textures to reload or bind, and no pixels are ever handed over.

struct SharedTextureData;

struct GfxTextureHooks
{
    // Uploads every texture again.
    void (*reloadAllTextures)() = nullptr;
    // Releases every render texture's device resources.
    void (*releaseAllRenderTextures)() = nullptr;
    // Makes the back buffer the active render target.
    void (*setBackBufferActive)() = nullptr;
    // Makes and frees the map from texture ids to render textures.
    void (*initializeRenderTextureMap)() = nullptr;
    void (*cleanupRenderTextureMap)() = nullptr;
    // Drops one reference; the last frees the pixels.
    void (*releaseSharedTextureData)(SharedTextureData* data) = nullptr;
};

GfxTextureHooks& GetGfxTextureHooks();
