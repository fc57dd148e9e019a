#pragma once
// RenderSettings: a scene's lighting environment (ambient light and its probe, fog, the
// skybox material and the sun, the subtractive shadow colour, the default reflection, halo
// and flare strengths, the halo texture and the default spot cookie). Each scene owns one, in
// manager slot 25; GetRenderSettingsPtr gives the active scene's. The settings become global
// rendering state: built-in shader vectors of the device, global textures, vectors and the
// fog keywords of the shared pass context, and the final ambient probe that light-probe
// sampling uses as the scene's ambient. Its class starts and stops the light manager. Main
// thread only.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/SphericalHarmonicsL2.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

class Cubemap;
class Light;
class Material;
class PlenxScene;
class Texture2D;

class RenderSettings : public LevelGameManager
{
    PLX_DECLARE_OBJECT(RenderSettings, LevelGameManager)
    PLX_DECLARE_SERIALIZE()

    enum FogMode : std::int32_t
    {
        kFogLinear = 1,
        kFogExp = 2,
        kFogExp2 = 3,
    };
    enum AmbientMode : std::int32_t
    {
        kAmbientSkybox = 0,
        kAmbientTrilight = 1,
        kAmbientFlat = 3,
        kAmbientCustom = 4,
    };
    enum DefaultReflectionMode : std::int32_t
    {
        kReflectionSkybox = 0,
        kReflectionCustom = 1,
    };
    enum LightsUpdateType : std::int32_t
    {
        kUpdateHalosAndFlares = 0,
        kUpdateHalos = 1,
        kUpdateFlares = 2,
    };

    RenderSettings(MemLabelId label, ObjectCreationMode mode);

    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass();

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    // Pushes every setting into global state.
    void UpdateGlobalState();

    // ---- Fog ----
    void SetUseFog(bool fog);
    void SetUseFogNoDirty(bool fog);
    void SetFogMode(FogMode mode);
    void SetFogDensity(float density);
    void SetLinearFogStart(float start);
    void SetLinearFogEnd(float end);
    void SetFogColor(const ColorRGBAf& color);
    bool GetUseFog() const { return m_Fog; }
    FogMode GetFogMode() const { return m_FogMode; }
    float GetFogDensity() const { return m_FogDensity; }
    float GetLinearFogStart() const { return m_LinearFogStart; }
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    void ApplyFogParams() const;
    static float CalcFogFactor(float density, float distance);
    float CalcFogFactor(float distance) const;

    // ---- Ambient ----
    void SetAmbientSkyColor(const ColorRGBAf& color);
    void SetAmbientEquatorColor(const ColorRGBAf& color);
    void SetAmbientGroundColor(const ColorRGBAf& color);
    void SetAmbientMode(AmbientMode mode);
    void SetAmbientIntensity(float intensity);
    void SetAmbientLightOld(const ColorRGBAf& color);
    const ColorRGBAf& GetAmbientSkyColor() const { return m_AmbientSkyColor; }
    const ColorRGBAf& GetAmbientEquatorColor() const { return m_AmbientEquatorColor; }
    const ColorRGBAf& GetAmbientGroundColor() const { return m_AmbientGroundColor; }
    AmbientMode GetAmbientMode() const { return m_AmbientMode; }
    float GetAmbientIntensity() const { return m_AmbientIntensity; }
    const ColorRGBAf& GetFlatAmbientColor() const { return m_AmbientSkyColor; }
    ColorRGBAf GetFFAmbientDeviceColor() const;
    void SetupAmbient() const;
    void UpdateFinalAmbientProbe();
    const SphericalHarmonicsL2& GetFinalAmbientProbe() const { return m_FinalAmbientProbe; }
    void SetAmbientProbe(const SphericalHarmonicsL2& probe);
    const SphericalHarmonicsL2& GetAmbientProbe() const { return m_AmbientProbe; }
    void CalculateAmbientProbeFromSkybox();
    void UpdateIndirectSpecularColor();
    const ColorRGBAf& GetIndirectSpecularColor() const { return m_IndirectSpecularColor; }

    // ---- Skybox, sun, reflection ----
    void SetSkyboxMaterial(Material* material);
    Material* GetSkyboxMaterial() const;
    void SetSun(Light* light);
    // The sun light, else the brightest directional light (may be null).
    Light* GetSun() const;
    void SetSubtractiveShadowColor(const ColorRGBAf& color) { m_SubtractiveShadowColor = color; }
    const ColorRGBAf& GetSubtractiveShadowColor() const { return m_SubtractiveShadowColor; }
    void SetDefaultReflectionMode(DefaultReflectionMode mode);
    DefaultReflectionMode GetDefaultReflectionMode() const { return m_DefaultReflectionMode; }
    void SetCustomReflection(Cubemap* cubemap);
    void SetGeneratedSkyboxReflection(Cubemap* cubemap);
    Cubemap* GetCustomReflection() const;
    Cubemap* GetGeneratedSkyboxReflection() const;
    void SetReflectionIntensity(float intensity);
    float GetReflectionIntensity() const { return m_ReflectionIntensity; }
    void SetReflectionBounces(int bounces);
    int GetReflectionBounces() const { return m_ReflectionBounces; }
    void SetDefaultReflectionResolution(int resolution);
    int GetDefaultReflectionResolution() const { return m_DefaultReflectionResolution; }
    void UpdateDefaultReflection();
    void CleanupGeneratedSkyboxReflection(const char* reason);

    // ---- Halos and flares ----
    void SetHaloStrength(float strength);
    float GetHaloStrength() const { return m_HaloStrength; }
    void SetFlareStrength(float strength);
    float GetFlareStrength() const { return m_FlareStrength; }
    void SetFlareFadeSpeed(float speed);
    float GetFlareFadeSpeed() const { return m_FlareFadeSpeed; }
    void ApplyLightChanges(LightsUpdateType type);
    void ApplyHaloTexture() const;
    Texture2D* GetDefaultSpotCookie() const;

private:
    bool m_Fog;
    ColorRGBAf m_FogColor;
    FogMode m_FogMode;
    float m_FogDensity;
    float m_LinearFogStart;
    float m_LinearFogEnd;
    ColorRGBAf m_AmbientSkyColor;
    ColorRGBAf m_AmbientEquatorColor;
    ColorRGBAf m_AmbientGroundColor;
    float m_AmbientIntensity;
    AmbientMode m_AmbientMode;
    ColorRGBAf m_SubtractiveShadowColor;
    PPtr<Material> m_SkyboxMaterial;
    float m_HaloStrength;
    float m_FlareStrength;
    float m_FlareFadeSpeed;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Texture2D> m_SpotCookie;
    DefaultReflectionMode m_DefaultReflectionMode;
    std::int32_t m_DefaultReflectionResolution;
    std::int32_t m_ReflectionBounces;
    float m_ReflectionIntensity;
    PPtr<Cubemap> m_CustomReflection;
    SphericalHarmonicsL2 m_AmbientProbe;
    PPtr<Cubemap> m_GeneratedSkyboxReflection;
    PPtr<Light> m_Sun;
    ColorRGBAf m_IndirectSpecularColor;
    SphericalHarmonicsL2 m_FinalAmbientProbe;
};

// The active scene's render settings (manager slot 25), or null.
RenderSettings* GetRenderSettingsPtr();
// The active-scene-changed callback: the new scene's settings become the global state.
void DidChangeActiveScene(PlenxScene* previous, PlenxScene* next);
