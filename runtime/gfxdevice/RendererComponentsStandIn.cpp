#include "runtime/gfxdevice/RendererComponentsStandIn.h"

#include "runtime/allocator/Allocation.h"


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
std::int32_t s_VSyncCount = 1;
SkinnedMeshRenderer* s_FirstRenderer = nullptr;
SkinnedMeshRenderer* s_LastRenderer = nullptr;
} // namespace

std::int32_t GetQualitySettingsVSyncCountStandIn()
{
    return s_VSyncCount;
}

void SetQualitySettingsVSyncCountStandIn(std::int32_t count)
{
    s_VSyncCount = count;
}

SkinnedMeshRenderer::SkinnedMeshRenderer() : m_Previous(s_LastRenderer)
{
    if (s_LastRenderer != nullptr)
        s_LastRenderer->m_Next = this;
    else
        s_FirstRenderer = this;
    s_LastRenderer = this;
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    if (m_Previous != nullptr)
        m_Previous->m_Next = m_Next;
    else
        s_FirstRenderer = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Previous = m_Previous;
    else
        s_LastRenderer = m_Previous;
}

void FindSkinnedMeshRenderersStandIn(dynamic_array<SkinnedMeshRenderer*>& out)
{
    out.clear();
    for (SkinnedMeshRenderer* renderer = s_FirstRenderer; renderer != nullptr; renderer = renderer->m_Next)
        out.push_back(renderer);
}
