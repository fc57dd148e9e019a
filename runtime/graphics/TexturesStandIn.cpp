#include "runtime/graphics/TexturesStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/graphics/FileAssetUploadInstruction.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureUpload.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/FileAccessor.h"

#include <limits>

PLX_CLASS_ATTRIBUTES(CustomRenderTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Cubemap, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture3D, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(SparseTexture, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(Texture2DArray, HasNoReferencesAttribute)
PLX_CLASS_ATTRIBUTES(CubemapArray, HasNoReferencesAttribute)

PLX_IMPLEMENT_CLASS(CustomRenderTexture, 86, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Cubemap, 89, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Texture3D, 117, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SparseTexture, 171, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Texture2DArray, 187, kClassNoFlags)
PLX_IMPLEMENT_CLASS(CubemapArray, 188, kClassNoFlags)

namespace
{
int s_CustomRenderTextureUpdates = 0;
} // namespace

void UpdateCustomRenderTextures()
{
    ++s_CustomRenderTextureUpdates;
}

int GetCustomRenderTextureUpdateCount()
{
    return s_CustomRenderTextureUpdates;
}

// ---- The upload manager -----------------------------------------------------------------------

AsyncUploadManager::~AsyncUploadManager()
{
    for (FileAssetUploadInstruction* instruction : m_All)
        PLX_DELETE(instruction, kMemTexture);
}

AsyncUploadManager& GetAsyncUploadManager()
{
    static AsyncUploadManager manager;
    return manager;
}

FileAssetUploadInstruction* AsyncUploadManager::CreateInstruction()
{
    Mutex::AutoLock lock(m_Mutex);
    if (!m_Free.empty())
    {
        FileAssetUploadInstruction* instruction = m_Free.back();
        m_Free.pop_back();
        return instruction;
    }
    FileAssetUploadInstruction* instruction = PLX_NEW(FileAssetUploadInstruction, kMemTexture)();
    m_All.push_back(instruction);
    return instruction;
}

AsyncFence AsyncUploadManager::UploadStreamingTexture(FileAssetUploadInstruction* instruction)
{
    AsyncFence fence;
    fence.instruction = instruction;
    fence.generation = instruction->generation.load(std::memory_order_acquire);
    Mutex::AutoLock lock(m_Mutex);
    m_Queue.push_back(instruction);
    if (instruction->texture != nullptr)
        m_Pending[instruction->texture->GetInstanceID()] = fence;
    return fence;
}

bool AsyncUploadManager::HasCompleted(const AsyncFence& fence) const
{
    return fence.IsNull() || fence.instruction->generation.load(std::memory_order_acquire) != fence.generation;
}

bool AsyncUploadManager::GetUploadFence(int instanceID, AsyncFence& fence) const
{
    Mutex::AutoLock lock(m_Mutex);
    auto found = m_Pending.find(instanceID);
    if (found == m_Pending.end())
        return false;
    fence = found->second;
    return true;
}

std::size_t AsyncUploadManager::GetPendingCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Queue.size();
}

void AsyncUploadManager::TimeSlicedUpdate()
{
    ++m_TimeSlicedUpdates;
    if (GetPendingCount() == 0)
        return;
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->AsyncResourceUpload(GetAsyncUploadTimeSlice(), GetAsyncUploadBufferSize(), TextureID());
}

void AsyncUploadManager::AsyncResourceUpload(GfxDevice* device, int timeSliceMs, int, const TextureID&)
{
    ++m_Steps;
    m_LastTimeSlice = timeSliceMs;
    for (;;)
    {
        FileAssetUploadInstruction* instruction = nullptr;
        {
            Mutex::AutoLock lock(m_Mutex);
            if (m_Queue.empty())
                return;
            instruction = m_Queue.front();
            m_Queue.erase(m_Queue.begin());
        }
        if (device != nullptr)
            (void)Upload(*device, *instruction);
        Finish(instruction);
    }
}

void AsyncUploadManager::Finish(FileAssetUploadInstruction* instruction)
{
    Mutex::AutoLock lock(m_Mutex);
    // The texture may be gone by now: its entry is found by the record, not through it.
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
        if (it->second.instruction == instruction)
        {
            m_Pending.erase(it);
            break;
        }
    instruction->texture = nullptr;
    instruction->filePath.clear();
    instruction->name.clear();
    // Ends the upload for every fence taken on this record; never 0 again after wrapping.
    std::uint32_t next = instruction->generation.load(std::memory_order_relaxed) + 1;
    if (next == 0)
        next = 1;
    instruction->generation.store(next, std::memory_order_release);
    m_Free.push_back(instruction);
}

bool AsyncUploadManager::Upload(GfxDevice& device, FileAssetUploadInstruction& instruction)
{
    const std::uint64_t imageCount = static_cast<std::uint64_t>(instruction.imageCount > 0 ? instruction.imageCount : 0);
    const std::uint64_t bytes =
        instruction.dataSize != 0 && imageCount > std::numeric_limits<std::uint64_t>::max() / instruction.dataSize
            ? std::numeric_limits<std::uint64_t>::max()
            : instruction.dataSize * imageCount;
    FileAccessor file;
    const bool opened = file.Open(instruction.filePath, kReadPermission, 0);
    const std::uint64_t fileSize = opened ? file.Size() : 0;
    // Offset and size are the file's claims: both must lie inside the file, in 64 bits.
    if (!opened || bytes == 0 || instruction.fileOffset > fileSize || bytes > fileSize - instruction.fileOffset ||
        bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    {
        ErrorString(Format("Texture '%s': its pixel data (%llu bytes at offset %llu) is not in '%s'",
                           instruction.name.c_str(), static_cast<unsigned long long>(bytes),
                           static_cast<unsigned long long>(instruction.fileOffset), instruction.filePath.c_str()));
        return false;
    }
    dynamic_array<std::uint8_t> data(kMemTempAlloc);
    data.resize_uninitialized(static_cast<std::size_t>(bytes));
    std::uint64_t read = 0;
    if (!file.Read(instruction.fileOffset, bytes, data.data(), &read) || read != bytes)
    {
        ErrorString(Format("Texture '%s': its pixel data could not be read from '%s'", instruction.name.c_str(),
                           instruction.filePath.c_str()));
        return false;
    }
    file.Close();

    const int mipCount = instruction.GetMipCount();
    const bool hasMipMaps = instruction.HasFlag(FileAssetUploadInstruction::kFlagHasMipMaps);
    const TextureUsageMode usage = instruction.GetUsageMode();
    SharedTextureData stored(kMemTempAlloc, instruction.width, instruction.height, instruction.format,
                             static_cast<std::size_t>(instruction.dataSize), instruction.imageCount, mipCount,
                             data.data());
    SharedTextureData* scaled = nullptr;
    SharedTextureData* padded = nullptr;
    if (instruction.HasFlag(FileAssetUploadInstruction::kFlagScaleAndPad))
        CreateScaledAndPaddedTextureData(stored, hasMipMaps,
                                         IsPowerOfTwoSize(instruction.width) && IsPowerOfTwoSize(instruction.height),
                                         IsNPOTAllowedForFormat(hasMipMaps, instruction.format), usage, &scaled,
                                         &padded);
    else
    {
        scaled = stored.Acquire();
        padded = stored.Acquire();
    }

    TextureSettings settings;
    settings.m_FilterMode = static_cast<TextureFilterMode>(instruction.GetFilterMode());
    settings.m_Aniso = instruction.GetAnisoLevel();
    settings.m_MipBias = instruction.mipBias;
    settings.m_WrapU = static_cast<TextureWrapMode>(instruction.GetWrapU());
    settings.m_WrapV = static_cast<TextureWrapMode>(instruction.GetWrapV());
    settings.m_WrapW = static_cast<TextureWrapMode>(instruction.GetWrapW());

    UploadTextureDataParams params;
    params.fallbackFormat = instruction.forcedFallbackFormat;
    params.uploadFlags = instruction.uploadFlags;
    params.usageMode = usage;
    params.colorSpace = instruction.GetColorSpace();
    params.masterTextureLimit = Texture::GetMasterTextureLimit();
    params.device = &device;
    params.downscaleFallback = instruction.HasFlag(FileAssetUploadInstruction::kFlagDownscaleFallback);
    auto upload = [&](TextureID id, SharedTextureData& source, bool isPadded) {
        params.textureID = id;
        params.data = source.GetData();
        params.dataSize = source.GetImageSize();
        params.width = source.GetWidth();
        params.height = source.GetHeight();
        params.mipCount = std::min(mipCount, source.GetMipCount());
        params.format = source.GetFormat();
        params.padded = isPadded;
        const bool uploaded = UploadTexture2DData(params);
        settings.Apply(device, id, kTexDim2D, source.GetMipCount() > 1, params.colorSpace, kShadowSamplingNone,
                       !IsPowerOfTwoSize(source.GetWidth()) || !IsPowerOfTwoSize(source.GetHeight()));
        return uploaded;
    };
    const bool uploaded = upload(instruction.textureID, *scaled,
                                 usage == kTexUsageAlwaysPadded && (instruction.width < scaled->GetWidth() ||
                                                                    instruction.height < scaled->GetHeight()));
    if (instruction.HasFlag(FileAssetUploadInstruction::kFlagSecondCopy) && instruction.secondTextureID.IsValid())
    {
        params.uploadFlags = kUploadTextureDataAsStored;
        (void)upload(instruction.secondTextureID, *padded,
                     instruction.width < padded->GetWidth() || instruction.height < padded->GetHeight());
    }
    device.SetTextureName(instruction.textureID, instruction.name.c_str());
    scaled->Release();
    padded->Release();
    // The wrapped record lives on this stack: its own reference is never released.
    ++m_Uploads;
    return uploaded;
}
