#pragma once
// Texture2D: the two-dimensional texture asset, and the base of the cubemap. It keeps a CPU
// copy of its pixels in a shared block (SharedTextureData.h), knows its stored ("data")
// size and the size the device gets ("GPU" size, which differs when the device cannot take
// the stored one), and owns a second device handle for the unscaled copy made then.
//
// Lives: made (two handles, no pixels) -> initialised by InitTexture or by reading its
// stored form (a block, with or without bytes) -> uploaded (the device textures exist; a
// texture that is not readable gives up its CPU copy after its first upload) -> unloaded
// (device textures deleted, the block kept) -> cleaned up.
//
// Reading its stored form checks the description against the data before anything is
// allocated: sizes at most 16384, a valid format and a mip count its size allows, an image
// size no smaller than those give, and pixel bytes that are either absent or exactly the
// images; data that fails is reported and the texture stays empty.
//
// Main thread, but for the stored form's reading, AwakeFromLoadThreaded and the upload
// instruction, which run on the loading thread before the texture is integrated.

#include "runtime/graphics/Texture.h"

#include <cstdint>

class Texture2D : public Texture
{
    PLX_DECLARE_OBJECT(Texture2D, Texture)
    PLX_DECLARE_SERIALIZE()

    enum EInitFlags : std::int32_t
    {
        kNoMipmap = 0,
        kMipmapMask = 1,
        kDontFill = 4,
        kKeepGPUTexture = 8,
        kExternalNativeTexture = 16,
    };

    static constexpr int kMaxTextureSize = 16384;

    Texture2D(MemLabelId label, ObjectCreationMode mode);
    ~Texture2D() override;

    // ---- Object ---------------------------------------------------------------------------
    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AwakeFromLoadThreaded() override;
    void Reset() override;
    // The object itself, not its pixels.
    std::size_t GetRuntimeMemorySize() const override { return sizeof(Texture2D); }

    // ---- Texture ----------------------------------------------------------------------------
    void ApplySettings() override;
    TextureID GetUnscaledTextureID() const override { return m_UnscaledUploaded ? m_UnscaledTexID : m_TexID; }
    int GetGPUWidth() const override { return m_GPUWidth; }
    int GetGPUHeight() const override { return m_GPUHeight; }
    void GetNpotTexelSize(float& x, float& y) const override;
    bool IsNPOTAllowed() const override;
    bool CanReuploadDataToGfxDevice() const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return m_TextureDimension; }
    void UpdateFileTextureUploadInstruction(FileAssetUploadInstruction& instruction, unsigned mipSkip) override;
    bool VerifyFileTextureUploadCompletion() override;
    bool GetIsReadable() const override { return m_IsReadable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool ExtractImageImpl(ImageReference* image, int blitMode, bool flag, int imageIndex) const override;

    // ---- Texture2D --------------------------------------------------------------------------
    // Sends the block to the device (the argument is not used).
    virtual void UploadTexture(int unused);
    virtual TextureFormat GetDataFormat() const { return m_TextureFormat; }
    // A new block of that description (mipCount -1: one level, or the full chain of the
    // allowed size with the mip-map flag); nativeTexture, when not 0, is an existing device
    // texture the handle then names. False, unchanged, for a size above 16384, an invalid
    // or unsupported format, or sizes that overflow.
    [[nodiscard]] virtual bool InitTexture(int width, int height, TextureFormat format, EInitFlags flags,
                                           int imageCount = 1, int mipCount = -1, std::intptr_t nativeTexture = 0);
    // Rebuilds the mip levels, then uploads.
    virtual void UpdateImageData();
    virtual void UpdateImageDataDontTouchMipmap() { UploadTexture(0); }
    // Regenerates levels 1 … from level 0 (uncompressed formats only).
    virtual void RebuildMipMap();

    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetCannotReload(bool cannotReload) { m_CannotReload = cannotReload; }
    bool IsPowerOfTwo() const { return m_IsPowerOfTwo; }
    bool IsUploaded() const { return m_TextureUploaded; }
    bool IsUnscaledUploaded() const { return m_UnscaledUploaded; }
    std::int32_t GetCompleteImageSize() const { return m_CompleteImageSize; }
    std::int32_t GetImageCount() const { return m_ImageCount; }
    EInitFlags GetInitFlags() const { return m_InitFlags; }

    // ---- The CPU block ------------------------------------------------------------------------
    // The block with one more reference for the caller (who releases it), or null.
    SharedTextureData* AcquireSharedTextureData();
    // Replaces the block by another of the same description (or by none); false, unchanged,
    // when the descriptions differ.
    bool SetSharedTextureData(SharedTextureData* block);
    // Makes the block private before a write while others hold it.
    void UnshareTextureData();
    const SharedTextureData* GetSharedTextureData() const { return m_TexData; }
    // The block made private, for a writer of its bytes; null without one.
    SharedTextureData* GetWritableTextureData()
    {
        UnshareTextureData();
        return m_TexData;
    }
    // For writers of data folders: the pixels now lie in a resource file; the texture keeps
    // a block of the same description without bytes.
    void SetPixelsInResourceFile(const StreamingInfo& info);
    // A view of a level of an image (write: after making the block private); false without
    // a block or for compressed data.
    bool GetImageReferenceInternal(ImageReference* out, int image, int mip) const;
    bool GetWriteImageReference(ImageReference* out, int image, int mip);
    // The image scaled or copied into the view; false (reported) without a block.
    bool ExtractImageInternal(ImageReference* image, int blitMode, bool flag, int imageIndex) const;
    // Compressed blocks of the level nearest the destination size, copied into dst.
    void ExtractCompressedImageInternal(std::uint8_t* dst, int width, int height, int imageIndex) const;

    // Swaps the 16-bit pixels of formats 2, 7 and 13 and the 32-bit units of format 6 (data
    // written with the other byte order).
    static void ConvertTextureEndianessRead(TextureFormat format, std::uint8_t* data, std::size_t size);

protected:
    // With kKeepGPUTexture only the block goes; otherwise the device textures too.
    void InitTextureInternal(int width, int height, TextureFormat format, std::size_t imageSize, EInitFlags flags,
                             int imageCount, int mipCount);
    void UpdatePOTStatus();
    int CountDataMipmaps() const;
    MemLabelId GetBlockLabel() const;
    // Deletes the device textures; the block stays.
    void DeleteGfxTexture();
    // Releases the block, then deletes the device textures.
    void DestroyTexture();
    void ReleaseBlock();
    // The scaled copy for the main device texture and the padded one for the unscaled
    // texture (both the block itself when the device takes the stored size).
    void CreateScaledAndPaddedData(SharedTextureData** scaled, SharedTextureData** padded);
    // Leaves the texture empty after bad stored data (reported with the reason).
    void RejectStoredData(const char* reason);
    // Whether an upload can take the pixels from the CPU (else the file is read again).
    bool HasPixelsToUpload() const;

    TextureDimension m_TextureDimension = kTexDimNone;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    TextureFormat m_TextureFormat = static_cast<TextureFormat>(-1);
    std::int32_t m_CompleteImageSize = 0;
    std::int32_t m_ImageCount = 0;
    std::int32_t m_GPUWidth = 0;
    std::int32_t m_GPUHeight = 0;
    EInitFlags m_InitFlags = kNoMipmap;
    bool m_IsPowerOfTwo = true;
    bool m_TextureUploaded = false;
    bool m_UnscaledUploaded = false;
    bool m_IsReadable = true;
    bool m_CannotReload = false;
    TextureID m_UnscaledTexID;
};
