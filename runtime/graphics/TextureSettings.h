#pragma once
// The sampler state of one texture: filter mode, anisotropic level, mip bias and a wrap mode
// per axis. Every texture class embeds one, stores it as "GLTextureSettings" and hands it to
// the device with Apply whenever it is uploaded or a setting changes. Apply works on a copy:
// what the device cannot do (mirror-once wrapping, wrapping of restricted non-power-of-two
// textures, trilinear filtering without mips) is reduced for the device call only, so the
// stored record keeps what the asset asked for.
//
// The process-wide anisotropic limits are set by the master anisotropic setting of the
// textures (Texture::SetAnisoLimit) and read by every Apply. Main thread.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/graphics/TextureFormat.h"

#include <cstdint>

class GfxDevice;

enum TextureFilterMode : std::int32_t
{
    kTextureFilterPoint = 0,
    kTextureFilterBilinear = 1,
    kTextureFilterTrilinear = 2,
};

enum TextureWrapMode : std::int32_t
{
    kTextureWrapRepeat = 0,
    kTextureWrapClamp = 1,
    kTextureWrapMirror = 2,
    kTextureWrapMirrorOnce = 3,
};

// How a depth texture is sampled; only shadow-map render textures store another value than 2.
enum ShadowSamplingMode : std::int32_t
{
    kShadowSamplingCompareDepths = 0,
    kShadowSamplingRawDepth = 1,
    kShadowSamplingNone = 2,
};

struct TextureSettings
{
    TextureFilterMode m_FilterMode = kTextureFilterBilinear;
    std::int32_t m_Aniso = 1;
    float m_MipBias = 0.0f;
    TextureWrapMode m_WrapU = kTextureWrapRepeat;
    TextureWrapMode m_WrapV = kTextureWrapRepeat;
    TextureWrapMode m_WrapW = kTextureWrapRepeat;

    // Bilinear, level 1, no bias, repeat in every direction.
    void Reset();
    // Brings the filter mode into 0 … 2 and each wrap mode into 0 … 3 (after loading).
    void CheckConsistency();
    // The level the device gets: 1 for level 0 or point filtering, else the level within the
    // user limits.
    int GetAniso() const;

    // Stores the limits; a minimum below 1 or a maximum above 16 is reported and kept.
    static void SetAnisoLimits(int minAniso, int maxAniso);
    static void GetAnisoLimits(int& minAniso, int& maxAniso);

    // Point filtering for formats the device cannot filter (half or float colours, depth).
    void ClearUnsupportedSettingsForColorFormat(TextureFormat format);
    void ClearUnsupportedSettingsForColorFormat(RenderTextureFormat format);

    // Hands the sampler state of the texture to the device (the calling thread's device when
    // none is given; nothing without one).
    void Apply(GfxDevice& device, TextureID texture, TextureDimension dimension, bool hasMipMap,
               TextureColorSpace colorSpace, ShadowSamplingMode shadowMode, bool isNPOT) const;
    void Apply(TextureID texture, TextureDimension dimension, bool hasMipMap, TextureColorSpace colorSpace,
               ShadowSamplingMode shadowMode, bool isNPOT) const;

    // "m_FilterMode", "m_Aniso", "m_MipBias", "m_WrapU", "m_WrapV", "m_WrapW" (version 2);
    // version 1 data holds one "m_WrapMode" for all three axes.
    static const char* GetTypeString() { return "GLTextureSettings"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
