#pragma once
// Stand-in for the renderer components until they are built: the registered classes of the
// quality settings (with the quality levels until their stored list arrives) and of the
// billboard asset; and the renderer components' services: the GPU fence pool that the
// graphics device makes, frees and sweeps (through its fence-pool hooks,
// runtime/gfxdevice/GfxFencePoolHooks.h), the temporary render-texture pool, the quality
// settings' application and the splash screen that the engine start, the frame and the
// shut-down call. The renderers themselves derive from the renderer base, which lies with
// the cameras above (runtime/camera/RenderersStandIn.h). The pool's start and clean-up and
// the quality settings' application append their names to the stand-ins' call log
// (runtime/core/callbacks/StandInCallLog.h); the rest counts its calls. The names stay.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <atomic>
#include <cstdint>

// The quality settings as the frame loop, the graphics device and lights read them: the
// current level's vertical-sync count and shadow resolution (its stored levels arrive with
// the renderer settings; until then every level syncs once per frame, at resolution 1). It
// counts its awakenings, which re-apply it. Its class points the graphics device's
// vertical-sync query at the loaded settings (runtime/gfxdevice/ScalableBufferManager.h)
// while it is initialised.
class QualitySettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(QualitySettings, GlobalGameManager)
    QualitySettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    static void InitializeClass();
    static void CleanupClass();
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        ++m_Awakenings;
    }
    std::int32_t GetCurrentVSyncCount() const { return m_CurrentVSyncCount; }
    // The current level's shadow resolution tier (0 low to 3 very high).
    std::int32_t GetCurrentShadowResolution() const { return m_CurrentShadowResolution; }

    std::int32_t m_CurrentVSyncCount = 1;
    std::int32_t m_CurrentShadowResolution = 1;
    int m_Awakenings = 0;
};
// The quality settings of manager slot 11, or null before they are loaded.
inline QualitySettings* GetQualitySettingsPtr()
{
    return static_cast<QualitySettings*>(GetManagerPtrFromContext(ManagerContext::kQualitySettings));
}
// The quality levels (their names and the current level) until the quality settings bring
// their stored list: a fixed list of six, the current one being the last set through
// SetQualityLevelsStandIn (the highest by default). Main thread only.
int GetQualityLevelCount();
// The level's name; empty outside the list.
core::string GetQualityLevelName(int level);
int GetCurrentQualityLevel();
// Replaces the list and the current level (tests); an empty list restores the fixed one.
void SetQualityLevelsStandIn(const dynamic_array<core::string>& names, int current);

class BillboardAsset : public NamedObject
{
    PLX_DECLARE_OBJECT(BillboardAsset, NamedObject)
    BillboardAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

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
// A GPU fence of the pool, counted by whoever holds it (command buffers take one reference per
// recorded fence command); the last release frees it under its label. Any thread.
struct GPUFenceInternals
{
    explicit GPUFenceInternals(MemLabelId label) : m_Label(label) {}
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

private:
    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
};

// The temporary render-texture pool.
void InitRenderBufferManager();
void CleanupRenderBufferManager();
bool HasRenderBufferManager();
// Releases every pooled texture.
void CleanupRenderBuffers();
// Releases the pooled textures not requested for more than the given number of frames.
void GarbageCollectRenderBuffers(int ageInFrames);

// Applies a quality level (-1: the current one).
void QualitySettingsApplySettings(int level, bool applyExpensiveChanges);

// Draws the splash screen over the frame while it shows.
void DrawSplashScreen();

// What tests read.
struct RendererComponentsStandInCalls
{
    int renderBufferCollections = 0;
    int lastRenderBufferAge = 0;
    int splashScreenDraws = 0;
};
RendererComponentsStandInCalls& GetRendererComponentsStandInCalls();

// Points the device's fence-pool hooks at the pool (the engine start, before the device is
// made).
void RegisterRendererComponentsStandIn();
