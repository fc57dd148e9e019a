/*
 * Implements the light component around a reference-counted SharedLightData record. Every setter
 * and lifecycle step first calls UnshareLightData, so it writes only to a record that nothing else
 * holds. Most setters then call Precalc, which refreshes the cookie flag and the record's derived
 * values and then re-syncs the halo and flare entries. AddToManager and RemoveFromManager tie the
 * light to the light manager's list and to the halo and flare managers. SetupHalo and SetupFlare
 * create, update or delete those entries depending on whether the light is enabled and active.
 * Transfer reads and writes the stored fields and upgrades data from older versions in place.
 */
#include "runtime/camera/Light.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/serialize/BitField.h"
#include "runtime/camera/LightManager.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/transform/Transform.h"

#include <algorithm>
#include <cmath>

PLX_IMPLEMENT_CLASS(Light, 108, kClassIsSealed)

namespace
{
// What lights read of the render settings when the active scene has none: their defaults.
constexpr float kDefaultHaloStrength = 0.5f;
constexpr float kDefaultFlareStrength = 1.0f;
constexpr float kDefaultFlareFadeSpeed = 3.0f;
// Flares ignore the "Ignore Raycast" layers.
constexpr std::uint32_t kFlareIgnoreLayers = 6;

// Maps 0..1 to a byte, rounding to nearest. Inputs are clamped first: 0.5 gives 127.5 + 0.5 = 128,
// and any value above 1 gives 255.
std::uint8_t ToHaloByte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}
} // namespace

// Halo handle 0 and flare handle -1 mean "no entry". Every test in SetupHalo, SetupFlare and
// RemoveFromManager checks against these values.
Light::Light(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode), m_LightData(SharedLightData::Create(label)), m_HaloHandle(0), m_FlareHandle(-1),
      m_LightListNode(this)
{
}

Light::~Light()
{
    ThreadedCleanup();
}

// Nulling the pointer after the release means a later call finds nothing to release.
// MainThreadCleanup and the destructor can therefore both run without a double release.
void Light::ThreadedCleanup()
{
    if (m_LightData != nullptr)
        m_LightData->Release();
    m_LightData = nullptr;
}

void Light::InitializeClass()
{
    // Registers field-name conversions for Light between these pairs, so stored data that uses
    // either name maps onto the current fields.
    RegisterAllowNameConversion("Light", "m_IndirectIntensity", "m_BounceIntensity");
    RegisterAllowNameConversion("Light", "m_Color", "m_ColorFilter");
}

void Light::CleanupClass() {}

void Light::UnshareLightData()
{
    // A count of 1 means only this light holds the record, so it may be written in place.
    // Otherwise this light switches to a fresh copy and drops its reference on the shared one.
    // Jobs that still hold the old record keep reading unchanged data.
    if (m_LightData->GetRefCount() == 1)
        return;
    SharedLightData* copy = SharedLightData::Clone(GetMemoryLabel(), *m_LightData);
    m_LightData->Release();
    m_LightData = copy;
}

bool Light::IsEnabledAndActive() const
{
    // The game-object pointer is checked before GetGameObject, so a light not yet attached to a
    // game object counts as inactive instead of being dereferenced.
    return GetEnabled() && GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
}

// ---- Object --------------------------------------------------------------------------------

void Light::MainThreadCleanup()
{
    // A light destroyed while listed leaves the manager and its halo and flare entries.
    RemoveFromManager();
    if (m_LightData != nullptr)
    {
        // The record's own main-thread cleanup runs while this light still holds its reference,
        // and only then is the reference dropped.
        m_LightData->MainThreadCleanup();
        m_LightData->Release();
        m_LightData = nullptr;
    }
    Super::MainThreadCleanup();
}

void Light::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The record is unshared before the owner id is stamped, so the id lands in this light's own
    // record and not in one a job may share.
    UnshareLightData();
    m_LightData->m_OwnerInstanceID = GetInstanceID();
    // The transform is copied in only when bit 0 of the awake mode is clear and the light is live.
    // Precalc and the cookie reference update run in every mode.
    if ((mode & 1) == 0 && IsEnabledAndActive())
        if (const Transform* transform = GetGameObject().QueryTransform())
            m_LightData->UpdateTransform(*transform);
    Precalc();
    m_LightData->UpdateCookieTextureRef();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    UnshareLightData();
    m_LightData->CheckConsistency();
}

void Light::Reset()
{
    Super::Reset();
    UnshareLightData();
    m_LightData->Reset();
}

void Light::AddToManager()
{
    // The transform is copied into the record before the manager lists the light, so the first
    // culling pass sees the current position. SetupHalo and SetupFlare then create their entries
    // if the light draws a halo or has a flare.
    UnshareLightData();
    if (const Transform* transform = GetGameObject().QueryTransform())
        m_LightData->UpdateTransform(*transform);
    if (LightManager* manager = GetLightManagerPtr())
        manager->AddLight(*this);
    SetupHalo();
    SetupFlare();
}

void Light::RemoveFromManager()
{
    // Without a light manager, the node is unlinked directly, so IsInLightManager reports false
    // either way.
    if (m_LightListNode.IsInList())
    {
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this);
        else
            m_LightListNode.RemoveFromList();
    }
    // Both handles go back to their "none" values, so a later SetupHalo or SetupFlare adds a fresh
    // entry instead of updating a deleted one.
    if (m_HaloHandle != 0)
    {
        HaloManagerStandIn::Get().DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    if (m_FlareHandle != -1)
    {
        FlareManager::Get().DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

// ---- Derived values, halo and flare -----------------------------------------------------------

void Light::Precalc()
{
    UnshareLightData();
    // The cookie flag is refreshed before the record recomputes its derived values. The halo and
    // flare are rebuilt afterwards because both take the light's vertex-light colour.
    m_LightData->m_HasCookie = m_LightData->GetCookieTexture() != nullptr;
    m_LightData->Precalc();
    SetupHalo();
    SetupFlare();
}

void Light::SetupHalo()
{
    const SharedLightData& data = *m_LightData;
    // A halo needs both the draw switch and an enabled, active light. When either is missing, an
    // existing entry is deleted.
    if (data.m_DrawHalo && IsEnabledAndActive())
    {
        const RenderSettings* settings = GetRenderSettingsPtr();
        const float strength = settings != nullptr ? settings->GetHaloStrength() : kDefaultHaloStrength;
        HaloManagerStandIn& halos = HaloManagerStandIn::Get();
        if (m_HaloHandle == 0)
            m_HaloHandle = halos.AddHalo();
        // The colour is converted to gamma space when the project works in linear space, and then
        // each channel is scaled by the gamma-space strength before it becomes a byte.
        ColorRGBAf c = data.m_VertexLight.color;
        if (GetActiveColorSpace() == kLinearColorSpace)
            c = LinearToGammaSpaceColor(c);
        const float f = LinearToGammaSpace(strength);
        const ColorRGBA32 color(ToHaloByte(c.r * f), ToHaloByte(c.g * f), ToHaloByte(c.b * f), ToHaloByte(c.a * f));
        // The halo size is strength times reach. With the default strength 0.5, a point light of
        // range 10 gets size 5. Area lights use the larger of their two area sides instead of the
        // range.
        const float reach = data.m_Type == kLightArea ? std::max(data.m_AreaSize.x, data.m_AreaSize.y) : data.m_Range;
        // The layer mask has a single bit for the game object's layer, masked to 0..31 so the
        // shift stays within 32 bits. For example, layer 8 gives 256.
        halos.UpdateHalo(m_HaloHandle, GetGameObject().QueryTransform(), color, strength * reach,
                         1u << (GetGameObject().GetLayer() & 31u));
    }
    else if (m_HaloHandle != 0)
    {
        HaloManagerStandIn::Get().DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

void Light::SetupFlare()
{
    Flare* flare = m_Flare;
    // As with the halo, a flare entry exists only for a live light with a flare assigned;
    // otherwise any old entry is removed.
    if (flare != nullptr && IsEnabledAndActive())
    {
        const bool directional = m_LightData->m_Type == kLightDirectional;
        // Any stale light transforms are refreshed through the manager before the flare entry
        // reads the light's transform and type.
        EnsureLightDataTransformsUpToDate();
        FlareManager& flares = FlareManager::Get();
        if (m_FlareHandle == -1)
            m_FlareHandle = flares.AddFlare();
        ColorRGBAf c = m_LightData->m_VertexLight.color;
        if (GetActiveColorSpace() == kLinearColorSpace)
            c = LinearToGammaSpaceColor(c);
        const RenderSettings* settings = GetRenderSettingsPtr();
        flares.UpdateFlare(m_FlareHandle, flare, GetGameObject().QueryTransform(), directional,
                           settings != nullptr ? settings->GetFlareStrength() : kDefaultFlareStrength, c,
                           settings != nullptr ? settings->GetFlareFadeSpeed() : kDefaultFlareFadeSpeed,
                           1u << (GetGameObject().GetLayer() & 31u), kFlareIgnoreLayers);
    }
    else if (m_FlareHandle != -1)
    {
        FlareManager::Get().DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

void Light::EnsureLightDataTransformsUpToDate()
{
    // Without a manager nothing is refreshed. With one, a single stale light triggers an update of
    // every listed light's transform data.
    LightManager* manager = GetLightManagerPtr();
    if (manager != nullptr && !manager->IsLightTransformDataUpToDate(*this))
        manager->UpdateAllLightTransformData();
}

void Light::UpdateLightDataTransforms()
{
    UnshareLightData();
    if (const Transform* transform = GetGameObject().QueryTransform())
        m_LightData->UpdateTransform(*transform);
    m_LightData->Precalc();
}

// ---- Settings ----------------------------------------------------------------------------------

void Light::SetLightType(LightType type)
{
    UnshareLightData();
    m_LightData->m_Type = type;
    // Choosing the area type also forces baked lightmapping on the record.
    if (type == kLightArea)
        m_LightData->m_Lightmapping = kLightmapBakeTypeBaked;
    Precalc();
}

void Light::SetColor(const ColorRGBAf& color)
{
    UnshareLightData();
    m_LightData->m_Color = color;
    Precalc();
}

void Light::SetIntensity(float intensity)
{
    UnshareLightData();
    m_LightData->m_Intensity = std::max(intensity, 0.0f);
    Precalc();
}

void Light::SetRange(float range)
{
    UnshareLightData();
    m_LightData->m_Range = std::max(range, 0.0f);
    Precalc();
}

void Light::SetSpotAngle(float angle)
{
    UnshareLightData();
    m_LightData->m_SpotAngle = angle;
    // The consistency check runs before Precalc, so the derived values come from whatever values
    // the check leaves.
    CheckConsistency();
    Precalc();
}

void Light::SetCookieSize(float size)
{
    UnshareLightData();
    m_LightData->m_CookieSize = size;
    CheckConsistency();
    Precalc();
}

// The shadow and colour-temperature setters store their value and stop there. They run no Precalc,
// and they do not rebuild the halo or flare.
void Light::SetShadowType(ShadowType type)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Type = type;
}

void Light::SetShadowResolution(int resolution)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Resolution = resolution;
}

void Light::SetShadowCustomResolution(int resolution)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_CustomResolution = resolution;
}

void Light::SetColorTemperature(float kelvin)
{
    UnshareLightData();
    m_LightData->m_ColorTemperature = kelvin;
}

void Light::SetUseColorTemperature(bool use)
{
    UnshareLightData();
    m_LightData->m_UseColorTemperature = use;
}

void Light::SetDrawHalo(bool draw)
{
    UnshareLightData();
    m_LightData->m_DrawHalo = draw;
    SetupHalo();
}

Texture* Light::GetCookie() const
{
    return m_LightData->GetCookieTexture();
}

void Light::SetCookie(Texture* texture)
{
    // Setting the same texture again returns at once, with no unshare, consistency check or
    // Precalc.
    if (texture == m_LightData->GetCookieTexture())
        return;
    UnshareLightData();
    m_LightData->SetCookie(texture);
    CheckConsistency();
    Precalc();
}

Flare* Light::GetFlare() const
{
    return m_Flare;
}

void Light::SetFlare(Flare* flare)
{
    // Flares are compared by instance id, with null counting as 0, so assigning the current flare
    // (or null twice) does nothing.
    const int id = flare != nullptr ? flare->GetInstanceID() : 0;
    if (id == m_Flare.GetInstanceID())
        return;
    m_Flare = PPtr<Flare>(flare);
    // An inactive light does not build its flare entry here. It gets one from SetupFlare when
    // AddToManager next runs.
    if (IsEnabledAndActive())
        SetupFlare();
}

bool Light::SetFalloffTable(const float* values, int count)
{
    UnshareLightData();
    // The table is written into this light's own record, and the result is whatever the record's
    // SetFalloffTable reports.
    return m_LightData->SetFalloffTable(values, count);
}

void UpdateAllLights()
{
    // Every loaded Light object is recomputed, active or not. They are collected into a temporary
    // array first, so the loop does not walk live object storage while Precalc runs.
    dynamic_array<Object*> lights(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Light>(), lights);
    for (Object* light : lights)
        static_cast<Light*>(light)->Precalc();
}

// ---- Serialized form ---------------------------------------------------------------------

template <class TransferFunction> void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(8);
    // Every transfer resets the falloff table, which is never stored: the record is made the
    // light's own first, so no job's copy changes.
    UnshareLightData();
    TransferLightData(transfer);
}

template <class TransferFunction> void Light::TransferLightData(TransferFunction& transfer)
{
    SharedLightData& data = *m_LightData;
    TransferEnumWithNameForceIntSize(transfer, data.m_Type, "m_Type");
    transfer.Transfer(data.m_Color, "m_Color");
    transfer.Transfer(data.m_Intensity, "m_Intensity");
    transfer.Transfer(data.m_Range, "m_Range");
    transfer.Transfer(data.m_SpotAngle, "m_SpotAngle");
    // Versions up to 2 stored no cookie size, so it is derived as twice the spot angle. An old
    // 30-degree spot gets a cookie size of 60.
    if (transfer.IsVersionSmallerOrEqual(2))
        data.m_CookieSize = data.m_SpotAngle * 2.0f;
    else
        transfer.Transfer(data.m_CookieSize, "m_CookieSize");
    transfer.Transfer(data.m_Shadows, "m_Shadows");
    transfer.Transfer(data.m_Cookie, "m_Cookie");
    transfer.Transfer(data.m_DrawHalo, "m_DrawHalo");
    transfer.Align();
    transfer.Transfer(data.m_BakingOutput, "m_BakingOutput");
    // Versions up to 6 kept one lightmapped flag after the baking output, and it is turned back
    // into a full baking output. True gives baked. False gives realtime with shadowmask mixed
    // mode. Both cases reset the probe-occlusion index and the mask channel to -1.
    if (transfer.IsVersionSmallerOrEqual(6))
    {
        bool actuallyLightmapped = data.m_BakingOutput.isBaked;
        transfer.Transfer(actuallyLightmapped, "m_ActuallyLightmapped");
        LightBakingOutput& output = data.m_BakingOutput;
        output.probeOcclusionLightIndex = -1;
        output.occlusionMaskChannel = -1;
        if (actuallyLightmapped)
        {
            output.lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeBaked;
            output.isBaked = true;
        }
        else
        {
            output.lightmapBakeMode = LightmapBakeMode{kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask};
            output.isBaked = false;
        }
    }
    transfer.Transfer(m_Flare, "m_Flare");
    TransferEnumWithNameForceIntSize(transfer, data.m_RenderMode, "m_RenderMode");
    // The mask passes through a BitField so it is stored in that type's form. The copy back
    // applies whatever a read brought in.
    BitField cullingMask;
    cullingMask.m_Bits = data.m_CullingMask;
    transfer.Transfer(cullingMask, "m_CullingMask");
    data.m_CullingMask = cullingMask.m_Bits;
    TransferEnumWithNameForceIntSize(transfer, data.m_Lightmapping, "m_Lightmapping");
    transfer.Transfer(data.m_AreaSize, "m_AreaSize");
    transfer.Transfer(data.m_BounceIntensity, "m_BounceIntensity");
    // The falloff table is cleared on every transfer, reading or writing, because it is never part
    // of the stored form.
    data.m_FalloffTable.Reset();
    transfer.Transfer(data.m_ColorTemperature, "m_ColorTemperature");
    transfer.Transfer(data.m_UseColorTemperature, "m_UseColorTemperature");
    transfer.Align();

    // Intensities from version 5 or older are doubled and, in linear colour space, passed through
    // LinearToGammaSpace. An old 0.5 becomes 1.0 before that conversion.
    if (transfer.IsVersionSmallerOrEqual(5))
    {
        data.m_Intensity *= 2.0f;
        if (GetActiveColorSpace() == kLinearColorSpace)
            data.m_Intensity = LinearToGammaSpace(data.m_Intensity);
    }
    // Versions up to 7 had no colour-temperature fields, so the fixed default temperature is set
    // and the switch is turned off.
    if (transfer.IsVersionSmallerOrEqual(7))
    {
        data.m_ColorTemperature = 6570.0f;
        data.m_UseColorTemperature = false;
    }
    // No device makes shadow maps larger than this; a stored size beyond it is cut on load.
    if (transfer.IsReading() && data.m_Shadows.m_CustomResolution > ShadowSettings::kMaxCustomResolution)
        data.m_Shadows.m_CustomResolution = ShadowSettings::kMaxCustomResolution;
}

PLX_IMPLEMENT_SERIALIZE(Light)
