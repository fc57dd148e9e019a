#pragma once
// The registry of render surfaces that follow the dynamic-resolution scale, and the
// per-frame scale record handed to the device. On this platform the scale never changes from
// 1.0: resizing requests are accepted and ignored. Main thread.

#include "runtime/allocator/STLAllocator.h"

#include <cstdint>
#include <set>

class RenderSurfaceBase;

// One frame's scale, kept in a ring of five so that a frame still in flight reads its own.
struct ScalableBufferFrameData
{
    float widthScaleFactor = 1.0f;
    float heightScaleFactor = 1.0f;
    std::int32_t vSyncCount = 0;
};

class ScalableBufferManager
{
public:
    typedef ScalableBufferFrameData FrameData;
    static constexpr std::uint32_t kFrameDataCount = 5;

    // Created on first use (label Manager), destroyed by the ordered shut-down. Construction
    // hands the first frame record to the calling thread's device.
    static ScalableBufferManager& GetInstance();
    static bool HasInstance();

    ScalableBufferManager();

    // Writes the current factors and the quality level's vertical-sync count into the next
    // ring entry and returns it.
    FrameData* GetCurrentFrameData();
    // A surface is resized at once when either factor differs from 1.0.
    void RegisterRenderSurface(RenderSurfaceBase* surface);
    // With restoreSize, a scaled surface gets its full size back first.
    void UnregisterRenderSurface(RenderSurfaceBase* surface, bool restoreSize);
    // Does nothing on this platform.
    void ResizeBuffers(float widthScale, float heightScale) {}

    float GetWidthScaleFactor() const { return m_WidthScaleFactor; }
    float GetHeightScaleFactor() const { return m_HeightScaleFactor; }
    bool IsRegistered(RenderSurfaceBase* surface) const { return m_Surfaces.count(surface) != 0; }
    std::size_t GetRegisteredSurfaceCount() const { return m_Surfaces.size(); }

private:
    float m_WidthScaleFactor = 1.0f;
    float m_HeightScaleFactor = 1.0f;
    std::set<RenderSurfaceBase*, std::less<RenderSurfaceBase*>, stl_allocator<RenderSurfaceBase*, kMemManagerId>> m_Surfaces;
    FrameData m_FrameData[kFrameDataCount];
    std::uint32_t m_FrameDataIndex = 0;
};

// Makes the manager; the engine-graphics start calls it right after the device exists.
void InitScalableBufferManager();

// The current quality level's vertical-sync count, which the frame records carry. The
// quality settings (runtime/graphics) set the query when their class is initialised and
// clear it at its clean-up; main thread. Without it, as without loaded settings, the
// display is synced once per frame.
typedef int (*QualityVSyncCountQuery)();
void SetQualityVSyncCountQuery(QualityVSyncCountQuery query);
