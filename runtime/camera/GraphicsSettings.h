#pragma once
// The graphics settings: the project-wide manager of the rendering pipeline (context slot 6,
// persistent type 30). It holds which shader each built-in rendering feature uses (deferred
// shading and reflections, the legacy deferred lighting, screen-space shadows, depth-normals,
// motion vectors, halos, flares), the shaders and variant collections the build always carries,
// the default sprite material, the scriptable render pipeline asset, per-tier switches
// (rendering path, HDR, shadows), the shader defines of each shader compiler platform, the
// transparency sort rule and the two light-unit switches. Its class initialisation also
// creates the render manager's global state, and its clean-up destroys it.
//
// Main thread only.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector3f.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstdint>

class Material;
class Shader;
class ShaderVariantCollection;

namespace graphicssettings
{
inline constexpr char kMonoBehaviourClassName[] = "MonoBehaviour";
}

// The shader a built-in feature uses, or its mode 0 when the feature is off.
struct BuiltinShaderSettings
{
    enum BuiltinShaderMode : std::int32_t
    {
        kBuiltinShaderDisabled = 0,
        kBuiltinShaderUseBuiltin = 1,
    };

    std::int32_t m_Mode = kBuiltinShaderUseBuiltin;
    PPtr<Shader> m_Shader;

    // Keeps the material of the slot in step with the shader: none resolved leaves the slot;
    // a shader without minimumPasses passes in its active sub-shader is refused with an
    // error; a material of another shader is re-targeted; an empty slot gets a new material
    // (hide flags 61). Callers keep the slot of their own and use the feature only while the
    // mode is not 0 and the slot holds a material.
    void CreateMaterialIfNeeded(Material** slot, int minimumPasses) const;

    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The switches of one graphics tier.
struct TierGraphicsSettings
{
    std::int32_t renderingPath = 0;
    std::int32_t hdrMode = 0;
    std::int32_t realtimeGICPUUsage = 0;
    bool useCascadedShadowMaps = false;
    bool prefer32BitShadowMaps = false;
    bool enableLPPV = false;
    bool useHDR = false;

    static const char* GetTypeString() { return "TierGraphicsSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// A set of 32 shader-define bits stored as a "fixed_bitset" of one 32-bit word. A stored set
// of any other word count is taken for what its first word holds (none: all clear), with a
// warning.
struct ShaderDefineBits
{
    std::uint32_t bits = 0;

    static const char* GetTypeString() { return "fixed_bitset"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The shader defines of one shader compiler platform, one set per tier.
struct PlatformShaderDefines
{
    std::int32_t shaderPlatform = 0;
    ShaderDefineBits definesTier[3];

    static const char* GetTypeString() { return "PlatformShaderDefines"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

class GraphicsSettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(GraphicsSettings, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()

    enum BuiltinShaderType : std::int32_t
    {
        kDeferredShading = 0,
        kDeferredReflections = 1,
        kLegacyDeferredLighting = 2,
        kScreenSpaceShadows = 3,
        kDepthNormals = 4,
        kMotionVectors = 5,
        kLightHalo = 6,
        kLensFlare = 7,
        kBuiltinShaderTypeCount = 8,
    };
    enum BuiltinMaterialType : std::int32_t
    {
        kSpritesDefaultMaterial = 0,
    };
    static constexpr int kTierCount = 3;

    GraphicsSettings(MemLabelId label, ObjectCreationMode mode);
    ~GraphicsSettings() override;

    // Also the render manager's global state.
    static void InitializeClass();
    static void CleanupClass();

    // Every record on (shaders kept), the preloaded collections emptied (the always-included
    // shaders kept), the tiers zeroed, the sort rule (0, axis (0, 0, 1)) and both light
    // switches cleared.
    void SmartReset() override;

    // Out-of-range types answer the deferred-shading record.
    const BuiltinShaderSettings& GetBuiltinShaderSettings(int type) const;
    BuiltinShaderSettings& GetBuiltinShaderSettings(int type);
    // Type 0: the sprites' default material (the pipeline's own default is the scriptable
    // pipeline's, which is not built); any other type: none.
    PPtr<Material> GetBuiltinMaterial(int type) const;

    // A reference to the pipeline asset, a managed script object.
    typedef NamedClassPPtr<graphicssettings::kMonoBehaviourClassName> RenderPipelineReference;
    const RenderPipelineReference& GetRenderPipeline() const { return m_CustomRenderPipeline; }
    // Cleans the running pipeline up first (when its asset resolves and a managed runtime is
    // loaded), then stores the reference, the same one too.
    void SetRenderPipeline(const RenderPipelineReference& pipeline);
    void CleanupRenderPipeline();

    bool GetLightsUseLinearIntensity() const { return m_LightsUseLinearIntensity; }
    bool GetLightsUseColorTemperature() const { return m_LightsUseColorTemperature; }
    // On a change: stores it and refreshes every light.
    void SetLightsUseLinearIntensity(bool enabled);
    void SetLightsUseColorTemperature(bool enabled);

    int GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int mode) { m_TransparencySortMode = mode; }
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    void SetTransparencySortAxis(const Vector3f& axis) { m_TransparencySortAxis = axis; }

    // tier is 0 to 2 (graphics tiers 1 to 3).
    const TierGraphicsSettings& GetTierSettings(int tier) const { return m_TierSettings[tier]; }
    TierGraphicsSettings& GetTierSettings(int tier) { return m_TierSettings[tier]; }
    // The tier the running device's capabilities name.
    const TierGraphicsSettings& GetCurrentTierSettings() const;

    // The defines of the running device's shader compiler platform (the first matching
    // entry); none leaves the current defines as they are. Once the device exists.
    void InitShaderDefines();
    // Bit define of the current defines of the tier (0: "defines_Tier1"). False for a tier
    // outside 0 to 2 and a define outside 0 to 31.
    bool HasShaderDefine(int tier, int define) const;
    const PlatformShaderDefines& GetCurrentShaderDefines() const { return m_CurrentShaderDefines; }
    // Warms up the variants of every preloaded collection, in order.
    void WarmupPreloadedShaders();

    // ---- The stored record ------------------------------------------------------------
    BuiltinShaderSettings m_Deferred;
    BuiltinShaderSettings m_DeferredReflections;
    BuiltinShaderSettings m_ScreenSpaceShadows;
    BuiltinShaderSettings m_LegacyDeferred;
    BuiltinShaderSettings m_MotionVectors;
    BuiltinShaderSettings m_DepthNormals;
    BuiltinShaderSettings m_LightHalo;
    BuiltinShaderSettings m_LensFlare;
    dynamic_array<PPtr<Shader>> m_AlwaysIncludedShaders;
    dynamic_array<PPtr<ShaderVariantCollection>> m_PreloadedShaders;
    PPtr<Material> m_SpritesDefaultMaterial;
    RenderPipelineReference m_CustomRenderPipeline;
    TierGraphicsSettings m_TierSettings[kTierCount];
    dynamic_array<PlatformShaderDefines> m_ShaderDefinesPerShaderCompiler;
    PlatformShaderDefines m_CurrentShaderDefines;
    std::int32_t m_TransparencySortMode;
    Vector3f m_TransparencySortAxis;
    bool m_LightsUseLinearIntensity;
    bool m_LightsUseColorTemperature;

private:
    // Stores a switch read from data and refreshes the lights when it differs.
    void ApplyLightSwitch(bool& field, bool value);
};

// The graphics settings of context slot 6, which must be loaded.
inline GraphicsSettings& GetGraphicsSettings()
{
    return *static_cast<GraphicsSettings*>(GetManagerFromContext(ManagerContext::kGraphicsSettings));
}
// The graphics settings, or null before they are loaded (or while the slot holds another
// class's stand-in in tests).
GraphicsSettings* GetGraphicsSettingsPtr();
