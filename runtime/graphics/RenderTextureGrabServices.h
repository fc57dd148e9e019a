#pragma once
// Points the grab passes' services (runtime/shaders/shaderimpl/GrabPasses.h) at the render
// textures: the active target, descriptions, creation, surfaces, the texel-size and filter
// settings and the global property a grab publishes; at the temporary render-texture pool
// for the grab textures; and at the camera being rendered through the render textures'
// camera hooks (RenderTextureCameraHooks.h), so that grabs follow whatever cameras install
// there. Without a camera rendering an immediate grab does nothing. The engine start calls
// it once; main thread.

void RegisterRenderTextureGrabServices();
