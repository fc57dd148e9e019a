#pragma once
// RenderTexture: a texture whose pixels the graphics device draws. It is described by one
// RenderTextureDesc and is either created (it holds device surfaces: a colour surface, a
// depth surface and, for a multisampled texture that needs one, a single-sample resolve
// surface) or not. Settings that shape the surfaces change only while it is not created: a
// change asked of a created texture is refused with an error ending "of already created
// render texture is not supported!" and the stored value stays.
//
// Surfaces are made on first use (Create, which binding a texture calls), checked against
// the device's capabilities first; they are released, resolved, discarded and mip-mapped
// here too. SetActive binds one or more targets (a render texture or the back buffer) with
// a mip level, cube face and slice, resolves the multisampled textures it switches away
// from, sets the viewport and tells the device whether the projection is inverted.
//
// Every live render texture is in one global list. Everything here runs on the main thread
// (or the thread that owns the device client); only RenderTextureMap is shared and locked.

#include "runtime/containers/List.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ObjectHandle.h"
#include "runtime/graphics/Texture.h"

#include <cstdint>

struct GfxRenderTargetSetup;
namespace Quellform
{
class FastPropertyName;
}
struct ShaderPassContext;

// How a texture is used for stereo rendering: none, one eye per texture, both eyes in one.
enum VRTextureUsage : std::int32_t
{
    kVRTextureUsageNone = 0,
    kVRTextureUsageOneEye = 1,
    kVRTextureUsageTwoEyes = 2,
};

// Bit set of the surfaces kept only in tile memory (no backing memory): colour, depth,
// multisampled colour.
enum RenderTextureMemoryless : std::int32_t
{
    kRTMemorylessNone = 0,
    kRTMemorylessColor = 1,
    kRTMemorylessDepth = 2,
    kRTMemorylessMSAA = 4,
};

// Colour space a script asks a render texture for: the project's default, linear or sRGB.
enum RenderTextureReadWrite : std::int32_t
{
    kRTReadWriteDefault = 0,
    kRTReadWriteLinear = 1,
    kRTReadWriteSRGB = 2,
};

// Creation flags of a render texture.
enum RenderTextureCreationFlags : std::uint32_t
{
    kRTCreateMipMap = 0x1,
    kRTCreateAutoGenerateMips = 0x2,
    kRTCreateSRGB = 0x4,
    kRTCreateEyeTexture = 0x8,
    kRTCreateRandomWrite = 0x10,
    kRTCreateFromScript = 0x20,
    kRTCreateDepthSurfaceFlag = 0x40,       // handed to the depth surface as its flag 0x20
    kRTCreateAllowVerticalFlip = 0x80,
    kRTCreateNoResolvedColorSurface = 0x100,
    kRTCreateMSDepthKeepsTextureID = 0x200, // a multisampled native depth texture keeps its ID
    kRTCreateDynamicallyScalable = 0x400,
    kRTCreateSampleableDepth = 0x800,       // the depth surface gets its own texture ID
};

struct RenderTextureDesc
{
    std::int32_t width = 256;
    std::int32_t height = 256;
    std::int32_t antiAliasing = 1;
    std::int32_t volumeDepth = 1;
    std::int32_t bindMS = 0;
    RenderTextureFormat colorFormat = kRTFormatARGB32;
    DepthBufferFormat depthFormat = kDepthFormatMin24bits_Stencil;
    TextureDimension dimension = kTexDim2D;
    ShadowSamplingMode shadowSamplingMode = kShadowSamplingNone;
    VRTextureUsage vrUsage = kVRTextureUsageNone;
    std::uint32_t flags = kRTCreateAutoGenerateMips | kRTCreateAllowVerticalFlip;
    RenderTextureMemoryless memoryless = kRTMemorylessNone;
};

// Bytes per pixel of a colour format (0 for values 28 and above) and of a depth format.
int GetRenderTextureFormatBlockSize(RenderTextureFormat format);
int GetDepthBufferBlocksize(DepthBufferFormat format);
// The bytes of a render texture of that description (one sample).
std::uint64_t EstimateRenderTextureSize(int width, int height, int depth, RenderTextureFormat colorFormat,
                                        DepthBufferFormat depthFormat, TextureDimension dimension, bool mips);

class RenderTexture : public Texture
{
    PLX_DECLARE_OBJECT(RenderTexture, Texture)
    PLX_DECLARE_SERIALIZE()

    // Bits of SetActive.
    enum SetActiveFlags : std::uint32_t
    {
        kSetActiveNone = 0,
        kDontSetViewport = 0x1,
        kAlwaysResolve = 0x2,
        kColorContentsNotNeeded = 0x4,
        kDepthContentsNotNeeded = 0x8,
        kSetupFlag0x10 = 0x10,
        kSkipResolve = 0x20,
    };

    RenderTexture(MemLabelId label, ObjectCreationMode mode);
    ~RenderTexture() override;

    // ---- Object ---------------------------------------------------------------------------
    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    std::size_t GetRuntimeMemorySize() const override;

    // ---- Texture ----------------------------------------------------------------------------
    void ApplySettings() override;
    ShadowSamplingMode GetShadowSamplingMode() const override { return m_Desc.shadowSamplingMode; }
    bool IsDepthTexture() const override { return IsDepthRTFormat(m_Desc.colorFormat); }
    bool IsMemoryless() const override { return (m_Desc.memoryless & kRTMemorylessColor) != 0; }
    bool IsBoundMultisampled() const override { return m_Desc.bindMS != 0; }
    int GetDataWidth() const override { return m_Desc.width; }
    int GetDataHeight() const override { return m_Desc.height; }
    int GetTextureLayerCount() const override;
    TextureDimension GetDimension() const override { return m_Desc.dimension; }
    int GetVRUsage() const override { return m_Desc.vrUsage; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}
    bool ExtractImageImpl(ImageReference*, int, bool, int) const override { return false; }
    virtual bool IsBoundMultisampledOnSecondaryTexture() const { return m_DepthBoundMS; }

    // ---- Settings (refused once created) ----------------------------------------------------
    void SetWidth(int width);
    void SetHeight(int height);
    void SetAntiAliasing(int antiAliasing);
    void SetVolumeDepth(int depth);
    void SetColorFormat(RenderTextureFormat format);
    void SetDepthFormat(DepthBufferFormat format);
    void SetMipMap(bool mipMap);
    void SetAutoGenerateMips(bool autoGenerate);
    void SetSRGBReadWrite(bool sRGB);
    void SetAsEyeTexture(bool eyeTexture);
    void SetEnableRandomWrite(bool randomWrite);
    void SetUseDynamicScale(bool dynamicScale);
    void SetBindTextureMS(bool bindMS);
    void SetVRUsage(VRTextureUsage usage);
    void SetMemoryless(RenderTextureMemoryless memoryless);
    void SetAllocateWithVRDevice(bool color, bool depth);
    void SetDimension(TextureDimension dimension);
    // Allowed at any time; matters only for shadow maps.
    void SetShadowSamplingMode(ShadowSamplingMode mode);
    void SetRenderTextureDesc(const RenderTextureDesc& desc);
    void SetRenderTextureDescFromScript(const RenderTextureDesc& desc);

    const RenderTextureDesc& GetDesc() const { return m_Desc; }
    int GetAntiAliasing() const { return m_Desc.antiAliasing; }
    int GetVolumeDepth() const { return m_Desc.volumeDepth; }
    RenderTextureFormat GetColorFormat() const { return m_Desc.colorFormat; }
    DepthBufferFormat GetDepthFormat() const { return m_Desc.depthFormat; }
    bool GetMipMap() const { return (m_Desc.flags & kRTCreateMipMap) != 0; }
    bool GetAutoGenerateMips() const { return (m_Desc.flags & kRTCreateAutoGenerateMips) != 0; }
    bool GetSRGBReadWrite() const { return (m_Desc.flags & kRTCreateSRGB) != 0; }
    std::uint32_t GetCreationFlags() const { return m_Desc.flags; }
    TextureID GetDepthTextureID() const { return m_DepthTexID; }
    bool DepthHasOwnTextureID() const { return m_DepthHasOwnID; }
    // The size the surfaces are made at (the dynamic-resolution scale applied).
    int GetScaledWidth() const;
    int GetScaledHeight() const;
    bool GetSRGBReadWriteForCreation() const;
    // The mip request as the device allows it.
    bool GetSupportedMipMapFlag(bool mipMap) const;
    // Texel size and mip count from the size, with mips as given.
    void OnUpdateExtents(bool mips);
    void SetGlobalProperty(const Quellform::FastPropertyName& name, ShaderPassContext& context);

    // ---- Surfaces -----------------------------------------------------------------------------
    bool IsCreated() const { return m_ColorHandle.IsValid() || m_DepthHandle.IsValid(); }
    // True when the texture is created afterwards; refusals are reported.
    bool Create();
    // Surfaces aliasing given ones (a surface that carries storage) instead of new ones.
    bool Create(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle);
    void DestroySurfaces();
    // Binds the back buffer first when the texture is bound anywhere, then destroys.
    void Release();
    static void ReleaseAll();
    void ResolveAntiAliasedSurface();
    void ResolveAntiAliasedSurface(const RenderTexture* target);
    void DiscardContents();
    void DiscardContents(bool color, bool depth);
    void MarkRestoreExpected();
    void GenerateMips();
    void GrabPixels(int x, int y, int width, int height);
    static void GrabPixels(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height);
    void FitGivenRect(int& x, int& y, int& width, int& height) const;
    void SwitchIntoFastMemory(std::uint32_t surfaceMask, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents,
                              float residency);
    void SwitchOutOfFastMemory(bool copyContents);
    void* GetNativeDepthBufferPtr() const;
    RenderSurfaceHandle GetColorSurfaceHandle() const { return m_ColorHandle; }
    RenderSurfaceHandle GetResolvedColorSurfaceHandle() const { return m_ResolvedColorHandle; }
    RenderSurfaceHandle GetDepthSurfaceHandle() const { return m_DepthHandle; }

    // ---- Active targets -----------------------------------------------------------------------
    // The texture (created if needed) or, for null or a failed creation, the back buffer.
    static bool SetActive(RenderTexture* texture, int mipLevel = 0, int face = -1, int depthSlice = 0,
                          std::uint32_t flags = kSetActiveNone);
    static bool SetActive(int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                          RenderTexture** textures, int mipLevel, int face, int depthSlice, std::uint32_t flags);
    static bool SetActive(const GfxRenderTargetSetup& setup, RenderTexture** textures, std::uint32_t flags);
    // The render texture of active colour target index (or of the depth target when that
    // slot is empty); null for the back buffer.
    static RenderTexture* GetActive(int index = 0);
    // Clears colour, depth and stencil of this texture, leaving the bound targets as they were.
    void ForceClear();
    bool CalculateNeedsInvertedProjection() const;
    void CorrectVerticalTexelSize(bool positive);

    // ---- The global list --------------------------------------------------------------------
    static int GetLiveRenderTextureCount();
    static int GetCreatedRenderTextureCount();
    static std::uint64_t GetCreatedRenderTextureBytes();

private:
    bool IsCreatedOrRefuse(const char* what) const;
    void UpdateTexelSizeAndMipCount(bool mips);
    bool ValidateColorFormat(RenderTextureFormat& format) const;

    RenderTextureDesc m_Desc;
    TextureID m_DepthTexID;
    RenderSurfaceHandle m_ColorHandle;
    RenderSurfaceHandle m_ResolvedColorHandle;
    RenderSurfaceHandle m_DepthHandle;
    std::uint64_t m_CreatedBytes = 0;
    ListNode<RenderTexture> m_ListNode;
    bool m_DepthBoundMS = false;
    bool m_DepthHasOwnID = false;
    bool m_AllocateColorWithVR = false;
    bool m_AllocateDepthWithVR = false;
};

// Every awakened render texture, most recent first.
List<ListNode<RenderTexture>>& GetRenderTextureList();

// The texture when Create succeeds, else null; null for null.
RenderTexture* EnsureRenderTextureIsCreated(RenderTexture* texture);
// The stencil of the texture's depth format, or of the back buffer's for null.
bool RenderTextureSupportsStencil(const RenderTexture* texture);
// Discards the texture's surfaces, or the back buffer's for null.
void RenderTextureDiscardContents(RenderTexture* texture, bool color, bool depth);
