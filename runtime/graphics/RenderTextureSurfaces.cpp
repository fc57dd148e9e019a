// A render texture's device surfaces: creation checked against the device's capabilities
// (size fall-back, sample counts, which surface carries which texture ID and the surface
// flags handed to the device), release, resolve, discard, mips, grabs and fast memory.
#include "runtime/graphics/RenderTexture.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"
#include "runtime/graphics/RenderTextureMap.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

namespace
{
// The surface flags a render texture hands to the device.
enum : SurfaceCreateFlags
{
    // These are the bits Create passes to the device's surface calls. kSurfaceNoTexture is also
    // tested on handles passed in, to decide between aliasing and making a new surface.
    kSurfaceMipChain = 0x2,
    kSurfaceSRGB = 0x4,
    kSurfaceShadowMap = 0x8,
    kSurfaceRandomWrite = 0x10,
    kSurfaceDepthFlag = 0x20,
    kSurfaceNoTexture = 0x40,
    kSurfaceAutoMips = 0x80,
    kSurfaceDynamicScale = 0x100,
    kSurfaceVRUsage = 0x200,
    kSurfaceVRAllocated = 0x400,
    kSurfaceNoDepthBuffer = 0x1000,
    kSurfaceMemoryless = 0x2000,
    kSurfaceBoundMultisampled = 0x4000,
    kSurfaceNoVerticalFlip = 0x8000,
};

// Logs against the texture's instance ID. The warning variant below uses the scripting warning
// flag instead of the error flag.
void ReportCreateError(const RenderTexture& texture, const char* message)
{
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError, texture.GetInstanceID());
}

void ReportCreateWarning(const RenderTexture& texture, const char* message)
{
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagScriptingWarning, texture.GetInstanceID());
}

// A surface the device could not back (it marks it so), unless it was asked for without one.
bool SurfaceFailed(RenderSurfaceHandle handle, SurfaceCreateFlags requested)
{
    // A surface deliberately requested with kSurfaceCreateNeverBacked therefore counts as created.
    return !handle.IsValid() ||
           ((handle.object->flags & kSurfaceCreateNeverBacked) != 0 && (requested & kSurfaceCreateNeverBacked) == 0);
}
} // namespace

// Returns null both for a null texture and when creation fails, so callers need only one check.
RenderTexture* EnsureRenderTextureIsCreated(RenderTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    return texture->Create() ? texture : nullptr;
}

bool RenderTexture::Create()
{
    return Create(RenderSurfaceHandle(), RenderSurfaceHandle());
}

// Validates m_Desc against the device's capabilities and may rewrite it on the way: the size
// halved, memoryless bits dropped, a 16-bit depth format forced, shadow sampling set. It then
// makes or aliases the colour, resolve and depth surfaces. Valid handles that carry a texture are
// aliased; any other handle leads to a new surface. On any failure an error is logged and every
// handle is left reset.
bool RenderTexture::Create(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle)
{
    if (IsCreated())
        return true;
    DestroySurfaces();
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr)
        return false;
    GfxDevice& device = *devicePtr;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // desc refers to m_Desc itself, so every adjustment below stays in the texture's description
    // even when creation later fails.
    RenderTextureDesc& desc = m_Desc;

    if (desc.width < 1 || desc.height < 1)
    {
        ReportCreateError(*this, "RenderTexture.Create failed: width & height must be larger than 0");
        return false;
    }
    // A cube map needs square power-of-two sides: 256 × 256 passes, while 256 × 128 and 300 × 300
    // fail.
    if (desc.dimension == kTexDimCube &&
        (!IsPowerOfTwoSize(desc.width) || !IsPowerOfTwoSize(desc.height) || desc.width != desc.height))
    {
        ReportCreateError(*this,
                          "RenderTexture.Create failed: cube maps must be power of two and width must match height");
        return false;
    }
    if (!device.IsRenderTargetConfigValid(static_cast<std::uint32_t>(desc.width), static_cast<std::uint32_t>(desc.height),
                                          desc.colorFormat, desc.depthFormat))
    {
        // Only power-of-two sizes are shrunk; a configuration the device rejects at a
        // non-power-of-two size fails at once.
        if (!IsPowerOfTwoSize(desc.width) || !IsPowerOfTwoSize(desc.height))
        {
            ReportCreateError(*this, "RenderTexture.Create failed: requested size is too large.");
            return false;
        }
        if (caps.maxRenderTextureSize < 4)
        {
            ReportCreateError(*this, Format("RenderTexture.Create failed: maxRenderTextureSize(%d) is too small",
                                            caps.maxRenderTextureSize)
                                         .c_str());
            return false;
        }
        do
        {
            // A device that refuses even 4 × 4 would otherwise be asked for ever.
            if (desc.width == 4 && desc.height == 4)
            {
                ReportCreateError(*this, "RenderTexture.Create failed: requested size is too large.");
                return false;
            }
            // Both sides are halved together and never drop below 4. For example, 16 × 4 becomes 8
            // × 4, then 4 × 4, and if 4 × 4 is still refused the check above stops the loop.
            desc.width = std::max(4, desc.width / 2);
            desc.height = std::max(4, desc.height / 2);
        } while (!device.IsRenderTargetConfigValid(static_cast<std::uint32_t>(desc.width),
                                                    static_cast<std::uint32_t>(desc.height), desc.colorFormat,
                                                    desc.depthFormat));
    }
    // The capability tables are indexed directly by the requested colour format.
    if (!caps.supportsRenderTextureFormat[desc.colorFormat])
    {
        ReportCreateError(*this, Format("RenderTexture.Create failed: format unsupported - %d.",
                                        static_cast<int>(desc.colorFormat))
                                     .c_str());
        return false;
    }
    // The random-write format check applies only when the caps set hasRenderTextureFlag0x10.
    if (caps.hasRenderTextureFlag0x10 && (desc.flags & kRTCreateRandomWrite) != 0 &&
        !caps.glesRenderTextureFormatFlags[desc.colorFormat])
    {
        ReportCreateError(*this, Format("RenderTexture.Create failed: format unsupported for random writes - %d.",
                                        static_cast<int>(desc.colorFormat))
                                     .c_str());
        return false;
    }
    // Computed after any halving, so it reflects the size actually created.
    const bool pot = IsPowerOfTwoSize(desc.width) && IsPowerOfTwoSize(desc.height);
    if (!pot && caps.npotSupport == 0)
    {
        ReportCreateError(*this, "RenderTexture.Create failed: non-power-of-two sizes not supported.");
        return false;
    }
    // These two shaderCaps bits gate 2D-array and cube-array textures in the switch below.
    const bool has2DArrays = (caps.shaderCaps & (1u << 10)) != 0;
    const bool hasCubeArrays = (caps.shaderCaps & (1u << 13)) != 0;
    switch (desc.dimension)
    {
    case kTexDimCube:
        // A depth-format cube map additionally needs native cube shadow maps.
        if (!caps.hasRenderToCubemap || (IsDepthRTFormat(desc.colorFormat) && !caps.hasNativeCubeShadowMap))
        {
            ReportCreateError(*this, "RenderTexture.Create failed: cubemap not supported.");
            return false;
        }
        break;
    case kTexDimCubeArray:
        if (!hasCubeArrays)
        {
            ReportCreateError(*this, "RenderTexture.Create failed: CubeArray textures are not supported.");
            return false;
        }
        break;
    case kTexDim2DArray:
        if (!has2DArrays)
        {
            ReportCreateError(*this, "RenderTexture.Create failed: 2DArray textures are not supported.");
            return false;
        }
        break;
    case kTexDim3D:
        // Without has3DRenderTextures, a volume texture is still allowed when it is created for
        // random writes.
        if (!caps.has3DTextures || (!caps.has3DRenderTextures && (desc.flags & kRTCreateRandomWrite) == 0))
        {
            ReportCreateError(*this, "RenderTexture.Create failed: volume texture not supported.");
            return false;
        }
        break;
    default: break;
    }

    // Memoryless colour is dropped with a warning for random-write textures, and silently when
    // antialiased. Memoryless MSAA is kept only with at least 2 samples on a device that has
    // memoryless surfaces.
    if ((desc.flags & kRTCreateRandomWrite) != 0 && (desc.memoryless & kRTMemorylessColor) != 0)
    {
        ReportCreateWarning(*this, "RenderTexture.Create: enableRandomWrite and RenderTextureMemoryless.Color are not "
                                   "compatible, excluding RenderTextureMemoryles.Color.");
        desc.memoryless = RenderTextureMemoryless(desc.memoryless & ~kRTMemorylessColor);
    }
    if ((desc.memoryless & kRTMemorylessColor) != 0 && desc.antiAliasing >= 2)
        desc.memoryless = RenderTextureMemoryless(desc.memoryless & ~kRTMemorylessColor);
    if ((desc.memoryless & kRTMemorylessMSAA) != 0 && (desc.antiAliasing < 2 || !caps.hasMemorylessSurfaces))
        desc.memoryless = RenderTextureMemoryless(desc.memoryless & ~kRTMemorylessMSAA);

    // A depth or shadow-map colour format counts as native depth only when the device supports
    // that kind natively. Such a texture needs a depth buffer, so none becomes 16-bit.
    const bool nativeDepth = (desc.colorFormat == kRTFormatDepth && caps.hasNativeDepthTexture) ||
                             (desc.colorFormat == kRTFormatShadowMap && caps.hasNativeShadowMap);
    if (nativeDepth && desc.depthFormat == kDepthFormatNone)
    {
        ReportCreateWarning(*this, "RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth "
                                   "buffer. Changing to a 16 bit depth buffer.");
        desc.depthFormat = kDepthFormatMin16bits_NoStencil;
    }

    // Mips need the flag and device support. They are dropped for 3D textures without 3D mip
    // support, for non-power-of-two sizes unless npotSupport is 2, and further down for any
    // multisampled texture.
    bool mips = (desc.flags & kRTCreateMipMap) != 0 && caps.hasRenderTargetMipMaps;
    if (desc.dimension == kTexDim3D && !caps.hasRenderTexture3DMipMaps)
        mips = false;
    if (!pot && caps.npotSupport != 2)
        mips = false;

    // Only this local format changes: two requested format values are replaced by the device's
    // default HDR and default render-texture formats, and anything outside the format range
    // becomes ARGB32. desc.colorFormat keeps the requested value.
    RenderTextureFormat colorFormat = desc.colorFormat;
    if (colorFormat == 9)
        colorFormat = device.GetDefaultHDRRTFormat();
    else if (colorFormat == 7)
        colorFormat = device.GetDefaultRTFormat();
    if (colorFormat < 0 || colorFormat >= kRTFormatCount)
        colorFormat = kRTFormatARGB32;
    // The sRGB choice also decides which colour sample-count masks are consulted below.
    const bool sRGB = GetSRGBReadWriteForCreation();

    // The request is clamped to 1..32. Without a depth format the clamped request is used as it
    // is. With one, the count starts at 1 and the loop searches downward for a count set in both
    // masks: a request of 8 with colour mask bits {2, 4} and depth bits {2, 4, 8} yields 4.
    const int requested = std::clamp(desc.antiAliasing, 1, 32);
    int samples = requested;
    if (desc.depthFormat != kDepthFormatNone)
    {
        const bool msDimension = desc.dimension == kTexDim2D || (desc.dimension == kTexDim2DArray && caps.hasMultiSample2DArray);
        samples = 1;
        if (caps.hasMultiSample && msDimension)
        {
            const std::uint64_t colorMask =
                sRGB ? caps.colorSampleCountMasksAlt[colorFormat] : caps.colorSampleCountMasks[colorFormat];
            const std::uint64_t depthMask = caps.depthSampleCountMasks[desc.depthFormat];
            for (int s = requested; s >= 2; --s)
                if ((colorMask >> s & 1) != 0 && (depthMask >> s & 1) != 0)
                {
                    samples = s;
                    break;
                }
        }
    }
    const bool multisampled = samples >= 2;
    if (multisampled)
        mips = false;
    // A self-resolving texture needs no separate resolve surface: it is either bound multisampled
    // or the device resolves automatically.
    const bool selfResolving = multisampled && (desc.bindMS != 0 || caps.hasMultiSampleAutoResolve);

    TextureID colorID, resolveID, depthID;
    m_DepthHasOwnID = false;
    // Decides which surface carries m_TexID. For native depth it is the depth surface, except when
    // the texture is multisampled, not bound multisampled and lacks
    // kRTCreateMSDepthKeepsTextureID. Otherwise it is the resolve surface for antialiased textures
    // that do not resolve themselves, and the colour surface in every other case.
    if (nativeDepth)
    {
        if (!(multisampled && desc.bindMS == 0 && (desc.flags & kRTCreateMSDepthKeepsTextureID) == 0))
            depthID = m_TexID;
    }
    else
    {
        if (multisampled && !selfResolving)
            resolveID = m_TexID;
        else
            colorID = m_TexID;
        // The depth surface gets its own sampleable ID when asked for, or automatically on a
        // native-depth device for a single-sampled 2D texture and for 2D arrays that are
        // single-sampled or self-resolving with VR usage.
        const bool sampleableDepth =
            desc.depthFormat != kDepthFormatNone && caps.hasNativeDepthTexture &&
            ((desc.dimension == kTexDim2D && !multisampled) ||
             (desc.dimension == kTexDim2DArray && (!multisampled || (selfResolving && desc.vrUsage != 0))));
        if ((desc.flags & kRTCreateSampleableDepth) != 0 || sampleableDepth)
        {
            depthID = m_DepthTexID;
            m_DepthHasOwnID = true;
        }
    }

    const bool scalable = (desc.flags & kRTCreateDynamicallyScalable) != 0 && caps.hasDynamicResolution;
    const bool noFlip = (desc.flags & kRTCreateAllowVerticalFlip) == 0;
    SurfaceCreateFlags colorFlags = 0;
    if (mips)
        colorFlags |= kSurfaceMipChain;
    if (sRGB)
        colorFlags |= kSurfaceSRGB;
    if ((desc.flags & kRTCreateRandomWrite) != 0)
        colorFlags |= kSurfaceRandomWrite;
    // A multisampled colour surface never gets kSurfaceNoTexture, even without an ID, because its
    // samples still have to be resolved from it.
    if (nativeDepth || (!multisampled && !colorID.IsValid()))
        colorFlags |= kSurfaceNoTexture;
    if ((desc.flags & kRTCreateAutoGenerateMips) != 0)
        colorFlags |= kSurfaceAutoMips;
    if (scalable)
        colorFlags |= kSurfaceDynamicScale;
    if (desc.vrUsage != 0)
        colorFlags |= kSurfaceVRUsage;
    if (m_AllocateColorWithVR)
        colorFlags |= kSurfaceVRAllocated;
    if ((desc.memoryless & (kRTMemorylessColor | kRTMemorylessMSAA)) != 0)
        colorFlags |= kSurfaceMemoryless;
    if (desc.bindMS != 0)
        colorFlags |= kSurfaceBoundMultisampled;
    if (noFlip)
        colorFlags |= kSurfaceNoVerticalFlip;

    // The surfaces are sized by GetScaledWidth and GetScaledHeight rather than by desc.width and
    // desc.height directly.
    const int width = GetScaledWidth();
    const int height = GetScaledHeight();
    if (colorHandle.IsValid() && (colorHandle.object->flags & kSurfaceNoTexture) == 0)
        m_ColorHandle = RenderSurfaceHandle(device.AliasRenderSurface(colorID, colorHandle.object));
    else
        m_ColorHandle = device.CreateRenderColorSurface(colorID, width, height, samples, desc.volumeDepth,
                                                        desc.dimension, colorFormat, colorFlags);

    bool resolveFailed = false;
    // The resolve surface is single-sampled but otherwise made with the colour surface's size,
    // format and flags.
    if (multisampled && !selfResolving && (desc.flags & kRTCreateNoResolvedColorSurface) == 0 && desc.bindMS == 0)
    {
        m_ResolvedColorHandle = device.CreateRenderColorSurface(resolveID, width, height, 1, desc.volumeDepth,
                                                                desc.dimension, colorFormat, colorFlags);
        // The texture's own ID lives on the resolve surface: without it shaders would sample
        // nothing, so the texture is not created at all.
        resolveFailed = SurfaceFailed(m_ResolvedColorHandle, colorFlags);
    }

    SurfaceCreateFlags depthFlags = 0;
    if (desc.colorFormat == kRTFormatShadowMap)
    {
        // A shadow map always compares depths when sampled, overriding the sampling mode stored in
        // the description.
        desc.shadowSamplingMode = kShadowSamplingCompareDepths;
        depthFlags |= kSurfaceShadowMap;
    }
    if ((desc.flags & kRTCreateDepthSurfaceFlag) != 0)
        depthFlags |= kSurfaceDepthFlag;
    if (scalable)
        depthFlags |= kSurfaceDynamicScale;
    if (desc.vrUsage != 0)
        depthFlags |= kSurfaceVRUsage;
    if (m_AllocateDepthWithVR && desc.vrUsage != 0)
        depthFlags |= kSurfaceVRAllocated;
    if ((desc.memoryless & kRTMemorylessDepth) != 0)
        depthFlags |= kSurfaceMemoryless;
    if (noFlip)
        depthFlags |= kSurfaceNoVerticalFlip;
    DepthBufferFormat depthFormat = desc.depthFormat;
    // Without a depth format the surface is flagged as having no depth buffer, and also as having
    // no texture unless the depth surface was given an ID.
    if (desc.depthFormat == kDepthFormatNone)
    {
        depthFlags |= kSurfaceNoDepthBuffer;
        if (!depthID.IsValid())
            depthFlags |= kSurfaceNoTexture;
    }
    m_DepthBoundMS = false;
    // The depth surface is bound multisampled when the texture is, or when a multisampled texture
    // asked for sampleable depth; m_DepthBoundMS records this.
    if (desc.bindMS != 0 || (multisampled && (desc.flags & kRTCreateSampleableDepth) != 0))
    {
        depthFlags |= kSurfaceBoundMultisampled;
        m_DepthBoundMS = true;
    }
    if (depthHandle.IsValid() && (depthHandle.object->flags & kSurfaceNoTexture) == 0)
        m_DepthHandle = RenderSurfaceHandle(device.AliasRenderSurface(depthID, depthHandle.object));
    else
        m_DepthHandle = device.CreateRenderDepthSurface(depthID, width, height, samples, desc.volumeDepth,
                                                        desc.dimension, depthFormat, depthFlags);

    // Only here, on full success, are the byte charge, the texture-ID entries and the surface-map
    // entries made, and DestroySurfaces undoes exactly these. The resolve surface is never entered
    // in RenderTextureMap, so a bound resolve surface maps to no texture.
    if (!resolveFailed && !SurfaceFailed(m_ColorHandle, colorFlags) && !SurfaceFailed(m_DepthHandle, depthFlags))
    {
        m_CreatedBytes = GetRuntimeMemorySize();
        device.GetFrameStats().AddRenderTextureBytes(static_cast<std::int64_t>(m_CreatedBytes));
        TextureIDMapInsert(m_TexID, this);
        if (m_DepthHasOwnID)
            TextureIDMapInsert(m_DepthTexID, this);
        device.SetRenderSurfaceName(m_ColorHandle.object, GetName());
        device.SetRenderSurfaceName(m_DepthHandle.object, GetName());
        RenderTextureMap::Update(m_ColorHandle.object, this);
        RenderTextureMap::Update(m_DepthHandle.object, this);
        m_ColorSpace = sRGB ? kTexColorSpaceSRGB : kTexColorSpaceLinear;
        UpdateTexelSizeAndMipCount(mips);
        ApplySettings();
        return true;
    }
    ReportCreateError(*this, "RenderTexture.Create failed");
    // Not created: the byte charge and the maps are only entered on success.
    m_CreatedBytes = 0;
    // Destroys whatever surfaces were made before the failure; any handle that was never made is
    // simply skipped.
    for (RenderSurfaceHandle* handle : {&m_ColorHandle, &m_ResolvedColorHandle, &m_DepthHandle})
        if (handle->IsValid())
            device.DestroyRenderSurface(*handle);
    m_ColorHandle.Reset();
    m_ResolvedColorHandle.Reset();
    m_DepthHandle.Reset();
    return false;
}

// Undoes a successful Create. It unregisters the colour and depth surfaces, refunds the byte
// charge, and tells the camera hook about each valid surface before the device destroys it.
// Without a device the handles are still reset, so the texture reads as not created afterwards.
void RenderTexture::DestroySurfaces()
{
    if (!IsCreated())
        return;
    RenderTextureMap::Remove(m_ColorHandle.object);
    RenderTextureMap::Remove(m_DepthHandle.object);
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device != nullptr)
        device->GetFrameStats().AddRenderTextureBytes(-static_cast<std::int64_t>(m_CreatedBytes));
    m_CreatedBytes = 0;
    void (*destroyed)(RenderSurfaceBase*, RenderTexture*) = GetRenderTextureCameraHooks().onRenderSurfaceDestroyed;
    for (RenderSurfaceHandle* handle : {&m_ColorHandle, &m_ResolvedColorHandle, &m_DepthHandle})
    {
        if (!handle->IsValid())
            continue;
        if (destroyed != nullptr)
            destroyed(handle->object, this);
        if (device != nullptr)
            device->DestroyRenderSurface(*handle);
        handle->Reset();
    }
}

void RenderTexture::Release()
{
    if (!IsCreated())
        return;
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device != nullptr)
    {
        // Only one warning is chosen, in this order: the texture owns the surface in slot 0 (or
        // the depth surface when that slot is empty), then any of its handles sits in an active
        // colour slot, then its depth handle is the active depth surface.
        const RenderSurfaceHandle activeColor = device->GetActiveRenderColorSurface(0);
        const RenderSurfaceHandle activeDepth = device->GetActiveRenderDepthSurface();
        const char* warning = nullptr;
        if (RenderTextureMap::Query(activeColor.IsValid() ? activeColor.object : activeDepth.object) == this)
            warning = "Releasing render texture that is set to be RenderTexture.active!";
        else
        {
            const int count = std::clamp(device->GetActiveRenderTargetCount(), 0, kMaxSupportedRenderTargets);
            for (int i = 0; i < count && warning == nullptr; ++i)
            {
                const RenderSurfaceHandle slot = device->GetActiveRenderColorSurface(i);
                if (slot.IsValid() && (slot == m_ColorHandle || slot == m_ResolvedColorHandle || slot == m_DepthHandle))
                    warning = "Releasing render texture that has a target bound as an active color surface!";
            }
            if (warning == nullptr && activeDepth.IsValid() && activeDepth == m_DepthHandle)
                warning = "Releasing render texture that has a target bound as an active depth surface!";
        }
        if (warning != nullptr)
        {
            ReportCreateWarning(*this, warning);
            RenderSurfaceHandle backColor = device->GetBackBufferColorSurface();
            // Rebinding the back buffer before the surfaces go keeps the device from holding
            // destroyed targets. That SetActive also resolves this texture if it is multisampled.
            SetActive(1, &backColor, device->GetBackBufferDepthSurface(), nullptr, 0, -1, 0, 0);
        }
    }
    DestroySurfaces();
}

void RenderTexture::ReleaseAll()
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        // The back buffer is bound once up front, so the per-texture Release calls below find
        // nothing of theirs bound and log no warnings.
        RenderSurfaceHandle backColor = device->GetBackBufferColorSurface();
        SetActive(1, &backColor, device->GetBackBufferDepthSurface(), nullptr, 0, -1, 0, 0);
    }
    for (ListNode<RenderTexture>& node : GetRenderTextureList())
        node.GetData()->Release();
}

void RenderTexture::ApplySettings()
{
    // Anisotropy is turned off for depth formats, for textures whose depth has its own ID and for
    // eye textures. The same settings are then applied to both IDs.
    if (IsDepthRTFormat(m_Desc.colorFormat) || m_DepthHasOwnID || (m_Desc.flags & kRTCreateEyeTexture) != 0)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.ClearUnsupportedSettingsForColorFormat(m_Desc.colorFormat);
    const bool npot = !IsPowerOfTwoSize(m_Desc.width) || !IsPowerOfTwoSize(m_Desc.height);
    const TextureColorSpace colorSpace = GetActiveTextureColorSpace();
    m_TextureSettings.Apply(m_TexID, m_Desc.dimension, HasMipMap(), colorSpace, m_Desc.shadowSamplingMode, npot);
    if (m_DepthHasOwnID)
        m_TextureSettings.Apply(m_DepthTexID, m_Desc.dimension, HasMipMap(), colorSpace, m_Desc.shadowSamplingMode,
                                npot);
}

// ---- Resolve, discard, mips, grabs --------------------------------------------------------------

void RenderTexture::ResolveAntiAliasedSurface()
{
    // Resolves into this texture's own resolve surface; a texture without one, such as a
    // self-resolving or single-sampled one, is left untouched.
    if (m_ResolvedColorHandle.IsValid())
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->ResolveColorSurface(m_ColorHandle, m_ResolvedColorHandle);
}

// Resolves this texture's colour samples into another texture's colour surface; nothing happens if
// either colour handle is invalid.
void RenderTexture::ResolveAntiAliasedSurface(const RenderTexture* target)
{
    if (target != nullptr && target->m_ColorHandle.IsValid() && m_ColorHandle.IsValid())
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->ResolveColorSurface(m_ColorHandle, target->m_ColorHandle);
}

void RenderTexture::DiscardContents()
{
    DiscardContents(true, true);
}

// Discarding colour covers both the multisampled surface and its resolve surface.
void RenderTexture::DiscardContents(bool color, bool depth)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!IsCreated() || device == nullptr)
        return;
    if (color && m_ColorHandle.IsValid())
        device->DiscardContents(m_ColorHandle);
    if (color && m_ResolvedColorHandle.IsValid())
        device->DiscardContents(m_ResolvedColorHandle);
    if (depth && m_DepthHandle.IsValid())
        device->DiscardContents(m_DepthHandle);
}

// A null texture stands for the back buffer, whose colour and depth surfaces are discarded
// instead.
void RenderTextureDiscardContents(RenderTexture* texture, bool color, bool depth)
{
    if (texture != nullptr)
    {
        texture->DiscardContents(color, depth);
        return;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    if (color)
    {
        RenderSurfaceHandle surface = device->GetBackBufferColorSurface();
        device->DiscardContents(surface);
    }
    if (depth)
    {
        RenderSurfaceHandle surface = device->GetBackBufferDepthSurface();
        device->DiscardContents(surface);
    }
}

void RenderTexture::MarkRestoreExpected()
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        // All three handles are passed, including ones that are invalid for this texture.
        device->IgnoreNextUnresolveOnRS(m_ColorHandle);
        device->IgnoreNextUnresolveOnRS(m_DepthHandle);
        device->IgnoreNextUnresolveOnRS(m_ResolvedColorHandle);
    }
}

// The checks run in order: no colour surface yet, no mip chain requested, mips generated
// automatically. Only a texture passing all three reaches the device.
void RenderTexture::GenerateMips()
{
    if (!m_ColorHandle.IsValid())
    {
        ReportCreateError(*this, "RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does "
                                 "not have a color surface.");
        return;
    }
    if ((m_Desc.flags & kRTCreateMipMap) == 0)
    {
        ReportCreateError(*this,
                          "RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap to true).");
        return;
    }
    if ((m_Desc.flags & kRTCreateAutoGenerateMips) != 0)
    {
        ReportCreateError(*this, "RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated "
                                 "automatically (set autoGenerateMips to false to disable that behavior).");
        return;
    }
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->GenerateRenderSurfaceMips(m_ColorHandle.object);
}

// Shifts a negative origin to 0 and shrinks the size by the same amount, then caps the size at the
// texture's size. For example, x = -10, width = 100 gives x = 0, width = 90.
void RenderTexture::FitGivenRect(int& x, int& y, int& width, int& height) const
{
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Desc.width);
    height = std::min(height, m_Desc.height);
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (!Create())
        return;
    // An antialiased texture grabs into its resolve surface. If it has none, for example when
    // self-resolving, nothing is grabbed.
    const RenderSurfaceHandle destination = m_Desc.antiAliasing > 1 ? m_ResolvedColorHandle : m_ColorHandle;
    if (!destination.IsValid())
        return;
    FitGivenRect(x, y, width, height);
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->GrabIntoRenderTexture(destination, m_DepthHandle, x, y, width, height);
}

void RenderTexture::GrabPixels(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width,
                               int height)
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->GrabIntoRenderTexture(color, depth, x, y, width, height);
}

void RenderTexture::SwitchIntoFastMemory(std::uint32_t surfaceMask, SurfaceUsage usage, FastMemoryFlags flags,
                                         bool copyContents, float residency)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!IsCreated() || device == nullptr)
        return;
    // Bit 2 selects the colour surface, 4 the resolve surface, and 8 and 16 the depth surface with
    // the device's boolean argument false and true respectively.
    if ((surfaceMask & 2) != 0 && m_ColorHandle.IsValid())
        device->SwitchColorRenderSurfaceIntoFastMemoryPlatform(m_ColorHandle.object, usage, flags, copyContents,
                                                               residency);
    if ((surfaceMask & 4) != 0 && m_ResolvedColorHandle.IsValid())
        device->SwitchColorRenderSurfaceIntoFastMemoryPlatform(m_ResolvedColorHandle.object, usage, flags,
                                                               copyContents, residency);
    if ((surfaceMask & 8) != 0 && m_DepthHandle.IsValid())
        device->SwitchDepthRenderSurfaceIntoFastMemoryPlatform(m_DepthHandle.object, false, usage, flags,
                                                               copyContents, residency);
    if ((surfaceMask & 16) != 0 && m_DepthHandle.IsValid())
        device->SwitchDepthRenderSurfaceIntoFastMemoryPlatform(m_DepthHandle.object, true, usage, flags,
                                                               copyContents, residency);
}

void RenderTexture::SwitchOutOfFastMemory(bool copyContents)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!IsCreated() || device == nullptr)
        return;
    if (m_ColorHandle.IsValid())
        device->SwitchColorRenderSurfaceOutOfFastMemoryPlatform(m_ColorHandle.object, copyContents);
    if (m_ResolvedColorHandle.IsValid())
        device->SwitchColorRenderSurfaceOutOfFastMemoryPlatform(m_ResolvedColorHandle.object, copyContents);
    if (m_DepthHandle.IsValid())
        device->SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(m_DepthHandle.object, copyContents);
}

// Without a separate depth ID, the depth is reached through the texture's own native pointer.
void* RenderTexture::GetNativeDepthBufferPtr() const
{
    if (!m_DepthHasOwnID)
        return GetNativeTexturePtr();
    GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr ? device->GetNativeTexturePointer(m_DepthTexID) : nullptr;
}
