#pragma once
// Stand-in for the services of the renderer components that the graphics device calls,
// until they are built: the GPU fence pool, the quality level's vertical-sync count and the
// skinned mesh renderers that re-create their device resources. The names stay.

#include "runtime/containers/DynamicArray.h"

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

// The current quality level's "vSyncCount".
std::int32_t GetQualitySettingsVSyncCountStandIn();
void SetQualitySettingsVSyncCountStandIn(std::int32_t count);

// A loaded skinned mesh renderer; it registers itself while it lives.
class SkinnedMeshRenderer
{
public:
    SkinnedMeshRenderer();
    virtual ~SkinnedMeshRenderer();
    SkinnedMeshRenderer(const SkinnedMeshRenderer&) = delete;
    SkinnedMeshRenderer& operator=(const SkinnedMeshRenderer&) = delete;

    virtual void UnloadFromGfxDevice() {}
    virtual void ReloadToGfxDevice() {}

private:
    friend void FindSkinnedMeshRenderersStandIn(dynamic_array<SkinnedMeshRenderer*>& out);
    SkinnedMeshRenderer* m_Previous = nullptr;
    SkinnedMeshRenderer* m_Next = nullptr;
};
// Every live renderer, oldest first.
void FindSkinnedMeshRenderersStandIn(dynamic_array<SkinnedMeshRenderer*>& out);
