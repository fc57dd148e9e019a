// The render texture as an asset: its description and the rules by which it may change, its
// stored form, its awakening, the global list with its counts and its memory estimates.
// Its surfaces are RenderTextureSurfaces.cpp; binding it is RenderTextureActive.cpp.
#include "runtime/graphics/RenderTexture.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/Vector2f.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>

PLX_CLASS_ATTRIBUTES(RenderTexture, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(RenderTexture, 84, kClassNoFlags)

namespace
{
// Bytes per pixel for each colour format, indexed by the format value;
// GetRenderTextureFormatBlockSize reads it only for values from 0 to kRTFormatCount - 1.
constexpr std::uint8_t kRenderTextureFormatBytes[kRTFormatCount] = {
    4, 4, 8, 4, 2, 2, 2, 4, 4, 8,  // 0-9
    8, 16, 8, 4, 4, 2, 1, 16, 8, 4, // 10-19
    4, 4, 4, 4, 8, 2, 8, 4,         // 20-27
};
// Bytes per pixel for each depth format, indexed by the format value; the first entry adds no
// depth bytes to an estimate.
constexpr std::uint8_t kDepthFormatBytes[kDepthFormatCount] = {0, 2, 4};

// Products that cannot overflow: a size that does not fit 64 bits is the largest there is.
std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    // Dividing before multiplying catches overflow without computing it: for a = 2^32 and b =
    // 2^33, max / a is 2^32 - 1, which is below b, so the result saturates. When a is 0 the
    // division is skipped and the product is 0.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

void ReportRefusal(const RenderTexture& texture, const char* message)
{
    // Logs the message as an error tied to the texture's instance ID, so the report points at the
    // object that refused.
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError, texture.GetInstanceID());
}

// Only the dimensions a render target can have pass; the others are reported.
bool CheckDimension(const RenderTexture& texture, int dimension)
{
    // Accepts every dimension value from kTexDim2D through kTexDimCubeArray inclusive.
    if (dimension >= kTexDim2D && dimension <= kTexDimCubeArray)
        return true;
    ReportRefusal(texture, Format("Setting unsupported RenderTexture dimension %d (only 2D, Cube, 3D, 2DArray, "
                                  "CubeArray are supported)",
                                  dimension)
                               .c_str());
    return false;
}
} // namespace

List<ListNode<RenderTexture>>& GetRenderTextureList()
{
    // A function-local static is built on the first call, so the list exists before the first
    // AwakeFromLoad pushes into it, whatever the order of static initialisation.
    static List<ListNode<RenderTexture>> s_RenderTextures;
    return s_RenderTextures;
}

int GetRenderTextureFormatBlockSize(RenderTextureFormat format)
{
    // A value outside the table gives 0 instead of reading past it, so an estimate then counts no
    // colour bytes.
    return format >= 0 && format < kRTFormatCount ? kRenderTextureFormatBytes[format] : 0;
}

int GetDepthBufferBlocksize(DepthBufferFormat format)
{
    return format >= 0 && format < kDepthFormatCount ? kDepthFormatBytes[format] : 0;
}

std::uint64_t EstimateRenderTextureSize(int width, int height, int depth, RenderTextureFormat colorFormat,
                                        DepthBufferFormat depthFormat, TextureDimension dimension, bool mips)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    std::uint64_t colorBytes = static_cast<std::uint64_t>(GetRenderTextureFormatBlockSize(colorFormat));
    // When the device has native shadow-map or depth textures, those formats have no colour
    // storage, so only the depth buffer is counted.
    if ((colorFormat == kRTFormatShadowMap && caps.hasNativeShadowMap) ||
        (colorFormat == kRTFormatDepth && caps.hasNativeDepthTexture))
        colorBytes = 0;
    // Negative sizes count as 0, so the estimate never wraps around through a negative cast.
    const std::uint64_t pixels =
        SaturatingMultiply(static_cast<std::uint64_t>(std::max(width, 0)), static_cast<std::uint64_t>(std::max(height, 0)));
    std::uint64_t color = SaturatingMultiply(pixels, colorBytes);
    // Layered dimensions multiply the colour bytes by the depth, and a cube multiplies them by its
    // 6 faces.
    if (dimension == kTexDim3D || dimension == kTexDim2DArray || dimension == kTexDimCubeArray)
        color = SaturatingMultiply(color, static_cast<std::uint64_t>(std::max(depth, 0)));
    else if (dimension == kTexDimCube)
        color = SaturatingMultiply(color, 6);
    // A full mip chain adds about a third (1 + 1/4 + 1/16 + ... approaches 4/3): 3,000,000 colour
    // bytes become 4,000,000. Mips count only when the device supports render-target mips.
    if (mips && caps.hasRenderTargetMipMaps)
        color += color / 3;
    // Depth bytes are counted once per pixel, not multiplied by layers, faces or mips.
    const std::uint64_t depthBytes = SaturatingMultiply(pixels, static_cast<std::uint64_t>(GetDepthBufferBlocksize(depthFormat)));
    // The sum saturates as well, so a huge texture reports the largest value instead of a small
    // wrapped one.
    return color > std::numeric_limits<std::uint64_t>::max() - depthBytes ? std::numeric_limits<std::uint64_t>::max()
                                                                          : color + depthBytes;
}

// The depth texture ID is made only when a real device exists; otherwise it stays invalid, and the
// destructor checks for that before freeing it.
RenderTexture::RenderTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode), m_ListNode(this)
{
    if (GfxDevice* device = GetUncheckedRealGfxDevice())
        m_DepthTexID = device->CreateTextureID();
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = kTextureWrapClamp;
}

RenderTexture::~RenderTexture()
{
    if (m_DepthTexID.IsValid())
        if (GfxDevice* device = GetUncheckedRealGfxDevice())
            device->FreeTextureID(m_DepthTexID);
}

void RenderTexture::MainThreadCleanup()
{
    // Release runs first, so the surfaces are gone and no target still binds this texture before
    // the hooks see it destroyed.
    Release();
    // The destroy hook is optional; it is called only when one is registered.
    if (void (*destroyed)(RenderTexture*) = GetRenderTextureCameraHooks().onRenderTextureDestroyed)
        destroyed(this);
    // Leaving the global list removes the texture from the live and created counts.
    m_ListNode.RemoveFromList();
    TextureIDMapErase(m_DepthTexID);
    Super::MainThreadCleanup();
}

// ---- Settings -------------------------------------------------------------------------------------

bool RenderTexture::IsCreatedOrRefuse(const char* what) const
{
    // True means refused and reported, and the caller must return without changing anything. A
    // texture that is not created gives false with no message.
    if (!IsCreated())
        return false;
    ReportRefusal(*this, Format("Setting %s of already created render texture is not supported!", what).c_str());
    return true;
}

void RenderTexture::UpdateTexelSizeAndMipCount(bool mips)
{
    // The mip count falls back to 1. A zero width or height leaves the texel size as it was, which
    // avoids dividing by zero.
    m_MipCount = 1;
    if (m_Desc.width != 0 && m_Desc.height != 0)
    {
        SetTexelSize(1.0f / static_cast<float>(m_Desc.width), 1.0f / static_cast<float>(m_Desc.height));
        if (mips)
            m_MipCount = CalculateMipMapCount3D(m_Desc.width, m_Desc.height, 1);
    }
}

void RenderTexture::OnUpdateExtents(bool mips)
{
    UpdateTexelSizeAndMipCount(mips);
}

void RenderTexture::SetWidth(int width)
{
    // No range check here: zero or negative widths are stored; only AwakeFromLoad clamps stored
    // sizes.
    if (IsCreatedOrRefuse("width"))
        return;
    m_Desc.width = width;
    // The texel size and mip count are recomputed with the current mip flag so they follow the new
    // width.
    UpdateTexelSizeAndMipCount(GetMipMap());
}

void RenderTexture::SetHeight(int height)
{
    if (IsCreatedOrRefuse("height"))
        return;
    m_Desc.height = height;
    UpdateTexelSizeAndMipCount(GetMipMap());
}

void RenderTexture::SetAntiAliasing(int antiAliasing)
{
    // The value is checked before creation, so an invalid value is reported even for a created
    // texture.
    if (antiAliasing <= 0)
    {
        ReportRefusal(*this, "Invalid antiAliasing value (must be at least 1)");
        return;
    }
    // An unchanged value returns silently, even on a created texture.
    if (antiAliasing == m_Desc.antiAliasing || IsCreatedOrRefuse("anti-aliasing"))
        return;
    m_Desc.antiAliasing = antiAliasing;
}

void RenderTexture::SetVolumeDepth(int depth)
{
    // Any depth is accepted here; only AwakeFromLoad raises it to at least 1.
    if (depth == m_Desc.volumeDepth || IsCreatedOrRefuse("volume depth"))
        return;
    m_Desc.volumeDepth = depth;
}

bool RenderTexture::ValidateColorFormat(RenderTextureFormat& format) const
{
    // A format value of 7 is replaced by the device's default render-texture format; without a
    // device it stays 7 and passes the range check.
    if (format == 7)
        if (GfxDevice* device = GetUncheckedGfxDevice())
            format = device->GetDefaultRTFormat();
    if (format < 0 || format >= kRTFormatCount)
    {
        ErrorString("Invalid RenderTextureFormat!");
        return false;
    }
    return true;
}

void RenderTexture::SetColorFormat(RenderTextureFormat format)
{
    // Validation may have replaced the format, so the stored value can differ from the one passed
    // in.
    if (!ValidateColorFormat(format) || IsCreatedOrRefuse("color format"))
        return;
    m_Desc.colorFormat = format;
    // Depth formats and eye textures get anisotropy 0. The eye flag is read at this moment, so
    // setting it later does not reset anisotropy.
    if (IsDepthRTFormat(format) || (m_Desc.flags & kRTCreateEyeTexture) != 0)
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetDepthFormat(DepthBufferFormat format)
{
    if (format < 0 || format >= kDepthFormatCount)
    {
        ErrorString("Invalid DepthBufferFormat!");
        return;
    }
    if (format == m_Desc.depthFormat || IsCreatedOrRefuse("depth format"))
        return;
    m_Desc.depthFormat = format;
}

bool RenderTexture::GetSupportedMipMapFlag(bool mipMap) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Without render-target mips the request is always turned off; 3D textures also need 3D mip
    // support.
    if (!caps.hasRenderTargetMipMaps)
        return false;
    if (m_Desc.dimension == kTexDim3D && !caps.hasRenderTexture3DMipMaps)
        return false;
    return mipMap;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    // Unlike the other setters, this one does not skip an unchanged value, so a created texture
    // refuses even a request that would change nothing.
    if (IsCreatedOrRefuse("mipmap mode"))
        return;
    if (GetSupportedMipMapFlag(mipMap))
        m_Desc.flags |= kRTCreateMipMap;
    else
        m_Desc.flags &= ~kRTCreateMipMap;
    UpdateTexelSizeAndMipCount(GetMipMap());
}

namespace
{
// The flag setters share their rule: an equal value does nothing, a created texture refuses.
bool SetCreationFlag(RenderTexture& texture, std::uint32_t& flags, std::uint32_t flag, bool on, bool created,
                     const char* what)
{
    // Compares the current bit with the request, so an equal value returns false before the
    // creation check and reports nothing.
    if (((flags & flag) != 0) == on)
        return false;
    if (created)
    {
        ReportRefusal(texture, Format("Setting %s of already created render texture is not supported!", what).c_str());
        return false;
    }
    flags = on ? (flags | flag) : (flags & ~flag);
    return true;
}
} // namespace

void RenderTexture::SetAutoGenerateMips(bool autoGenerate)
{
    // The result of SetCreationFlag is ignored; a refusal has already been reported.
    SetCreationFlag(*this, m_Desc.flags, kRTCreateAutoGenerateMips, autoGenerate, IsCreated(), "mipmap generation");
}

void RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    SetCreationFlag(*this, m_Desc.flags, kRTCreateSRGB, sRGB, IsCreated(), "sRGB mode");
}

void RenderTexture::SetAsEyeTexture(bool eyeTexture)
{
    SetCreationFlag(*this, m_Desc.flags, kRTCreateEyeTexture, eyeTexture, IsCreated(), "eye texture");
}

void RenderTexture::SetEnableRandomWrite(bool randomWrite)
{
    SetCreationFlag(*this, m_Desc.flags, kRTCreateRandomWrite, randomWrite, IsCreated(), "random write mode");
}

void RenderTexture::SetUseDynamicScale(bool dynamicScale)
{
    SetCreationFlag(*this, m_Desc.flags, kRTCreateDynamicallyScalable, dynamicScale, IsCreated(), "dynamic scaling");
}

void RenderTexture::SetBindTextureMS(bool bindMS)
{
    // Only turning multisampled binding on needs the current dimension to be 2D; turning it off is
    // always allowed.
    if (bindMS && m_Desc.dimension != kTexDim2D)
    {
        ReportRefusal(*this, "Invalid operation for this texture type");
        return;
    }
    if ((m_Desc.bindMS != 0) == bindMS || IsCreatedOrRefuse("bind as Texture2DMS"))
        return;
    m_Desc.bindMS = bindMS ? 1 : 0;
}

void RenderTexture::SetVRUsage(VRTextureUsage usage)
{
    if (usage == m_Desc.vrUsage || IsCreatedOrRefuse("XR usage"))
        return;
    m_Desc.vrUsage = usage;
}

void RenderTexture::SetMemoryless(RenderTextureMemoryless memoryless)
{
    if (memoryless == m_Desc.memoryless || IsCreatedOrRefuse("memoryless"))
        return;
    m_Desc.memoryless = memoryless;
}

void RenderTexture::SetAllocateWithVRDevice(bool color, bool depth)
{
    // Each half is checked on its own, so a created texture asked to change both reports two
    // errors.
    if (color != m_AllocateColorWithVR && !IsCreatedOrRefuse("allocate color with VR device"))
        m_AllocateColorWithVR = color;
    if (depth != m_AllocateDepthWithVR && !IsCreatedOrRefuse("allocate depth with VR device"))
        m_AllocateDepthWithVR = depth;
}

void RenderTexture::SetDimension(TextureDimension dimension)
{
    // The dimension is checked before the equality and creation tests, so an invalid value is
    // reported even when the texture is created.
    if (!CheckDimension(*this, dimension))
        return;
    if (dimension == m_Desc.dimension || IsCreatedOrRefuse("dimension"))
        return;
    m_Desc.dimension = dimension;
}

void RenderTexture::SetShadowSamplingMode(ShadowSamplingMode mode)
{
    // No creation check: the mode changes at any time, but only for a shadow-map colour format,
    // and ApplySettings then pushes it to the device.
    if (mode == m_Desc.shadowSamplingMode || m_Desc.colorFormat != kRTFormatShadowMap)
        return;
    m_Desc.shadowSamplingMode = mode;
    ApplySettings();
}

void RenderTexture::SetRenderTextureDesc(const RenderTextureDesc& desc)
{
    if (IsCreated())
    {
        ReportRefusal(*this, "Setting render texture desc of already created render texture is not supported!");
        return;
    }
    // The previous description is kept so each invalid field of the new one can fall back to its
    // old value.
    const RenderTextureDesc previous = m_Desc;
    m_Desc = desc;
    // This first pass uses the requested mip bit; the second pass below recomputes the mip count
    // after the bit is reduced to what the device supports.
    UpdateTexelSizeAndMipCount((desc.flags & kRTCreateMipMap) != 0);
    RenderTextureFormat color = desc.colorFormat;
    // ValidateColorFormat may substitute the device default for format 7; an out-of-range format
    // keeps the previous one.
    m_Desc.colorFormat = ValidateColorFormat(color) ? color : previous.colorFormat;
    if (desc.depthFormat < 0 || desc.depthFormat >= kDepthFormatCount)
    {
        ErrorString("Invalid DepthBufferFormat!");
        m_Desc.depthFormat = previous.depthFormat;
    }
    if (GetSupportedMipMapFlag((desc.flags & kRTCreateMipMap) != 0))
        m_Desc.flags |= kRTCreateMipMap;
    else
        m_Desc.flags &= ~kRTCreateMipMap;
    UpdateTexelSizeAndMipCount(GetMipMap());
    if (desc.antiAliasing <= 0)
    {
        ReportRefusal(*this, "Invalid antiAliasing value (must be at least 1)");
        m_Desc.antiAliasing = previous.antiAliasing;
    }
    if (desc.bindMS != 0 && desc.dimension != kTexDim2D)
    {
        ReportRefusal(*this, "Invalid operation for this texture type");
        m_Desc.bindMS = previous.bindMS;
    }
    // Restoring the old mode first makes SetShadowSamplingMode compare against it and accept the
    // new mode only when the new colour format is a shadow map, which also calls ApplySettings.
    m_Desc.shadowSamplingMode = previous.shadowSamplingMode;
    SetShadowSamplingMode(desc.shadowSamplingMode);
    if (!CheckDimension(*this, desc.dimension))
        m_Desc.dimension = previous.dimension;
}

void RenderTexture::SetRenderTextureDescFromScript(const RenderTextureDesc& desc)
{
    SetRenderTextureDesc(desc);
    // The script flag is added only when SetRenderTextureDesc did not refuse.
    if (!IsCreated())
        m_Desc.flags |= kRTCreateFromScript;
}

// ---- Queries ------------------------------------------------------------------------------------

int RenderTexture::GetTextureLayerCount() const
{
    switch (m_Desc.dimension)
    {
    case kTexDim3D:
    case kTexDim2DArray:
    case kTexDimCubeArray: return m_Desc.volumeDepth;
    case kTexDimCube: return 6;
    default: return 1;
    }
}

int RenderTexture::GetScaledWidth() const
{
    // Scaling applies only with the flag and device support. The result rounds up, so a width of
    // 101 at scale 0.5 becomes 51.
    if ((m_Desc.flags & kRTCreateDynamicallyScalable) == 0 || !GetGraphicsCaps().hasDynamicResolution)
        return m_Desc.width;
    return static_cast<int>(
        std::ceil(static_cast<float>(m_Desc.width) * ScalableBufferManager::GetInstance().GetWidthScaleFactor()));
}

int RenderTexture::GetScaledHeight() const
{
    if ((m_Desc.flags & kRTCreateDynamicallyScalable) == 0 || !GetGraphicsCaps().hasDynamicResolution)
        return m_Desc.height;
    return static_cast<int>(
        std::ceil(static_cast<float>(m_Desc.height) * ScalableBufferManager::GetInstance().GetHeightScaleFactor()));
}

bool RenderTexture::GetSRGBReadWriteForCreation() const
{
    // sRGB creation needs the flag and a linear colour space, and is turned off when the colour
    // format equals the device's default HDR format. Without a device the flag alone decides.
    if ((m_Desc.flags & kRTCreateSRGB) == 0 || GetActiveColorSpace() != kLinearColorSpace)
        return false;
    GfxDevice* device = GetUncheckedGfxDevice();
    return device == nullptr || m_Desc.colorFormat != device->GetDefaultHDRRTFormat();
}

std::size_t RenderTexture::GetRuntimeMemorySize() const
{
    const std::uint64_t total = EstimateRenderTextureSize(m_Desc.width, m_Desc.height, m_Desc.volumeDepth,
                                                          m_Desc.colorFormat, m_Desc.depthFormat, m_Desc.dimension,
                                                          GetMipMap());
    // The estimate is multiplied by the sample count: 1,000,000 bytes at 4x anti-aliasing report
    // 4,000,000. A count below 1 counts as 1.
    return static_cast<std::size_t>(SaturatingMultiply(total, static_cast<std::uint64_t>(std::max(m_Desc.antiAliasing, 1))));
}

void RenderTexture::SetGlobalProperty(const Quellform::FastPropertyName& name, ShaderPassContext& context)
{
    // Binds the whole texture: scale (1, 1) and offset (0, 0).
    context.m_Properties.SetTextureWithPlacement(name, this, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

bool RenderTextureSupportsStencil(const RenderTexture* texture)
{
    // Only depth formats ordered after kDepthFormatMin16bits_NoStencil count as having stencil.
    // Null stands for the back buffer, and with no device the answer is false.
    if (texture != nullptr)
        return texture->GetDepthFormat() > kDepthFormatMin16bits_NoStencil;
    GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr && device->GetBackBufferDepthFormat() > kDepthFormatMin16bits_NoStencil;
}

int RenderTexture::GetLiveRenderTextureCount()
{
    // size_slow walks the whole list, so the cost grows with the number of live textures.
    return static_cast<int>(GetRenderTextureList().size_slow());
}

int RenderTexture::GetCreatedRenderTextureCount()
{
    int count = 0;
    for (ListNode<RenderTexture>& node : GetRenderTextureList())
        if (node.GetData()->IsCreated())
            ++count;
    return count;
}

std::uint64_t RenderTexture::GetCreatedRenderTextureBytes()
{
    std::uint64_t bytes = 0;
    for (ListNode<RenderTexture>& node : GetRenderTextureList())
        if (node.GetData()->IsCreated())
            bytes += node.GetData()->GetRuntimeMemorySize();
    return bytes;
}

// ---- The stored form and awakening --------------------------------------------------------------

template <class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Reference remapping stops after the base class, since the fields below hold no object
    // references.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        return;
    else
    {
        transfer.Transfer(m_Desc.width, "m_Width");
        transfer.Transfer(m_Desc.height, "m_Height");
        transfer.Transfer(m_Desc.antiAliasing, "m_AntiAliasing");
        // Enum fields go through 32-bit locals so their stored width is fixed; the values read in
        // are written back only at the end, after every field has been read.
        std::int32_t depthFormat = m_Desc.depthFormat;
        transfer.Transfer(depthFormat, "m_DepthFormat");
        std::int32_t colorFormat = m_Desc.colorFormat;
        transfer.Transfer(colorFormat, "m_ColorFormat");
        // Each flag is stored as its own bool; reading changes only that bit and keeps the other
        // flags.
        auto flag = [&](std::uint32_t bit, const char* name) {
            bool value = (m_Desc.flags & bit) != 0;
            transfer.Transfer(value, name);
            if (transfer.IsReading())
                m_Desc.flags = value ? (m_Desc.flags | bit) : (m_Desc.flags & ~bit);
        };
        flag(kRTCreateMipMap, "m_MipMap");
        flag(kRTCreateAutoGenerateMips, "m_GenerateMips");
        flag(kRTCreateSRGB, "m_SRGB");
        flag(kRTCreateDynamicallyScalable, "m_UseDynamicScale");
        bool bindMS = m_Desc.bindMS != 0;
        transfer.Transfer(bindMS, "m_BindMS");
        // Aligns the stream after the run of bools, before the settings block.
        transfer.Align();
        transfer.Transfer(m_TextureSettings, "m_TextureSettings");
        std::int32_t dimension = m_Desc.dimension;
        transfer.Transfer(dimension, "m_Dimension");
        transfer.Transfer(m_Desc.volumeDepth, "m_VolumeDepth");
        if (transfer.IsReading())
        {
            m_Desc.depthFormat = static_cast<DepthBufferFormat>(depthFormat);
            m_Desc.colorFormat = static_cast<RenderTextureFormat>(colorFormat);
            m_Desc.bindMS = bindMS ? 1 : 0;
            m_Desc.dimension = static_cast<TextureDimension>(dimension);
            // Read settings are checked for consistency only when loading, after every field is in
            // place.
            m_TextureSettings.CheckConsistency();
        }
    }
}

PLX_IMPLEMENT_SERIALIZE(RenderTexture)
template void RenderTexture::Transfer(StreamedBinaryWrite<false>& transfer);
template void RenderTexture::Transfer(StreamedBinaryRead<false>& transfer);
template void RenderTexture::Transfer(RemapPPtrTransfer& transfer);
template void RenderTexture::Transfer(GenerateTypeTreeTransfer& transfer);
template void RenderTexture::Transfer(SafeBinaryRead& transfer);

void RenderTexture::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Stored values are checked as the setters check them: what no setter would accept is
    // reported and replaced by the default, so creation never indexes a table with it.
    const RenderTextureDesc defaults;
    if (m_Desc.colorFormat < 0 || m_Desc.colorFormat >= kRTFormatCount)
    {
        ReportRefusal(*this, "Invalid RenderTextureFormat!");
        m_Desc.colorFormat = defaults.colorFormat;
    }
    if (m_Desc.depthFormat < 0 || m_Desc.depthFormat >= kDepthFormatCount)
    {
        ReportRefusal(*this, "Invalid DepthBufferFormat!");
        m_Desc.depthFormat = defaults.depthFormat;
    }
    if (!CheckDimension(*this, m_Desc.dimension))
        m_Desc.dimension = defaults.dimension;
    if (m_Desc.bindMS != 0 && m_Desc.dimension != kTexDim2D)
    {
        ReportRefusal(*this, "Invalid operation for this texture type");
        m_Desc.bindMS = 0;
    }
    // Sizes and depth become at least 1 and anti-aliasing is limited to 1 through 32, so texel
    // sizes and estimates never see zero.
    m_Desc.width = std::max(m_Desc.width, 1);
    m_Desc.height = std::max(m_Desc.height, 1);
    m_Desc.volumeDepth = std::max(m_Desc.volumeDepth, 1);
    m_Desc.antiAliasing = std::clamp(m_Desc.antiAliasing, 1, 32);
    // Depth formats lose the mip flag before the recount at the end, so their mip count is 1.
    if (IsDepthRTFormat(m_Desc.colorFormat))
        m_Desc.flags &= ~kRTCreateMipMap;
    // A cube is made square using its width.
    if (m_Desc.dimension == kTexDimCube)
        m_Desc.height = m_Desc.width;
    if (IsDepthRTFormat(m_Desc.colorFormat))
        m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = kTextureWrapClamp;
    // Pushing at the front keeps the global list ordered most recent first.
    GetRenderTextureList().push_front(m_ListNode);
    // Runs last, after every fix above, so the texel size and mip count match the corrected
    // description.
    UpdateTexelSizeAndMipCount(GetMipMap());
}
