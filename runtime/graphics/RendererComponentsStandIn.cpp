#include "runtime/graphics/RendererComponentsStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"

GPUFencePool* GPUFencePool::s_FencePool = nullptr;
int GPUFencePool::s_SweepCount = 0;

void GPUFencePool::Initialize()
{
    if (s_FencePool == nullptr)
        s_FencePool = PLX_NEW(GPUFencePool, kMemGfxDevice)();
}

void GPUFencePool::Cleanup()
{
    PLX_DELETE(s_FencePool, kMemGfxDevice);
}

void GPUFencePool::ClearCompletedFencesInternal()
{
    ++s_SweepCount;
}

namespace
{
bool s_RenderBufferManagerExists = false;

void Record(const char* name)
{
    GetStandInCallLog().Record(name);
}

void ClearCompletedFences()
{
    if (GPUFencePool::s_FencePool != nullptr)
        GPUFencePool::ClearCompletedFencesInternal();
}
} // namespace

RendererComponentsStandInCalls& GetRendererComponentsStandInCalls()
{
    static RendererComponentsStandInCalls s_Calls;
    return s_Calls;
}

void InitRenderBufferManager()
{
    Record("InitRenderBufferManager");
    s_RenderBufferManagerExists = true;
}

void CleanupRenderBufferManager()
{
    Record("CleanupRenderBufferManager");
    s_RenderBufferManagerExists = false;
}

bool HasRenderBufferManager()
{
    return s_RenderBufferManagerExists;
}

void CleanupRenderBuffers()
{
    Record("CleanupRenderBuffers");
}

void GarbageCollectRenderBuffers(int ageInFrames)
{
    Record("GarbageCollectRenderBuffers");
    RendererComponentsStandInCalls& calls = GetRendererComponentsStandInCalls();
    ++calls.renderBufferCollections;
    calls.lastRenderBufferAge = ageInFrames;
}

void QualitySettingsApplySettings(int, bool)
{
    Record("QualitySettingsApplySettings");
}

void DrawSplashScreen()
{
    ++GetRendererComponentsStandInCalls().splashScreenDraws;
}

void RegisterRendererComponentsStandIn()
{
    GfxFencePoolHooks& hooks = GetGfxFencePoolHooks();
    hooks.initialize = GPUFencePool::Initialize;
    hooks.cleanup = GPUFencePool::Cleanup;
    hooks.clearCompletedFences = ClearCompletedFences;
}
