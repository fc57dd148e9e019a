#pragma once
// SharedLightData: everything culling, shadow and render jobs need of one light, in one
// counted record. Jobs take a reference to the record they were given and never write it;
// the light copies the record before it changes it whenever anybody else still holds it
// (Light::UnshareLightData), so a job keeps seeing the values it started with. The derived
// values (final colour, spot values, vertex light, area range, the cookie's texture snapshot)
// are recomputed whenever the settings or the transform change, so jobs never compute them
// per object. Also here: the value types inside the record and the light enumerations, the
// sRGB conversions lights use, and the falloff table each record carries. Main thread,
// except AddRef and Release.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/interfaces/LightFalloffTable.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/serialize/SerializeTraits.h"

#include <atomic>
#include <cstdint>

class Texture;
class Transform;

enum LightType : std::int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    // A rectangle; always treated as baked.
    kLightArea = 3,
    kLightTypeCount = 4,
};

enum ShadowType : std::int32_t
{
    kShadowNone = 0,
    kShadowHard = 1,
    kShadowSoft = 2,
};

enum LightRenderMode : std::int32_t
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2,
};

enum LightmapBakeType : std::int32_t
{
    kLightmapBakeTypeMixed = 1,
    kLightmapBakeTypeBaked = 2,
    kLightmapBakeTypeRealtime = 4,
};

enum MixedLightingMode : std::int32_t
{
    kMixedLightingModeIndirectOnly = 0,
    kMixedLightingModeSubtractive = 1,
    kMixedLightingModeShadowmask = 2,
};

enum LightmapModeForRender : std::int32_t
{
    // No direct light of this light is in the lightmaps.
    kLightmapModeForRenderNone = 0,
    // A mixed light in subtractive mode: its direct light is in the lightmaps.
    kLightmapModeForRenderSubtractive = 1,
    kLightmapModeForRenderBaked = 2,
};

// Per channel; alpha is never converted (ColorSpaceConversion.h holds the scalar forms).
ColorRGBAf GammaToLinearSpaceColor(const ColorRGBAf& color);
ColorRGBAf LinearToGammaSpaceColor(const ColorRGBAf& color);

struct ShadowSettings
{
    static constexpr int kMaxCustomResolution = 8192;

    ShadowType m_Type;
    // -1: the quality level's resolution; 0 to 3 a fixed tier.
    std::int32_t m_Resolution;
    // -1 when unset.
    std::int32_t m_CustomResolution;
    float m_Strength;
    float m_Bias;
    float m_NormalBias;
    float m_NearPlane;

    ShadowSettings() { Reset(); }
    void Reset();

    static const char* GetTypeString() { return "ShadowSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct LightmapBakeMode
{
    LightmapBakeType lightmapBakeType;
    MixedLightingMode mixedLightingMode;

    static const char* GetTypeString() { return "LightmapBakeMode"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct LightBakingOutput
{
    std::int32_t probeOcclusionLightIndex = -1;
    std::int32_t occlusionMaskChannel = -1;
    LightmapBakeMode lightmapBakeMode{kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask};
    bool isBaked = false;

    static const char* GetTypeString() { return "LightBakingOutput"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// A value snapshot of a texture that render jobs read without touching the texture object.
struct TextureRef
{
    // 0: no texture.
    TextureID textureID;
    TextureDimension dimension = kTexDimUnknown;
    std::int32_t vrUsage = 0;
    bool boundMultisampled = false;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Vector4f hdrDecodeValues{0.0f, 0.0f, 0.0f, 0.0f};

    // No texture sets only the id to 0; otherwise every field from the texture (its own id,
    // GPU size and the decode values of its usage, in the active colour space).
    void Init(const Texture* texture, bool useTextureID);
};

// The graphics device's per-vertex light record, as lights fill it.
struct GfxVertexLight
{
    Vector4f position;
    Vector4f spotDirection;
    ColorRGBAf color;
    float range;
    float quadAtten;
    // Degrees; -1 for lights that are not spot lights.
    float spotAngle;
    LightType type;
};

class SharedLightData
{
public:
    typedef ::PlenxInputLightFalloffTable PlenxInputLightFalloffTable;
    template <class T> using LightFalloffRefcountedDataHandle = ::LightFalloffRefcountedDataHandle<T>;

    // 13 samples of how the light falls off with distance and the shared GI table of them.
    class FalloffTable
    {
    public:
        static constexpr int kSampleCount = Enlighten::InputLightFalloffTable::kSampleCount;

        FalloffTable();
        FalloffTable(const FalloffTable& other);
        FalloffTable& operator=(const FalloffTable& other);
        ~FalloffTable();

        // The handle becomes the GI runtime's default table; the samples stay.
        void Reset();
        void Init();
        // Reset, then the first 13 values and the shared table of them.
        void SetFalloffTable(const float* values);
        const Enlighten::InputLightFalloffTable* GetInputLightFalloffTable() const;
        Hash128 GetHash() const { return HashFalloffValues(m_Values); }
        const float* GetValues() const { return m_Values; }
        const LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable>& GetHandle() const { return m_Handle; }

    private:
        float m_Values[kSampleCount];
        LightFalloffRefcountedDataHandle<PlenxInputLightFalloffTable> m_Handle;
    };

    explicit SharedLightData(MemLabelId label);
    // Copies every field with a count of 1; the falloff table takes its own reference.
    SharedLightData(MemLabelId label, const SharedLightData& other);
    SharedLightData(const SharedLightData&) = delete;
    SharedLightData& operator=(const SharedLightData&) = delete;

    // A new record (count 1) under the label; a copy of another under the label.
    static SharedLightData* Create(MemLabelId label);
    static SharedLightData* Clone(MemLabelId label, const SharedLightData& other);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference destroys the record and frees it under its label.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    void Reset();
    // Clamps the settings; drops a cookie of the wrong kind ("Spotlight cookies must be square
    // (width and height must be equal)" for a spot light's oblong cookie).
    void CheckConsistency();
    // The derived values from the settings (not the cookie).
    void Precalc();
    void UpdateSpotAngleValues();
    float CalculateAreaRange() const;
    void UpdateTransform(const Transform& transform);
    void SetCookie(Texture* texture);
    void UpdateCookieTextureRef();
    Texture* GetCookieTexture() const;
    int GetFinalShadowResolution() const;
    // 3 minus the final resolution kept to -1..3: the power-of-two step of the shadow map
    // below its largest size (scripts write the resolution unchecked).
    int GetShadowResolutionShift() const;
    LightmapBakeMode GetLightmappingMaskForRuntime() const;
    void MainThreadCleanup() {}
    // 13 values: that table; 0 values: the default table; any other count: false, unchanged.
    bool SetFalloffTable(const float* values, int count);

    // ---- Fields, in order ----
    MemLabelId m_MemLabel;
    std::atomic<std::int32_t> m_RefCount;
    std::int32_t m_OwnerInstanceID;
    ColorRGBAf m_Color;
    std::uint32_t m_CullingMask;
    LightType m_Type;
    float m_Intensity;
    float m_Range;
    Vector2f m_AreaSize;
    // The full cone angle in degrees.
    float m_SpotAngle;
    float m_CookieSize;
    float m_SpotCotangent;
    float m_SpotInverseCosine;
    LightRenderMode m_RenderMode;
    LightBakingOutput m_BakingOutput;
    LightmapBakeType m_Lightmapping;
    bool m_HasCookie;
    bool m_DrawHalo;
    PPtr<Texture> m_Cookie;
    TextureRef m_CookieTexture;
    float m_ColorTemperature;
    bool m_UseColorTemperature;
    ShadowSettings m_Shadows;
    GfxVertexLight m_VertexLight;
    ColorRGBAf m_FinalColor;
    float m_AreaRange;
    Matrix4x4f m_LocalToWorld;
    Matrix4x4f m_WorldToLocal;
    float m_BounceIntensity;
    FalloffTable m_FalloffTable;

private:
    ~SharedLightData() = default;
};

// 2 for area lights and baked lights; 1 for mixed subtractive lights; else 0.
LightmapModeForRender GetLightmapModeForRender(const SharedLightData& light);
inline bool HasBakedDirectLightInLightmap(LightmapModeForRender mode)
{
    return mode != kLightmapModeForRenderNone;
}
// The vertex light of the record's type ("Unsupported light type" for a type above 3).
void CalculateVertexLightData(const SharedLightData& light, GfxVertexLight& vertexLight);

template <class TransferFunction> void ShadowSettings::Transfer(TransferFunction& transfer)
{
    TransferEnumWithNameForceIntSize(transfer, m_Type, "m_Type");
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_CustomResolution, "m_CustomResolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Bias, "m_Bias");
    transfer.Transfer(m_NormalBias, "m_NormalBias");
    transfer.Transfer(m_NearPlane, "m_NearPlane");
}

template <class TransferFunction> void LightmapBakeMode::Transfer(TransferFunction& transfer)
{
    TransferEnumWithNameForceIntSize(transfer, lightmapBakeType, "lightmapBakeType");
    TransferEnumWithNameForceIntSize(transfer, mixedLightingMode, "mixedLightingMode");
}

template <class TransferFunction> void LightBakingOutput::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(probeOcclusionLightIndex, "probeOcclusionLightIndex");
    transfer.Transfer(occlusionMaskChannel, "occlusionMaskChannel");
    transfer.Transfer(lightmapBakeMode, "lightmapBakeMode");
    transfer.Transfer(isBaked, "isBaked");
    transfer.Align();
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        // The older form kept one bit mask; the first matching bit decides.
        probeOcclusionLightIndex = -1;
        occlusionMaskChannel = -1;
        lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeRealtime;
        isBaked = false;
        std::int32_t mask = 0;
        transfer.Transfer(mask, "lightmapBakeMask");
        if (!transfer.DidReadLastProperty())
            return;
        if ((mask & 1) != 0)
        {
            if ((mask & (1 << 17)) != 0)
                lightmapBakeMode = LightmapBakeMode{kLightmapBakeTypeMixed, kMixedLightingModeIndirectOnly};
            else
                lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeRealtime;
        }
        else if ((mask & 2) != 0)
            lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeBaked;
        else if ((mask & 4) != 0)
            lightmapBakeMode = LightmapBakeMode{kLightmapBakeTypeMixed, kMixedLightingModeSubtractive};
        else if ((mask & 8) != 0)
            lightmapBakeMode = LightmapBakeMode{kLightmapBakeTypeMixed, kMixedLightingModeShadowmask};
        else
            return;
        isBaked = true;
    }
}
