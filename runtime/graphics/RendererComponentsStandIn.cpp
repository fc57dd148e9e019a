#include "runtime/graphics/RendererComponentsStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/transform/Transform.h"

#include <algorithm>
#include <cmath>

PLX_IMPLEMENT_CLASS(BillboardAsset, 226, kClassIsSealed)

PLX_IMPLEMENT_CLASS(LODGroup, 205, kClassNoFlags)

Vector3f LODGroup::GetWorldReferencePoint() const
{
    const GameObject* go = GetGameObjectPtr();
    const Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    return transform != nullptr ? transform->TransformPoint(m_LocalReferencePoint) : m_LocalReferencePoint;
}

float LODGroup::GetWorldSpaceSize() const
{
    const GameObject* go = GetGameObjectPtr();
    const Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    if (transform == nullptr)
        return m_Size;
    const Vector3f scale = transform->GetWorldScaleLossy();
    return m_Size * std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
}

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

void GPUFenceInternals::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId label = m_Label;
    GPUFenceInternals* self = this;
    PLX_DELETE(self, label);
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
