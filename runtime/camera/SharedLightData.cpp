/*
 * Keeps one light's settings and derived values in a reference-counted record, along with the
 * texture snapshot and falloff table helpers it uses. Create or Clone builds the record with
 * placement new under a memory label, and Release destroys it when the last reference goes. After
 * settings are loaded or edited, CheckConsistency clamps them to valid ranges. Precalc then
 * derives the final colour, the spot values, the vertex light and the area range. UpdateTransform
 * and UpdateCookieTextureRef refresh the matrices and the cookie snapshot separately, because
 * Precalc touches neither.
 */
#include "runtime/camera/SharedLightData.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/LightManager.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/graphics/TextureDecodeValues.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/math/ColorUtility.h"
#include "runtime/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

// Tests the low bound before the high one, so if low exceeds high the result is low.
float ClampLowFirst(float value, float low, float high)
{
    if (value < low)
        return low;
    return value > high ? high : value;
}
} // namespace

ColorRGBAf GammaToLinearSpaceColor(const ColorRGBAf& c)
{
    return ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
}

ColorRGBAf LinearToGammaSpaceColor(const ColorRGBAf& c)
{
    return ColorRGBAf(LinearToGammaSpace(c.r), LinearToGammaSpace(c.g), LinearToGammaSpace(c.b), c.a);
}

void ShadowSettings::Reset()
{
    m_Type = kShadowNone;
    m_Resolution = -1;
    m_CustomResolution = -1;
    m_Strength = 1.0f;
    m_Bias = 0.05f;
    m_NormalBias = 0.4f;
    m_NearPlane = 0.2f;
}

void TextureRef::Init(const Texture* texture, bool useTextureID)
{
    // With no texture, only the id is cleared and every other field keeps its earlier value.
    if (texture == nullptr)
    {
        textureID = TextureID();
        return;
    }
    // useTextureID picks both the id and the size source: true gives the GPU id and GPU size,
    // false gives the unscaled id and the data size.
    textureID = useTextureID ? texture->GetTextureID() : texture->GetUnscaledTextureID();
    dimension = texture->GetDimension();
    vrUsage = texture->GetVRUsage();
    boundMultisampled = texture->IsBoundMultisampled();
    texelSizeX = texture->GetTexelSizeX();
    texelSizeY = texture->GetTexelSizeY();
    width = static_cast<float>(useTextureID ? texture->GetGPUWidth() : texture->GetDataWidth());
    height = static_cast<float>(useTextureID ? texture->GetGPUHeight() : texture->GetDataHeight());
    // In gamma colour space the stored colour space is ignored and space 0 is passed, so the
    // decode values depend only on the usage mode.
    const TextureColorSpace space =
        GetActiveColorSpace() == kLinearColorSpace ? texture->GetStoredColorSpace() : static_cast<TextureColorSpace>(0);
    hdrDecodeValues = GetTextureDecodeValues(static_cast<std::int32_t>(texture->GetUsageMode()), space);
}

// ---- The falloff table ------------------------------------------------------------------------

SharedLightData::FalloffTable::FalloffTable()
{
    for (float& value : m_Values)
        value = 0.0f;
}

// Copies the handle itself, so the copy points at the same shared table as the original.
SharedLightData::FalloffTable::FalloffTable(const FalloffTable& other) : m_Handle(other.m_Handle)
{
    for (int i = 0; i < kSampleCount; ++i)
        m_Values[i] = other.m_Values[i];
}

SharedLightData::FalloffTable& SharedLightData::FalloffTable::operator=(const FalloffTable& other)
{
    for (int i = 0; i < kSampleCount; ++i)
        m_Values[i] = other.m_Values[i];
    m_Handle = other.m_Handle;
    return *this;
}

SharedLightData::FalloffTable::~FalloffTable()
{
    // Points the handle at the runtime's default table first, then resets it to null.
    Reset();
    m_Handle.Reset();
}

void SharedLightData::FalloffTable::Reset()
{
    // With no GI runtime manager the handle is left as it was.
    if (EnlightenRuntimeManager* manager = EnlightenRuntimeManager::Get())
        m_Handle = manager->GetDefaultFalloffTable();
}

void SharedLightData::FalloffTable::Init()
{
    m_Handle = LightManager::AddFalloffTable(*this);
}

void SharedLightData::FalloffTable::SetFalloffTable(const float* values)
{
    // Moves off the current table before the new samples are copied and registered as a table of
    // their own.
    Reset();
    for (int i = 0; i < kSampleCount; ++i)
        m_Values[i] = values[i];
    m_Handle = LightManager::AddFalloffTable(*this);
}

const Enlighten::InputLightFalloffTable* SharedLightData::FalloffTable::GetInputLightFalloffTable() const
{
    // A null handle gives nullptr rather than the default table.
    return m_Handle.IsNull() ? nullptr : m_Handle.Get()->GetTable();
}

// ---- The record --------------------------------------------------------------------------

SharedLightData::SharedLightData(MemLabelId label)
    : m_MemLabel(label), m_RefCount(1), m_OwnerInstanceID(0), m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_CullingMask(~0u),
      m_Type(kLightPoint), m_Intensity(1.0f), m_Range(10.0f), m_AreaSize(1.0f, 1.0f), m_SpotAngle(30.0f),
      m_CookieSize(10.0f), m_SpotCotangent(0.0f), m_SpotInverseCosine(0.0f), m_RenderMode(kLightRenderModeAuto),
      m_Lightmapping(kLightmapBakeTypeRealtime), m_HasCookie(false), m_DrawHalo(false), m_ColorTemperature(6570.0f),
      m_UseColorTemperature(false), m_FinalColor(1.0f, 1.0f, 1.0f, 1.0f), m_AreaRange(0.0f), m_BounceIntensity(1.0f)
{
    // Only the cookie's id is cleared here, which marks that there is no texture; m_Cookie starts
    // empty by its own default.
    m_CookieTexture.textureID = TextureID();
    m_Shadows.Reset();
    m_VertexLight.position = Vector4f(0.0f, 0.0f, 0.0f, 1.0f);
    m_VertexLight.spotDirection = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    m_VertexLight.color = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
    m_VertexLight.range = 0.0f;
    m_VertexLight.quadAtten = 0.0f;
    m_VertexLight.spotAngle = 0.0f;
    m_VertexLight.type = kLightDirectional;
    m_LocalToWorld.SetIdentity();
    m_WorldToLocal.SetIdentity();
}

SharedLightData::SharedLightData(MemLabelId label, const SharedLightData& other)
    : m_MemLabel(label), m_RefCount(1), m_OwnerInstanceID(other.m_OwnerInstanceID), m_Color(other.m_Color),
      m_CullingMask(other.m_CullingMask), m_Type(other.m_Type), m_Intensity(other.m_Intensity), m_Range(other.m_Range),
      m_AreaSize(other.m_AreaSize), m_SpotAngle(other.m_SpotAngle), m_CookieSize(other.m_CookieSize),
      m_SpotCotangent(other.m_SpotCotangent), m_SpotInverseCosine(other.m_SpotInverseCosine),
      m_RenderMode(other.m_RenderMode), m_BakingOutput(other.m_BakingOutput), m_Lightmapping(other.m_Lightmapping),
      m_HasCookie(other.m_HasCookie), m_DrawHalo(other.m_DrawHalo), m_Cookie(other.m_Cookie),
      m_CookieTexture(other.m_CookieTexture), m_ColorTemperature(other.m_ColorTemperature),
      m_UseColorTemperature(other.m_UseColorTemperature), m_Shadows(other.m_Shadows),
      m_VertexLight(other.m_VertexLight), m_FinalColor(other.m_FinalColor), m_AreaRange(other.m_AreaRange),
      m_LocalToWorld(other.m_LocalToWorld), m_WorldToLocal(other.m_WorldToLocal),
      m_BounceIntensity(other.m_BounceIntensity), m_FalloffTable(other.m_FalloffTable)
{
}

SharedLightData* SharedLightData::Create(MemLabelId label)
{
    void* block = malloc_internal(sizeof(SharedLightData), alignof(SharedLightData), label, kAllocateOptionNone,
                                  __FILE__, __LINE__);
    // Memory comes from the labelled allocator, so the record must be freed through Release and
    // never with delete; the destructor is private.
    return new (block) SharedLightData(label);
}

SharedLightData* SharedLightData::Clone(MemLabelId label, const SharedLightData& other)
{
    void* block = malloc_internal(sizeof(SharedLightData), alignof(SharedLightData), label, kAllocateOptionNone,
                                  __FILE__, __LINE__);
    return new (block) SharedLightData(label, other);
}

void SharedLightData::Release()
{
    // fetch_sub returns the previous count, so 1 means this call dropped the last reference;
    // acq_rel makes the other holders' earlier writes visible before destruction.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label is read before the destructor runs because the member is gone afterwards, and
    // free_alloc_internal needs it.
    const MemLabelId label = m_MemLabel;
    this->~SharedLightData();
    free_alloc_internal(this, label);
}

void SharedLightData::Reset()
{
    m_Shadows.Reset();
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Type = kLightPoint;
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_AreaSize = Vector2f(1.0f, 1.0f);
    m_SpotAngle = 30.0f;
    // Called right after the angle is set so the cotangent and inverse cosine match 30 degrees:
    // about 3.732 and 1.035.
    UpdateSpotAngleValues();
    m_CookieSize = 10.0f;
    m_RenderMode = kLightRenderModeAuto;
    m_Lightmapping = kLightmapBakeTypeRealtime;
    m_HasCookie = false;
    m_DrawHalo = false;
    m_CullingMask = ~0u;
    m_ColorTemperature = 6570.0f;
    m_UseColorTemperature = false;
    m_FinalColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    // With intensity 1 and a 1 by 1 area, this gives sqrt(199) times 0.5, about 7.05.
    m_AreaRange = CalculateAreaRange();
    // Only the snapshot is cleared; m_Cookie itself is not changed here.
    m_CookieTexture.textureID = TextureID();
    m_BounceIntensity = 1.0f;
    // The samples stay as they were; only the handle returns to the default table.
    m_FalloffTable.Reset();
}

void SharedLightData::CheckConsistency()
{
    if (Texture* cookie = GetCookieTexture())
    {
        // A point light needs a cubemap cookie and other lights need a non-cubemap one; a cookie
        // of the wrong kind is dropped silently.
        const bool isCube = cookie->Is<Cubemap>();
        if (m_Type == kLightPoint && !isCube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type != kLightPoint && isCube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            DebugStringToFile("Spotlight cookies must be square (width and height must be equal)", 0, __FILE__,
                              __LINE__, kLogFlagError, m_OwnerInstanceID);
            m_Cookie = PPtr<Texture>();
        }
    }

    // Out-of-range types are pulled to the nearest end: a negative type becomes a spot light and
    // anything above 3 becomes an area light.
    if (static_cast<std::int32_t>(m_Type) < 0)
        m_Type = kLightSpot;
    else if (static_cast<std::int32_t>(m_Type) > kLightArea)
        m_Type = kLightArea;

    if (m_Lightmapping != kLightmapBakeTypeMixed && m_Lightmapping != kLightmapBakeTypeBaked &&
        m_Lightmapping != kLightmapBakeTypeRealtime)
        m_Lightmapping = kLightmapBakeTypeRealtime;
    // An area light is forced to baked even if a valid realtime or mixed value was stored.
    if (m_Type == kLightArea)
        m_Lightmapping = kLightmapBakeTypeBaked;

    m_Range = std::max(m_Range, 0.0f);
    m_Intensity = std::max(m_Intensity, 0.0f);
    m_AreaSize.x = std::max(m_AreaSize.x, 0.0f);
    m_AreaSize.y = std::max(m_AreaSize.y, 0.0f);
    // Keeping the angle between 1 and 179 keeps the half angle used in UpdateSpotAngleValues
    // strictly between 0 and 90 degrees, so its sin and cos are never zero.
    if (m_SpotAngle > 179.0f)
        m_SpotAngle = 179.0f;
    if (m_SpotAngle < 1.0f)
        m_SpotAngle = 1.0f;
    m_CookieSize = std::max(m_CookieSize, 0.0f);

    m_Shadows.m_Strength = ClampLowFirst(m_Shadows.m_Strength, 0.0f, 1.0f);
    m_Shadows.m_Bias = ClampLowFirst(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_NormalBias = ClampLowFirst(m_Shadows.m_NormalBias, 0.0f, 3.0f);
    // The lower bound follows the range: with range 5 it is min(0.1, 0.05) = 0.05, and with range
    // 20 it is 0.1.
    m_Shadows.m_NearPlane = ClampLowFirst(m_Shadows.m_NearPlane, std::min(0.1f, m_Range * 0.01f), 10.0f);
    m_BounceIntensity = std::max(m_BounceIntensity, 0.0f);
}

void SharedLightData::Precalc()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const float intensity = m_Intensity;
    // With linear intensity, the colour is converted to linear first and then scaled by the
    // temperature tint and intensity. Otherwise intensity scales the gamma colour before
    // conversion, and no temperature tint is applied.
    if (settings != nullptr && settings->GetLightsUseLinearIntensity())
    {
        const ColorRGBAf t = m_UseColorTemperature ? CorrelatedColorTemperatureToRGB(m_ColorTemperature)
                                                   : ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
        m_FinalColor =
            ColorRGBAf(GammaToLinearSpace(m_Color.r) * t.r * intensity, GammaToLinearSpace(m_Color.g) * t.g * intensity,
                       GammaToLinearSpace(m_Color.b) * t.b * intensity, m_Color.a * t.a * intensity);
    }
    else
        m_FinalColor = ColorRGBAf(GammaToLinearSpace(m_Color.r * intensity), GammaToLinearSpace(m_Color.g * intensity),
                                  GammaToLinearSpace(m_Color.b * intensity), m_Color.a * intensity);
    UpdateSpotAngleValues();
    // Runs after m_FinalColor is set because the vertex colour is copied from it. For area lights
    // it reads the area range from the previous call, which the lines below replace.
    CalculateVertexLightData(*this, m_VertexLight);
    m_AreaRange = CalculateAreaRange();
    // The vertex light's reach of an area light is its area range (computed just now).
    if (m_Type == kLightArea)
        m_VertexLight.range = m_AreaRange;
}

void SharedLightData::UpdateSpotAngleValues()
{
    // Half the cone angle in radians: 30 degrees gives 15 degrees, about 0.2618.
    const float h = m_SpotAngle * 0.5f / 360.0f * 2.0f * kPi;
    m_SpotCotangent = std::cos(h) / std::sin(h);
    m_SpotInverseCosine = 1.0f / std::cos(h);
}

float SharedLightData::CalculateAreaRange() const
{
    // Below an intensity of 0.005 the reach has no real value: it is 0 (no light reaches).
    const float reach = std::sqrt(std::max(m_Intensity / 0.005f - 1.0f, 0.0f));
    // Scales by half the longer side: intensity 1 with a 2 by 1 area gives about 14.1 times 1,
    // roughly 14.1.
    return reach * std::max(m_AreaSize.x, m_AreaSize.y) * 0.5f;
}

void SharedLightData::UpdateTransform(const Transform& transform)
{
    // The matrices leave out the transform's scale, so the light's axes and position stay
    // unscaled.
    m_LocalToWorld = transform.GetLocalToWorldMatrixNoScale();
    m_WorldToLocal = transform.GetWorldToLocalMatrixNoScale();
}

Texture* SharedLightData::GetCookieTexture() const
{
    return m_Cookie;
}

void SharedLightData::SetCookie(Texture* texture)
{
    m_Cookie = PPtr<Texture>(texture);
    // Refreshes the snapshot straight away so jobs reading m_CookieTexture see the new cookie.
    UpdateCookieTextureRef();
}

void SharedLightData::UpdateCookieTextureRef()
{
    if (Texture* cookie = GetCookieTexture())
        m_CookieTexture.Init(cookie, true);
    else
        m_CookieTexture.textureID = TextureID();
}

int SharedLightData::GetFinalShadowResolution() const
{
    // Any value other than -1 is returned as it stands, even one outside 0 to 3.
    if (m_Shadows.m_Resolution != -1)
        return m_Shadows.m_Resolution;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // With no quality settings, tier 1 is used.
    return quality != nullptr ? quality->GetCurrentShadowResolution() : 1;
}

int SharedLightData::GetShadowResolutionShift() const
{
    // Tier 3 gives 0, tier 1 gives 2, and -1 gives 4, so the result always lies between 0 and 4.
    return 3 - std::clamp(GetFinalShadowResolution(), -1, 3);
}

LightmapBakeMode SharedLightData::GetLightmappingMaskForRuntime() const
{
    LightmapBakeMode mode;
    // Area lights count as baked whatever the baking output says. Other lights use the baked type
    // only when the bake has run, and are realtime otherwise.
    if (m_Type == kLightArea)
        mode.lightmapBakeType = kLightmapBakeTypeBaked;
    else if (m_BakingOutput.isBaked)
        mode.lightmapBakeType = m_BakingOutput.lightmapBakeMode.lightmapBakeType;
    else
        mode.lightmapBakeType = kLightmapBakeTypeRealtime;
    // The mixed lighting mode always comes from the baking output, even when the type is realtime.
    mode.mixedLightingMode = m_BakingOutput.lightmapBakeMode.mixedLightingMode;
    return mode;
}

bool SharedLightData::SetFalloffTable(const float* values, int count)
{
    // Only an exact count of kSampleCount replaces the table; count 0 falls back to the default
    // handle, and any other count changes nothing.
    if (count == FalloffTable::kSampleCount)
    {
        m_FalloffTable.SetFalloffTable(values);
        return true;
    }
    if (count == 0)
    {
        m_FalloffTable.Reset();
        return true;
    }
    return false;
}

LightmapModeForRender GetLightmapModeForRender(const SharedLightData& light)
{
    if (light.m_Type == kLightArea)
        return kLightmapModeForRenderBaked;
    const LightmapBakeMode mode = light.GetLightmappingMaskForRuntime();
    // Baked gives 2, and mixed with subtractive mode gives 1. Mixed with indirect-only or
    // shadowmask mode gives 0, the same as realtime.
    if (mode.lightmapBakeType == kLightmapBakeTypeBaked)
        return kLightmapModeForRenderBaked;
    if (mode.lightmapBakeType == kLightmapBakeTypeMixed && mode.mixedLightingMode == kMixedLightingModeSubtractive)
        return kLightmapModeForRenderSubtractive;
    return kLightmapModeForRenderNone;
}

void CalculateVertexLightData(const SharedLightData& light, GfxVertexLight& vertexLight)
{
    vertexLight.type = light.m_Type;
    const Vector3f forward = light.m_LocalToWorld.GetAxisZ();
    const Vector3f position = light.m_LocalToWorld.GetPosition();
    const float range2 = light.m_Range * light.m_Range;
    switch (light.m_Type)
    {
    case kLightSpot:
        vertexLight.position = Vector4f(position.x, position.y, position.z, 1.0f);
        vertexLight.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        vertexLight.spotAngle = light.m_SpotAngle;
        // The quadratic factor puts 25 over the squared range: range 10 gives 0.25.
        vertexLight.quadAtten = 25.0f / range2;
        break;
    case kLightDirectional:
        // A directional light stores its forward axis in position with w 0, so the value reads as
        // a direction rather than a point.
        vertexLight.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        vertexLight.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        vertexLight.spotAngle = -1.0f;
        vertexLight.quadAtten = 0.0f;
        break;
    case kLightPoint:
        vertexLight.position = Vector4f(position.x, position.y, position.z, 1.0f);
        vertexLight.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        vertexLight.spotAngle = -1.0f;
        vertexLight.quadAtten = 25.0f / range2;
        break;
    case kLightArea:
        // Area lights leave position, direction, spot angle and attenuation untouched. Only the
        // type, colour and range below are set.
        break;
    default:
        DebugStringToFile("Unsupported light type", 0, __FILE__, __LINE__, kLogFlagError, light.m_OwnerInstanceID);
        break;
    }
    // m_FinalColor is linear, so in gamma colour space it is converted back to gamma before the
    // device uses it.
    vertexLight.color =
        GetActiveColorSpace() == kLinearColorSpace ? light.m_FinalColor : LinearToGammaSpaceColor(light.m_FinalColor);
    vertexLight.range = light.m_Type == kLightArea ? light.m_AreaRange : light.m_Range;
}
