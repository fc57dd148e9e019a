#include "runtime/graphics/RendererComponentsStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/GfxFencePoolHooks.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"

PLX_IMPLEMENT_CLASS(QualitySettings, 47, kClassNoFlags)
PLX_IMPLEMENT_CLASS(BillboardAsset, 226, kClassIsSealed)

namespace
{
// Without loaded settings the display is synced once per frame.
int LoadedQualityVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentVSyncCount() : 1;
}
} // namespace

void QualitySettings::InitializeClass()
{
    SetQualityVSyncCountQuery(LoadedQualityVSyncCount);
}

void QualitySettings::CleanupClass()
{
    SetQualityVSyncCountQuery(nullptr);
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

// ---- Quality levels ---------------------------------------------------------------------

namespace
{
const char* const kDefaultLevels[] = {"Lowest", "Low", "Medium", "High", "Higher", "Highest"};

struct Levels
{
    dynamic_array<core::string> names;
    int current = 0;

    Levels() { Reset(); }
    void Reset()
    {
        names.clear();
        for (const char* name : kDefaultLevels)
            names.push_back(core::string(name));
        current = static_cast<int>(names.size()) - 1;
    }
};

Levels& GetLevels()
{
    static Levels s_Levels;
    return s_Levels;
}
} // namespace

int GetQualityLevelCount()
{
    return static_cast<int>(GetLevels().names.size());
}

core::string GetQualityLevelName(int level)
{
    const Levels& levels = GetLevels();
    if (level < 0 || level >= static_cast<int>(levels.names.size()))
        return core::string();
    return levels.names[static_cast<std::size_t>(level)];
}

int GetCurrentQualityLevel()
{
    return GetLevels().current;
}

void SetQualityLevelsStandIn(const dynamic_array<core::string>& names, int current)
{
    Levels& levels = GetLevels();
    if (names.empty())
    {
        levels.Reset();
        return;
    }
    levels.names = names;
    levels.current = current;
}
