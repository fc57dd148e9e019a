#pragma once
// Stand-in for the services of textures that the graphics device calls: binding the back
// buffer, the map from texture ids to render textures, reloading and releasing textures
// (the static operations of the registered texture classes), the asynchronous upload
// manager and shared texture data. Replaced when textures land;
// the callers keep these names. The stand-in counts the calls it receives, so the device's
// own sequences can be checked.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"

#include <atomic>
#include <cstdint>

class GfxDevice;
class ImageReference;

// The fence of an asynchronous upload; empty (id 0) when nothing is pending.
struct AsyncFence
{
    std::uint64_t id = 0;
    std::uint32_t value = 0;
};

// Reference-counted pixel data shared with the device; the last release frees the pixels
// and the record under their labels.
struct SharedTextureData
{
    std::atomic<std::int32_t> refCount{1};
    MemLabelId label = kMemTexture;
    void* pixels = nullptr;
    MemLabelId pixelLabel = kMemTexture;

    virtual ~SharedTextureData() = default;
};

namespace RenderTextureMap
{
void Initialize();
void Cleanup();
bool IsInitialized();
}

class AsyncUploadManager
{
public:
    // One time-sliced step of uploads for the device.
    void AsyncResourceUpload(GfxDevice* device, int timeSliceMs, int bufferSizeMB, TextureID texture);
    bool HasCompleted(const AsyncFence& fence) const;
    // The fence of an object's pending upload (the loader queues such textures apart);
    // false when it has none, as for every object while nothing uploads asynchronously.
    bool GetUploadFence(int instanceID, AsyncFence& fence) const;
    void WaitForActiveAsyncRead() {}
    // Closes what the uploads hold open of a file (an unloaded asset bundle's node); nothing
    // is ever open, so it only counts.
    void AsyncResourceUploadCloseFile(const core::string& path) { ++m_ClosedFiles; }
    // The frame's time-sliced upload work (the player loop's Initialization step); nothing is
    // ever queued, so it only counts.
    void TimeSlicedUpdate() { ++m_TimeSlicedUpdates; }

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

// Calls received, for tests.
struct TexturesStandInCalls
{
    int reloadAll = 0;
    int releaseAll = 0;
    int setActiveBackBuffer = 0;
};
TexturesStandInCalls& GetTexturesStandInCalls();
