#pragma once
// Stand-in for the services of the renderer components that the graphics device calls,
// until they are built: the GPU fence pool (the skinned mesh renderers and the quality
// settings are the registered stand-in classes). The names stay.

#include <cstdint>

class GPUFencePool
{
public:
    // Creates the process-wide pool (GfxDevice label); a second call keeps the first.
    static void Initialize();
    static void Cleanup();
    // The per-frame sweep of completed fences.
    static void ClearCompletedFencesInternal();

    static GPUFencePool* s_FencePool;
    // Sweeps done since start-up (tests).
    static int s_SweepCount;
};
struct GPUFenceInternals;
