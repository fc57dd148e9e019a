/*
 * Holds a texture's sampling state (filter, anisotropy, mip bias and three wrap modes), normalises
 * it, serialises it and turns it into device sampling parameters. The anisotropy limits are
 * file-static and shared by every instance, so SetAnisoLimits changes what every later GetAniso
 * returns. Apply adapts wrap and filter to the device's capabilities on copies, leaving the stored
 * fields unchanged.
 */
#include "runtime/graphics/TextureSettings.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/SerializeMacros.h"

#include <algorithm>

namespace
{
// Defaults of 1 and 16 apply until SetAnisoLimits replaces them.
int s_UserMinAniso = 1;
int s_UserMaxAniso = 16;

TextureWrapMode ClampWrap(TextureWrapMode mode)
{
    // Values outside the range from repeat to mirror once are pulled to the nearer end.
    return static_cast<TextureWrapMode>(std::clamp<std::int32_t>(mode, kTextureWrapRepeat, kTextureWrapMirrorOnce));
}
} // namespace

// Assigning a default-constructed value returns every field to its member default.
void TextureSettings::Reset()
{
    *this = TextureSettings();
}

void TextureSettings::CheckConsistency()
{
    // The filter mode is clamped into the point-to-trilinear range, and each wrap axis is clamped
    // in the same way.
    m_FilterMode =
        static_cast<TextureFilterMode>(std::clamp<std::int32_t>(m_FilterMode, kTextureFilterPoint, kTextureFilterTrilinear));
    m_WrapU = ClampWrap(m_WrapU);
    m_WrapV = ClampWrap(m_WrapV);
    m_WrapW = ClampWrap(m_WrapW);
}

int TextureSettings::GetAniso() const
{
    // An aniso of 0 or point filtering means no anisotropy. Otherwise the value is clamped to the
    // limits: with limits 2 to 8, aniso 1 gives 2, 12 gives 8, and 4 stays 4.
    if (m_Aniso == 0 || m_FilterMode == kTextureFilterPoint)
        return 1;
    if (m_Aniso < s_UserMinAniso)
        return s_UserMinAniso;
    return std::min(m_Aniso, s_UserMaxAniso);
}

void TextureSettings::SetAnisoLimits(int minAniso, int maxAniso)
{
    // The limits are stored before the checks, so out-of-range values still take effect; the
    // checks only log an error.
    s_UserMinAniso = minAniso;
    s_UserMaxAniso = maxAniso;
    if (minAniso < 1)
        ErrorString("gUserMinAniso < 1");
    if (maxAniso > 16)
        ErrorString("gUserMaxAniso > 16");
}

void TextureSettings::GetAnisoLimits(int& minAniso, int& maxAniso)
{
    minAniso = s_UserMinAniso;
    maxAniso = s_UserMaxAniso;
}

void TextureSettings::ClearUnsupportedSettingsForColorFormat(TextureFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Half or float formats whose filtering the device lacks fall back to point filtering; all
    // other fields stay as they are.
    if ((IsHalfTextureFormat(format) && !caps.hasHalfFormatFiltering) ||
        (IsFloatTextureFormat(format) && !caps.hasFloatFormatFiltering))
        m_FilterMode = kTextureFilterPoint;
}

void TextureSettings::ClearUnsupportedSettingsForColorFormat(RenderTextureFormat format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The render-texture overload also drops to point filtering for the depth format when depth
    // filtering is missing.
    if ((IsHalfRTFormat(format) && !caps.hasHalfFormatFiltering) ||
        (IsFloatRTFormat(format) && !caps.hasFloatFormatFiltering) ||
        (format == kRTFormatDepth && !caps.hasDepthFormatFiltering))
        m_FilterMode = kTextureFilterPoint;
}

void TextureSettings::Apply(GfxDevice& device, TextureID texture, TextureDimension dimension, bool hasMipMap,
                            TextureColorSpace colorSpace, ShadowSamplingMode shadowMode, bool isNPOT) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Apply clamps its own copies of the wrap modes, so it does not depend on CheckConsistency
    // having run.
    TextureWrapMode wrap[3] = {ClampWrap(m_WrapU), ClampWrap(m_WrapV), ClampWrap(m_WrapW)};
    // Restricted non-power-of-two 2D textures can only clamp.
    if (isNPOT && caps.npotSupport < 2 && dimension == kTexDim2D)
        wrap[0] = wrap[1] = wrap[2] = kTextureWrapClamp;
    // Without mirror-once support, one warning is logged per call and every mirror-once axis
    // becomes mirror.
    if (!caps.hasMirrorOnce)
    {
        if (wrap[0] == kTextureWrapMirrorOnce || wrap[1] == kTextureWrapMirrorOnce || wrap[2] == kTextureWrapMirrorOnce)
            WarningString("Using mirror once texture wrap mode which is not supported by the platform. Using mirror "
                          "wrap mode instead, check SystemInfo.supportsTextureWrapMirrorOnce before using.\n");
        for (TextureWrapMode& mode : wrap)
            if (mode == kTextureWrapMirrorOnce)
                mode = kTextureWrapMirror;
    }

    GfxTextureSamplingParams params;
    params.dimension = dimension;
    // Trilinear filtering needs mip maps, so a texture without them is sampled bilinearly.
    params.filterMode = (m_FilterMode == kTextureFilterTrilinear && !hasMipMap) ? kTextureFilterBilinear : m_FilterMode;
    params.wrapU = wrap[0];
    params.wrapV = wrap[1];
    params.wrapW = wrap[2];
    params.anisoLevel = GetAniso();
    params.mipBias = m_MipBias;
    params.hasMipMaps = hasMipMap ? 1 : 0;
    params.colorSpace = colorSpace;
    params.shadowCompareSelector = shadowMode;
    device.SetTextureSamplingParams(texture, params);
}

void TextureSettings::Apply(TextureID texture, TextureDimension dimension, bool hasMipMap, TextureColorSpace colorSpace,
                            ShadowSamplingMode shadowMode, bool isNPOT) const
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
        Apply(*device, texture, dimension, hasMipMap, colorSpace, shadowMode, isNPOT);
}

template <class TransferFunction>
void TextureSettings::Transfer(TransferFunction& transfer)
{
    // Version 2 stores three wrap fields. Data of version 1 or lower holds a single m_WrapMode,
    // which is copied into all three, and the early return skips the per-axis fields.
    transfer.SetVersion(2);
    TransferEnumWithNameForceIntSize(transfer, m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        TextureWrapMode wrap = m_WrapU;
        TransferEnumWithNameForceIntSize(transfer, wrap, "m_WrapMode");
        m_WrapU = m_WrapV = m_WrapW = wrap;
        return;
    }
    TransferEnumWithNameForceIntSize(transfer, m_WrapU, "m_WrapU");
    TransferEnumWithNameForceIntSize(transfer, m_WrapV, "m_WrapV");
    TransferEnumWithNameForceIntSize(transfer, m_WrapW, "m_WrapW");
}

// Explicit instantiations for the transfer types that serialise these settings.
template void TextureSettings::Transfer(StreamedBinaryWrite<false>& transfer);
template void TextureSettings::Transfer(StreamedBinaryRead<false>& transfer);
template void TextureSettings::Transfer(RemapPPtrTransfer& transfer);
template void TextureSettings::Transfer(GenerateTypeTreeTransfer& transfer);
template void TextureSettings::Transfer(SafeBinaryRead& transfer);
