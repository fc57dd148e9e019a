/*
 * Implements the quality-settings manager: the default level table, per-level range checks,
 * reading of older stored layouts, and pushing the current level into textures, LOD groups, the
 * screen and the VR device. CheckConsistency clamps every level and the current index.
 * AwakeFromLoad then replaces the index with the stored preference and applies the level without
 * the expensive step. SetCurrentIndex writes the preference and applies the level; ApplySettings
 * takes the expensive step only when anti-aliasing or vertical sync differ from the previous
 * level. Setters edit the current level in place, and those whose fields ApplySettings pushes
 * re-check and re-apply.
 */
#include "runtime/graphics/QualitySettings.h"

#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/misc/PlayerPrefsHooks.h"

#include <algorithm>

namespace
{
// The preference key under which the current level index persists; AwakeFromLoad reads it and
// SetCurrentIndex writes it.
constexpr const char kQualityPreferenceKey[] = "PlenxGraphicsQuality";

// Inclusive clamp, e.g. Clamp(7, 0, 5) is 5 and Clamp(-2, 0, 5) is 0.
int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// Allowed counts are 1, 2 and 4: 3 goes down to 2.
int ClampToOneTwoOrFour(int value)
{
    // Used for cascade counts and bones per vertex: zero or negatives become 1 and anything above
    // 4 becomes 4, e.g. 0 → 1 and 7 → 4, while 1, 2 and 4 pass through.
    if (value <= 1)
        return 1;
    if (value == 3)
        return 2;
    return value > 4 ? 4 : value;
}

// Rounds a sample count down to 0, 2, 4 or 8: 1 or less means off, 3 → 2, 6 → 4, 16 → 8.
int RoundAntiAliasing(int samples)
{
    if (samples <= 1)
        return 0;
    if (samples < 4)
        return 2;
    if (samples < 8)
        return 4;
    return 8;
}

// Negative (and NaN) becomes 0.
float NotNegative(float value)
{
    return value >= 0.0f ? value : 0.0f;
}

// Serves the cascade splits (0 to 1) and the DPI factor (0.1 to 10), e.g. 12.0 → 10.0.
float ClampFloat(float value, float low, float high)
{
    // NaN takes the lower bound.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

// The graphics device's vertical-sync query, registered in InitializeClass; it answers 1 while no
// quality settings are loaded.
int LoadedVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentVSyncCount() : 1;
}

// Builds one default level. The vegetation flag also sets real-time reflection probes and
// camera-facing billboards. Fields not passed keep the QualitySetting defaults, e.g. shadow
// projection 1 and maximum LOD level 0.
QualitySettings::QualitySetting MakeLevel(const char* name, int pixelLights, int shadows, int shadowResolution,
                                          int cascades, float shadowDistance, int shadowmask, int blendWeights,
                                          int textureQuality, int aniso, int antiAliasing, bool soft, bool vegetation,
                                          int vSync, float lodBias, int raycastBudget)
{
    QualitySettings::QualitySetting level;
    level.name = name;
    level.pixelLightCount = pixelLights;
    level.shadows = shadows;
    level.shadowResolution = shadowResolution;
    level.shadowCascades = cascades;
    level.shadowDistance = shadowDistance;
    level.shadowmaskMode = shadowmask;
    level.blendWeights = blendWeights;
    level.textureQuality = textureQuality;
    level.anisotropicTextures = aniso;
    level.antiAliasing = antiAliasing;
    level.softParticles = soft;
    level.softVegetation = vegetation;
    level.realtimeReflectionProbes = vegetation;
    level.billboardsFaceCameraPosition = vegetation;
    level.vSyncCount = vSync;
    level.lodBias = lodBias;
    level.particleRaycastBudget = raycastBudget;
    return level;
}

// The names of the six default levels in list order; Transfer also gives them to older six-level
// lists.
const char* const kDefaultLevelNames[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
// The field names of the six levels in the oldest stored layout, matching kDefaultLevelNames by
// position.
const char* const kOldestLevelFields[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
} // namespace

// ---- One level ------------------------------------------------------------------------------

QualitySettings::QualitySetting::QualitySetting(MemLabelId label) : name("Very Low", label) {}

// Fields are read and written in exactly this order and with these alignment points, so reordering
// them changes the stored layout. softVegetation carries the hidden-field meta flag.
template <class TransferFunction> void QualitySettings::QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(name, "name");
    transfer.Transfer(pixelLightCount, "pixelLightCount");
    transfer.Transfer(shadows, "shadows");
    transfer.Transfer(shadowResolution, "shadowResolution");
    transfer.Transfer(shadowProjection, "shadowProjection");
    transfer.Transfer(shadowCascades, "shadowCascades");
    transfer.Transfer(shadowDistance, "shadowDistance");
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset");
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split");
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split");
    transfer.Transfer(shadowmaskMode, "shadowmaskMode");
    transfer.Transfer(blendWeights, "blendWeights");
    transfer.Transfer(textureQuality, "textureQuality");
    transfer.Transfer(anisotropicTextures, "anisotropicTextures");
    transfer.Transfer(antiAliasing, "antiAliasing");
    transfer.Transfer(softParticles, "softParticles");
    transfer.Transfer(softVegetation, "softVegetation", kHiddenFieldMeta);
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes");
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition");
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount");
    transfer.Transfer(lodBias, "lodBias");
    transfer.Transfer(maximumLODLevel, "maximumLODLevel");
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget");
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice");
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize");
    transfer.Transfer(resolutionScalingFixedDPIFactor, "resolutionScalingFixedDPIFactor");
    transfer.Align();
    // Records of version 1 and older hold a single sync flag: true gives a vSyncCount of 1 and
    // false gives 0, overriding the transferred vSyncCount.
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        bool syncToVBL = false;
        transfer.Transfer(syncToVBL, "syncToVBL");
        vSyncCount = syncToVBL ? 1 : 0;
    }
}

// Examples: shadowCascades 3 → 2, antiAliasing 6 → 4, vSyncCount 9 → 4, textureQuality -1 → 0,
// pixelLightCount -3 → 0 (there is no upper bound), and a lodBias of 0, negative or NaN → 0.01.
void QualitySettings::QualitySetting::CheckConsistency()
{
    pixelLightCount = std::max(pixelLightCount, 0);
    shadows = Clamp(shadows, 0, 2);
    shadowResolution = Clamp(shadowResolution, 0, 3);
    shadowProjection = Clamp(shadowProjection, 0, 1);
    shadowCascades = ClampToOneTwoOrFour(shadowCascades);
    antiAliasing = RoundAntiAliasing(antiAliasing);
    shadowDistance = NotNegative(shadowDistance);
    shadowNearPlaneOffset = NotNegative(shadowNearPlaneOffset);
    blendWeights = ClampToOneTwoOrFour(blendWeights);
    textureQuality = Clamp(textureQuality, 0, 10);
    anisotropicTextures = Clamp(anisotropicTextures, 0, 2);
    vSyncCount = Clamp(vSyncCount, 0, 4);
    if (!(lodBias > 0.01f))
        lodBias = 0.01f;
    maximumLODLevel = Clamp(maximumLODLevel, 0, 7);
    // The upload budget reaches the device every frame and the scaling factor the screen:
    // stored values get the setters' ranges too.
    asyncUploadTimeSlice = Clamp(asyncUploadTimeSlice, 1, 33);
    asyncUploadBufferSize = Clamp(asyncUploadBufferSize, 2, 512);
    resolutionScalingFixedDPIFactor = ClampFloat(resolutionScalingFixedDPIFactor, 0.1f, 10.0f);
}

// ---- The settings -------------------------------------------------------------------------

QualitySettings::QualitySettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_QualitySettings(label), m_StrippedMaximumLODLevel(0), m_CurrentQuality(5)
{
    // A new manager is as Reset leaves it, so that it is usable before (or without) loading.
    InitializeDefaultQualitySettings(m_QualitySettings);
}

QualitySettings::~QualitySettings() = default;

// Hooks LoadedVSyncCount into the device's vertical-sync query; CleanupClass unhooks it again.
void QualitySettings::InitializeClass()
{
    SetQualityVSyncCountQuery(LoadedVSyncCount);
}

void QualitySettings::CleanupClass()
{
    SetQualityVSyncCountQuery(nullptr);
}

// Replaces the list with the six defaults, with arguments in MakeLevel order. For example, "High"
// has 2 pixel lights, all shadows, 2 cascades, a shadow distance of 40, distance shadowmask, 1
// aniso, vSync 1, lodBias 1.0 and a raycast budget of 256.
void QualitySettings::InitializeDefaultQualitySettings(dynamic_array<QualitySetting>& levels)
{
    levels.clear();
    levels.push_back(MakeLevel(kDefaultLevelNames[0], 0, 0, 0, 1, 15, 0, 1, 1, 0, 0, false, false, 0, 0.3f, 4));
    levels.push_back(MakeLevel(kDefaultLevelNames[1], 0, 0, 0, 1, 20, 0, 2, 0, 0, 0, false, false, 0, 0.4f, 16));
    levels.push_back(MakeLevel(kDefaultLevelNames[2], 1, 1, 0, 1, 20, 0, 2, 0, 1, 0, false, false, 1, 0.7f, 64));
    levels.push_back(MakeLevel(kDefaultLevelNames[3], 2, 2, 1, 2, 40, 1, 2, 0, 1, 0, false, true, 1, 1.0f, 256));
    levels.push_back(MakeLevel(kDefaultLevelNames[4], 3, 2, 2, 2, 70, 1, 4, 0, 2, 2, true, true, 1, 1.5f, 1024));
    levels.push_back(MakeLevel(kDefaultLevelNames[5], 4, 2, 2, 4, 150, 1, 4, 0, 2, 2, true, true, 1, 2.0f, 4096));
}

// Super::Reset runs first; index 5 is the last default level, "Ultra".
void QualitySettings::Reset()
{
    Super::Reset();
    InitializeDefaultQualitySettings(m_QualitySettings);
    m_CurrentQuality = 5;
}

void QualitySettings::CheckConsistency()
{
    Super::CheckConsistency();
    // An empty list gets a single copy of the "High" default (index 3), so the index clamp below
    // yields 0.
    if (m_QualitySettings.empty())
    {
        dynamic_array<QualitySetting> defaults(kMemTempAlloc);
        InitializeDefaultQualitySettings(defaults);
        m_QualitySettings.push_back(defaults[3]);
    }
    for (QualitySetting& level : m_QualitySettings)
        level.CheckConsistency();
    // With six levels, a stored 9 becomes 5 and -1 becomes 0.
    m_CurrentQuality = Clamp(m_CurrentQuality, 0, GetQualitySettingsCount() - 1);
}

void QualitySettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Here the full check runs only for an empty list, which guarantees at least one level before
    // the index clamp.
    if (m_QualitySettings.empty())
        CheckConsistency();
    // The preference wins over the loaded index, which is only the fallback when the key is
    // absent, e.g. preference 2 with stored index 5 selects 2.
    const int preferred = GetPlayerPrefsInt(kQualityPreferenceKey, m_CurrentQuality);
    m_CurrentQuality = Clamp(preferred, 0, GetQualitySettingsCount() - 1);
    // With -1 and no expensive step, only the textures and LOD settings are pushed on load.
    ApplySettings(-1, false);
}

template <class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    // Transferred first; for version 4 and older it is overwritten below by the stored standalone
    // default.
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality");
    // Versions 3 and older stored six named fields instead of an array, and each field starts from
    // the default level at its position.
    if (transfer.IsVersionSmallerOrEqual(3))
    {
        // The oldest form: six fixed fields, each starting from the default of its place.
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        InitializeDefaultQualitySettings(levels);
        for (int i = 0; i < 6; ++i)
            transfer.Transfer(levels[static_cast<std::size_t>(i)], kOldestLevelFields[i]);
        // Version 2 and older records get shadow projection 0 on every level instead of the
        // default 1.
        if (transfer.IsVersionSmallerOrEqual(2))
            for (QualitySetting& level : levels)
                level.shadowProjection = 0;
        m_QualitySettings.assign(levels.begin(), levels.end());
    }
    else
        transfer.Transfer(m_QualitySettings, "m_QualitySettings");
    // Version 4 and older records hold three per-platform indices. Only the standalone one (3 when
    // absent) becomes current; the mobile and editor values are read and dropped. A six-level list
    // also takes the current default names.
    if (transfer.IsVersionSmallerOrEqual(4))
    {
        std::int32_t standalone = 3;
        std::int32_t mobile = 0;
        std::int32_t editor = 0;
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        transfer.Transfer(mobile, "m_DefaultMobileQuality");
        transfer.Transfer(editor, "m_EditorQuality");
        m_CurrentQuality = standalone;
        if (m_QualitySettings.size() == 6)
            for (std::size_t i = 0; i < 6; ++i)
                m_QualitySettings[i].name = kDefaultLevelNames[i];
    }
    // ApplySettings uses it as a floor on the maximum LOD level while the world plays.
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}

void QualitySettings::ApplySettings(int previousIndex, bool applyExpensiveChanges)
{
    // There is nothing to push without levels; GetCurrent would index an empty array.
    if (m_QualitySettings.empty())
        return;
    const QualitySetting& level = GetCurrent();
    Texture::SetAnisoLimit(static_cast<Texture::AnisotropicFiltering>(level.anisotropicTextures));
    Texture::SetMasterTextureLimit(level.textureQuality, true);
    LODGroupManager* lod = GetLODGroupManagerPtr();
    if (lod != nullptr)
        lod->SetLODBias(level.lodBias);
    int maximumLODLevel = level.maximumLODLevel;
    // While playing, the stripped floor overrides a lower level value, e.g. a level maximum of 0
    // with a stripped value of 2 pushes 2.
    if (IsWorldPlaying() && m_StrippedMaximumLODLevel > maximumLODLevel)
        maximumLODLevel = m_StrippedMaximumLODLevel;
    if (lod != nullptr)
        lod->SetMaximumLODLevel(maximumLODLevel);
    if (!applyExpensiveChanges)
        return;
    // A valid previous index lets the expensive step be skipped when anti-aliasing and vertical
    // sync match; with -1 or an out-of-range index it always runs.
    if (previousIndex >= 0 && previousIndex < GetQualitySettingsCount())
    {
        const QualitySetting& previous = GetQualityForIndex(previousIndex);
        if (previous.antiAliasing == level.antiAliasing && previous.vSyncCount == level.vSyncCount)
            return;
    }
    ApplyExpensiveSettings();
}

void QualitySettings::ApplyExpensiveSettings()
{
    // Each target is optional; a missing screen manager or VR device is skipped.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ReapplyRequestedResolution();
    if (IVRDevice* vr = GetIVRDevice())
        vr->ApplyExpensiveQualitySettings();
}

void QualitySettings::SetCurrentIndex(int index, bool applyExpensiveChanges)
{
    // Without levels, both the index and the preference stay untouched.
    if (m_QualitySettings.empty())
        return;
    // The previous index is captured before the change so that ApplySettings can compare the two
    // levels.
    const int previous = m_CurrentQuality;
    // Clamped before it is stored, so the preference only ever holds an index inside the list,
    // e.g. 8 with six levels stores 5.
    m_CurrentQuality = Clamp(index, 0, GetQualitySettingsCount() - 1);
    SetPlayerPrefsInt(kQualityPreferenceKey, m_CurrentQuality);
    ApplySettings(previous, applyExpensiveChanges);
}

dynamic_array<core::string> QualitySettings::GetQualitySettingsNames() const
{
    dynamic_array<core::string> names(kMemTempAlloc);
    for (const QualitySetting& level : m_QualitySettings)
        names.push_back(level.name);
    return names;
}

// Static, so rendering can ask without holding the manager; it returns 0 when the manager is
// missing or has no levels.
float QualitySettings::GetShadowDistanceForRendering()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && !quality->m_QualitySettings.empty() ? quality->GetCurrent().shadowDistance : 0.0f;
}

// ---- Setters ----------------------------------------------------------------------------------

void QualitySettings::CheckAndApply()
{
    // Re-clamps every level, including the raw value a setter just wrote, before pushing; the
    // expensive step is not taken.
    CheckConsistency();
    ApplySettings(-1, false);
}

void QualitySettings::SetPixelLightCount(int count)
{
    // These setters index the current level directly and need a non-empty list. A negative count
    // is kept until the next CheckConsistency raises it to 0.
    GetCurrentForWriting().pixelLightCount = count;
}

void QualitySettings::SetShadowQuality(int quality)
{
    GetCurrentForWriting().shadows = Clamp(quality, 0, 2);
}

void QualitySettings::SetShadowResolution(int resolution)
{
    GetCurrentForWriting().shadowResolution = Clamp(resolution, 0, 3);
}

void QualitySettings::SetShadowProjection(int projection)
{
    GetCurrentForWriting().shadowProjection = Clamp(projection, 0, 1);
}

void QualitySettings::SetShadowCascades(int cascades)
{
    GetCurrentForWriting().shadowCascades = ClampToOneTwoOrFour(cascades);
}

void QualitySettings::SetShadowDistance(float distance)
{
    // Nothing is pushed; rendering reads the value through GetShadowDistanceForRendering.
    GetCurrentForWriting().shadowDistance = NotNegative(distance);
}

void QualitySettings::SetShadowDistanceTemporarily(float distance)
{
    GetCurrentForWriting().shadowDistance = NotNegative(distance);
}

void QualitySettings::SetShadowNearPlaneOffset(float offset)
{
    GetCurrentForWriting().shadowNearPlaneOffset = NotNegative(offset);
}

void QualitySettings::SetShadowCascade2Split(float split)
{
    // E.g. 1.5 → 1.0 and NaN → 0.
    GetCurrentForWriting().shadowCascade2Split = ClampFloat(split, 0.0f, 1.0f);
}

void QualitySettings::SetShadowCascade4Split(const Vector3f& splits)
{
    // Each split fraction is clamped on its own; their relative order is left as given.
    GetCurrentForWriting().shadowCascade4Split =
        Vector3f(ClampFloat(splits.x, 0.0f, 1.0f), ClampFloat(splits.y, 0.0f, 1.0f), ClampFloat(splits.z, 0.0f, 1.0f));
}

void QualitySettings::SetShadowmaskMode(int mode)
{
    GetCurrentForWriting().shadowmaskMode = Clamp(mode, 0, 1);
}

void QualitySettings::SetSoftParticles(bool enabled)
{
    // The boolean setters only store the flag; nothing is re-checked or pushed.
    GetCurrentForWriting().softParticles = enabled;
}

void QualitySettings::SetSoftVegetation(bool enabled)
{
    GetCurrentForWriting().softVegetation = enabled;
}

void QualitySettings::SetRealtimeReflectionProbes(bool enabled)
{
    GetCurrentForWriting().realtimeReflectionProbes = enabled;
}

void QualitySettings::SetBillboardsFaceCameraPosition(bool enabled)
{
    GetCurrentForWriting().billboardsFaceCameraPosition = enabled;
}

void QualitySettings::SetVSyncCount(int count)
{
    // The raw value is compared before clamping, so setting 9 while the level holds 4 still runs
    // the follow-ups, which clamp it back to 4 and re-apply the resolution.
    if (GetCurrent().vSyncCount == count)
        return;
    GetCurrentForWriting().vSyncCount = count;
    CheckConsistency();
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ReapplyRequestedResolution();
    IVRDevice* vr = GetIVRDevice();
    // Only an active VR device is told here, whereas ApplyExpensiveSettings calls any device that
    // is present.
    if (vr != nullptr && vr->GetActive())
        vr->ApplyExpensiveQualitySettings();
}

void QualitySettings::SetAntiAliasing(int samples)
{
    if (GetCurrent().antiAliasing == samples)
        return;
    GetCurrentForWriting().antiAliasing = samples;
    // Rounded by the check, e.g. 3 → 2; nothing is applied here.
    CheckConsistency();
}

void QualitySettings::SetAnisotropicTextures(int setting)
{
    if (GetCurrent().anisotropicTextures == setting)
        return;
    GetCurrentForWriting().anisotropicTextures = setting;
    // Clamped to 0..2 and pushed to the textures at once, e.g. 5 → 2.
    CheckAndApply();
}

void QualitySettings::SetLODBias(float bias)
{
    // Not equal: NaN always counts as a change.
    if (GetCurrent().lodBias == bias)
        return;
    GetCurrentForWriting().lodBias = bias;
    CheckAndApply();
}

void QualitySettings::SetMaximumLODLevel(int level)
{
    if (GetCurrent().maximumLODLevel == level)
        return;
    GetCurrentForWriting().maximumLODLevel = level;
    // Clamped to 0..7 and pushed, with the stripped floor applied during play.
    CheckAndApply();
}

void QualitySettings::SetParticleRaycastBudget(int budget)
{
    if (GetCurrent().particleRaycastBudget == budget)
        return;
    GetCurrentForWriting().particleRaycastBudget = budget;
    // CheckConsistency has no range for this budget, so the value is stored as given.
    CheckAndApply();
}

void QualitySettings::SetBlendWeights(int weights)
{
    if (GetCurrent().blendWeights == weights)
        return;
    GetCurrentForWriting().blendWeights = weights;
    // Rounded to 1, 2 or 4 by the check, e.g. 3 → 2.
    CheckAndApply();
}

void QualitySettings::SetMasterTextureLimit(int limit)
{
    if (GetCurrent().textureQuality == limit)
        return;
    GetCurrentForWriting().textureQuality = limit;
    // Clamped to 0..10 and pushed as the master texture limit.
    CheckAndApply();
}

void QualitySettings::SetAsyncUploadTimeSlice(int milliseconds)
{
    // The ranges match CheckConsistency, so setter and loaded values agree; nothing is re-applied.
    GetCurrentForWriting().asyncUploadTimeSlice = Clamp(milliseconds, 1, 33);
}

void QualitySettings::SetAsyncUploadBufferSize(int megabytes)
{
    GetCurrentForWriting().asyncUploadBufferSize = Clamp(megabytes, 2, 512);
}

void QualitySettings::SetResolutionScalingFixedDPIFactor(float factor)
{
    // E.g. 0 → 0.1 and NaN → 0.1.
    GetCurrentForWriting().resolutionScalingFixedDPIFactor = ClampFloat(factor, 0.1f, 10.0f);
}

PLX_IMPLEMENT_SERIALIZE(QualitySettings)
PLX_IMPLEMENT_CLASS(QualitySettings, 47, kClassNoFlags)

// ---- The levels as the start-up dialog reads them ---------------------------------------------

QualitySettings* GetQualitySettingsPtr()
{
    Object* object = GetManagerPtrFromContext(ManagerContext::kQualitySettings);
    // Null when the context slot is empty or holds an object of another class.
    return object != nullptr && object->Is<QualitySettings>() ? static_cast<QualitySettings*>(object) : nullptr;
}

int GetQualityLevelCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetQualitySettingsCount() : 0;
}

core::string GetQualityLevelName(int level)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // A negative or out-of-range level gives an empty name rather than indexing past the list.
    if (quality == nullptr || level < 0 || level >= quality->GetQualitySettingsCount())
        return core::string();
    return quality->GetQualityForIndex(level).name;
}

int GetCurrentQualityLevel()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrentIndex() : 0;
}
