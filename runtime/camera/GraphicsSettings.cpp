/*
 * Stores and serialises the graphics settings. It resolves built-in shader records by type, keeps
 * built-in materials in step with their shaders and applies the light-unit switches. Transfer
 * writes every field in a fixed order; on a real read it routes the two light switches through
 * ApplyLightSwitch, so lights refresh only when a value changes. Stored shader defines become
 * queryable only after InitShaderDefines copies the running platform's entry into
 * m_CurrentShaderDefines, which HasShaderDefine tests. Replacing the pipeline reference first
 * calls the managed clean-up, found by name through the scripting runtime.
 */
#include "runtime/camera/GraphicsSettings.h"

#include "runtime/camera/Light.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/ShaderVariantCollectionStandIn.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/SubShader.h"
#include "runtime/utilities/Format.h"

#include <type_traits>

namespace
{
// The managed pipeline's clean-up, when a managed runtime is loaded and knows the class.
void InvokeCleanupRenderPipeline()
{
    // Without a loaded managed runtime there is no pipeline to clean up, so the hook is skipped
    // silently.
    if (GetMonoManagerPtr() == nullptr)
        return;
    ScriptingClassPtr klass =
        scripting_class_from_fullname("PlenxEngine.dll", "PlenxEngine.Experimental.Rendering", "RenderPipelineManager");
    // The method is looked up with zero parameters, and the invocation below passes no arguments
    // to match.
    ScriptingMethodPtr method = scripting_class_get_method_from_name(klass, "CleanupRenderPipeline", 0);
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(exception, false);
}

// The passes of the shader's active sub-shader; 0 for a shader without a runtime shader or
// sub-shaders.
int ActiveSubShaderPassCount(const Shader& shader)
{
    const Quellform::IntShader* runtime = shader.GetShader();
    // Either step may be null; both cases give 0, so such a shader fails any minimumPasses above
    // 0.
    const Quellform::SubShader* active = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    return active != nullptr ? active->GetPassCount() : 0;
}

// Warming a collection's variants up belongs to the collections, which compile nothing yet:
// the collection is loaded, which is all there is to do.
void WarmupVariants(ShaderVariantCollection&) {}
} // namespace

// ---- Built-in shader records ----------------------------------------------------------------

void BuiltinShaderSettings::CreateMaterialIfNeeded(Material** slot, int minimumPasses) const
{
    Shader* shader = m_Shader;
    // A null slot pointer returns before anything is read through it.
    if (shader == nullptr || slot == nullptr)
        return;
    // The pass check comes before the slot is examined. With minimumPasses 3 against a two-pass
    // sub-shader, the error is logged against the shader's instance ID, and any material already
    // in the slot is left as it was, still on its old shader.
    if (ActiveSubShaderPassCount(*shader) < minimumPasses)
    {
        DebugStringToFile(Format("This custom render path shader needs to have at least %i passes.", minimumPasses), 0,
                          __FILE__, __LINE__, kLogFlagError, shader->GetInstanceID());
        return;
    }
    if (*slot != nullptr)
    {
        // The material object in the slot is kept, and its shader is set only when it differs.
        if ((*slot)->GetShader() != shader)
            (*slot)->SetShader(shader);
        return;
    }
    *slot = Material::CreateMaterial(*shader, static_cast<HideFlags>(61), false);
}

template <class TransferFunction> void BuiltinShaderSettings::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the stored fields.
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Shader, "m_Shader");
}

template <class TransferFunction> void TierGraphicsSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderingPath, "renderingPath");
    transfer.Transfer(hdrMode, "hdrMode");
    transfer.Transfer(realtimeGICPUUsage, "realtimeGICPUUsage");
    transfer.Transfer(useCascadedShadowMaps, "useCascadedShadowMaps");
    transfer.Transfer(prefer32BitShadowMaps, "prefer32BitShadowMaps");
    transfer.Transfer(enableLPPV, "enableLPPV");
    transfer.Transfer(useHDR, "useHDR");
    transfer.Align();
}

template <class TransferFunction> void ShaderDefineBits::Transfer(TransferFunction& transfer)
{
    // The stored form is an array of words, so the single word is wrapped in a temporary array; on
    // write it carries exactly one element.
    dynamic_array<std::uint32_t> words(kMemTempAlloc);
    words.push_back(bits);
    transfer.TransferSTLStyleArray(words, kNoTransferFlags);
    transfer.Align();
    // Writing and pointer remapping leave bits as they are; only a real read takes the word back.
    if (!transfer.IsReading() || std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        return;
    if (words.size() != 1)
        WarningString(Format("A shader define set of %zu words is read as one of one word.", words.size()));
    // For example, a stored set of two words 0x5 and 0x9 warns and keeps 0x5, and an empty set
    // warns and clears all 32 bits.
    bits = words.empty() ? 0u : words[0];
}

template <class TransferFunction> void PlatformShaderDefines::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(shaderPlatform, "shaderPlatform");
    // Array indices 0 to 2 are stored under the names Tier1 to Tier3.
    transfer.Transfer(definesTier[0], "defines_Tier1");
    transfer.Transfer(definesTier[1], "defines_Tier2");
    transfer.Transfer(definesTier[2], "defines_Tier3");
    transfer.Align();
}

// ---- The settings ---------------------------------------------------------------------------

GraphicsSettings::GraphicsSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_AlwaysIncludedShaders(label), m_PreloadedShaders(label),
      m_ShaderDefinesPerShaderCompiler(label), m_TransparencySortMode(0), m_TransparencySortAxis(0, 0, 1),
      m_LightsUseLinearIntensity(false), m_LightsUseColorTemperature(false)
{
}

GraphicsSettings::~GraphicsSettings() = default;

void GraphicsSettings::InitializeClass()
{
    RenderManager::InitializeClass();
}

void GraphicsSettings::CleanupClass()
{
    RenderManager::CleanupClass();
}

void GraphicsSettings::SmartReset()
{
    Super::SmartReset();
    // Each type from 0 to 7 reaches a different record, type 0 through the switch's default, so
    // every record's mode is reset exactly once.
    for (int type = 0; type < kBuiltinShaderTypeCount; ++type)
        GetBuiltinShaderSettings(type).m_Mode = BuiltinShaderSettings::kBuiltinShaderUseBuiltin;
    m_PreloadedShaders.clear();
    for (TierGraphicsSettings& tier : m_TierSettings)
        tier = TierGraphicsSettings();
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0, 0, 1);
    m_LightsUseLinearIntensity = false;
    m_LightsUseColorTemperature = false;
}

const BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int type) const
{
    // The cast only selects the non-const overload so the switch is written once; the result goes
    // back out as const.
    return const_cast<GraphicsSettings*>(this)->GetBuiltinShaderSettings(type);
}

BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int type)
{
    switch (type)
    {
        // The cases follow the enum, not the member order. kDeferredShading has no case of its own
        // and reaches m_Deferred through the default.
        case kDeferredReflections:
            return m_DeferredReflections;
        case kLegacyDeferredLighting:
            return m_LegacyDeferred;
        case kScreenSpaceShadows:
            return m_ScreenSpaceShadows;
        case kDepthNormals:
            return m_DepthNormals;
        case kMotionVectors:
            return m_MotionVectors;
        case kLightHalo:
            return m_LightHalo;
        case kLensFlare:
            return m_LensFlare;
        default:
            return m_Deferred;
    }
}

PPtr<Material> GraphicsSettings::GetBuiltinMaterial(int type) const
{
    return type == kSpritesDefaultMaterial ? m_SpritesDefaultMaterial : PPtr<Material>();
}

void GraphicsSettings::SetRenderPipeline(const RenderPipelineReference& pipeline)
{
    // The old pipeline is cleaned up only while its reference resolves to a live object; a null or
    // dangling reference is simply overwritten.
    if (!m_CustomRenderPipeline.IsNull() && Object::IDToPointer(m_CustomRenderPipeline.GetInstanceID()) != nullptr)
        InvokeCleanupRenderPipeline();
    m_CustomRenderPipeline = pipeline;
}

void GraphicsSettings::CleanupRenderPipeline()
{
    InvokeCleanupRenderPipeline();
}

void GraphicsSettings::SetLightsUseLinearIntensity(bool enabled)
{
    ApplyLightSwitch(m_LightsUseLinearIntensity, enabled);
}

void GraphicsSettings::SetLightsUseColorTemperature(bool enabled)
{
    ApplyLightSwitch(m_LightsUseColorTemperature, enabled);
}

void GraphicsSettings::ApplyLightSwitch(bool& field, bool value)
{
    // Equal values return early, so UpdateAllLights runs only on an actual change.
    if (field == value)
        return;
    field = value;
    UpdateAllLights();
}

const TierGraphicsSettings& GraphicsSettings::GetCurrentTierSettings() const
{
    // An activeTier outside 0 to 2 falls to the last tier; for example, 5 or -1 both read
    // m_TierSettings[2].
    int tier = static_cast<int>(GetGraphicsCaps().activeTier);
    if (tier < 0 || tier >= kTierCount)
        tier = kTierCount - 1;
    return m_TierSettings[tier];
}

void GraphicsSettings::InitShaderDefines()
{
    // The unchecked getter can be null before a device exists, and then the current defines stay
    // as they are.
    const GfxDevice* device = GetUncheckedRealGfxDevice();
    if (device == nullptr)
        return;
    // The renderer is mapped to its compiler platform and matched against each entry's
    // shaderPlatform. The first match is copied whole, with all three tiers; later duplicates are
    // never reached.
    const int platform = ShaderCompilerPlatformFromGfxDeviceRenderer(device->GetRenderer());
    for (const PlatformShaderDefines& defines : m_ShaderDefinesPerShaderCompiler)
        if (defines.shaderPlatform == platform)
        {
            m_CurrentShaderDefines = defines;
            return;
        }
}

bool GraphicsSettings::HasShaderDefine(int tier, int define) const
{
    // Scripts pass any value: both indices are checked before they index.
    if (tier < 0 || tier >= kTierCount || define < 0 || define > 31)
        return false;
    // For example, tier 1 with define 4 tests bit 0x10 of the word stored as defines_Tier2.
    return (m_CurrentShaderDefines.definesTier[tier].bits & (1u << define)) != 0;
}

void GraphicsSettings::WarmupPreloadedShaders()
{
    for (const PPtr<ShaderVariantCollection>& reference : m_PreloadedShaders)
        if (ShaderVariantCollection* collection = reference)
            WarmupVariants(*collection);
}

template <class TransferFunction> void GraphicsSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Data is written as version 12, and the read path below checks the version of the data it
    // reads against 10.
    transfer.SetVersion(12);
    // The stored order matches neither the enum nor the members: m_LegacyDeferred comes before
    // m_DepthNormals, which comes before m_MotionVectors.
    transfer.Transfer(m_Deferred, "m_Deferred");
    transfer.Transfer(m_DeferredReflections, "m_DeferredReflections");
    transfer.Transfer(m_ScreenSpaceShadows, "m_ScreenSpaceShadows");
    transfer.Transfer(m_LegacyDeferred, "m_LegacyDeferred");
    transfer.Transfer(m_DepthNormals, "m_DepthNormals");
    transfer.Transfer(m_MotionVectors, "m_MotionVectors");
    transfer.Transfer(m_LightHalo, "m_LightHalo");
    transfer.Transfer(m_LensFlare, "m_LensFlare");
    transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
    transfer.Transfer(m_PreloadedShaders, "m_PreloadedShaders");
    transfer.Transfer(m_SpritesDefaultMaterial, "m_SpritesDefaultMaterial");
    transfer.Transfer(m_CustomRenderPipeline, "m_CustomRenderPipeline");
    transfer.Transfer(m_TransparencySortMode, "m_TransparencySortMode");
    transfer.Transfer(m_TransparencySortAxis, "m_TransparencySortAxis");
    transfer.Transfer(m_TierSettings[0], "m_TierSettings_Tier1");
    transfer.Transfer(m_TierSettings[1], "m_TierSettings_Tier2");
    transfer.Transfer(m_TierSettings[2], "m_TierSettings_Tier3");
    transfer.Transfer(m_ShaderDefinesPerShaderCompiler, "m_ShaderDefinesPerShaderCompiler");
    // Writing and pointer remapping transfer the fields directly, so those passes never refresh
    // lights.
    if (!transfer.IsReading() || std::is_same_v<TransferFunction, RemapPPtrTransfer>)
    {
        transfer.Transfer(m_LightsUseLinearIntensity, "m_LightsUseLinearIntensity");
        transfer.Transfer(m_LightsUseColorTemperature, "m_LightsUseColorTemperature");
        return;
    }
    // A switch read from data refreshes the lights only when it changes them; the safe reader
    // takes only the switches it found, and data of version 10 or older had neither.
    bool linearIntensity = m_LightsUseLinearIntensity;
    // The locals start from the current values, so a switch the safe reader does not find keeps
    // its value and ApplyLightSwitch can compare old against new.
    bool colorTemperature = m_LightsUseColorTemperature;
    transfer.Transfer(linearIntensity, "m_LightsUseLinearIntensity");
    // DidReadLastProperty reports only the most recent property, so it is asked right after each
    // switch's Transfer; other readers count every switch as found.
    const bool foundLinear = std::is_same_v<TransferFunction, SafeBinaryRead> ? transfer.DidReadLastProperty() : true;
    transfer.Transfer(colorTemperature, "m_LightsUseColorTemperature");
    const bool foundTemperature =
        std::is_same_v<TransferFunction, SafeBinaryRead> ? transfer.DidReadLastProperty() : true;
    if (foundLinear)
        ApplyLightSwitch(m_LightsUseLinearIntensity, linearIntensity);
    if (foundTemperature)
        ApplyLightSwitch(m_LightsUseColorTemperature, colorTemperature);
    // Data of version 10 or older ends with both switches false whatever was read; a version-9
    // record with the linear switch set still loads it as off.
    if (transfer.IsVersionSmallerOrEqual(10))
    {
        m_LightsUseLinearIntensity = false;
        m_LightsUseColorTemperature = false;
    }
}

PLX_IMPLEMENT_SERIALIZE(GraphicsSettings)
PLX_IMPLEMENT_CLASS(GraphicsSettings, 30, kClassNoFlags)

GraphicsSettings* GetGraphicsSettingsPtr()
{
    Object* object = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
    // The slot may hold an object of another class, and the Is check turns that case into null
    // rather than a wrong cast.
    return object != nullptr && object->Is<GraphicsSettings>() ? static_cast<GraphicsSettings*>(object) : nullptr;
}
