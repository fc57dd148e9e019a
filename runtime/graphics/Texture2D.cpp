/*
 * Manages a 2D texture's CPU pixel block (a reference-counted SharedTextureData held in m_TexData)
 * and its GPU copies. Pixels arrive through InitTexture, through Transfer reading the stored form,
 * or from a resource file region named by m_StreamData. AwakeFromLoad then either finishes the
 * file upload instruction or uploads from the block. UploadTexture builds scaled and padded copies
 * of the block. It uploads the scaled copy under m_TexID and, when the data size differs from the
 * GPU size, the padded copy under the unscaled ID, then drops the block unless the texture is
 * readable. DestroyTexture, DeleteGfxTexture and MainThreadCleanup undo these steps, and code that
 * writes pixels calls UnshareTextureData first so a shared block is cloned before it changes.
 */
#include "runtime/graphics/Texture2D.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/FileAssetUploadInstruction.h"
#include "runtime/graphics/ImageCompression.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureOp.h"
#include "runtime/graphics/TextureUpload.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/Format.h"
#include "runtime/virtualfilesystem/FileSystem.h"

#include <algorithm>
#include <limits>
#include <type_traits>

PLX_CLASS_ATTRIBUTES(Texture2D, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(Texture2D, 28, kClassNoFlags)

namespace
{
// Awake mode bit under which a texture is not uploaded (the object model's own use).
constexpr std::int32_t kAwakeWithoutUpload = 32;
// Images a 2D texture's block holds at most (six for a cubemap).
constexpr std::int32_t kMaxImageCount = 6;

void ReportTextureError(const Texture2D& texture, const core::string& message)
{
    // The message is logged as an error tied to this texture's instance ID, so the log entry
    // points at the object.
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError, texture.GetInstanceID());
}
} // namespace

Texture2D::Texture2D(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode)
{
    // Without a real device the unscaled ID stays a default TextureID, which MainThreadCleanup
    // checks with IsValid before freeing it.
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        m_UnscaledTexID = device->CreateTextureID();
}

Texture2D::~Texture2D()
{
    // Releases the block and deletes any GPU copies; freeing the unscaled ID is left to
    // MainThreadCleanup.
    DestroyTexture();
}

void Texture2D::Reset()
{
    Super::Reset();
    m_TextureSettings.Reset();
}

MemLabelId Texture2D::GetBlockLabel() const
{
    // Blocks of textures created under the texture cache label stay under it; every other label
    // maps to kMemTexture, so block memory is counted in one of two pools.
    return GetMemoryLabel() == kMemTextureCache ? kMemTextureCache : kMemTexture;
}

void Texture2D::UpdatePOTStatus()
{
    // Both sides must be powers of two, so 256x100 counts as NPOT. This must be called after every
    // size change, because IsNPOTAllowed decisions and both upload paths read m_IsPowerOfTwo.
    m_IsPowerOfTwo = IsPowerOfTwoSize(GetDataWidth()) && IsPowerOfTwoSize(GetDataHeight());
}

int Texture2D::CountDataMipmaps() const
{
    return HasMipMap() ? CalculateMipMapCount3D(m_Width, m_Height, 1) : 1;
}

void Texture2D::GetNpotTexelSize(float& x, float& y) const
{
    // Once an unscaled copy is on the GPU, samplers of that copy need the texel size of the data
    // size, e.g. 0.01 for a width of 100. Zero sizes fall through to the base value rather than
    // divide by zero.
    if (m_UnscaledUploaded && m_Width > 0 && m_Height > 0)
    {
        x = 1.0f / static_cast<float>(m_Width);
        y = 1.0f / static_cast<float>(m_Height);
        return;
    }
    Super::GetNpotTexelSize(x, y);
}

bool Texture2D::IsNPOTAllowed() const
{
    // The block's format wins when a block exists, since that is what gets uploaded; without a
    // block the stored m_TextureFormat decides.
    return IsNPOTAllowedForFormat(HasMipMap(), m_TexData != nullptr ? m_TexData->GetFormat() : m_TextureFormat);
}

// ---- Initialisation ---------------------------------------------------------------------------

bool Texture2D::InitTexture(int width, int height, TextureFormat format, EInitFlags flags, int imageCount,
                            int mipCount, std::intptr_t nativeTexture)
{
    // The cast to unsigned turns negative sizes into huge values, so one comparison rejects both:
    // -1 becomes 4294967295 and exceeds kMaxTextureSize.
    if (static_cast<std::uint32_t>(width) > kMaxTextureSize || static_cast<std::uint32_t>(height) > kMaxTextureSize)
    {
        ReportTextureError(*this, "Texture has out of range width / height");
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        ReportTextureError(*this, "TextureFormat is invalid!");
        return false;
    }
    // Only float, half, YUV and RGB9E5 formats are checked against the device caps, and ARGBFloat
    // and RGBFloat are exempt even from that.
    const bool checkedFormat = IsFloatTextureFormat(format) || IsHalfTextureFormat(format) ||
                               format == kTextureFormatYUV || format == kTextureFormatRGB9E5;
    if (checkedFormat && format != kTextureFormatARGBFloat && format != kTextureFormatRGBFloat &&
        !GetGraphicsCaps().supportsTextureFormat[format])
    {
        ReportTextureError(*this, Format("TextureFormat %d is not supported on this platform", static_cast<int>(format)));
        return false;
    }
    // A negative image count fails without a log message, unlike the checks above.
    if (imageCount < 0)
        return false;
    const bool mipFlag = (flags & kMipmapMask) != 0;
    // -1 asks for a full chain when the mip flag is set, counted from the allowed (possibly
    // enlarged) size rather than the data size; without the flag it means one level.
    if (mipCount == -1)
        mipCount = mipFlag ? CalculateMipMapCount3D(GetNextAllowedTextureSize(width, true, format),
                                                    GetNextAllowedTextureSize(height, true, format), 1)
                           : 1;
    // The block holds the levels the mip count names, whatever the flag says.
    std::uint64_t imageSize = 0;
    // Crunch formats have no fixed size per level, so their imageSize stays 0.
    if (!IsCompressedCrunchTextureFormat(format))
        imageSize = (mipFlag || mipCount > 1) ? CalculateImageSizeWithMipCount(width, height, format, mipCount)
                                              : CalculateImageSize(width, height, format);
    std::uint64_t blockBytes = 0;
    // The image size and the whole block size must each fit in 32 bits. Every failure returns
    // false before any member is changed.
    if (imageSize > std::numeric_limits<std::uint32_t>::max() ||
        !CalculateSharedTextureDataSize(imageSize, imageCount, format, blockBytes) ||
        blockBytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    // The native handle is registered under m_TexID, and kExternalNativeTexture is added so
    // InitTextureInternal makes no CPU block and DeleteGfxTexture later unregisters the handle.
    if (nativeTexture != 0)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->RegisterNativeTexture(m_TexID, nativeTexture, kTexDim2D);
        flags = static_cast<EInitFlags>(flags | kExternalNativeTexture);
    }
    InitTextureInternal(width, height, format, static_cast<std::size_t>(imageSize), flags, imageCount, mipCount);
    return true;
}

void Texture2D::InitTextureInternal(int width, int height, TextureFormat format, std::size_t imageSize,
                                    EInitFlags flags, int imageCount, int mipCount)
{
    // kKeepGPUTexture keeps already uploaded GPU textures and only drops the CPU block; otherwise
    // the GPU copies are deleted as well.
    if ((flags & kKeepGPUTexture) != 0)
        ReleaseBlock();
    else
        DestroyTexture();
    m_TextureDimension = kTexDim2D;
    m_InitFlags = flags;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_CompleteImageSize = static_cast<std::int32_t>(imageSize);
    m_ImageCount = imageCount;
    const bool mipFlag = (flags & kMipmapMask) != 0;
    // The GPU size can exceed the data size when the format or mipmaps require allowed sizes; the
    // texel size below follows the GPU size.
    m_GPUWidth = GetNextAllowedTextureSize(width, mipFlag, format);
    m_GPUHeight = GetNextAllowedTextureSize(height, mipFlag, format);
    m_MipCount = 1;
    // A mip count of zero or less, or one longer than the GPU size's chain, falls back to a single
    // level instead of failing.
    if (mipCount > 0 && mipCount <= CalculateMipMapCount3D(m_GPUWidth, m_GPUHeight, 1))
        m_MipCount = mipCount;
    // External textures get no block: m_TexData stays null after the release above, so
    // UploadTexture later warns instead of uploading.
    if ((flags & kExternalNativeTexture) == 0)
        m_TexData = SharedTextureData::Create(GetBlockLabel(), width, height, format, imageSize, imageCount,
                                              m_MipCount, (flags & kDontFill) == 0, true);
    // Zero sizes get a texel size of 1 to avoid dividing by zero.
    SetTexelSize(m_GPUWidth > 0 ? 1.0f / static_cast<float>(m_GPUWidth) : 1.0f,
                 m_GPUHeight > 0 ? 1.0f / static_cast<float>(m_GPUHeight) : 1.0f);
    UpdatePOTStatus();
}

// ---- The stored form ----------------------------------------------------------------------------

void Texture2D::RejectStoredData(const char* reason)
{
    // Leaves an empty texture behind: no block, no GPU copy, zero size, one level and no resource
    // file reference. AwakeFromLoad then neither finishes a file upload nor uploads from a block.
    ReportTextureError(*this, Format("Texture2D '%s' has corrupt data (%s); its pixels are not loaded", GetName(), reason));
    DestroyTexture();
    m_Width = m_Height = 0;
    m_GPUWidth = m_GPUHeight = 0;
    m_CompleteImageSize = 0;
    m_ImageCount = 0;
    m_MipCount = 1;
    ClearStreamData();
}

template <class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Remapping stops after the base class, since the texture fields hold no object references.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        return; // nothing of a texture refers to other objects
    else
    {
        // Makes sure this texture holds its own block, a clone when others share it, for the rest
        // of the transfer.
        UnshareTextureData();
        // Version 2 stores m_MipCount; version 1 stored a bool m_MipMap, which is converted below.
        transfer.SetVersion(2);

        std::int32_t width = 0, height = 0, imageSize = 0, format = 0, mipCount = 1, imageCount = 0;
        // When writing, the size fields come from the block so the stored description matches the
        // bytes written. Without a block, zeros and one level are written.
        if (!transfer.IsReading() && m_TexData != nullptr)
        {
            width = m_TexData->GetWidth();
            height = m_TexData->GetHeight();
            imageSize = static_cast<std::int32_t>(m_TexData->GetImageSize());
            format = m_TexData->GetFormat();
            mipCount = m_TexData->GetMipCount();
            imageCount = m_TexData->GetImageCount();
        }
        transfer.Transfer(width, "m_Width", kReadOnlyFieldMeta);
        transfer.Transfer(height, "m_Height", kReadOnlyFieldMeta);
        transfer.Transfer(imageSize, "m_CompleteImageSize", kReadOnlyFieldMeta);
        transfer.Transfer(format, "m_TextureFormat", kHiddenFieldMeta);
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            bool mipMap = false;
            transfer.Transfer(mipMap, "m_MipMap");
            const TextureFormat stored = static_cast<TextureFormat>(format);
            // Old data rebuilds the count from the flag with the same rule InitTexture uses for
            // -1.
            mipCount = mipMap ? CalculateMipMapCount3D(GetNextAllowedTextureSize(width, true, stored),
                                                       GetNextAllowedTextureSize(height, true, stored), 1)
                              : 1;
        }
        else
            transfer.Transfer(mipCount, "m_MipCount", kReadOnlyFieldMeta);
        transfer.Transfer(m_IsReadable, "m_IsReadable");
        // The alignment after the bool keeps the int32 fields that follow on the layout the stored
        // form expects.
        transfer.Align();
        transfer.Transfer(imageCount, "m_ImageCount", kReadOnlyFieldMeta);
        TransferEnumWithNameForceIntSize(transfer, m_TextureDimension, "m_TextureDimension", kHiddenFieldMeta);
        transfer.Transfer(m_TextureSettings, "m_TextureSettings");
        TransferEnumWithNameForceIntSize(transfer, m_UsageMode, "m_LightmapFormat");
        TransferEnumWithNameForceIntSize(transfer, m_ColorSpace, "m_ColorSpace");

        unsigned length = 0;
        if (!transfer.IsReading())
        {
            // The inline pixel byte count is the image size times the image count, or 0 when there
            // is no block or the block holds no bytes (pixels kept in the resource file).
            length = m_TexData != nullptr && m_TexData->HasData()
                         ? static_cast<unsigned>(m_TexData->GetImageSize() * m_TexData->GetImageCount())
                         : 0;
            transfer.TransferTypeless(&length, "image data", kHiddenFieldMeta);
            transfer.TransferTypelessData(length, m_TexData != nullptr ? m_TexData->GetData() : nullptr);
            transfer.TransferResourceImage(kStreamingResourceImage, "m_StreamData", m_StreamData,
                                           m_TexData != nullptr ? m_TexData->GetData() : nullptr, length, 0, GetType());
            return;
        }

        // From here on the code only reads; the write path returned above.
        m_TextureSettings.CheckConsistency();
        transfer.TransferTypeless(&length, "image data", kHiddenFieldMeta);

        // The description must agree with itself and with the bytes before a block is made.
        const TextureFormat stored = static_cast<TextureFormat>(format);
        const char* fault = nullptr;
        std::uint64_t expected = 0;
        // A zero-sized texture skips the format, mip and image size checks, but may still carry no
        // bytes (checked last).
        const bool empty = width == 0 || height == 0;
        if (width < 0 || height < 0 || width > kMaxTextureSize || height > kMaxTextureSize)
            fault = "width or height out of range";
        else if (!empty && !IsValidTextureFormat(stored))
            fault = "invalid texture format";
        else if (!empty && (mipCount < 1 || mipCount > CalculateMipMapCount3D(NextPowerOfTwoSize(width),
                                                                             NextPowerOfTwoSize(height), 1)))
            fault = "mip count does not fit the size"; // the chain of the allowed size at most
        else if (imageCount < 0 || imageCount > kMaxImageCount || imageSize < 0)
            fault = "image count or image size out of range";
        else if (!empty && !IsCompressedCrunchTextureFormat(stored) &&
                 static_cast<std::uint64_t>(imageSize) <
                     (expected = CalculateImageSizeWithMipCount(width, height, stored, mipCount)))
            fault = "image size smaller than its mip levels";
        else if (length != 0 && static_cast<std::uint64_t>(length) !=
                                    static_cast<std::uint64_t>(imageSize) * static_cast<std::uint64_t>(imageCount))
            fault = "image data size differs from the image size times the image count";
        else if (empty && length != 0)
            fault = "image data for an empty texture";
        (void)expected;

        // The old block and GPU copies are dropped whether or not the data is valid, so a rejected
        // read never keeps earlier pixels.
        DestroyTexture();
        if (fault == nullptr)
        {
            m_Width = width;
            m_Height = height;
            m_TextureFormat = stored;
            m_CompleteImageSize = imageSize;
            m_ImageCount = imageCount;
            m_MipCount = mipCount;
            m_GPUWidth = GetNextAllowedTextureSize(width, mipCount > 1, stored);
            m_GPUHeight = GetNextAllowedTextureSize(height, mipCount > 1, stored);
            // A texture whose pixels stay in the resource file gets a block without bytes.
            m_TexData = SharedTextureData::Create(GetBlockLabel(), width, height, stored,
                                                  static_cast<std::size_t>(imageSize), imageCount, mipCount, false,
                                                  length != 0);
            SetTexelSize(m_GPUWidth > 0 ? 1.0f / static_cast<float>(m_GPUWidth) : 1.0f,
                         m_GPUHeight > 0 ? 1.0f / static_cast<float>(m_GPUHeight) : 1.0f);
            UpdatePOTStatus();
            // The bytes are read straight into the new block. With no inline bytes the block has
            // none and the length is 0.
            transfer.TransferTypelessData(length, m_TexData->HasData() ? m_TexData->GetData() : nullptr);
            // Only SafeBinaryRead offers endianness conversion; the swap runs only when bytes were
            // actually read.
            if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
                if (transfer.ConvertEndianess() && m_TexData->HasData())
                    ConvertTextureEndianessRead(stored, m_TexData->GetData(), length);
        }
        else
            transfer.TransferTypelessData(length, nullptr);

        transfer.TransferResourceImage(kStreamingResourceImage, "m_StreamData", m_StreamData, nullptr, 0, 0,
                                       GetType());
        // Rejection waits until the streaming info is read, because RejectStoredData clears
        // m_StreamData and would otherwise be overwritten by it.
        if (fault != nullptr)
        {
            RejectStoredData(fault);
            return;
        }
        // A path that fails CheckStreamDataPath is dropped. A region smaller than all images is
        // rejected like corrupt data: an imageSize of 4096 with 6 images needs at least 24576
        // bytes.
        if (!m_StreamData.path.empty())
        {
            if (!CheckStreamDataPath())
                ClearStreamData();
            else if (!IsCompressedCrunchTextureFormat(stored) &&
                     static_cast<std::uint64_t>(m_StreamData.size) <
                         static_cast<std::uint64_t>(imageSize) * static_cast<std::uint64_t>(imageCount))
                RejectStoredData("the resource file holds fewer bytes than the images");
        }
    }
}

PLX_IMPLEMENT_SERIALIZE(Texture2D)
template void Texture2D::Transfer(StreamedBinaryWrite<false>& transfer);
template void Texture2D::Transfer(StreamedBinaryRead<false>& transfer);
template void Texture2D::Transfer(RemapPPtrTransfer& transfer);
template void Texture2D::Transfer(GenerateTypeTreeTransfer& transfer);
template void Texture2D::Transfer(SafeBinaryRead& transfer);

void Texture2D::ConvertTextureEndianessRead(TextureFormat format, std::uint8_t* data, std::size_t size)
{
    // 16-bit channel formats are swapped pairwise (AB CD becomes BA DC), and ARGBFloat is swapped
    // in groups of four. Other formats are untouched, and trailing bytes that do not fill a whole
    // unit are left as they are.
    if (format == kTextureFormatARGB16 || format == kTextureFormatRGB16 || format == kTextureFormatRGBA16)
        for (std::size_t i = 0; i + 1 < size; i += 2)
            std::swap(data[i], data[i + 1]);
    else if (format == kTextureFormatARGBFloat)
        for (std::size_t i = 0; i + 3 < size; i += 4)
        {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
}

// ---- Loading ---------------------------------------------------------------------------------

void Texture2D::AwakeFromLoadThreaded()
{
    // Prepares a file upload instruction on the loading thread with no mip skip. Its result is
    // ignored here, and completion is checked in AwakeFromLoad.
    Super::AwakeFromLoadThreaded();
    (void)CreateFileTextureUploadInstruction(kUploadTextureDataAsStored, 0);
}

void Texture2D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Loads under this mode bit set up the object but upload nothing.
    if ((mode & kAwakeWithoutUpload) != 0)
        return;
    // When no file upload applies (no resource path), pixels come from the block if one is
    // present.
    if (!VerifyFileTextureUploadCompletion() && m_TexData != nullptr)
        UploadTexture(0);
}

void Texture2D::UpdateFileTextureUploadInstruction(FileAssetUploadInstruction& instruction, unsigned mipSkip)
{
    int mips = GetMipmapCount();
    int w = m_Width;
    int h = m_Height;
    std::uint64_t offset = m_StreamData.offset;
    const TextureFormat format = m_TextureFormat;
    // Cubemaps never skip levels. The file offset is passed as if it were a data pointer, so the
    // skip helper moves it past the skipped levels' bytes while shrinking w and h; skipped levels
    // leave the mip count.
    if (mipSkip != 0 && GetDimension() != kTexDimCube)
    {
        const std::uint8_t* position = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(offset));
        int skipped = 0;
        (void)SkipMipLevelsForTextureUpload(static_cast<int>(mipSkip), format, mips, &position, &w, &h, &skipped,
                                            false);
        offset = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(position));
        mips -= skipped;
    }
    instruction.format = format;
    instruction.paddedData.format = format;
    instruction.filePath = GetFileSystem().ToAbsolute(m_StreamData.path);
    instruction.fileOffset = offset;
    instruction.dataWidth = w;
    instruction.dataHeight = h;
    instruction.mipSkip = mipSkip;
    // For crunch data the whole file region is read; for other formats the size follows the
    // remaining levels and size.
    if (IsCompressedCrunchTextureFormat(format))
        instruction.dataSize = m_StreamData.size;
    else
        instruction.dataSize = HasMipMap() ? CalculateImageSizeWithMipCount(w, h, format, mips)
                                           : CalculateImageSize(w, h, format);
    instruction.imageCount = m_ImageCount;
    instruction.width = w;
    instruction.height = h;
    instruction.SetFlag(FileAssetUploadInstruction::kFlagHasMipMaps, HasMipMap());

    const int multiple = GetTextureSizeAllowedMultiple(format);
    bool scaleAndPad = false;
    // Scaling and padding are needed when a side is not a multiple of the format's allowed
    // multiple (e.g. 30 with a multiple of 4), or when an NPOT size is not allowed for the format.
    if (w % multiple != 0 || h % multiple != 0)
        scaleAndPad = true;
    else if (!m_IsPowerOfTwo)
        scaleAndPad = !IsNPOTAllowed();
    instruction.SetFlag(FileAssetUploadInstruction::kFlagScaleAndPad, scaleAndPad);
    if (!scaleAndPad)
        SetTexelSize(w > 0 ? 1.0f / static_cast<float>(w) : 1.0f, h > 0 ? 1.0f / static_cast<float>(h) : 1.0f);
    else
    {
        // The scaled copy of a compressed format is described as RGBA32, while the padded copy
        // keeps the stored format. Both are sized to the next allowed size, with a full chain when
        // the texture has mipmaps.
        const TextureFormat scaledFormat = IsCompressedTextureFormat(format) ? kTextureFormatRGBA32 : format;
        const bool mipMaps = HasMipMap();
        auto describe = [&](TextureData& data, TextureFormat dataFormat) {
            data.format = dataFormat;
            data.width = GetNextAllowedTextureSize(w, mipMaps, dataFormat);
            data.height = GetNextAllowedTextureSize(h, mipMaps, dataFormat);
            data.imageSize = mipMaps ? CalculateImageMipMapSize(data.width, data.height, dataFormat)
                                     : CalculateImageSize(data.width, data.height, dataFormat);
            data.imageCount = m_ImageCount;
        };
        describe(instruction.scaledData, scaledFormat);
        describe(instruction.paddedData, format);
        // In always-padded mode the GPU size becomes the scaled copy's size, and the texel size
        // below follows it.
        if (m_UsageMode == kTexUsageAlwaysPadded)
        {
            m_GPUWidth = instruction.scaledData.width;
            m_GPUHeight = instruction.scaledData.height;
        }
    }
    instruction.scaledData.mipCount = mips;
    instruction.paddedData.mipCount = mips;
    instruction.SetMipCount(mips);

    // A second copy under the unscaled ID is requested when the allowed size differs from the read
    // size, except in always-padded mode. m_UnscaledUploaded lets DeleteGfxTexture remove that
    // copy later.
    const bool sameSize = w == GetNextAllowedTextureSize(w, HasMipMap(), format) &&
                          h == GetNextAllowedTextureSize(h, HasMipMap(), format);
    const bool secondCopy = !sameSize && m_UsageMode != kTexUsageAlwaysPadded;
    instruction.SetFlag(FileAssetUploadInstruction::kFlagSecondCopy, secondCopy);
    if (secondCopy)
    {
        m_UnscaledUploaded = true;
        instruction.secondTextureID = GetUnscaledTextureID();
    }
    if (m_UsageMode == kTexUsageAlwaysPadded)
        SetTexelSize(m_GPUWidth > 0 ? 1.0f / static_cast<float>(m_GPUWidth) : 1.0f,
                     m_GPUHeight > 0 ? 1.0f / static_cast<float>(m_GPUHeight) : 1.0f);
    // The texture is marked as uploaded when the instruction is described, so DeleteGfxTexture
    // deletes the GPU texture even if it is destroyed before the upload completes.
    m_TextureUploaded = true;
}

bool Texture2D::VerifyFileTextureUploadCompletion()
{
    // Without a resource path this returns false, so AwakeFromLoad uploads from the block instead.
    if (m_StreamData.path.empty())
        return false;
    // The unscaled ID is mapped to this texture only when a second copy exists, using the same
    // size test as the instruction.
    if ((m_Width != m_GPUWidth || m_Height != m_GPUHeight) && m_UsageMode != kTexUsageAlwaysPadded)
        TextureIDMapInsert(GetUnscaledTextureID(), this);
    const bool result = Super::VerifyFileTextureUploadCompletion();
    // The pixels came from the file, so the CPU block is released even for readable textures.
    ReleaseBlock();
    return result;
}

void Texture2D::SetPixelsInResourceFile(const StreamingInfo& info)
{
    if (m_TexData != nullptr)
    {
        // The block is swapped for one of the same shape without bytes. Serialization then writes
        // a length of 0 and the resource file reference instead of inline pixels.
        SharedTextureData* empty = SharedTextureData::Create(
            m_TexData->GetLabel(), m_TexData->GetWidth(), m_TexData->GetHeight(), m_TexData->GetFormat(),
            static_cast<std::size_t>(m_TexData->GetImageSize()), m_TexData->GetImageCount(), m_TexData->GetMipCount(),
            false, false);
        ReleaseBlock();
        m_TexData = empty;
    }
    m_StreamData = info;
}

// ---- Release ---------------------------------------------------------------------------------

void Texture2D::ReleaseBlock()
{
    if (m_TexData != nullptr)
    {
        // Only this texture's reference is dropped; other holders of a shared block keep it.
        m_TexData->Release();
        m_TexData = nullptr;
    }
}

void Texture2D::DeleteGfxTexture()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    // Only external textures unregister their handle, and only when the ID is valid and a device
    // exists.
    if ((m_InitFlags & kExternalNativeTexture) != 0 && m_TexID.IsValid() && device != nullptr)
        device->UnregisterNativeTexture(m_TexID);
    // The flags are cleared even without a device, so a later call does not delete the textures
    // again.
    if (m_TextureUploaded)
    {
        if (device != nullptr)
            device->DeleteTexture(m_TexID);
        m_TextureUploaded = false;
    }
    if (m_UnscaledUploaded)
    {
        if (device != nullptr)
            device->DeleteTexture(GetUnscaledTextureID());
        m_UnscaledUploaded = false;
    }
}

void Texture2D::DestroyTexture()
{
    ReleaseBlock();
    DeleteGfxTexture();
}

void Texture2D::UnloadFromGfxDevice(bool forceUnloadAll)
{
    // Textures that cannot be reloaded keep their GPU copies unless the unload is forced, since
    // nothing could restore them.
    if (m_CannotReload && !forceUnloadAll)
        return;
    DeleteGfxTexture();
}

void Texture2D::MainThreadCleanup()
{
    // GPU copies are deleted before the unscaled ID leaves the map and is freed.
    DeleteGfxTexture();
    TextureIDMapErase(m_UnscaledTexID);
    if (m_UnscaledTexID.IsValid())
        if (GfxDevice* device = GetUncheckedRealGfxDevice())
            device->FreeTextureID(m_UnscaledTexID);
    // Resetting the ID makes a repeated cleanup skip FreeTextureID.
    m_UnscaledTexID = TextureID();
    Super::MainThreadCleanup();
}

bool Texture2D::HasPixelsToUpload() const
{
    // A readable texture keeps its block, except one whose pixels stay in the resource file:
    // it keeps no CPU copy whatever its flag says, so it is read again like any other.
    return m_TexData != nullptr || (m_IsReadable && m_StreamData.path.empty());
}

bool Texture2D::CanReuploadDataToGfxDevice() const
{
    // External textures and those marked m_CannotReload never re-upload. Otherwise pixels on hand
    // suffice, and failing that the persistent manager is asked whether the data can be read
    // again.
    if (m_CannotReload || (m_InitFlags & kExternalNativeTexture) != 0)
        return false;
    if (HasPixelsToUpload())
        return true;
    return QueryPersistentManagerForDataAvailability();
}

void Texture2D::UploadToGfxDevice()
{
    if (m_CannotReload)
        return;
    if (HasPixelsToUpload())
    {
        UploadTexture(0);
        return;
    }
    // The pixels are gone from the CPU (or were never there: they stay in the resource
    // file): reading the texture again awakens and uploads it.
    const TextureSettings saved = m_TextureSettings;
    if (IsPersistent())
        (void)GetPersistentManager().ReloadFromDisk(*this);
    m_TextureSettings = saved;
    ApplySettings();
}

// ---- The CPU block ---------------------------------------------------------------------------

SharedTextureData* Texture2D::AcquireSharedTextureData()
{
    // Acquire adds a reference that the caller owns and must release.
    return m_TexData != nullptr ? m_TexData->Acquire() : nullptr;
}

bool Texture2D::SetSharedTextureData(SharedTextureData* block)
{
    // A block of a different shape is refused and the current one kept. Acquiring before releasing
    // keeps the block alive when the same block is passed in while this texture is its only
    // holder.
    if (m_TexData != nullptr && block != nullptr && !m_TexData->CheckIfParametersMatch(*block))
        return false;
    if (block != nullptr)
        block->Acquire();
    ReleaseBlock();
    m_TexData = block;
    return true;
}

void Texture2D::UnshareTextureData()
{
    // A reference count of 1 means this texture is the sole holder, so no copy is needed.
    if (m_TexData == nullptr || m_TexData->GetRefCount() == 1)
        return;
    SharedTextureData* copy = m_TexData->Clone();
    m_TexData->Release();
    m_TexData = copy;
}

bool Texture2D::GetImageReferenceInternal(ImageReference* out, int image, int mip) const
{
    return m_TexData != nullptr && m_TexData->GetImageReference(out, image, mip);
}

bool Texture2D::GetWriteImageReference(ImageReference* out, int image, int mip)
{
    // Write references need a private block so other holders never see the change.
    UnshareTextureData();
    return GetImageReferenceInternal(out, image, mip);
}

bool Texture2D::ExtractImageImpl(ImageReference* image, int blitMode, bool flag, int imageIndex) const
{
    return ExtractImageInternal(image, blitMode, flag, imageIndex);
}

bool Texture2D::ExtractImageInternal(ImageReference* image, int blitMode, bool flag, int imageIndex) const
{
    // Fails with a logged error when the bytes are gone, as after a non-readable upload or with
    // pixels kept in the resource file.
    if (m_TexData == nullptr || !m_TexData->HasData())
    {
        ReportTextureError(*this, "Texture is not accessible.");
        return false;
    }
    return TextureOp<SharedTextureData>::ExtractImage(*m_TexData, *image,
                                                      static_cast<ImageReference::BlitMode>(blitMode), flag, imageIndex);
}

void Texture2D::ExtractCompressedImageInternal(std::uint8_t* dst, int width, int height, int imageIndex) const
{
    if (m_TexData == nullptr || !m_TexData->HasData())
    {
        ReportTextureError(*this, "Texture data can not be accessed");
        return;
    }
    // The source level follows the requested size, clamped to 0 through m_MipCount-1. Level sizes
    // halve per level with a minimum of 1, so level 2 of 256x100 is 64x25.
    const int level = std::max(0, std::min(SourceMipLevelForBlit(m_Width, m_Height, width, height), m_MipCount - 1));
    const std::uint8_t* source = m_TexData->GetImageData(imageIndex) +
                                 CalculateMipMapOffset(m_Width, m_Height, m_TexData->GetFormat(), level);
    BlitCopyCompressedImage(m_TexData->GetFormat(), source, std::max(m_Width >> level, 1),
                            std::max(m_Height >> level, 1), dst, width, height, true);
}

void Texture2D::RebuildMipMap()
{
    // Nothing is done without mipmaps, without bytes, or (with an error) for compressed formats.
    // Each image's chain is rebuilt from its level 0 in a private copy.
    if ((m_InitFlags & kMipmapMask) == 0 && !HasMipMap())
        return;
    if (m_TexData == nullptr || !m_TexData->HasData())
        return;
    if (IsCompressedTextureFormat(m_TexData->GetFormat()))
    {
        ReportTextureError(*this, "Rebuilding mipmaps of compressed textures is not supported");
        return;
    }
    UnshareTextureData();
    for (int image = 0; image < m_TexData->GetImageCount(); ++image)
        CreateMipMap(m_TexData->GetImageData(image), m_Width, m_Height, 1, m_TexData->GetFormat());
}

void Texture2D::UpdateImageData()
{
    // Mip levels are rebuilt before the upload so the GPU gets the current chain.
    RebuildMipMap();
    UploadTexture(0);
}

// ---- Upload ----------------------------------------------------------------------------------

void Texture2D::CreateScaledAndPaddedData(SharedTextureData** scaled, SharedTextureData** padded)
{
    // An unset dimension becomes 2D before the copies are made.
    if (m_TextureDimension == kTexDimAny)
        m_TextureDimension = kTexDim2D;
    const bool isPOT = m_IsPowerOfTwo;
    CreateScaledAndPaddedTextureData(*m_TexData, HasMipMap(), isPOT, IsNPOTAllowed(), m_UsageMode, scaled, padded);
    // When both copies are the block itself, no scaling happened and the texel size follows the
    // data size.
    if (*scaled == m_TexData && *padded == m_TexData)
        SetTexelSize(m_Width > 0 ? 1.0f / static_cast<float>(m_Width) : 1.0f,
                     m_Height > 0 ? 1.0f / static_cast<float>(m_Height) : 1.0f);
}

void Texture2D::UploadTexture(int)
{
    // A missing block, or a block without bytes for a non-empty texture, cannot be uploaded. A
    // zero-sized texture returns quietly below.
    if (m_TexData == nullptr || (!m_TexData->HasData() && m_TexData->GetWidth() != 0 && m_TexData->GetHeight() != 0))
    {
        if ((m_InitFlags & kExternalNativeTexture) != 0)
            DebugStringToFile("You are trying to upload data for texture created with external texture pointer", 0,
                              __FILE__, __LINE__, kLogFlagScriptingWarning, GetInstanceID());
        else
            ReportTextureError(*this, "No texture data available to upload");
        return;
    }
    if (m_TexData->GetWidth() == 0 || m_TexData->GetHeight() == 0)
        return;
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;

    SharedTextureData* scaled = nullptr;
    SharedTextureData* padded = nullptr;
    CreateScaledAndPaddedData(&scaled, &padded);
    int mipCount = m_MipCount;
    if (m_UsageMode == kTexUsageAlwaysPadded)
    {
        m_GPUWidth = scaled->GetWidth();
        m_GPUHeight = scaled->GetHeight();
        SetTexelSize(1.0f / static_cast<float>(m_GPUWidth), 1.0f / static_cast<float>(m_GPUHeight));
    }
    const GfxDeviceRenderer renderer = device->GetRenderer();
    const bool openGL = renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x ||
                        renderer == kGfxRendererOpenGLCore;
    // GL renderers without texture storage are given the full chain of the GPU size; either way
    // the count is then capped by the scaled copy's chain.
    if (openGL && !GetGraphicsCaps().gles.hasTextureStorage)
        mipCount = HasMipMap() ? CalculateMipMapCount3D(m_GPUWidth, m_GPUHeight, 1) : 1;
    // The copies hold every level of their own chains; the stored chain may be longer than
    // a copy's (a padded block multiple) but never what the device is told to read.
    mipCount = std::min(mipCount, scaled->GetMipCount());

    const TextureColorSpace colorSpace = GetActiveTextureColorSpace();
    UploadTextureDataParams params;
    params.textureID = m_TexID;
    params.data = scaled->GetData();
    params.dataSize = scaled->GetImageSize();
    params.width = scaled->GetWidth();
    params.height = scaled->GetHeight();
    params.mipCount = mipCount;
    params.format = scaled->GetFormat();
    params.fallbackFormat = m_ForcedFallbackFormat;
    // Readable textures add kUploadTextureReadable to the upload flags.
    params.uploadFlags =
        static_cast<TextureUploadFlags>(m_IsReadable ? kUploadTextureDataAsStored | kUploadTextureReadable
                                                     : kUploadTextureDataAsStored);
    params.usageMode = m_UsageMode;
    params.colorSpace = colorSpace;
    params.masterTextureLimit = GetMasterTextureLimit();
    params.device = device;
    // In always-padded mode the upload is marked padded when the scaled copy is larger than the
    // data in either side.
    params.padded = m_UsageMode == kTexUsageAlwaysPadded &&
                    (m_TexData->GetWidth() < scaled->GetWidth() || m_TexData->GetHeight() < scaled->GetHeight());
    params.downscaleFallback = m_DownscaleFallback;
    (void)UploadTexture2DData(params);
    // The ID map lets lookups by texture ID find this texture.
    TextureIDMapInsert(m_TexID, this);
    m_TextureSettings.Apply(*device, m_TexID, GetDimension(), scaled->GetMipCount() > 1, colorSpace,
                            GetShadowSamplingMode(),
                            !IsPowerOfTwoSize(scaled->GetWidth()) || !IsPowerOfTwoSize(scaled->GetHeight()));
    m_TextureUploaded = true;
    device->ReleaseSharedTextureData(scaled);

    const bool sameSize = m_TexData->GetWidth() == m_GPUWidth && m_TexData->GetHeight() == m_GPUHeight;
    // The padded copy is only needed when the data size differs from the GPU size outside
    // always-padded mode; otherwise it is released unused.
    if (sameSize || m_UsageMode == kTexUsageAlwaysPadded)
        padded->Release();
    else
    {
        m_UnscaledUploaded = true;
        const TextureID unscaled = GetUnscaledTextureID();
        params.textureID = unscaled;
        params.data = padded->GetData();
        params.dataSize = padded->GetImageSize();
        params.width = padded->GetWidth();
        params.height = padded->GetHeight();
        // The padded chain caps the mip count just as the scaled chain capped the first upload.
        params.mipCount = std::min(m_MipCount, padded->GetMipCount());
        params.format = padded->GetFormat();
        params.uploadFlags = kUploadTextureDataAsStored;
        params.padded = m_TexData->GetWidth() < padded->GetWidth() || m_TexData->GetHeight() < padded->GetHeight();
        (void)UploadTexture2DData(params);
        TextureIDMapInsert(unscaled, this);
        m_TextureSettings.Apply(*device, unscaled, GetDimension(), padded->GetMipCount() > 1, colorSpace,
                                GetShadowSamplingMode(),
                                !IsPowerOfTwoSize(padded->GetWidth()) || !IsPowerOfTwoSize(padded->GetHeight()));
        device->ReleaseSharedTextureData(padded);
    }
    device->SetTextureName(m_TexID, GetName());
    // Non-readable textures drop the CPU block after upload, so a later UploadToGfxDevice has to
    // reload them from disk.
    if (!m_IsReadable)
        ReleaseBlock();
}

void Texture2D::ApplySettings()
{
    TextureFormat format = m_TexData != nullptr ? m_TexData->GetFormat() : m_TextureFormat;
    // An unset format value of -1 falls back to ARGB32 so the settings can still be filtered.
    if (format == static_cast<TextureFormat>(-1))
        format = kTextureFormatARGB32;
    m_TextureSettings.ClearUnsupportedSettingsForColorFormat(format);
    const TextureColorSpace colorSpace = GetActiveTextureColorSpace();
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap(), colorSpace, GetShadowSamplingMode(), !m_IsPowerOfTwo);
    // The unscaled copy, when present, gets the same settings as the main one.
    if (m_UnscaledUploaded)
        m_TextureSettings.Apply(GetUnscaledTextureID(), GetDimension(), HasMipMap(), colorSpace,
                                GetShadowSamplingMode(), !m_IsPowerOfTwo);
}
