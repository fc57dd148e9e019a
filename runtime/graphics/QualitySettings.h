#pragma once
// The quality settings: the project-wide manager (context slot 11, persistent type 47) that
// holds the game's named quality levels and the index of the current one. Each level
// bundles the rendering trade-offs (lights, shadows, texture resolution and filtering,
// anti-aliasing, vertical sync, level-of-detail bias, skinning, particle rays, upload budget).
// Loaded levels are clamped into their ranges; the current level comes from the player
// preference "PlenxGraphicsQuality" when it exists (the stored index only decides without
// one) and is written back there whenever it changes. The settings that must be pushed
// reach the textures, the LOD group manager, the screen and the VR device through
// ApplySettings; everybody else reads the current level when it needs it.
//
// Main thread only.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

class QualitySettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(QualitySettings, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()

    enum ShadowQuality : std::int32_t
    {
        kShadowsDisable = 0,
        kShadowsHardOnly = 1,
        kShadowsAll = 2,
    };
    enum ShadowmaskMode : std::int32_t
    {
        kShadowmask = 0,
        kDistanceShadowmask = 1,
    };

    // One level. A new one is the "Very Low" level of the default list.
    struct QualitySetting
    {
        explicit QualitySetting(MemLabelId label = kMemDefault);

        core::string name;
        std::int32_t pixelLightCount = 0;
        std::int32_t shadows = kShadowsDisable;
        std::int32_t shadowResolution = 0;
        std::int32_t shadowProjection = 1;
        std::int32_t shadowCascades = 1;
        float shadowDistance = 15.0f;
        float shadowNearPlaneOffset = 3.0f;
        float shadowCascade2Split = 0.33333334f;
        Vector3f shadowCascade4Split = Vector3f(0.06666667f, 0.2f, 0.46666667f);
        std::int32_t shadowmaskMode = kShadowmask;
        // Bones per vertex.
        std::int32_t blendWeights = 1;
        // The base mip level of every texture; 0 full resolution.
        std::int32_t textureQuality = 1;
        std::int32_t anisotropicTextures = 0;
        // Samples.
        std::int32_t antiAliasing = 0;
        std::int32_t vSyncCount = 0;
        bool softParticles = false;
        bool softVegetation = false;
        bool realtimeReflectionProbes = false;
        bool billboardsFaceCameraPosition = false;
        float lodBias = 0.3f;
        std::int32_t maximumLODLevel = 0;
        std::int32_t particleRaycastBudget = 4;
        // Milliseconds and megabytes of the asynchronous uploads.
        std::int32_t asyncUploadTimeSlice = 2;
        std::int32_t asyncUploadBufferSize = 4;
        float resolutionScalingFixedDPIFactor = 1.0f;

        static const char* GetTypeString() { return "QualitySetting"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
        // Every field into its range, in the order the settings check them.
        void CheckConsistency();
    };

    QualitySettings(MemLabelId label, ObjectCreationMode mode);
    ~QualitySettings() override;

    // Points the graphics device's vertical-sync query at the loaded settings.
    static void InitializeClass();
    static void CleanupClass();

    // The six default levels, Ultra current.
    void Reset() override;
    // An empty list gets the "High" level; every level is clamped; the index is kept inside
    // the list.
    void CheckConsistency() override;
    // The level of the preference (the stored index without one), clamped, then applied.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // Pushes the current level into the textures and the LOD group manager, and with
    // applyExpensiveChanges, when anti-aliasing or vertical sync differ from the level at
    // previousIndex (read only then), applies the expensive settings.
    void ApplySettings(int previousIndex, bool applyExpensiveChanges);
    // The requested resolution again, and the VR device's quality-dependent settings.
    void ApplyExpensiveSettings();
    // Clamps the index into the list, stores it in the preference and applies the level.
    void SetCurrentIndex(int index, bool applyExpensiveChanges);

    int GetCurrentIndex() const { return m_CurrentQuality; }
    int GetQualitySettingsCount() const { return static_cast<int>(m_QualitySettings.size()); }
    const QualitySetting& GetCurrent() const { return m_QualitySettings[static_cast<std::size_t>(m_CurrentQuality)]; }
    // The current level, for tests that set its fields without a setter's follow-ups.
    QualitySetting& GetCurrentForWriting() { return m_QualitySettings[static_cast<std::size_t>(m_CurrentQuality)]; }
    const QualitySetting& GetQualityForIndex(int index) const
    {
        return m_QualitySettings[static_cast<std::size_t>(index)];
    }
    dynamic_array<core::string> GetQualitySettingsNames() const;
    int GetCurrentVSyncCount() const { return GetCurrent().vSyncCount; }
    // The current level's shadow resolution tier (0 low to 3 very high).
    int GetCurrentShadowResolution() const { return GetCurrent().shadowResolution; }
    // The current level's shadow distance; 0 without quality settings.
    static float GetShadowDistanceForRendering();

    // Setters on the current level, each with the clamp or follow-up of its field.
    void SetPixelLightCount(int count);
    void SetShadowQuality(int quality);
    void SetShadowResolution(int resolution);
    void SetShadowProjection(int projection);
    void SetShadowCascades(int cascades);
    void SetShadowDistance(float distance);
    void SetShadowDistanceTemporarily(float distance);
    void SetShadowNearPlaneOffset(float offset);
    void SetShadowCascade2Split(float split);
    void SetShadowCascade4Split(const Vector3f& splits);
    void SetShadowmaskMode(int mode);
    void SetSoftParticles(bool enabled);
    void SetSoftVegetation(bool enabled);
    void SetRealtimeReflectionProbes(bool enabled);
    void SetBillboardsFaceCameraPosition(bool enabled);
    void SetVSyncCount(int count);
    void SetAntiAliasing(int samples);
    void SetAnisotropicTextures(int setting);
    void SetLODBias(float bias);
    void SetMaximumLODLevel(int level);
    void SetParticleRaycastBudget(int budget);
    void SetBlendWeights(int weights);
    void SetMasterTextureLimit(int limit);
    void SetAsyncUploadTimeSlice(int milliseconds);
    void SetAsyncUploadBufferSize(int megabytes);
    void SetResolutionScalingFixedDPIFactor(float factor);

    // The six default levels: "Very Low", "Low", "Medium", "High", "Very High", "Ultra".
    static void InitializeDefaultQualitySettings(dynamic_array<QualitySetting>& levels);

    // ---- The stored record ------------------------------------------------------------
    dynamic_array<QualitySetting> m_QualitySettings;
    // The floor of the maximum LOD level while the world plays.
    std::int32_t m_StrippedMaximumLODLevel;
    std::int32_t m_CurrentQuality;

private:
    // After a setter changed a field that ApplySettings pushes.
    void CheckAndApply();
};

// The quality settings of context slot 11, which must be loaded.
inline QualitySettings& GetQualitySettings()
{
    return *static_cast<QualitySettings*>(GetManagerFromContext(ManagerContext::kQualitySettings));
}
// The quality settings, or null before they are loaded (or when the slot holds another class's
// stand-in in tests below these settings).
QualitySettings* GetQualitySettingsPtr();

// The loaded levels as the start-up dialog offers them: none without quality settings.
int GetQualityLevelCount();
// The level's name; empty outside the list.
core::string GetQualityLevelName(int level);
// The current level; 0 without quality settings.
int GetCurrentQualityLevel();
