#pragma once
// Stand-in for the textures not built yet: the registered classes of volume textures,
// sparse textures, texture arrays, cubemaps with their arrays and custom render textures,
// each the least the type registry needs over the real texture bases; the frame's update of
// the custom render textures; and the asynchronous upload manager, which here reads the
// pixels a texture leaves in its resource file ("m_StreamData") and uploads them on the
// thread that owns the device, one instruction after the other, when the device asks for an
// upload step (the frame's time-sliced update, or a texture that must have its pixels now)
// instead of streaming them through a ring buffer within a time budget. Replaced by the
// layered textures and the asynchronous upload; the callers keep these names.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/Texture2D.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/threads/Mutex.h"

#include <cstdint>
#include <map>

class GfxDevice;
struct FileAssetUploadInstruction;

#define PLX_STAND_IN_TEXTURE(TYPE, DIMENSION)                                                                          \
    class TYPE : public Texture                                                                                        \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, Texture)                                                                              \
        TYPE(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}                                      \
        int GetDataWidth() const override { return 0; }                                                                \
        int GetDataHeight() const override { return 0; }                                                               \
        TextureDimension GetDimension() const override { return DIMENSION; }                                           \
        void UnloadFromGfxDevice(bool) override {}                                                                     \
        void UploadToGfxDevice() override {}                                                                           \
        bool ExtractImageImpl(ImageReference*, int, bool, int) const override { return false; }                        \
    };
PLX_STAND_IN_TEXTURE(Texture3D, kTexDim3D)
PLX_STAND_IN_TEXTURE(SparseTexture, kTexDim2D)
PLX_STAND_IN_TEXTURE(Texture2DArray, kTexDim2DArray)
PLX_STAND_IN_TEXTURE(CubemapArray, kTexDimCubeArray)
#undef PLX_STAND_IN_TEXTURE

class Cubemap : public Texture2D
{
    PLX_DECLARE_OBJECT(Cubemap, Texture2D)
    Cubemap(MemLabelId label, ObjectCreationMode mode) : Texture2D(label, mode) {}
    TextureDimension GetDimension() const override { return kTexDimCube; }
};

class CustomRenderTexture : public RenderTexture
{
    PLX_DECLARE_OBJECT(CustomRenderTexture, RenderTexture)
    CustomRenderTexture(MemLabelId label, ObjectCreationMode mode) : RenderTexture(label, mode) {}
};

class AsyncUploadManager : public IAsyncUploadManager
{
public:
    AsyncUploadManager() = default;
    ~AsyncUploadManager() override;
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    // A record to fill, from the pool (any thread).
    FileAssetUploadInstruction* CreateInstruction();
    // Queues the filled record; its fence completes when the upload has ended (any thread).
    AsyncFence UploadStreamingTexture(FileAssetUploadInstruction* instruction);

    // On the thread that owns the device: reads and uploads every queued instruction.
    void AsyncResourceUpload(GfxDevice* device, int timeSliceMs, int bufferSizeMB, const TextureID& texture) override;
    bool HasCompleted(const AsyncFence& fence) const override;
    // The fence of a texture whose upload is still queued (the loading thread asks).
    bool GetUploadFence(int instanceID, AsyncFence& fence) const override;
    void WaitForActiveAsyncRead() override {}
    // Nothing stays open between uploads, so it only counts.
    void AsyncResourceUploadCloseFile(const core::string& path) override { ++m_ClosedFiles; }
    // Asks the frame's device for an upload step while instructions are queued.
    void TimeSlicedUpdate() override;

    // Instructions queued and not uploaded yet.
    std::size_t GetPendingCount() const;

    std::int32_t m_TimeSlicedUpdates = 0;
    std::int32_t m_ClosedFiles = 0;
    std::int32_t m_Steps = 0;
    std::int32_t m_LastTimeSlice = 0;
    std::int32_t m_Uploads = 0;

private:
    // Reads the instruction's bytes and hands them to the device; false (reported) when
    // the file does not hold them.
    bool Upload(GfxDevice& device, FileAssetUploadInstruction& instruction);
    void Finish(FileAssetUploadInstruction* instruction);

    mutable Mutex m_Mutex;
    dynamic_array<FileAssetUploadInstruction*> m_Queue{kMemTexture};
    dynamic_array<FileAssetUploadInstruction*> m_Free{kMemTexture};
    dynamic_array<FileAssetUploadInstruction*> m_All{kMemTexture};
    std::map<int, AsyncFence> m_Pending;
};
AsyncUploadManager& GetAsyncUploadManager();

// The frame's update of the custom render textures (the player loop's step).
void UpdateCustomRenderTextures();
int GetCustomRenderTextureUpdateCount();
