/*
 * Creates the scale manager on first use, hands out frame records from a five-entry ring and keeps
 * the set of registered surfaces. It resizes surfaces through the current device only when a
 * factor differs from 1.0. The registered runtime clean-up frees the instance. The vertical-sync
 * query is a plain function pointer that the quality settings install.
 */
#include "runtime/gfxdevice/ScalableBufferManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
ScalableBufferManager* s_Instance = nullptr;
QualityVSyncCountQuery s_QualityVSyncCount = nullptr;

void DestroyScalableBufferManager(void*)
{
    PLX_DELETE(s_Instance, kMemManager);
}
RegisterRuntimeInitializeAndCleanup s_ScalableBufferManagerCleanup(nullptr, DestroyScalableBufferManager);
} // namespace

ScalableBufferManager& ScalableBufferManager::GetInstance()
{
    if (s_Instance == nullptr)
    {
        s_Instance = PLX_NEW(ScalableBufferManager, kMemManager)();
        // Taking the first record advances the ring, so the device starts on entry 0 and the next
        // call returns entry 1.
        FrameData* first = s_Instance->GetCurrentFrameData();
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->SetScalableBufferFrameData(first);
    }
    return *s_Instance;
}

bool ScalableBufferManager::HasInstance()
{
    return s_Instance != nullptr;
}

ScalableBufferManager::ScalableBufferManager() = default;

ScalableBufferManager::FrameData* ScalableBufferManager::GetCurrentFrameData()
{
    FrameData& data = m_FrameData[m_FrameDataIndex];
    data.widthScaleFactor = m_WidthScaleFactor;
    data.heightScaleFactor = m_HeightScaleFactor;
    // Without quality settings the display is synced once per frame.
    data.vSyncCount = s_QualityVSyncCount != nullptr ? s_QualityVSyncCount() : 1;
    // Wraps after five calls: index 4 goes back to 0, so a record is overwritten only five calls
    // after it was handed out.
    m_FrameDataIndex = (m_FrameDataIndex + 1) % kFrameDataCount;
    return &data;
}

void ScalableBufferManager::RegisterRenderSurface(RenderSurfaceBase* surface)
{
    m_Surfaces.insert(surface);
    if (m_WidthScaleFactor != 1.0f || m_HeightScaleFactor != 1.0f)
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->ResizeRenderSurface(surface, m_WidthScaleFactor, m_HeightScaleFactor);
}

void ScalableBufferManager::UnregisterRenderSurface(RenderSurfaceBase* surface, bool restoreSize)
{
    // Without restoreSize the surface keeps whatever scaled size it has.
    if (restoreSize && (m_WidthScaleFactor != 1.0f || m_HeightScaleFactor != 1.0f))
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->ResizeRenderSurface(surface, 1.0f, 1.0f);
    m_Surfaces.erase(surface);
}

void SetQualityVSyncCountQuery(QualityVSyncCountQuery query)
{
    s_QualityVSyncCount = query;
}

void InitScalableBufferManager()
{
    ScalableBufferManager::GetInstance();
}
