#pragma once
// Stand-in for the renderer components until they are built: the registered classes of the
// billboard asset and of level-of-detail groups (with what their manager reads of them); and
// the renderer components' services: the GPU fence pool that the graphics device makes,
// frees and sweeps (through its fence-pool hooks, runtime/gfxdevice/GfxFencePoolHooks.h), the
// temporary render-texture pool and the splash screen that the engine start, the frame and
// the shut-down call. The renderers themselves derive from the renderer base, which lies
// with the cameras above (runtime/camera/RenderersStandIn.h). The pool's start and clean-up
// append their names to the stand-ins' call log (runtime/core/callbacks/StandInCallLog.h);
// the rest counts its calls. The names stay. The quality settings and the LOD group manager
// are built (QualitySettings.h, LODGroupManager.h).

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/math/Vector3f.h"

#include <atomic>
#include <cstdint>

// A level-of-detail group as the LOD group manager reads it (runtime/graphics/LODGroupManager.h):
// its reference point and size, fade mode and cross-fade animation, and its LODs (heights,
// fade band widths and renderers, the renderers by instance ID); and the index the manager
// gives it. Tests fill the fields and register groups with the manager themselves; the
// component's registration, stored form and renderer links arrive with the LOD groups.
class LODGroup : public Plenx::Component
{
    PLX_DECLARE_OBJECT(LODGroup, Plenx::Component)
    LODGroup(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode), m_LODs(label) {}

    struct LOD
    {
        float screenRelativeHeight = 0.0f;
        float fadeTransitionWidth = 0.0f;
        dynamic_array<std::int32_t> renderers;
    };
    // m_LocalReferencePoint through the game object's transform (as it is without one).
    Vector3f GetWorldReferencePoint() const;
    // m_Size times the largest absolute component of the transform's lossy world scale.
    float GetWorldSpaceSize() const;
    unsigned GetLODGroupIndex() const { return m_LODGroupIndex; }
    // The manager moved the group to another index.
    void LODGroupManagerNotifyIndexChange(unsigned index) { m_LODGroupIndex = index; }

    Vector3f m_LocalReferencePoint = Vector3f(0, 0, 0);
    float m_Size = 1.0f;
    // 0 no fading, 1 cross-fade of every LOD, 2 of the last one (or two) only.
    std::int32_t m_FadeMode = 0;
    bool m_AnimateCrossFading = false;
    dynamic_array<LOD> m_LODs;
    unsigned m_LODGroupIndex = 0;
};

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

// The current quality level's upload time slice (milliseconds) and ring-buffer size
// (megabytes): those of a new level without loaded settings.
int GetAsyncUploadTimeSlice();
int GetAsyncUploadBufferSize();

// The temporary render-texture pool.
void InitRenderBufferManager();
void CleanupRenderBufferManager();
bool HasRenderBufferManager();
// Releases every pooled texture.
void CleanupRenderBuffers();

class RenderTexture;
struct RenderTextureDesc;
// The temporary render textures the grab passes take: each request makes a hidden render
// texture of the description (nothing is pooled for reuse yet) that its taker hands back,
// which destroys it. Those still out when the pool is cleaned up lose their surfaces and are
// forgotten: the shut-down's object deletion that follows frees them. Main thread.
class RenderBufferManager
{
public:
    RenderTexture* GetTempBuffer(const RenderTextureDesc& desc);
    // A texture the pool did not hand out is left alone.
    void ReleaseTempBuffer(RenderTexture* texture);
    void Cleanup();
    // Textures handed out and not given back (tests).
    int GetTempBufferCount() const { return static_cast<int>(m_Taken.size()); }

private:
    dynamic_array<std::int32_t> m_Taken{kMemRenderer};
};
RenderBufferManager& GetRenderBufferManager();
// Releases the pooled textures not requested for more than the given number of frames.
void GarbageCollectRenderBuffers(int ageInFrames);
// The pool's active VR usage (0 none, 1 one eye per texture, 2 both eyes in one), which the
// camera sets while it renders for a VR device and binding a render target reads.
int GetRenderBufferActiveVRUsage();
void SetRenderBufferActiveVRUsage(int usage);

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
