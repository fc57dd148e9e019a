#pragma once
// What the graphics device asks of the GPU fence pool of the renderer components: made with
// a device that has GPU fences, freed with the device, and swept of completed fences at the
// end of each frame of jobs. The renderer components (runtime/graphics) set them at the engine
// start, before the device is made; main thread. An entry left null does nothing: without the
// pool there is nothing to sweep.

struct GfxFencePoolHooks
{
    void (*initialize)() = nullptr;
    void (*cleanup)() = nullptr;
    // Sweeps the completed fences when the pool exists.
    void (*clearCompletedFences)() = nullptr;
};

GfxFencePoolHooks& GetGfxFencePoolHooks();
