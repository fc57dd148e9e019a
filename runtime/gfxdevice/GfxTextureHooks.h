#pragma once
// What the graphics device asks of the textures above it: uploading every texture again and
// releasing every render texture (a device reset), binding the back buffer, and the map from
// texture ids to render textures that lives as long as the device. The textures
// (runtime/graphics) set them at the engine start, before the device is made; main thread.
// An entry left null does nothing: there are no textures to reload or bind.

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
};

GfxTextureHooks& GetGfxTextureHooks();
