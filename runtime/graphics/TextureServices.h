#pragma once
// Connects the textures to the layers below that reach them through hooks: the graphics
// device (reloading and releasing every texture after a device loss, binding the back
// buffer, the render-surface map's life, handing shared pixels back), the property sheets
// (how a texture binds: its handle, size, texel size and decode values) and scene loading
// (the asynchronous upload manager). The engine start calls it before the device is made
// and anything loads; tests of the textures call it after their fakes are installed.
// Main thread.

void RegisterTextureServices();
