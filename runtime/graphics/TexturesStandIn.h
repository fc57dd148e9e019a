#pragma once
// Stand-in for the services of textures that the graphics device, scene loading, asset
// bundles and the frame call: binding the back buffer, the map from texture ids to render
// textures, reloading and releasing textures (the static operations of the registered
// texture classes), the asynchronous upload manager and the frame's custom render textures.
// The device reaches them through its texture hooks (runtime/gfxdevice/GfxTextureHooks.h),
// loading and bundles through the upload manager's interface
// (runtime/preloadmanager/IAsyncUploadManager.h); RegisterTexturesStandIn connects both.
// Replaced when textures land; the callers keep these names. The stand-in counts the calls it
// receives, so the device's own sequences can be checked.

#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"

#include <cstdint>

class GfxDevice;

namespace RenderTextureMap
{
void Initialize();
void Cleanup();
bool IsInitialized();
} // namespace RenderTextureMap

class AsyncUploadManager : public IAsyncUploadManager
{
public:
    void AsyncResourceUpload(GfxDevice* device, int timeSliceMs, int bufferSizeMB, const TextureID& texture) override;
    bool HasCompleted(const AsyncFence& fence) const override;
    // Nothing uploads asynchronously yet: an object has a pending upload only when a test
    // gives it one.
    bool GetUploadFence(int instanceID, AsyncFence& fence) const override;
    void WaitForActiveAsyncRead() override {}
    // Nothing is ever open, so it only counts.
    void AsyncResourceUploadCloseFile(const core::string& path) override { ++m_ClosedFiles; }
    // Nothing is ever queued, so it only counts.
    void TimeSlicedUpdate() override { ++m_TimeSlicedUpdates; }

    // Steps until HasCompleted answers true (tests); 0: at once.
    std::int32_t m_StepsUntilComplete = 0;
    std::int32_t m_TimeSlicedUpdates = 0;
    std::int32_t m_ClosedFiles = 0;
    std::int32_t m_Steps = 0;
    std::int32_t m_LastTimeSlice = 0;
    // Tests give an object a pending upload: instance ID and fence id.
    std::int32_t m_FencedInstanceID = 0;
    std::uint64_t m_FenceID = 0;
};
AsyncUploadManager& GetAsyncUploadManager();

// The frame's update of the custom render textures (the player loop's step).
void UpdateCustomRenderTextures();

// Calls received, for tests.
struct TexturesStandInCalls
{
    int reloadAll = 0;
    int releaseAll = 0;
    int setActiveBackBuffer = 0;
    int customRenderTextureUpdates = 0;
};
TexturesStandInCalls& GetTexturesStandInCalls();

// Points the device's texture hooks and the upload manager's interface at these services
// (the engine start, before the device is made and anything loads).
void RegisterTexturesStandIn();
