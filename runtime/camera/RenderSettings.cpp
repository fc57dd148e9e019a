/*
 * Holds a scene's lighting environment (fog, ambient colours and probe, skybox, reflection, halos,
 * flares, spot cookie) and pushes it into the graphics device's built-in shader vectors and into
 * the default pass context's properties and keywords. Each setter stores its field, then reapplies
 * only the part it affects; UpdateGlobalState reapplies everything, after a default load of the
 * active settings object and whenever the active scene changes. The final ambient probe and the
 * indirect specular colour are derived from the ambient settings and depend on whether a skybox
 * material is set. Transfer reads and writes the fields and upgrades older serialized versions
 * step by step.
 */
#include "runtime/camera/RenderSettings.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/LightCulling.h"
#include "runtime/camera/Light.h"
#include "runtime/camera/LightManager.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/BuiltinShaderParamValues.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/interfaces/GIModuleStandIn.h"
#include "runtime/math/ColorSpaceConversion.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/shaderimpl/BuiltinTexturesStandIn.h"

#include <algorithm>
#include <cmath>

PLX_IMPLEMENT_CLASS(RenderSettings, 104, kClassNoFlags)

namespace
{
// The device's built-in vectors these settings write.
constexpr BuiltinShaderVectorParam kLightModelAmbient = static_cast<BuiltinShaderVectorParam>(33);
constexpr BuiltinShaderVectorParam kShadowColor = static_cast<BuiltinShaderVectorParam>(63);
constexpr BuiltinShaderVectorParam kFogStart = static_cast<BuiltinShaderVectorParam>(83);
constexpr BuiltinShaderVectorParam kFogEnd = static_cast<BuiltinShaderVectorParam>(84);
constexpr BuiltinShaderVectorParam kFogDensity = static_cast<BuiltinShaderVectorParam>(85);
constexpr BuiltinShaderVectorParam kFogColor = static_cast<BuiltinShaderVectorParam>(86);
constexpr BuiltinShaderVectorParam kFogParams = static_cast<BuiltinShaderVectorParam>(87);
constexpr BuiltinShaderVectorParam kAmbientSky = static_cast<BuiltinShaderVectorParam>(94);
constexpr BuiltinShaderVectorParam kAmbientEquator = static_cast<BuiltinShaderVectorParam>(95);
constexpr BuiltinShaderVectorParam kAmbientGround = static_cast<BuiltinShaderVectorParam>(96);
constexpr BuiltinShaderVectorParam kIndirectSpecColor = static_cast<BuiltinShaderVectorParam>(97);

// Built-in keyword indices of the fog modes.
constexpr int kFogLinearKeyword = 17;
constexpr int kFogExpKeyword = 18;
constexpr int kFogExp2Keyword = 19;

// Both are multiplied by the fog density to fill params.x and params.y in ApplyFogParams.
constexpr float kOneOverSqrtLn2 = 1.2011224f;
constexpr float kOneOverLn2 = 1.442695f;
// Bounds for the default reflection resolution after it is rounded to a power of two.
constexpr int kMinReflectionResolution = 16;
constexpr int kMaxReflectionResolution = 2048;
// Name under which the built-in resource manager is asked for the default spot cookie.
const char kSpotCookieName[] = "Soft.psd";

// Properties UpdateGlobalState resets on the default pass context, plus the halo falloff texture.
struct SharedPropertyNames
{
    Quellform::FastPropertyName lightTextureB0{"_LightTextureB0"};
    Quellform::FastPropertyName lightTexture0{"_LightTexture0"};
    Quellform::FastPropertyName shadowMapTexture{"_ShadowMapTexture"};
    Quellform::FastPropertyName lightAsQuad{"_LightAsQuad"};
    Quellform::FastPropertyName lightPos{"_LightPos"};
    Quellform::FastPropertyName lightDir{"_LightDir"};
    Quellform::FastPropertyName lightColor{"_LightColor"};
    Quellform::FastPropertyName lightmapHDR{"plenx_Lightmap_HDR"};
    Quellform::FastPropertyName dynamicLightmapHDR{"plenx_DynamicLightmap_HDR"};
    Quellform::FastPropertyName haloFalloff{"_HaloFalloff"};
};
// Made when first used, after the property names' table exists.
const SharedPropertyNames& GetPropertyNames()
{
    static const SharedPropertyNames s_Names;
    return s_Names;
}

Vector4f Splat(float value)
{
    return Vector4f(value, value, value, value);
}

Vector4f ToVector(const ColorRGBAf& c)
{
    return Vector4f(c.r, c.g, c.b, c.a);
}

// r, g and b linearised in the linear colour space; alpha as stored.
ColorRGBAf ToActiveColorSpace(const ColorRGBAf& c)
{
    return GetActiveColorSpace() == kLinearColorSpace ? GammaToLinearSpaceColor(c) : c;
}

// Every device vector in this file is written through here and is skipped when no graphics device
// exists.
void SetDeviceVector(BuiltinShaderVectorParam param, const Vector4f& value)
{
    if (IsGfxDevice())
        GetGfxDevice().GetBuiltinParamValues().SetVectorParam(param, value);
}

// Binds the default 2D texture under name, with no auxiliary properties.
void SetBuiltinTexture(ShaderPassContext& context, const Quellform::FastPropertyName& name)
{
    context.m_Properties.SetTextureWithNoAuxiliaryProperties(name, builtintex::GetDefaultTexture(kTexDim2D), kTexDim2D,
                                                             0);
}

// Rounds to the nearer of the powers of two around r; the bit smearing makes p the smallest power
// of two not below r, and ties go to the larger one. r = 100 gives p = 128, and 36 is not less
// than 28, so 128; r = 90 gives 26 < 38, so 64. Input of 0 or less gives 16.
int ClosestPowerOfTwoResolution(int r)
{
    if (r <= 0)
        return kMinReflectionResolution;
    std::uint32_t p = static_cast<std::uint32_t>(r) - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p += 1;
    const std::uint32_t value = static_cast<std::uint32_t>(r);
    const std::uint32_t chosen = (value - p / 2) < (p - value) ? p / 2 : p;
    // The min with 2^30 keeps the cast to int positive before the clamp to 16..2048.
    return std::clamp(static_cast<int>(std::min<std::uint32_t>(chosen, 1u << 30)), kMinReflectionResolution,
                      kMaxReflectionResolution);
}

void ForEachLight(void (Light::*step)())
{
    LightManager* manager = GetLightManagerPtr();
    // Without a light manager there are no lights to update.
    if (manager == nullptr)
        return;
    // A step may relink a light (it stays listed): walk a copy of the list.
    dynamic_array<Light*> lights(kMemTempAlloc);
    for (ListNode<Light>& node : manager->GetAllLights())
        lights.push_back(node.GetData());
    for (Light* light : lights)
        (light->*step)();
}
} // namespace

RenderSettings* GetRenderSettingsPtr()
{
    // Null when the context holds nothing or an object of another class.
    Object* settings = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
    return settings != nullptr && settings->Is<RenderSettings>() ? static_cast<RenderSettings*>(settings) : nullptr;
}

void DidChangeActiveScene(PlenxScene*, PlenxScene*)
{
    // Registered in InitializeClass; the scene arguments are ignored and the current settings
    // object reapplies its state.
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->UpdateGlobalState();
}

RenderSettings::RenderSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode)
{
    // Both probes are zeroed here because Reset leaves them untouched.
    m_AmbientProbe.SetZero();
    m_FinalAmbientProbe.SetZero();
    Reset();
    // A new object starts with empty references; Reset gives it the built-in spot cookie.
    m_SpotCookie = PPtr<Texture2D>();
}

void RenderSettings::InitializeClass()
{
    RegisterAllowNameConversion("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterAllowNameConversion("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    // The light manager's class set-up and clean-up are tied to this class's.
    LightManager::InitializeClass();
    (void)GlobalCallbacks::Get().activeSceneChanged.Register(DidChangeActiveScene);
}

void RenderSettings::PostInitializeClass() {}

void RenderSettings::CleanupClass()
{
    GlobalCallbacks::Get().activeSceneChanged.Unregister(DidChangeActiveScene);
    LightManager::CleanupClass();
}

void RenderSettings::Reset()
{
    // Reset leaves the skybox material, the sun, the generated skybox reflection and the ambient
    // probes as they are; every other serialized field gets its default.
    Super::Reset();
    m_Fog = false;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_FogMode = kFogExp2;
    m_FogDensity = 0.01f;
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = kAmbientSkybox;
    m_SubtractiveShadowColor = ColorRGBAf(0.42f, 0.478f, 0.627f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_HaloTexture = PPtr<Texture2D>();
    // Without a resource manager the cookie reference gets instance ID 0.
    const BuiltinResourceManager* builtins = GetBuiltinResourceManager();
    m_SpotCookie = PPtr<Texture2D>(
        builtins != nullptr ? builtins->GetResourceInstanceID(TypeOf<Texture2D>(), core::string(kSpotCookieName)) : 0);
    m_DefaultReflectionMode = kReflectionSkybox;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_ReflectionIntensity = 1.0f;
    m_CustomReflection = PPtr<Cubemap>();
    m_IndirectSpecularColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
}

void RenderSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Only a default load of the object the context holds as its render settings touches global
    // state; other loaded settings objects stay passive.
    if (mode == kDefaultAwakeFromLoad && GetManagerPtrFromContext(ManagerContext::kRenderSettings) == this)
        UpdateGlobalState();
}

void RenderSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // Example: a linear fog start of 50 with an end of 40 becomes an end of 50.01, and a
    // reflection resolution of 100 becomes 128.
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
    m_DefaultReflectionResolution = ClosestPowerOfTwoResolution(m_DefaultReflectionResolution);
    if (m_LinearFogStart + 0.01f > m_LinearFogEnd)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, 1, 5);
}

void RenderSettings::UpdateGlobalState()
{
    const SharedPropertyNames& names = GetPropertyNames();
    ShaderPassContext& context = GetDefaultPassContext();
    // Per-light properties on the default pass context go back to defaults: default textures, no
    // quad, position at the origin, direction +z, black light colour and zero lightmap HDR values.
    SetBuiltinTexture(context, names.lightTextureB0);
    SetBuiltinTexture(context, names.lightTexture0);
    SetBuiltinTexture(context, names.shadowMapTexture);
    context.m_Properties.SetFloat(names.lightAsQuad, 0.0f);
    context.m_Properties.SetVector(names.lightPos, Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
    context.m_Properties.SetVector(names.lightDir, Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
    context.m_Properties.SetVector(names.lightColor, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    context.m_Properties.SetVector(names.lightmapHDR, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    context.m_Properties.SetVector(names.dynamicLightmapHDR, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));

    // The built-in cookie is named by its ID; it loads when a light first draws with it.
    if (GetDefaultSpotCookie() == nullptr)
    {
        const BuiltinResourceManager* builtins = GetBuiltinResourceManager();
        m_SpotCookie = PPtr<Texture2D>(
            builtins != nullptr ? builtins->GetResourceInstanceID(TypeOf<Texture2D>(), core::string(kSpotCookieName))
                                : 0);
    }
    // The final probe, fog, halo texture, each light's halo and flare, default reflection and
    // indirect specular colour are then rebuilt from the stored fields.
    UpdateFinalAmbientProbe();
    ApplyFogParams();
    ApplyHaloTexture();
    ForEachLight(&Light::SetupHalo);
    ForEachLight(&Light::SetupFlare);
    UpdateDefaultReflection();
    UpdateIndirectSpecularColor();
}

// ---- Fog -----------------------------------------------------------------------------------

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    ApplyFogParams();
}

void RenderSettings::SetUseFogNoDirty(bool fog)
{
    m_Fog = fog;
    ApplyFogParams();
}

void RenderSettings::SetFogMode(FogMode mode)
{
    m_FogMode = mode;
    ApplyFogParams();
}

void RenderSettings::SetFogDensity(float density)
{
    m_FogDensity = density;
    ApplyFogParams();
}

void RenderSettings::SetLinearFogStart(float start)
{
    m_LinearFogStart = start;
    ApplyFogParams();
}

void RenderSettings::SetLinearFogEnd(float end)
{
    m_LinearFogEnd = end;
    ApplyFogParams();
}

void RenderSettings::SetFogColor(const ColorRGBAf& color)
{
    m_FogColor = color;
    ApplyFogParams();
}

void RenderSettings::ApplyFogParams() const
{
    // A mode outside the three means no fog.
    int mode = m_Fog ? static_cast<int>(m_FogMode) : 0;
    if (mode < kFogLinear || mode > kFogExp2)
        mode = 0;
    // With fog off the device still gets values: start 10000, end 20000, zero density and zero
    // params, and all three fog keywords end up disabled.
    float start = 10000.0f, end = 20000.0f, density = 0.0f;
    Vector4f params(0.0f, 0.0f, 0.0f, 0.0f);
    if (mode != 0)
    {
        start = m_LinearFogStart;
        end = m_LinearFogEnd;
        density = m_FogDensity;
        // x and y are filled for every fog mode, linear included.
        params.x = density * kOneOverSqrtLn2;
        params.y = density * kOneOverLn2;
        if (mode == kFogLinear)
        {
            // Linear fog packs its factor as z * distance + w = (end - distance) / (end - start);
            // start 0 and end 300 give z = -1/300 and w = 1. A range of magnitude 0.0001 or less
            // leaves z and w at 0.
            const float range = end - start;
            const float scale = std::fabs(range) > 0.0001f ? 1.0f / range : 0.0f;
            params.z = -scale;
            params.w = end * scale;
        }
    }
    SetDeviceVector(kFogStart, Splat(start));
    SetDeviceVector(kFogEnd, Splat(end));
    SetDeviceVector(kFogDensity, Splat(density));
    SetDeviceVector(kFogParams, params);
    // The fog colour is converted to the active colour space; its alpha goes out as stored.
    SetDeviceVector(kFogColor, ToVector(ToActiveColorSpace(m_FogColor)));

    // All three keywords are cleared first, so at most one, the current mode's, stays enabled.
    ShaderKeywordSet& keywords = GetDefaultPassContext().m_Keywords;
    keywords.Disable(kFogLinearKeyword);
    keywords.Disable(kFogExpKeyword);
    keywords.Disable(kFogExp2Keyword);
    if (mode == kFogLinear)
        keywords.Enable(kFogLinearKeyword);
    else if (mode == kFogExp)
        keywords.Enable(kFogExpKeyword);
    else if (mode == kFogExp2)
        keywords.Enable(kFogExp2Keyword);
}

float RenderSettings::CalcFogFactor(float density, float distance)
{
    // Squared exponential falloff: density 0.01 at distance 100 gives d = 1 and a factor of about
    // 0.632.
    const float d = density * distance;
    return 1.0f - std::exp(-(d * d));
}

float RenderSettings::CalcFogFactor(float distance) const
{
    // Uses the squared form whatever m_FogMode holds, and 0 when fog is off.
    return m_Fog ? CalcFogFactor(m_FogDensity, distance) : 0.0f;
}

// ---- Ambient -------------------------------------------------------------------------------

void RenderSettings::SetAmbientSkyColor(const ColorRGBAf& color)
{
    m_AmbientSkyColor = color;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientEquatorColor(const ColorRGBAf& color)
{
    m_AmbientEquatorColor = color;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientGroundColor(const ColorRGBAf& color)
{
    m_AmbientGroundColor = color;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientMode(AmbientMode mode)
{
    m_AmbientMode = mode;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientIntensity(float intensity)
{
    m_AmbientIntensity = intensity;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientLightOld(const ColorRGBAf& color)
{
    // Sets all three gradient colours to one colour; the ambient mode is left as it is.
    m_AmbientSkyColor = color;
    m_AmbientEquatorColor = color;
    m_AmbientGroundColor = color;
    UpdateFinalAmbientProbe();
}

ColorRGBAf RenderSettings::GetFFAmbientDeviceColor() const
{
    // Half of every channel, alpha included: a sky of 0.4 gives 0.2.
    const ColorRGBAf sky = ToActiveColorSpace(m_AmbientSkyColor);
    return ColorRGBAf(sky.r * 0.5f, sky.g * 0.5f, sky.b * 0.5f, sky.a * 0.5f);
}

void RenderSettings::SetupAmbient() const
{
    SetDeviceVector(kLightModelAmbient, ToVector(GetFFAmbientDeviceColor()));
    SetDeviceVector(kAmbientSky, ToVector(ToActiveColorSpace(m_AmbientSkyColor)));
    SetDeviceVector(kAmbientEquator, ToVector(ToActiveColorSpace(m_AmbientEquatorColor)));
    SetDeviceVector(kAmbientGround, ToVector(ToActiveColorSpace(m_AmbientGroundColor)));
    // Sent unconverted, since UpdateIndirectSpecularColor already stores it in the active colour
    // space; every other colour is converted here.
    SetDeviceVector(kIndirectSpecColor, ToVector(m_IndirectSpecularColor));
    SetDeviceVector(kShadowColor, ToVector(ToActiveColorSpace(m_SubtractiveShadowColor)));
}

void RenderSettings::UpdateFinalAmbientProbe()
{
    // Rebuilt from zero each call: skybox mode with a skybox scales the ambient probe by the
    // intensity taken to linear space, custom mode copies the ambient probe unchanged, and every
    // other case uses the colour gradient.
    m_FinalAmbientProbe.SetZero();
    const bool hasSkybox = GetSkyboxMaterial() != nullptr;
    if (m_AmbientMode == kAmbientSkybox && hasSkybox)
    {
        m_FinalAmbientProbe.AddWeighted(m_AmbientProbe, GammaToLinearSpace(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kAmbientCustom)
    {
        m_FinalAmbientProbe = m_AmbientProbe;
        return;
    }
    // Any other mode builds the three-colour gradient; the flat and skybox-less modes from the
    // sky colour alone.
    const ColorRGBAf sky = GammaToLinearSpaceColor(m_AmbientSkyColor);
    ColorRGBAf equator = GammaToLinearSpaceColor(m_AmbientEquatorColor);
    ColorRGBAf ground = GammaToLinearSpaceColor(m_AmbientGroundColor);
    if (m_AmbientMode == kAmbientSkybox || m_AmbientMode == kAmbientFlat)
    {
        equator = sky;
        ground = sky;
    }
    // The equator colour is the constant term, with directional terms up (sky minus equator) and
    // down (ground minus equator); when all three colours are equal both directional terms are
    // zero.
    m_FinalAmbientProbe.AddAmbientLight(equator);
    m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), sky - equator);
    m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), ground - equator);
}

void RenderSettings::SetAmbientProbe(const SphericalHarmonicsL2& probe)
{
    bool same = true;
    // Stops at the first coefficient that differs by more than 0.00001; a probe within that
    // tolerance everywhere is ignored and nothing is recomputed.
    for (int i = 0; i < 27 && same; ++i)
        same = std::fabs(probe.sh[i] - m_AmbientProbe.sh[i]) <= 0.00001f;
    if (same)
        return;
    m_AmbientProbe = probe;
    // Both updates read the new ambient probe.
    UpdateIndirectSpecularColor();
    UpdateFinalAmbientProbe();
}

void RenderSettings::CalculateAmbientProbeFromSkybox()
{
    // Only skybox mode with a skybox bakes; the baked probe goes through SetAmbientProbe, which
    // skips an unchanged one. Every other case only rebuilds the final probe.
    Material* skybox = GetSkyboxMaterial();
    if (m_AmbientMode == kAmbientSkybox && skybox != nullptr)
    {
        SphericalHarmonicsL2 probe;
        probe.SetZero();
        AmbientProbeBaker::BakeAmbientProbe(skybox, probe);
        SetAmbientProbe(probe);
        return;
    }
    UpdateFinalAmbientProbe();
}

void RenderSettings::UpdateIndirectSpecularColor()
{
    // Without a skybox the colour is opaque black; otherwise r, g and b are coefficients 0, 9 and
    // 18 of the ambient probe times the reflection intensity, and alpha is the intensity itself.
    if (GetSkyboxMaterial() == nullptr)
    {
        m_IndirectSpecularColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float i = m_ReflectionIntensity;
    ColorRGBAf color(m_AmbientProbe.sh[0] * i, m_AmbientProbe.sh[9] * i, m_AmbientProbe.sh[18] * i, i);
    // Stored in gamma space when that space is active, which is why SetupAmbient sends it as is.
    if (GetActiveColorSpace() == kGammaColorSpace)
        color = LinearToGammaSpaceColor(color);
    m_IndirectSpecularColor = color;
}

// ---- Skybox, sun, reflection ------------------------------------------------------------------

void RenderSettings::SetSkyboxMaterial(Material* material)
{
    // Clearing the skybox while the reflection mode is not custom also drops the generated skybox
    // cubemap and reapplies the default reflection; the indirect specular colour is updated in
    // every case.
    m_SkyboxMaterial = PPtr<Material>(material);
    if (GetSkyboxMaterial() == nullptr && m_DefaultReflectionMode != kReflectionCustom)
    {
        CleanupGeneratedSkyboxReflection("skybox material cleared");
        UpdateDefaultReflection();
    }
    UpdateIndirectSpecularColor();
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    return m_SkyboxMaterial;
}

void RenderSettings::SetSun(Light* light)
{
    m_Sun = PPtr<Light>(light);
}

Light* RenderSettings::GetSun() const
{
    // A sun set explicitly wins; otherwise FindBrightestDirectionalLight decides.
    if (Light* sun = m_Sun)
        return sun;
    return FindBrightestDirectionalLight(false);
}

void RenderSettings::SetDefaultReflectionMode(DefaultReflectionMode mode)
{
    m_DefaultReflectionMode = mode;
    UpdateDefaultReflection();
}

void RenderSettings::SetCustomReflection(Cubemap* cubemap)
{
    m_CustomReflection = PPtr<Cubemap>(cubemap);
    UpdateDefaultReflection();
}

void RenderSettings::SetGeneratedSkyboxReflection(Cubemap* cubemap)
{
    m_GeneratedSkyboxReflection = PPtr<Cubemap>(cubemap);
    UpdateDefaultReflection();
}

Cubemap* RenderSettings::GetCustomReflection() const
{
    return m_CustomReflection;
}

Cubemap* RenderSettings::GetGeneratedSkyboxReflection() const
{
    return m_GeneratedSkyboxReflection;
}

void RenderSettings::SetReflectionIntensity(float intensity)
{
    // An unchanged intensity returns before either update.
    if (intensity == m_ReflectionIntensity)
        return;
    m_ReflectionIntensity = intensity;
    UpdateDefaultReflection();
    UpdateIndirectSpecularColor();
}

void RenderSettings::SetReflectionBounces(int bounces)
{
    // Going through CheckConsistency keeps the stored value clamped: 7 bounces are stored as 5,
    // and a resolution of 300 as 256.
    m_ReflectionBounces = bounces;
    CheckConsistency();
}

void RenderSettings::SetDefaultReflectionResolution(int resolution)
{
    m_DefaultReflectionResolution = resolution;
    CheckConsistency();
}

void RenderSettings::UpdateDefaultReflection()
{
    // Skybox mode uses the generated cubemap and every other mode the custom one; either may be
    // null and is passed on as is.
    Cubemap* texture =
        m_DefaultReflectionMode != kReflectionSkybox ? GetCustomReflection() : GetGeneratedSkyboxReflection();
    SetDefaultReflectionTexture(texture, m_ReflectionIntensity);
}

// The reason text is not used.
void RenderSettings::CleanupGeneratedSkyboxReflection(const char*)
{
    if (GetGeneratedSkyboxReflection() != nullptr)
        m_GeneratedSkyboxReflection = PPtr<Cubemap>();
}

// ---- Halos and flares --------------------------------------------------------------------------

void RenderSettings::SetHaloStrength(float strength)
{
    m_HaloStrength = strength;
    ForEachLight(&Light::SetupHalo);
}

void RenderSettings::SetFlareStrength(float strength)
{
    m_FlareStrength = strength;
    ForEachLight(&Light::SetupFlare);
}

void RenderSettings::SetFlareFadeSpeed(float speed)
{
    m_FlareFadeSpeed = speed;
    ForEachLight(&Light::SetupFlare);
}

void RenderSettings::ApplyLightChanges(LightsUpdateType type)
{
    // kUpdateFlares refreshes flares only, kUpdateHalos halos only, and any other value both.
    if (type != kUpdateFlares)
        ForEachLight(&Light::SetupHalo);
    if (type != kUpdateHalos)
        ForEachLight(&Light::SetupFlare);
}

void RenderSettings::ApplyHaloTexture() const
{
    ShaderPassContext& context = GetDefaultPassContext();
    // A halo texture is bound as the falloff; without one the default 2D texture takes its place.
    const Texture2D* halo = m_HaloTexture;
    if (halo != nullptr)
        context.m_Properties.SetTexture(GetPropertyNames().haloFalloff, halo);
    else
        SetBuiltinTexture(context, GetPropertyNames().haloFalloff);
}

Texture2D* RenderSettings::GetDefaultSpotCookie() const
{
    return m_SpotCookie;
}

// ---- Serialized form -------------------------------------------------------------------------

template <class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Version 8 is written; the order of the calls below is the serialized layout.
    transfer.SetVersion(8);
    transfer.Transfer(m_Fog, "m_Fog");
    // Pads after the single bool so the following fields stay aligned.
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor");
    TransferEnumWithNameForceIntSize(transfer, m_FogMode, "m_FogMode");
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart");
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd");
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor");
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor");
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor");
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    TransferEnumWithNameForceIntSize(transfer, m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SubtractiveShadowColor, "m_SubtractiveShadowColor");
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    TransferEnumWithNameForceIntSize(transfer, m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    transfer.Transfer(m_CustomReflection, "m_CustomReflection");
    transfer.Transfer(m_AmbientProbe, "m_AmbientProbe");
    transfer.Transfer(m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection");
    transfer.Transfer(m_Sun, "m_Sun");
    transfer.Transfer(m_IndirectSpecularColor, "m_IndirectSpecularColor");

    // Upgrades run oldest first, each building on the ones before. Version 1 or older holds one
    // ambient colour under m_AmbientLight, copied into all three colours with flat mode.
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        ColorRGBAf ambient = m_AmbientSkyColor;
        transfer.Transfer(ambient, "m_AmbientLight");
        m_AmbientSkyColor = ambient;
        m_AmbientEquatorColor = ambient;
        m_AmbientGroundColor = ambient;
        m_AmbientMode = kAmbientFlat;
    }
    // Flat mode reads the sky colour in UpdateFinalAmbientProbe, so data up to version 4 in flat
    // mode gets the equator colour there.
    if (transfer.IsVersionSmallerOrEqual(4) && m_AmbientMode == kAmbientFlat)
        m_AmbientSkyColor = m_AmbientEquatorColor;
    if (transfer.IsVersionSmallerOrEqual(5))
    {
        // Up to version 5 the intensities go to gamma space: the ambient one only in linear colour
        // space and outside trilight mode, the reflection one always.
        if (m_AmbientMode != kAmbientTrilight && GetActiveColorSpace() == kLinearColorSpace)
            m_AmbientIntensity = LinearToGammaSpace(m_AmbientIntensity);
        m_ReflectionIntensity = LinearToGammaSpace(m_ReflectionIntensity);
    }
    if (transfer.IsVersionSmallerOrEqual(6))
    {
        // Up to version 6 the ambient intensity is folded into all four channels of each gradient
        // colour, and m_AmbientIntensity itself is kept: intensity 2 turns a sky channel of 0.2
        // into 0.4.
        const float i = m_AmbientIntensity;
        for (ColorRGBAf* color : {&m_AmbientSkyColor, &m_AmbientEquatorColor, &m_AmbientGroundColor})
            *color = ColorRGBAf(color->r * i, color->g * i, color->b * i, color->a * i);
    }
    // Up to version 7 the subtractive shadow colour is read again under the name
    // m_MixedShadowColor.
    if (transfer.IsVersionSmallerOrEqual(7))
        transfer.Transfer(m_SubtractiveShadowColor, "m_MixedShadowColor");
}

PLX_IMPLEMENT_SERIALIZE(RenderSettings)
