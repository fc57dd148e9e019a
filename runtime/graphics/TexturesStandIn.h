#pragma once
// Stand-in for the textures until they land: the registered texture classes (2D, 3D, arrays,
// cubemaps and their arrays, sparse, render and custom render textures, and the screen's
// lower-resolution blit texture), each the least the type registry needs with what the
// device, the screen and the cursors read of them; and the services of textures that the
// graphics device, scene loading, asset bundles and the frame call: binding the back buffer,
// the map from texture ids to render textures, reloading and releasing textures (the static
// operations of the texture classes), the asynchronous upload manager and the frame's custom
// render textures. The device reaches them through its texture hooks
// (runtime/gfxdevice/GfxTextureHooks.h), loading and bundles through the upload manager's
// interface (runtime/preloadmanager/IAsyncUploadManager.h); RegisterTexturesStandIn connects
// both. Replaced when textures land; the callers keep these names. The stand-in counts the
// calls it receives, so the device's own sequences can be checked.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/TextureFormat.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"

#include <cstdint>

class GfxDevice;

// The graphics device reloads and releases every texture and binds render targets through
// these (through its texture hooks).
class Texture : public NamedObject
{
    PLX_DECLARE_OBJECT(Texture, NamedObject)
    Texture(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // Uploads every texture again.
    static void ReloadAll();

    enum AnisotropicFiltering : std::int32_t
    {
        kAnisoDisable = 0,
        kAnisoEnable = 1,
        kAnisoForceEnable = 2,
    };
    // The process-wide limits the quality level sets: the anisotropic filtering allowed and
    // the number of top mip levels skipped (kept; no texture uploads yet).
    static void SetAnisoLimit(AnisotropicFiltering setting) { s_AnisoLimit = setting; }
    static AnisotropicFiltering GetAnisoLimit() { return s_AnisoLimit; }
    static void SetMasterTextureLimit(int limit, bool reloadTextures) { s_MasterTextureLimit = limit; }
    static int GetMasterTextureLimit() { return s_MasterTextureLimit; }
    // The size in pixels of the texture as uploaded to the device.
    virtual int GetGPUWidth() const { return m_GPUWidth; }
    virtual int GetGPUHeight() const { return m_GPUHeight; }
    // What a texture snapshot of lights copies (the textures' own names): the image's size
    // (the uploaded one here), the handles, the kind and the decoding.
    virtual int GetDataWidth() const { return m_GPUWidth; }
    virtual int GetDataHeight() const { return m_GPUHeight; }
    virtual TextureID GetUnscaledTextureID() const { return m_TexID; }
    virtual TextureDimension GetDimension() const { return kTexDim2D; }
    virtual int GetVRUsage() const { return 0; }
    virtual bool IsBoundMultisampled() const { return false; }
    float GetTexelSizeX() const { return m_GPUWidth > 0 ? 1.0f / static_cast<float>(m_GPUWidth) : 1.0f; }
    float GetTexelSizeY() const { return m_GPUHeight > 0 ? 1.0f / static_cast<float>(m_GPUHeight) : 1.0f; }
    TextureUsageMode GetUsageMode() const { return static_cast<TextureUsageMode>(0); }
    TextureColorSpace GetStoredColorSpace() const { return static_cast<TextureColorSpace>(1); }

    // The texture's device handle: none until a test or the screen gives it one.
    TextureID GetTextureID() const { return m_TexID; }
    void SetTextureID(TextureID texture) { m_TexID = texture; }

    // Stands in for an uploaded texture of this size.
    int m_GPUWidth = 0;
    int m_GPUHeight = 0;

private:
    TextureID m_TexID;
    static inline AnisotropicFiltering s_AnisoLimit = kAnisoEnable;
    static inline int s_MasterTextureLimit = 0;
};

#define PLX_STAND_IN_TEXTURE(TYPE, BASE)                                                                               \
    class TYPE : public BASE                                                                                           \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
        TYPE(MemLabelId label, ObjectCreationMode mode) : BASE(label, mode) {}                                         \
    };
PLX_STAND_IN_TEXTURE(Texture2D, Texture)
PLX_STAND_IN_TEXTURE(Cubemap, Texture2D)
PLX_STAND_IN_TEXTURE(Texture3D, Texture)
PLX_STAND_IN_TEXTURE(SparseTexture, Texture)
PLX_STAND_IN_TEXTURE(Texture2DArray, Texture)
PLX_STAND_IN_TEXTURE(CubemapArray, Texture)

// What render textures are made with. The numbers are the ones scripts and stored data use.
enum TextureFilterMode : std::int32_t
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};
enum RenderTextureReadWrite : std::int32_t
{
    kRTReadWriteDefault = 0,
    kRTReadWriteLinear = 1,
    kRTReadWriteSRGB = 2,
};
// Bit set of the surfaces kept only in tile memory.
enum RenderTextureMemoryless : std::int32_t
{
    kRTMemorylessNone = 0,
    kRTMemorylessColor = 1,
    kRTMemorylessDepth = 2,
    kRTMemorylessMSAA = 4,
};
enum ShadowSamplingMode : std::int32_t
{
    kShadowSamplingCompareDepths = 0,
    kShadowSamplingRawDepth = 1,
    kShadowSamplingNone = 2,
};
enum VRTextureUsage : std::int32_t
{
    kVRTextureUsageNone = 0,
    kVRTextureUsageOneEye = 1,
    kVRTextureUsageTwoEyes = 2,
};
// Faces in the order +X, -X, +Y, -Y, +Z, -Z; -1 for none.
enum CubemapFace : std::int32_t
{
    kCubeFaceUnknown = -1,
    kCubeFacePX = 0,
    kCubeFaceNX = 1,
    kCubeFacePY = 2,
    kCubeFaceNY = 3,
    kCubeFacePZ = 4,
    kCubeFaceNZ = 5,
};
enum RenderTextureCreationFlags : std::uint32_t
{
    kRTCreationFlagSRGB = 0x04,
    kRTCreationFlagEnableRandomWrite = 0x10,
    kRTCreationFlagDynamicallyScalable = 0x400,
};
// A render texture as a temporary one is asked for.
struct RenderTextureDesc
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t antiAliasing = 1;
    std::int32_t volumeDepth = 1;
    std::int32_t mipCount = 0;
    RenderTextureFormat colorFormat = kRTFormatARGB32;
    DepthBufferFormat depthFormat = kDepthFormatNone;
    TextureDimension dimension = kTexDim2D;
    ShadowSamplingMode shadowSamplingMode = kShadowSamplingNone;
    VRTextureUsage vrUsage = kVRTextureUsageNone;
    std::uint32_t flags = 0; // RenderTextureCreationFlags
    RenderTextureMemoryless memoryless = kRTMemorylessNone;
};

class RenderTexture : public Texture
{
    PLX_DECLARE_OBJECT(RenderTexture, Texture)
    RenderTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}
    // With no texture: binds the back buffer.
    static void SetActive(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, std::uint32_t flags);
    // Releases every render texture's device resources.
    static void ReleaseAll();
};
PLX_STAND_IN_TEXTURE(CustomRenderTexture, RenderTexture)
#undef PLX_STAND_IN_TEXTURE

// The screen-sized texture a lower-resolution frame is presented through: no pixels of its
// own (uploading, unloading and extracting an image have nothing to do, its storage size is
// 0); the screen manager sets its size, and its texture ID names whatever the device binds
// as the blit source.
class LowerResBlitTexture : public Texture
{
    PLX_DECLARE_OBJECT(LowerResBlitTexture, Texture)
    LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}
    int GetDataWidth() const { return m_Width; }
    int GetDataHeight() const { return m_Height; }
    void SetDataWidth(int width) { m_Width = width; }
    void SetDataHeight(int height) { m_Height = height; }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }

private:
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    float m_TexelSizeX = 0;
    float m_TexelSizeY = 0;
};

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
