#pragma once
// The textures' asynchronous upload manager as scene loading, asset bundles and the graphics
// device reach it: the fence of an object's pending upload (asked on the loading thread),
// whether a fence has passed, the frame's time-sliced upload work, one step of uploads for
// the device, the wait for the read the uploads have in flight, and closing what they hold
// open of a file. The textures (runtime/graphics) install theirs at the engine start, before
// anything loads; without one nothing uploads asynchronously: no object has a pending
// upload, every fence counts as passed and the steps do nothing.

#include "runtime/containers/String.h"

#include <cstdint>

class GfxDevice;
struct FileAssetUploadInstruction;
struct TextureID;

// The fence of an asynchronous upload: the instruction record that carries it and the
// generation the record had when the upload was handed over (the textures' upload
// instructions, runtime/graphics/FileAssetUploadInstruction.h). The upload has ended once
// the record's generation differs; records are reused, so a fence stays passed. The null
// fence (no record) belongs to objects that upload nothing and never waits.
struct AsyncFence
{
    FileAssetUploadInstruction* instruction = nullptr;
    std::uint32_t generation = 0;

    bool IsNull() const { return instruction == nullptr; }
};

class IAsyncUploadManager
{
public:
    virtual ~IAsyncUploadManager() = default;

    // One time-sliced step of uploads for the device.
    virtual void AsyncResourceUpload(GfxDevice* device, int timeSliceMs, int bufferSizeMB,
                                     const TextureID& texture) = 0;
    virtual bool HasCompleted(const AsyncFence& fence) const = 0;
    // The fence of an object's pending upload (the loader queues such objects apart); false
    // when it has none.
    virtual bool GetUploadFence(int instanceID, AsyncFence& fence) const = 0;
    virtual void WaitForActiveAsyncRead() = 0;
    // Closes what the uploads hold open of a file (an unloaded asset bundle's node).
    virtual void AsyncResourceUploadCloseFile(const core::string& path) = 0;
    // The frame's time-sliced upload work.
    virtual void TimeSlicedUpdate() = 0;
};

// The installed upload manager, or null. The setter stores its argument, null included.
IAsyncUploadManager* GetIAsyncUploadManager();
void SetIAsyncUploadManager(IAsyncUploadManager* manager);
