/*
 * Implements level-of-detail group queries, quality-setting lookups with fixed fallbacks, a
 * process-wide GPU fence pool with reference-counted fences, and a temporary render-texture
 * manager that tracks handed-out textures by instance ID. Several entry points append their names
 * to the shared call log or bump counters in RendererComponentsStandInCalls, which tests read.
 * RegisterRendererComponentsStandIn points the device's fence-pool hooks at GPUFencePool, so it
 * has to run before the device calls them. Manager existence and VR usage are plain file-scope
 * statics with no locking.
 */
#include "runtime/graphics/RendererComponentsStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/transform/Transform.h"

#include <algorithm>
#include <cmath>

PLX_IMPLEMENT_CLASS(BillboardAsset, 226, kClassIsSealed)

PLX_IMPLEMENT_CLASS(LODGroup, 205, kClassNoFlags)

namespace
{
int s_ActiveVRUsage = 0;
} // namespace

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
    // Absolute values keep a mirrored axis from shrinking the size: m_Size 2 with scale (1, -3,
    // 0.5) gives 2 * 3 = 6.
    return m_Size * std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
}

namespace
{
// The slot may hold another class's settings while tests stand in for them.
const QualitySettings* LoadedQualitySettings()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Returning null when the slot holds another class makes both upload getters fall back to
    // their defaults rather than read foreign fields.
    return quality != nullptr && quality->Is<QualitySettings>() ? quality : nullptr;
}
} // namespace

int GetAsyncUploadTimeSlice()
{
    const QualitySettings* quality = LoadedQualitySettings();
    // Without loaded settings the getters return 2 here and 4 below.
    return quality != nullptr ? quality->GetCurrent().asyncUploadTimeSlice : 2;
}

int GetAsyncUploadBufferSize()
{
    const QualitySettings* quality = LoadedQualitySettings();
    return quality != nullptr ? quality->GetCurrent().asyncUploadBufferSize : 4;
}

int GetRenderBufferActiveVRUsage()
{
    return s_ActiveVRUsage;
}

void SetRenderBufferActiveVRUsage(int usage)
{
    s_ActiveVRUsage = usage;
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
    // fetch_sub returns the count before the decrement, so only the caller that takes it from 1 to
    // 0 deletes; acq_rel makes the other holders' writes visible before the free.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label is copied out first because it lives inside the object being freed.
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
    // Sweeps are counted only while the pool exists, so a hook call before Initialize leaves
    // s_SweepCount unchanged.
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
    GetRenderBufferManager().Cleanup();
}

RenderBufferManager& GetRenderBufferManager()
{
    static RenderBufferManager s_Manager;
    return s_Manager;
}

RenderTexture* RenderBufferManager::GetTempBuffer(const RenderTextureDesc& desc)
{
    // If Produce fails, nothing is tracked and the caller gets null.
    RenderTexture* texture = Object::Produce<RenderTexture>();
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags(kHideAndDontSave);
    texture->SetRenderTextureDesc(desc);
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Tracking by instance ID lets Cleanup detect textures that were destroyed elsewhere.
    m_Taken.push_back(texture->GetInstanceID());
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // A texture whose ID was never handed out, or was already given back, is neither erased nor
    // destroyed.
    std::int32_t* taken = std::find(m_Taken.begin(), m_Taken.end(), texture->GetInstanceID());
    if (taken == m_Taken.end())
        return;
    m_Taken.erase(taken);
    DestroySingleObject(texture);
}

void RenderBufferManager::Cleanup()
{
    // Through IDToPointer and the cast, IDs of vanished or non-render-texture objects are skipped;
    // Release drops surfaces but leaves the objects alive.
    for (std::int32_t id : m_Taken)
        if (RenderTexture* texture = dynamic_cast<RenderTexture*>(Object::IDToPointer(id)))
            texture->Release();
    m_Taken.clear();
}

void GarbageCollectRenderBuffers(int ageInFrames)
{
    Record("GarbageCollectRenderBuffers");
    RendererComponentsStandInCalls& calls = GetRendererComponentsStandInCalls();
    // Nothing is collected; only the call count and the last age are recorded.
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
