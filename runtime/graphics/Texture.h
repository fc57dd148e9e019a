#pragma once
// Texture: the abstract base of every texture asset (2D textures, arrays, volume textures,
// cubemaps, sparse, render and custom render textures). It owns what all of them share:
// the sampler settings, the device handle, the usage mode and stored colour space, the
// fall-back format fields of the stored form, the texel size and mip count, where pixels
// that stay in a resource file lie ("m_StreamData") and the fence of their asynchronous
// upload.
//
// Its static side keeps three process-wide services, all main-thread state: the map from
// device handles back to textures (owners insert their handles when they upload and the
// first entry of a handle stays; entries leave only with their texture's clean-up), the
// master texture limit (top mip levels every 2D upload skips) and the anisotropic limits.
//
// A texture takes its handle from the real device when it is made; without a device
// (tools that only write files) it has none, uploads nothing and is mapped nowhere.
// CreateFileTextureUploadInstruction runs on the loading thread and touches only the
// texture's own members; everything else runs on the main thread.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/TextureFormat.h"
#include "runtime/graphics/TextureSettings.h"
#include "runtime/graphics/TextureTypes.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/serialize/StreamingInfo.h"

#include <cstdint>

class ImageReference;
class SharedTextureData;
struct FileAssetUploadInstruction;

// What the textures' reload asks of the libraries above them: procedural materials upload
// their textures again, sprites rebuild their geometry from their textures. Set by those
// libraries while they are initialised; an entry left null does nothing.
struct TextureReloadHooks
{
    void (*reloadProceduralMaterials)(bool unload, bool load) = nullptr;
    void (*reloadSprites)() = nullptr;
};
TextureReloadHooks& GetTextureReloadHooks();

class Texture : public NamedObject
{
    PLX_DECLARE_OBJECT(Texture, NamedObject)
    PLX_DECLARE_SERIALIZE()

    enum AnisotropicFiltering : std::int32_t
    {
        kAnisoDisable = 0,
        kAnisoEnable = 1,
        kAnisoForceEnable = 2,
    };

    Texture(MemLabelId label, ObjectCreationMode mode);
    ~Texture() override;

    static void InitializeClass();
    static void CleanupClass();

    // ---- Object ---------------------------------------------------------------------------
    void MainThreadCleanup() override;
    void CheckConsistency() override;
    void Reset() override;
    // A changed name reaches the device as the texture's debug name.
    void SetName(const char* name) override;
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // ---- What every texture class answers ---------------------------------------------------
    // Hands the sampler settings to the device.
    virtual void ApplySettings();
    virtual TextureID GetUnscaledTextureID() const { return m_TexID; }
    virtual int GetGPUWidth() const { return GetDataWidth(); }
    virtual int GetGPUHeight() const { return GetDataHeight(); }
    // (1 / width, 1 / height) of the texture as sampled.
    virtual void GetNpotTexelSize(float& x, float& y) const
    {
        x = m_TexelSizeX;
        y = m_TexelSizeY;
    }
    virtual bool HasMipMap() const { return m_MipCount > 1; }
    virtual int GetMipmapCount() const { return m_MipCount; }
    virtual ShadowSamplingMode GetShadowSamplingMode() const { return kShadowSamplingNone; }
    virtual bool IsDepthTexture() const { return false; }
    virtual bool IsNPOTAllowed() const { return false; }
    virtual bool CanReuploadDataToGfxDevice() const { return true; }
    virtual bool IsMemoryless() const { return false; }
    virtual bool IsBoundMultisampled() const { return false; }
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual int GetTextureLayerCount() const { return 1; }
    virtual TextureDimension GetDimension() const = 0;
    virtual int GetVRUsage() const { return 0; }
    // Fills the class's part of an upload instruction (loading thread).
    virtual void UpdateFileTextureUploadInstruction(FileAssetUploadInstruction& instruction, unsigned mipSkip) {}
    // Whether the pixels come (or came) from the resource file, so that the caller does not
    // upload them from CPU data; waits for or forces the upload.
    virtual bool VerifyFileTextureUploadCompletion();
    virtual bool GetIsReadable() const { return true; }
    virtual void UnloadFromGfxDevice(bool forceUnloadAll) = 0;
    virtual void UploadToGfxDevice() = 0;
    virtual bool ExtractImageImpl(ImageReference* image, int blitMode, bool flag, int imageIndex) const = 0;

    // ---- Settings ---------------------------------------------------------------------------
    // Each stores and re-applies the sampler settings only when the value changes.
    void SetFilterMode(int mode);
    void SetAnisoLevel(int level);
    // A NaN counts as a change.
    void SetMipMapBias(float bias);
    void SetMipMapBiasNoDirty(float bias) { SetMipMapBias(bias); }
    void SetWrapModeU(TextureWrapMode mode);
    void SetWrapModeV(TextureWrapMode mode);
    void SetWrapModeW(TextureWrapMode mode);
    // All three; returns early only when all three already hold the value.
    void SetWrapMode(TextureWrapMode mode);
    void SetUsageMode(TextureUsageMode mode);
    void SetStoredColorSpace(TextureColorSpace space);
    // Only store.
    void SetUsageModeNoDirtyNoApply(TextureUsageMode mode) { m_UsageMode = mode; }
    void SetStoredColorSpaceNoDirtyNoApply(TextureColorSpace space) { m_ColorSpace = space; }

    const TextureSettings& GetSettings() const { return m_TextureSettings; }
    TextureSettings& GetSettings() { return m_TextureSettings; }
    TextureUsageMode GetUsageMode() const { return m_UsageMode; }
    TextureColorSpace GetStoredColorSpace() const { return m_ColorSpace; }
    // The stored colour space while the player renders in linear space, else linear: only a
    // linear project decodes sRGB textures.
    TextureColorSpace GetActiveTextureColorSpace() const;
    TextureFormat GetForcedFallbackFormat() const { return m_ForcedFallbackFormat; }
    bool GetDownscaleFallback() const { return m_DownscaleFallback; }

    TextureID GetTextureID() const { return m_TexID; }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    const AsyncFence& GetUploadFence() const { return m_UploadFence; }
    // The device's own object of the handle; null on devices without one.
    void* GetNativeTexturePtr() const;

    // The lighting's lightmaps keep the textures they use; the last release destroys the
    // texture. Main thread.
    void Retain() { ++m_RetainCount; }
    void Release();

    // Reads the texture again from its file when data is null and flag is false, keeping
    // the sampler settings; false when it did nothing.
    bool ReloadFromStorageIfNeeded(void* data, bool flag);
    // Whether the texture's file can still supply it.
    bool QueryPersistentManagerForDataAvailability() const;

    // Whether a texture read by this transfer may upload asynchronously from its file: not
    // for readable textures, nor for files whose textures keep their pixels (flag 0x01000000).
    template <class TransferFunction>
    bool SupportsAsyncUpload(const TransferFunction& transfer) const
    {
        return !GetIsReadable() && (transfer.GetFlags() & 0x01000000u) == 0;
    }

    // ---- The texture-ID map -----------------------------------------------------------------
    static Texture* FindTextureByID(TextureID id);
    // Keeps an existing entry of the handle; a null handle is never mapped.
    static void TextureIDMapInsert(TextureID id, Texture* texture);
    static void TextureIDMapErase(TextureID id);

    // ---- Master texture limit and anisotropy -------------------------------------------------
    // With reloadTextures every texture that can upload again does so with the new limit.
    static void SetMasterTextureLimit(int limit, bool reloadTextures);
    static int GetMasterTextureLimit();
    // After the device lost its resources: unloads and/or uploads every texture.
    static void ReloadAll(bool unload, bool load, bool forceUnloadAll);
    static void SetAnisoLimit(AnisotropicFiltering setting);
    static AnisotropicFiltering GetAnisoLimit();
    // -1 stands for the default (9 forced minimum, 16 maximum).
    static void SetGlobalAnisoLimits(int forcedMin, int max);

protected:
    // On the loading thread: hands the upload of the pixels in "m_StreamData" to the upload
    // manager and keeps its fence; the null fence when the pixels came with the object or
    // the path may not be read.
    AsyncFence CreateFileTextureUploadInstruction(TextureUploadFlags flags, unsigned mipSkip);
    // Whether the stored "m_StreamData" path may be read: relative and inside the data
    // folder, or inside a mounted archive ("archive:/"). Reports the refusal.
    bool CheckStreamDataPath() const;
    void ClearStreamData();

    TextureSettings m_TextureSettings;
    TextureID m_TexID;
    SharedTextureData* m_TexData = nullptr;
    TextureUsageMode m_UsageMode = kTexUsageNone;
    TextureColorSpace m_ColorSpace = kTexColorSpaceLinear;
    std::int32_t m_RetainCount = 0;
    TextureFormat m_ForcedFallbackFormat = kTextureFormatRGBA32;
    bool m_DownscaleFallback = false;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    std::int32_t m_MipCount = 1;
    StreamingInfo m_StreamData;
    AsyncFence m_UploadFence;

private:
    template <class T>
    void SetAndApply(T& field, T value);
    static void SetAnisoLimitEnumImpl(AnisotropicFiltering setting, bool force);
};
