/*
 * Implements the material: a shader reference and saved property values, while the values the
 * renderer draws with live in a reference-counted SharedMaterialData that render jobs may also
 * hold. Writers go through EnsureSharedMaterialData, which copies the data when it is shared;
 * readers use it as it is. The property sheet is built lazily from the shader's defaults with the
 * saved values written over them. Hashes of the properties that feed state blocks are recomputed
 * at once or marked dirty and settled before a pass is applied. Passes are applied through a
 * per-material cache of recorded display lists. The file also makes built-in materials lazily and
 * reads and writes the stored form.
 */
#include "runtime/shaders/Material.h"

#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/ScriptMapper.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/Pass.h"
#include "runtime/shaders/shaderimpl/ShaderState.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/shaders/shaderimpl/SubShader.h"
#include "runtime/utilities/CRC32.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

PLX_IMPLEMENT_CLASS(Material, 21, kClassNoFlags)
PLX_IMPLEMENT_SERIALIZE(Material)

namespace
{
// The built-in materials: not reference counted, destroyed with all other objects.
Material* s_DefaultMaterial = nullptr;
// Each built-in pointer is filled on first request and cleared when that material's main-thread
// cleanup runs, and again in CleanupClass.
Material* s_DefaultDiffuseMaterial = nullptr;
Material* s_StencilWriteMaterial = nullptr;
constexpr HideFlags kBuiltinMaterialHideFlags = static_cast<HideFlags>(61);

const ShaderPropertySheet* GlobalProperties()
{
    // Null until the shared pass context exists; callers then pass null as the global properties.
    return g_SharedPassContext != nullptr ? &g_SharedPassContext->m_Properties : nullptr;
}

Quellform::IntShader* RuntimeOf(const Shader* shader)
{
    return shader != nullptr ? shader->GetShader() : nullptr;
}

Quellform::SubShader* ActiveSubShaderOf(const Shader* shader)
{
    Quellform::IntShader* runtime = RuntimeOf(shader);
    // The sub-shader count is checked first, so GetActiveSubShader is never asked of a runtime
    // that has no sub-shaders.
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return nullptr;
    return runtime->GetActiveSubShader();
}

// Looks the name up through the script mapper when there is one and otherwise uses the default
// shader, so a missing built-in shader still gives a material that draws with the default shader.
Material* MakeBuiltinMaterial(const char* shaderName)
{
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapperPtr())
        shader = mapper->FindShader(core::string(shaderName));
    if (shader == nullptr)
        shader = Shader::GetDefaultOrNull();
    // Without even the error shader there is nothing to draw with.
    if (shader == nullptr)
        return nullptr;
    return Material::CreateMaterial(*shader, kBuiltinMaterialHideFlags, false);
}

void InitializeDefaultMaterial()
{
    // Runs from the initializedEngineGraphics callback that InitializeClass registers; the
    // material is created from code and is given no shader here.
    Material* material = CreateObjectFromCode<Material>(kBuiltinMaterialHideFlags);
    s_DefaultMaterial = material;
}
} // namespace

Material::Material(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode)
{
}

Material::~Material()
{
    // ThreadedCleanup sets the pointer to null after releasing it, so a later call does nothing.
    ThreadedCleanup();
}

void Material::ThreadedCleanup()
{
    // Only this material's own reference is dropped; other holders keep the data alive.
    if (m_SharedMaterialData != nullptr)
        m_SharedMaterialData->Release();
    m_SharedMaterialData = nullptr;
}

void Material::MainThreadCleanup()
{
    if (m_SharedMaterialData != nullptr)
    {
        // Holders that still share it see the properties as gone.
        m_SharedMaterialData->m_PropertiesBuilt = false;
        m_SharedMaterialData->Release();
        m_SharedMaterialData = nullptr;
    }
    if (s_DefaultMaterial == this)
        s_DefaultMaterial = nullptr;
    if (s_DefaultDiffuseMaterial == this)
        s_DefaultDiffuseMaterial = nullptr;
    if (s_StencilWriteMaterial == this)
        s_StencilWriteMaterial = nullptr;
    Super::MainThreadCleanup();
}

void Material::InitializeClass()
{
    // Class set-up may run again after a cleanup (tests): the callback stays listed once.
    GlobalCallbacks::Get().initializedEngineGraphics.Unregister(&InitializeDefaultMaterial);
    // Unregistering first keeps the callback from being listed twice when set-up runs again.
    GlobalCallbacks::Get().initializedEngineGraphics.Register(&InitializeDefaultMaterial);
}

void Material::CleanupClass()
{
    GlobalCallbacks::Get().initializedEngineGraphics.Unregister(&InitializeDefaultMaterial);
    s_DefaultMaterial = nullptr;
    s_DefaultDiffuseMaterial = nullptr;
    s_StencilWriteMaterial = nullptr;
}

// ---- Shared data ---------------------------------------------------------------------------

void Material::EnsureSharedMaterialData()
{
    // Creates the data when there is none; otherwise it makes sure this material holds the only
    // reference. Every writer calls this before changing the data.
    if (m_SharedMaterialData == nullptr)
        m_SharedMaterialData = SharedMaterialData::Create(kMemMaterial);
    else
        UnshareMaterialData();
}

void Material::UnshareMaterialData()
{
    // A reference count of 1 means no one else holds the data, so it is written in place.
    // Otherwise the material copies it, drops its reference to the shared block and keeps the
    // copy, and the other holders keep the old values. A render job holding a reference makes the
    // count 2, so the next write makes a copy.
    if (m_SharedMaterialData == nullptr || m_SharedMaterialData->GetRefCount() == 1)
        return;
    SharedMaterialData* copy = SharedMaterialData::CreateCopy(*m_SharedMaterialData);
    m_SharedMaterialData->Release();
    m_SharedMaterialData = copy;
}

SharedMaterialData* Material::AcquireSharedMaterialData()
{
    // Properties are built and dirty hashes settled before the reference is added, so the holder
    // gets a built sheet with current hashes; the returned reference belongs to the caller.
    BuildPropertiesIfNeeded();
    if (m_SharedMaterialData == nullptr)
        EnsureSharedMaterialData();
    if (m_SharedMaterialData->m_HashesDirty)
        UpdateHashes();
    m_SharedMaterialData->AddRef();
    return m_SharedMaterialData;
}

SharedMaterialData* Material::AcquireSharedMaterialDataFromJob() const
{
    // Nothing is built or copied here: data that is missing, unbuilt or has dirty hashes gives
    // null, and the caller goes without it.
    SharedMaterialData* data = m_SharedMaterialData;
    if (data == nullptr || !data->m_PropertiesBuilt || data->m_HashesDirty)
        return nullptr;
    data->AddRef();
    return data;
}

void Material::ResetAllCachedMaterialData(const Shader* shader)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    // Each material whose data names shader is unshared first, so holders keep their own copy, and
    // is then pointed at the default shader. Display lists are invalidated for every material that
    // has data, not only for those that used shader.
    Object::FindObjectsOfType(TypeOf<Material>(), materials);
    for (Object* object : materials)
    {
        Material& material = *static_cast<Material*>(object);
        if (material.m_SharedMaterialData == nullptr)
            continue;
        material.UnshareMaterialData();
        SharedMaterialData& data = *material.m_SharedMaterialData;
        if (data.m_Shader == shader)
            data.m_Shader = Shader::GetDefaultOrNull();
        MaterialDisplayListCache::InvalidateDisplayLists(data);
    }
}

// ---- Reset, shader and building --------------------------------------------------------

void Material::Reset()
{
    Super::Reset();
    // Rebuilds with the shader the material already names; Super::Reset runs first.
    ResetWithShader(m_Shader);
}

void Material::ResetWithShader(Shader* shader)
{
    if (m_SharedMaterialData == nullptr)
        m_SharedMaterialData = SharedMaterialData::Create(kMemMaterial);
    ClearProperties();
    m_SavedProperties.Clear();
    UnshareMaterialData();
    // The data's shader is set before the early return, so a material reset while no shader is
    // available records its given shader and keeps an empty, unbuilt sheet.
    m_SharedMaterialData->m_Shader = shader;
    // The default shader is the error shader the graphics start loaded; without it there is
    // nothing to build from.
    if (shader == nullptr && Shader::GetDefaultOrNull() == nullptr)
        return;
    // The instancing and double-sided GI flags are reset only when there is a shader to build
    // from; with none they keep their values.
    m_EnableInstancingVariants = false;
    m_DoubleSidedGI = false;
    UpdateToNewShader();
}

void Material::SetShader(Shader* shader)
{
    // Setting a shader always rebuilds, and through UpdateToNewShader it drops the custom render
    // queue and the RenderType override tag.
    m_Shader = PPtr<Shader>(shader);
    UpdateToNewShader();
}

void Material::UpdateToNewShader()
{
    m_CustomRenderQueue = -1;
    // A value of 0 removes the tag; see SetOverrideTag.
    SetOverrideTag(shadertag::GetShaderTagID("RenderType"), 0);
    EnsureSharedMaterialData();
    // The keyword set is taken from the string m_ShaderKeywords, which DidModifyShaderKeywordSet
    // keeps in step with the set.
    keywords::StringToKeywordSet(m_ShaderKeywords, m_SharedMaterialData->m_Keywords);
    BuildProperties();
}

Shader* Material::GetShader() const
{
    // Falls back to Shader::GetDefault, while building uses Shader::GetDefaultOrNull instead.
    Shader* shader = m_Shader;
    return shader != nullptr ? shader : Shader::GetDefault();
}

void Material::AwakeFromLoad(AwakeFromLoadMode mode)
{
    // After a load, the stored keyword string and instancing flag are copied into the shared data
    // and the sheet is rebuilt from nothing.
    Super::AwakeFromLoad(mode);
    EnsureSharedMaterialData();
    keywords::StringToKeywordSet(m_ShaderKeywords, m_SharedMaterialData->m_Keywords);
    ClearProperties();
    m_SharedMaterialData->m_EnableInstancing = m_EnableInstancingVariants;
    BuildProperties();
}

void Material::ClearProperties()
{
    EnsureSharedMaterialData();
    // Clearing invalidates the recorded display lists and marks the sheet unbuilt, so the next
    // reader builds it again.
    m_SharedMaterialData->m_Properties.Clear(false);
    MaterialDisplayListCache::InvalidateDisplayLists(*m_SharedMaterialData);
    m_SharedMaterialData->m_PropertiesBuilt = false;
}

Shader* Material::ShaderForBuilding() const
{
    Shader* shader = m_Shader;
    return shader != nullptr ? shader : Shader::GetDefaultOrNull();
}

bool Material::ArePropertiesBuilt() const
{
    // A sheet built with no shader counts as built only while no shader is available. Once a
    // default shader loads, this returns false and the next access rebuilds from that shader.
    if (m_SharedMaterialData == nullptr || !m_SharedMaterialData->m_PropertiesBuilt)
        return false;
    // Built without any shader (none named, no error shader loaded): an empty sheet that
    // stays until a shader appears.
    return m_SharedMaterialData->m_Shader != nullptr || ShaderForBuilding() == nullptr;
}

void Material::BuildPropertiesIfNeeded()
{
    if (!ArePropertiesBuilt())
        BuildProperties();
}

void Material::BuildProperties()
{
    // There are three outcomes: with no shader at all, a built, empty sheet with zero hashes; with
    // a shader that has no runtime, nothing changes and the sheet stays unbuilt; otherwise the
    // shader's defaults with the saved values written over them.
    Shader* shader = ShaderForBuilding();
    Quellform::IntShader* runtime = RuntimeOf(shader);
    if (shader == nullptr)
    {
        // No shader at all: render jobs still get the material's data (they draw nothing
        // with it), with an empty sheet.
        if (m_SharedMaterialData != nullptr && m_SharedMaterialData->m_PropertiesBuilt &&
            m_SharedMaterialData->m_Shader == nullptr)
            return;
        // An empty sheet that was already built without a shader is kept; otherwise the data is
        // emptied and marked built, with clean hashes of 0.
        EnsureSharedMaterialData();
        SharedMaterialData& data = *m_SharedMaterialData;
        data.m_Properties.Clear(false);
        MaterialDisplayListCache::InvalidateDisplayLists(data);
        data.m_Shader = nullptr;
        data.m_PropertiesBuilt = true;
        data.m_MaterialInstanceID = GetInstanceID();
        data.m_HashesDirty = false;
        data.m_ShadowCasterHash = 0;
        data.m_StateKeyHash = 0;
        return;
    }
    // Nothing is built, so ArePropertiesBuilt stays false and later accesses try again.
    if (runtime == nullptr)
        return;
    EnsureSharedMaterialData();
    SharedMaterialData& data = *m_SharedMaterialData;
    const ShaderPropertySheet* defaults = runtime->GetDefaultProperties();
    if (defaults != nullptr)
    {
        data.m_Properties.CopyFrom(*defaults);
        // The saved properties first gain any default entries they lack; then every saved value is
        // written over the defaults, so saved values win.
        m_SavedProperties.AddNewQuellformProps(*defaults);
    }
    else
        data.m_Properties.Clear(false);
    m_SavedProperties.AssignDefinedPropertiesTo(data.m_Properties);
    // Recordings made from the previous sheet would replay its values.
    MaterialDisplayListCache::InvalidateDisplayLists(data);
    data.m_Shader = shader;
    data.m_PropertiesBuilt = true;
    data.m_MaterialInstanceID = GetInstanceID();
    // The hashes are recomputed at once rather than marked dirty, since the whole sheet has just
    // changed.
    UpdateHashes();
}

void Material::UpdateHashes()
{
    EnsureSharedMaterialData();
    SharedMaterialData& data = *m_SharedMaterialData;
    // Both hashes are zeroed before any return, so an early exit leaves clean zeros rather than
    // old values.
    data.m_HashesDirty = false;
    data.m_ShadowCasterHash = 0;
    data.m_StateKeyHash = 0;
    // The hashes come from the material's own shader, not from data.m_Shader: when only the
    // default shader was built, both hashes stay 0.
    Shader* own = m_Shader;
    Quellform::IntShader* runtime = RuntimeOf(own);
    if (own == nullptr || runtime == nullptr || !data.m_PropertiesBuilt)
    {
        // The default shader draws with key 0: its state blocks must exist for it.
        if (data.m_PropertiesBuilt)
            if (Quellform::IntShader* fallback = RuntimeOf(data.m_Shader))
                fallback->CreateStateBlocksForKey(0, &data.m_Properties, GlobalProperties());
        return;
    }
    // The shadow caster hash covers the keyword set, the sheet and the shader. The state key hash
    // covers only the properties the runtime lists as state-block inputs, taken from the sheet and
    // the global properties.
    if (Quellform::Pass* shadowCaster = own->GetShadowCasterPass())
        data.m_ShadowCasterHash = shadowCaster->ComputePassValuesHash(data.m_Keywords, &data.m_Properties, own);
    const ShaderPropertySheet* globals = GlobalProperties();
    data.m_StateKeyHash = Quellform::ComputeStateBlockValuesHash(runtime->GetStateBlockProperties(), &data.m_Properties,
                                                                 globals);
    // The state blocks for the new key are created now, before any pass is applied with it.
    runtime->CreateStateBlocksForKey(data.m_StateKeyHash, &data.m_Properties, globals);
}

void Material::UpdateHashesOnPropertyChange(const Quellform::FastPropertyName& name)
{
    // The data built from the material's own shader names it already; a destroyed shader
    // never stays there (ResetAllCachedMaterialData), so the look-up by ID is spared.
    Shader* built = m_SharedMaterialData != nullptr ? m_SharedMaterialData->m_Shader : nullptr;
    // When the built shader has the instance ID that m_Shader names, its pointer is reused;
    // otherwise the PPtr is resolved.
    Shader* own = built != nullptr && built->GetInstanceID() == m_Shader.GetInstanceID() ? built
                                                                                    : static_cast<Shader*>(m_Shader);
    Quellform::IntShader* runtime = RuntimeOf(own);
    // Changes made before the sheet is built need no hash work, because building computes the
    // hashes.
    if (own == nullptr || runtime == nullptr || !ArePropertiesBuilt())
        return;
    EnsureSharedMaterialData();
    SharedMaterialData& data = *m_SharedMaterialData;
    data.m_Shader = own;
    // A name that the shadow caster pass reads marks the hashes dirty and stops; otherwise only
    // state-block inputs do. Other names leave the hashes clean, since neither hash reads them.
    // Dirty hashes are recomputed in AcquireSharedMaterialData or SetPassFast.
    if (Quellform::Pass* shadowCaster = own->GetShadowCasterPass())
        if (shadowCaster->GetPropertyNames().Contains(name.index))
        {
            data.m_HashesDirty = true;
            return;
        }
    const dynamic_array<std::int32_t>& stateNames = runtime->GetStateBlockProperties();
    if (std::find(stateNames.begin(), stateNames.end(), name.index) != stateNames.end())
        data.m_HashesDirty = true;
}

ShaderPropertySheet& Material::GetWritableProperties()
{
    // The order matters: build first, which can create the data, then unshare, then invalidate the
    // display lists recorded from the old values. The returned reference lasts only until
    // something replaces the data again.
    BuildPropertiesIfNeeded();
    EnsureSharedMaterialData();
    MaterialDisplayListCache::InvalidateDisplayLists(*m_SharedMaterialData);
    return m_SharedMaterialData->m_Properties;
}

const ShaderPropertySheet& Material::GetProperties()
{
    // Readers never unshare: holders and the material see the same values.
    BuildPropertiesIfNeeded();
    // Building leaves the data null when the shader has no runtime, so empty data is made to have
    // a sheet to return.
    if (m_SharedMaterialData == nullptr)
        EnsureSharedMaterialData();
    return m_SharedMaterialData->m_Properties;
}

void Material::CopySettingsFromOther(const Material& other)
{
    // Flags are copied onto the material, and keywords, override tags, disabled passes and
    // instancing go into its own unshared data. When the other material has no data, only the
    // material's own fields change.
    BuildPropertiesIfNeeded();
    // Assigning the keyword string onto itself is skipped.
    if (&other != this)
        m_ShaderKeywords = other.m_ShaderKeywords;
    m_EnableInstancingVariants = other.m_EnableInstancingVariants;
    m_DoubleSidedGI = other.m_DoubleSidedGI;
    m_CustomRenderQueue = other.m_CustomRenderQueue;
    m_LightmapFlags = other.m_LightmapFlags;
    EnsureSharedMaterialData();
    const SharedMaterialData* source = other.m_SharedMaterialData;
    if (source == nullptr || source == m_SharedMaterialData)
        return;
    SharedMaterialData& data = *m_SharedMaterialData;
    data.m_Keywords = source->m_Keywords;
    data.m_OverrideTags = source->m_OverrideTags;
    data.m_DisabledShaderPasses = source->m_DisabledShaderPasses;
    data.m_EnableInstancing = source->m_EnableInstancing;
}

void Material::CopyPropertiesFromMaterial(Material& other)
{
    m_SavedProperties = other.m_SavedProperties;
    EnsureSharedMaterialData();
    other.BuildPropertiesIfNeeded();
    // Building the other may have replaced this one's data when the two shared it.
    EnsureSharedMaterialData();
    // After the unshare above, the two pointers can only be equal when other is this material, and
    // then the sheet already holds the values.
    if (other.m_SharedMaterialData != nullptr && other.m_SharedMaterialData != m_SharedMaterialData)
        m_SharedMaterialData->m_Properties.CopyFrom(other.m_SharedMaterialData->m_Properties);
    MaterialDisplayListCache::InvalidateDisplayLists(*m_SharedMaterialData);
    // The sheet is marked built even when nothing was copied. The hashes are only marked dirty at
    // the end, so they are recomputed before the next use rather than here.
    m_SharedMaterialData->m_PropertiesBuilt = true;
    CopySettingsFromOther(other);
    EnsureSharedMaterialData();
    m_SharedMaterialData->m_HashesDirty = true;
}

// ---- Property access -------------------------------------------------------------------

bool Material::ShouldReportMissingProperty() const
{
    const Shader* shader = m_Shader;
    // Only a material whose shader is set and supported reports a missing property; others stay
    // silent.
    return shader != nullptr && shader->IsSupported();
}

void Material::ReportMissingProperty(const char* format, const Quellform::FastPropertyName& name) const
{
    if (!ShouldReportMissingProperty())
        return;
    // The error is logged with the material's instance ID.
    DebugStringToFile(Format(format, name.GetName()), 0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
}

void Material::SetColor(const Quellform::FastPropertyName& name, const ColorRGBAf& color)
{
    // The saved value changes only for a name that is already saved, but the sheet is written for
    // any name. So a color the saved properties lack lives only in the built sheet and is gone
    // after a rebuild.
    auto saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end())
        saved->second = color;
    GetWritableProperties().SetVector(name, Vector4f(color.r, color.g, color.b, color.a));
    UpdateHashesOnPropertyChange(name);
}

void Material::SetColorIndexed(const Quellform::FastPropertyName& name, int component, float value)
{
    auto saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end() && component >= 0 && component < 4)
        (&saved->second.r)[component] = value;
    GetWritableProperties().SetVectorIndexed(name, component, value, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    UpdateHashesOnPropertyChange(name);
}

ColorRGBAf Material::GetColor(const Quellform::FastPropertyName& name)
{
    const ShaderPropertySheet& sheet = GetProperties();
    // An empty sheet is not searched, and index -1 then means missing. The value is read in sRGB
    // space, while GetVector returns the stored value.
    const int index = sheet.GetPropertyCount() > 0 ? sheet.FindPropertyIndex(name, ShaderPropertySheet::kVector) : -1;
    if (index < 0)
    {
        ReportMissingProperty("Material doesn't have a color property '%s'", name);
        // Missing values have fixed results: colors are transparent black, floats 0, vectors zero,
        // matrices identity, texture IDs 0 and scale and offset (1, 1, 0, 0).
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const Vector4f value = sheet.GetVectorValueInsRGBSpace(index);
    return ColorRGBAf(value.x, value.y, value.z, value.w);
}

void Material::SetFloat(const Quellform::FastPropertyName& name, float value)
{
    auto saved = m_SavedProperties.m_Floats.find(name);
    if (saved != m_SavedProperties.m_Floats.end())
        saved->second = value;
    GetWritableProperties().SetFloat(name, value);
    UpdateHashesOnPropertyChange(name);
}

float Material::GetFloat(const Quellform::FastPropertyName& name)
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int index = sheet.GetPropertyCount() > 0 ? sheet.FindPropertyIndex(name, ShaderPropertySheet::kFloat) : -1;
    if (index < 0)
    {
        ReportMissingProperty("Material doesn't have a float or range property '%s'", name);
        return 0.0f;
    }
    return sheet.GetFloatValueInsRGBSpace(index);
}

void Material::SetVector(const Quellform::FastPropertyName& name, const Vector4f& value)
{
    // Vectors, matrices, arrays and compute buffers are not mirrored into the saved properties, so
    // a rebuild from defaults and saved values drops them.
    GetWritableProperties().SetVector(name, value);
    UpdateHashesOnPropertyChange(name);
}

Vector4f Material::GetVector(const Quellform::FastPropertyName& name)
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int index = sheet.GetPropertyCount() > 0 ? sheet.FindPropertyIndex(name, ShaderPropertySheet::kVector) : -1;
    if (index < 0)
    {
        ReportMissingProperty("Material doesn't have a vector property '%s'", name);
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return sheet.GetVectorValue(index);
}

void Material::SetMatrix(const Quellform::FastPropertyName& name, const Matrix4x4f& value)
{
    GetWritableProperties().SetMatrix(name, value);
    UpdateHashesOnPropertyChange(name);
}

const Matrix4x4f& Material::GetMatrix(const Quellform::FastPropertyName& name)
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int index = sheet.GetPropertyCount() > 0 ? sheet.FindPropertyIndex(name, ShaderPropertySheet::kMatrix) : -1;
    if (index < 0)
    {
        ReportMissingProperty("Material doesn't have a matrix property '%s'", name);
        return Matrix4x4f::identity;
    }
    return sheet.GetMatrixValue(index);
}

void Material::SetFloatArray(const Quellform::FastPropertyName& name, const float* values, int count)
{
    GetWritableProperties().SetArrayProperty(name, ShaderPropertySheet::kFloat, values,
                                             static_cast<std::uint32_t>(count));
    UpdateHashesOnPropertyChange(name);
}

void Material::SetVectorArray(const Quellform::FastPropertyName& name, const Vector4f* values, int count)
{
    GetWritableProperties().SetArrayProperty(name, ShaderPropertySheet::kVector, values,
                                             static_cast<std::uint32_t>(count));
    UpdateHashesOnPropertyChange(name);
}

void Material::SetMatrixArray(const Quellform::FastPropertyName& name, const Matrix4x4f* values, int count)
{
    GetWritableProperties().SetArrayProperty(name, ShaderPropertySheet::kMatrix, values,
                                             static_cast<std::uint32_t>(count));
    UpdateHashesOnPropertyChange(name);
}

void Material::SetTextureByID(const Quellform::FastPropertyName& name, const Texture* texture, std::int32_t instanceID)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Texture.SetInstanceID(instanceID);
    // The sheet is written only when the shader has a runtime; otherwise only the saved entry, if
    // there is one, keeps the ID.
    if (RuntimeOf(m_Shader) != nullptr)
        GetWritableProperties().SetTexture(FastTexturePropertyName(name), texture);
    UpdateHashesOnPropertyChange(name);
}

void Material::SetSecondaryIdTextureByID(const Quellform::FastPropertyName& name, const RenderTexture* texture,
                                         std::int32_t instanceID)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Texture.SetInstanceID(instanceID);
    // A render texture without a secondary surface leaves the sheet's binding alone (the
    // sheet itself tells, through the textures' hook).
    if (RuntimeOf(m_Shader) != nullptr && texture != nullptr)
        GetWritableProperties().SetTextureWithSecondaryTextureId(FastTexturePropertyName(name), texture);
    UpdateHashesOnPropertyChange(name);
}

std::int32_t Material::GetTextureInstanceID(const Quellform::FastPropertyName& name)
{
    // The ID comes from the saved entry, not the sheet, so a texture set under a name the saved
    // properties lack is reported missing and gives 0.
    BuildPropertiesIfNeeded();
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved == m_SavedProperties.m_TexEnvs.end())
    {
        ReportMissingProperty("Material doesn't have a texture property '%s'", name);
        return 0;
    }
    return saved->second.m_Texture.GetInstanceID();
}

void Material::SetTextureScaleAndOffset(const Quellform::FastPropertyName& name, const Vector2f& scale,
                                        const Vector2f& offset)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        saved->second.m_Scale = scale;
        saved->second.m_Offset = offset;
    }
    GetWritableProperties().SetTextureScaleAndOffset(FastTexturePropertyName(name), scale, offset);
    UpdateHashesOnPropertyChange(name);
}

void Material::SetTextureScaleAndOffsetIndexed(const Quellform::FastPropertyName& name, int component, float value)
{
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end() && component >= 0 && component < 4)
    {
        // Components 0 and 1 go to scale and 2 and 3 to offset, and component & 1 picks x or y;
        // component 3 writes offset.y.
        float* target = component < 2 ? &saved->second.m_Scale.x : &saved->second.m_Offset.x;
        target[component & 1] = value;
    }
    GetWritableProperties().SetTextureScaleAndOffsetIndexed(FastTexturePropertyName(name), component, value);
    UpdateHashesOnPropertyChange(name);
}

Vector4f Material::GetTextureScaleAndOffset(const Quellform::FastPropertyName& name)
{
    const ShaderPropertySheet& sheet = GetProperties();
    const int index = sheet.GetPropertyCount() > 0 ? sheet.FindPropertyIndex(name, ShaderPropertySheet::kTexture) : -1;
    if (index >= 0)
    {
        // The texture's scale and offset vector sits in the sheet's vector range at first + st; an
        // index outside that range gives scale 1 and offset 0. The saved values are used only when
        // the sheet lacks the texture.
        const int st = sheet.GetTextureValue(index).m_ScaleOffsetIndex;
        const int first = sheet.GetRangeStart(ShaderPropertySheet::kVector);
        if (st >= 0 && first + st < sheet.GetRangeEnd(ShaderPropertySheet::kVector))
            return sheet.GetVectorValue(first + st);
        return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
    auto saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        return Vector4f(saved->second.m_Scale.x, saved->second.m_Scale.y, saved->second.m_Offset.x,
                        saved->second.m_Offset.y);
    ReportMissingProperty("Material doesn't have a texture property '%s'", name);
    return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
}

void Material::SetComputeBuffer(const Quellform::FastPropertyName& name, ComputeBufferID buffer)
{
    GetWritableProperties().SetComputeBuffer(name, buffer);
    UpdateHashesOnPropertyChange(name);
}

bool Material::HasProperty(const Quellform::FastPropertyName& name)
{
    return GetProperties().HasProperty(name);
}

// ---- Creation and built-in materials ---------------------------------------------------------

Material* Material::CreateNewMaterial(const PPtr<Shader>& shader)
{
    Material* material = Object::Produce<Material>();
    if (material == nullptr)
        return nullptr;
    // The factories set the shader right after the reset; giving it first spares the reset
    // a look for the default shader that the material never uses.
    material->m_Shader = shader;
    // Reset, then AwakeFromLoad: the load step pushes the keyword string and flags that Reset just
    // set into the data and rebuilds the sheet.
    material->Reset();
    material->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return material;
}

Material* Material::CreateMaterial(Shader& shader, HideFlags flags, bool)
{
    Material* material = CreateNewMaterial(PPtr<Shader>(&shader));
    if (material == nullptr)
        return nullptr;
    // The trailing bool is ignored. The material takes the shader's name and hide flags, and is
    // rebuilt with the data already naming the shader.
    material->SetHideFlags(flags);
    material->SetName(shader.GetName());
    material->m_Shader = PPtr<Shader>(&shader);
    material->EnsureSharedMaterialData();
    material->m_SharedMaterialData->m_Shader = &shader;
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterial(const Material& source, HideFlags flags, bool)
{
    Material* material = CreateNewMaterial(source.m_Shader);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(flags);
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    material->EnsureSharedMaterialData();
    material->m_SharedMaterialData->m_Shader = material->m_Shader;
    // Only saved entries this material lacks are taken from the source, and the build then applies
    // them. Settings are copied after the build, into the data the build left.
    material->m_SavedProperties.AddNewSerializedProps(source.m_SavedProperties);
    material->BuildProperties();
    material->CopySettingsFromOther(source);
    return material;
}

Material* Material::GetInstantiatedMaterial(Material* material, Object& owner, bool)
{
    // A null material falls back to the built-in default diffuse one. A material already owned by
    // owner is returned as it is, so repeated calls reuse one instance.
    if (material == nullptr)
        material = GetDefaultDiffuseMaterial();
    if (material == nullptr)
    {
        // Without any shader there is no default material to copy: the owner gets a new,
        // empty one of its own, which draws nothing until it is given a shader.
        Material* empty = CreateNewMaterial(PPtr<Shader>());
        if (empty != nullptr)
            empty->m_OwnerInstanceID = owner.GetInstanceID();
        return empty;
    }
    if (material->m_OwnerInstanceID == owner.GetInstanceID())
        return material;
    material->BuildPropertiesIfNeeded();

    Material* instance = nullptr;
    const Plenx::Type* type = material->GetType();
    if (type != TypeOf<Material>())
    {
        // A subclass (the procedural material) makes its own kind.
        instance = static_cast<Material*>(
            Object::Produce(TypeOf<Material>(), type, 0, kMemBaseObject, kProduceOnMainThread));
        if (instance != nullptr)
        {
            instance->m_Shader = material->m_Shader;
            instance->Reset();
            instance->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        }
    }
    else
        instance = CreateNewMaterial(material->m_Shader);
    if (instance == nullptr)
        return nullptr;

    // A material named "Wood" gives an instance named "Wood (Instance)".
    instance->SetName((core::string(material->GetName()) + " (Instance)").c_str());
    instance->m_Shader = material->m_Shader;
    instance->m_OwnerInstanceID = owner.GetInstanceID();
    // The instance gets its own copy of the source's data, not a share, tagged with its own ID, so
    // a change to one does not reach the other. The data made during creation is released first.
    if (material->m_SharedMaterialData != nullptr)
    {
        if (instance->m_SharedMaterialData != nullptr)
            instance->m_SharedMaterialData->Release();
        instance->m_SharedMaterialData = SharedMaterialData::CreateCopy(*material->m_SharedMaterialData);
        instance->m_SharedMaterialData->m_MaterialInstanceID = instance->GetInstanceID();
    }
    instance->CopySettingsFromOther(*material);
    // The saved properties are copied whole, replacing those the creation built from the shader
    // alone.
    instance->m_SavedProperties = material->m_SavedProperties;
    return instance;
}

Material* Material::GetDefault()
{
    return s_DefaultMaterial;
}

void Material::SetDefault(Material* material)
{
    s_DefaultMaterial = material;
}

void Material::SetDefaultDiffuseMaterial(Material* material)
{
    s_DefaultDiffuseMaterial = material;
}

Material* Material::GetDefaultMaterial()
{
    // The same material as GetDefaultDiffuseMaterial, made on first use.
    return GetDefaultDiffuseMaterial();
}

Material* Material::GetDefaultDiffuseMaterial()
{
    // Made on first request. With no shader available this returns null and tries again on the
    // next request.
    if (s_DefaultDiffuseMaterial == nullptr)
        s_DefaultDiffuseMaterial = MakeBuiltinMaterial("Standard");
    return s_DefaultDiffuseMaterial;
}

Material* Material::GetStencilWriteMaterial()
{
    if (s_StencilWriteMaterial == nullptr)
        s_StencilWriteMaterial = MakeBuiltinMaterial("Hidden/Internal-StencilWrite");
    return s_StencilWriteMaterial;
}

// ---- Keywords --------------------------------------------------------------------------

const ShaderKeywordSet& Material::GetShaderKeywords() const
{
    // A material without data reports an empty keyword set through a shared static.
    static const ShaderKeywordSet kNone;
    return m_SharedMaterialData != nullptr ? m_SharedMaterialData->m_Keywords : kNone;
}

void Material::SetShaderKeywords(const ShaderKeywordSet& keywords)
{
    EnsureSharedMaterialData();
    // An equal set returns early, leaving the string and the hash dirty flag as they were.
    if (keywords == m_SharedMaterialData->m_Keywords)
        return;
    m_SharedMaterialData->m_Keywords = keywords;
    DidModifyShaderKeywordSet();
}

void Material::SetShaderKeywords(const core::string& text)
{
    ShaderKeywordSet set;
    keywords::StringToKeywordSet(text, set);
    SetShaderKeywords(set);
}

void Material::DidModifyShaderKeywordSet()
{
    EnsureSharedMaterialData();
    // Keeps the stored string equal to the set and marks the hashes dirty, because the shadow
    // caster hash reads the keywords.
    keywords::KeywordSetToString(m_SharedMaterialData->m_Keywords, m_ShaderKeywords);
    m_SharedMaterialData->m_HashesDirty = true;
}

void Material::EnableKeyword(const core::string& name)
{
    EnsureSharedMaterialData();
    const int index = keywords::Create(name.c_str());
    // Enabling a keyword that is already on, or disabling one that is off, changes nothing and
    // leaves the hashes clean.
    if (m_SharedMaterialData->m_Keywords.IsEnabled(index))
        return;
    m_SharedMaterialData->m_Keywords.Enable(index);
    DidModifyShaderKeywordSet();
}

void Material::DisableKeyword(const core::string& name)
{
    EnsureSharedMaterialData();
    const int index = keywords::Create(name.c_str());
    if (!m_SharedMaterialData->m_Keywords.IsEnabled(index))
        return;
    m_SharedMaterialData->m_Keywords.Disable(index);
    DidModifyShaderKeywordSet();
}

bool Material::IsKeywordEnabled(const char* name)
{
    return GetShaderKeywords().IsEnabled(keywords::Create(name));
}

void Material::GetShaderKeywordNames(std::vector<core::string>& names) const
{
    keywords::KeywordSetToKeywordNames(GetShaderKeywords(), names);
}

void Material::SetShaderKeywordNames(const std::vector<core::string>& names)
{
    core::string text;
    keywords::KeywordNamesToString(names, text);
    SetShaderKeywords(text);
}

// ---- Tags, passes, queue ---------------------------------------------------------------

void Material::SetOverrideTag(ShaderTagID tag, ShaderTagID value)
{
    EnsureSharedMaterialData();
    std::vector<std::pair<ShaderTagID, ShaderTagID>>& tags = m_SharedMaterialData->m_OverrideTags;
    // The tags stay sorted by tag ID and are found by binary search. A value of 0 or less deletes
    // the tag; a positive value replaces it or inserts it in order. Setting tag 7 into [(3, a),
    // (9, b)] inserts it between the two.
    auto it = std::lower_bound(tags.begin(), tags.end(), tag,
                               [](const std::pair<ShaderTagID, ShaderTagID>& e, ShaderTagID key) { return e.first < key; });
    const bool found = it != tags.end() && it->first == tag;
    if (value > 0)
    {
        if (found)
            it->second = value;
        else
            tags.insert(it, std::make_pair(tag, value));
    }
    else if (found)
        tags.erase(it);
}

void Material::SetOverrideTag(const core::string& tag, const core::string& value)
{
    SetOverrideTag(shadertag::GetShaderTagID(tag), shadertag::GetShaderTagID(value));
}

core::string Material::GetTag(const core::string& tag, bool currentSubShaderOnly, const core::string& defaultValue)
{
    const ShaderTagID id = shadertag::GetShaderTagID(tag);
    if (m_SharedMaterialData != nullptr)
    {
        // The order is: the material's override, then the shader's tag (from the current
        // sub-shader only when asked), then defaultValue.
        const ShaderTagID value = m_SharedMaterialData->GetOverrideTag(id);
        if (value > 0)
            return shadertag::GetShaderTagName(value);
    }
    if (Quellform::IntShader* runtime = RuntimeOf(m_Shader))
    {
        const ShaderTagID value = runtime->GetTag(id, currentSubShaderOnly);
        if (value > 0)
            return shadertag::GetShaderTagName(value);
    }
    return defaultValue;
}

void Material::SetShaderPassEnabled(ShaderTagID passTag, bool enabled)
{
    EnsureSharedMaterialData();
    dynamic_array<ShaderTagID>& passes = m_SharedMaterialData->m_DisabledShaderPasses;
    if (enabled)
    {
        // Removal moves the last entry into the gap, so order is not kept. i does not advance
        // after a move, so the moved entry is checked too and every copy of passTag goes.
        for (std::size_t i = 0; i < passes.size();)
        {
            if (passes[i] == passTag)
            {
                passes[i] = passes.back();
                passes.pop_back();
            }
            else
                ++i;
        }
        return;
    }
    // Disabling adds a pass only once; any pass not in the list counts as enabled.
    if (std::find(passes.begin(), passes.end(), passTag) == passes.end())
        passes.push_back(passTag);
}

bool Material::GetShaderPassEnabled(ShaderTagID passTag) const
{
    if (m_SharedMaterialData == nullptr)
        return true;
    const dynamic_array<ShaderTagID>& passes = m_SharedMaterialData->m_DisabledShaderPasses;
    return std::find(passes.begin(), passes.end(), passTag) == passes.end();
}

int Material::GetPassCount()
{
    const Quellform::SubShader* subShader = ActiveSubShaderOf(GetShader());
    return subShader != nullptr ? subShader->GetPassCount() : 0;
}

const char* Material::GetPassName(int passIndex)
{
    Shader* shader = GetShader();
    const Quellform::SubShader* subShader = ActiveSubShaderOf(shader);
    if (shader == nullptr || subShader == nullptr)
    {
        // With no shader or a bad index, the lookup logs an error and returns an empty string, not
        // null.
        DebugStringToFile(Format("Trying to access pass %d, but material '%s' has no shader.", passIndex, GetName()), 0,
                          __FILE__, __LINE__, kLogFlagError, GetInstanceID());
        return "";
    }
    if (passIndex < 0 || passIndex >= subShader->GetPassCount())
    {
        DebugStringToFile(Format("Trying to access pass %d, but material '%s' has only %d passes.", passIndex,
                                 GetName(), subShader->GetPassCount()),
                          0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
        return "";
    }
    return subShader->GetPass(passIndex)->GetName().c_str();
}

int Material::FindPass(const core::string& name)
{
    Shader* shader = GetShader();
    const Quellform::SubShader* subShader = ActiveSubShaderOf(shader);
    if (shader == nullptr || subShader == nullptr)
    {
        DebugStringToFile(Format("Trying to find pass %s, but material '%s' has no shader.", name.c_str(), GetName()),
                          0, __FILE__, __LINE__, kLogFlagError, GetInstanceID());
        return -1;
    }
    for (int i = 0; i < subShader->GetPassCount(); ++i)
    {
        const core::string& passName = subShader->GetPass(i)->GetName();
        // Names are compared byte for byte, so case matters, and the first matching pass wins.
        if (passName.size() == name.size() && std::memcmp(passName.c_str(), name.c_str(), name.size()) == 0)
            return i;
    }
    return -1;
}

int Material::GetActualRenderQueue() const
{
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    const Quellform::IntShader* runtime = RuntimeOf(GetShader());
    // Without any shader the geometry queue is the one a plain shader would give.
    return runtime != nullptr ? runtime->GetRenderQueue() : 2000;
}

void Material::SetEnableInstancingVariants(bool enable)
{
    // The flag is kept both on the material, for the stored form, and in the shared data that
    // render jobs read.
    m_EnableInstancingVariants = enable;
    EnsureSharedMaterialData();
    m_SharedMaterialData->m_EnableInstancing = enable;
}

// ---- Pass application ------------------------------------------------------------------

int Material::SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex, bool useCache)
{
    // A sub-shader index out of range falls back to the active sub-shader; a pass index out of
    // range returns -1.
    Shader* shader = GetShader();
    Quellform::IntShader* runtime = RuntimeOf(shader);
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return -1;
    if (subShaderIndex < 0 || subShaderIndex >= runtime->GetSubShaderCount())
        subShaderIndex = runtime->GetActiveSubShaderIndex();
    const Quellform::SubShader& subShader = runtime->GetSubShader(subShaderIndex);
    // Indices come from scripts too: one the shader does not have draws nothing.
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return -1;
    return SetPassFast(subShader.GetPass(passIndex), context, shader, passIndex, useCache);
}

int Material::SetPassFast(Quellform::Pass* pass, ShaderPassContext& context, Shader* shader, int passIndex,
                          bool useCache)
{
    if (pass == nullptr)
        return -1;
    // The context's keywords are saved, joined with the material's for this pass and then
    // restored, so the caller's context is unchanged. A context with {A} and a material with {B}
    // apply with {A, B}.
    const ShaderKeywordSet saved = context.m_Keywords;
    BuildPropertiesIfNeeded();
    if (m_SharedMaterialData == nullptr)
        EnsureSharedMaterialData();
    // Dirty hashes are settled before applying, because ApplyPass reads m_StateKeyHash.
    if (m_SharedMaterialData->m_HashesDirty)
        UpdateHashes();
    context.m_Keywords.Union(m_SharedMaterialData->m_Keywords);
    const int channels = ApplyMaterialPassWithCache(*m_SharedMaterialData, context, shader, pass, passIndex, useCache,
                                                    nullptr, nullptr, nullptr);
    context.m_Keywords = saved;
    return channels;
}

int ApplyMaterialPassAndKeywordsWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader,
                                          Quellform::Pass* pass, int passIndex, bool useCache,
                                          const Quellform::GrabPasses* grabPasses,
                                          Quellform::SubPrograms* outSubPrograms,
                                          const DeviceRenderStateBlock* stateOverride)
{
    const ShaderKeywordSet saved = context.m_Keywords;
    context.m_Keywords.Union(data.m_Keywords);
    const int channels = ApplyMaterialPassWithCache(data, context, shader, pass, passIndex, useCache, grabPasses,
                                                    outSubPrograms, stateOverride);
    context.m_Keywords = saved;
    return channels;
}

int ApplyMaterialPassWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader,
                               Quellform::Pass* pass, int passIndex, bool useCache,
                               const Quellform::GrabPasses* grabPasses, Quellform::SubPrograms* outSubPrograms,
                               const DeviceRenderStateBlock* stateOverride)
{
    using namespace MaterialDisplayListCache;
    GfxDevice& device = GetGfxDevice();
    // The cache is skipped when a state override is given, in legacy job threading, or when the
    // caller asks. Entries are found by the joined keyword set.
    const bool cached = stateOverride == nullptr && GetGfxThreadingMode() != kGfxThreadingModeLegacyJobs && useCache;
    bool recording = false;
    if (cached)
    {
        CachedShaderPass& passCache = GetCachedPassForMaterial(data, pass);
        if (const CachedShaderEntry* hit = passCache.FindEntry(context.m_Keywords))
        {
            // A hit replays the recorded list with the current properties and returns the channel
            // mask of the recorded vertex program, or -1 when there is none.
            hit->m_DisplayList->Call(context.m_Properties);
            if (outSubPrograms != nullptr)
                *outSubPrograms = hit->m_SubPrograms;
            const Quellform::SubProgram* vertex = hit->m_SubPrograms.programs[kShaderVertex];
            return vertex != nullptr ? static_cast<int>(vertex->GetChannelMask()) : -1;
        }
        // Grab passes bind a different texture each time, and states that read global
        // properties change with them: neither replays correctly.
        if (pass->GetType() != Quellform::Pass::kPassGrab && !pass->GetState().HasPerApplyStates())
            recording = device.BeginRecording();
    }

    Quellform::SubPrograms used;
    // When recording has begun, the device captures the calls ApplyPass makes.
    const std::uint32_t channels = pass->ApplyPass(data.m_StateKeyHash, &data.m_Properties, context, shader, passIndex,
                                                   grabPasses, &used, stateOverride);
    if (outSubPrograms != nullptr)
        *outSubPrograms = used;

    if (recording)
    {
        GfxDisplayList* list = nullptr;
        // Only a successful recording with a list is stored; otherwise the pass simply stays
        // uncached.
        if (device.EndRecording(&list, context.m_Properties) && list != nullptr)
        {
            CachedShaderEntry entry;
            entry.m_DisplayList = list;
            entry.m_Keywords = context.m_Keywords;
            entry.m_SubPrograms = used;
            GetCachedPassForMaterial(data, pass).InsertEntry(entry);
        }
    }
    // A mask of all ones from ApplyPass means failure and is returned as -1.
    return channels == 0xFFFFFFFFu ? -1 : static_cast<int>(channels);
}

// ---- Checksums, sizes, dependencies ----------------------------------------------------------

namespace
{
template <class T> std::uint32_t FeedValue(std::uint32_t crc, const T& value)
{
    // Only trivially copyable types are allowed, so the bytes fed in are the value's own
    // representation.
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return CRCFeed(crc, bytes, sizeof(T));
}
} // namespace

std::uint32_t Material::ComputeCRC() const
{
    std::uint32_t crc = CRCBegin();
    // Feeds in the shader ID, the first four 64-bit keyword words, then the saved textures, floats
    // and colors, each in its container's iteration order. Vectors, matrices and the built sheet
    // are left out.
    crc = FeedValue(crc, static_cast<std::int32_t>(m_Shader.GetInstanceID()));
    const std::uint64_t* words = GetShaderKeywords().GetWords();
    for (int i = 0; i < 4; ++i)
        crc = FeedValue(crc, words[i]);
    for (const auto& entry : m_SavedProperties.m_TexEnvs)
    {
        crc = FeedValue(crc, entry.first.index);
        crc = FeedValue(crc, entry.second.m_Scale.x);
        crc = FeedValue(crc, entry.second.m_Scale.y);
        crc = FeedValue(crc, entry.second.m_Offset.x);
        crc = FeedValue(crc, entry.second.m_Offset.y);
        crc = FeedValue(crc, static_cast<std::int32_t>(entry.second.m_Texture.GetInstanceID()));
    }
    for (const auto& entry : m_SavedProperties.m_Floats)
    {
        crc = FeedValue(crc, entry.first.index);
        crc = FeedValue(crc, entry.second);
    }
    for (const auto& entry : m_SavedProperties.m_Colors)
    {
        crc = FeedValue(crc, entry.first.index);
        crc = FeedValue(crc, entry.second.r);
        crc = FeedValue(crc, entry.second.g);
        crc = FeedValue(crc, entry.second.b);
        crc = FeedValue(crc, entry.second.a);
    }
    return CRCDone(crc);
}

std::size_t Material::GetRuntimeMemorySize() const
{
    std::size_t size = Super::GetRuntimeMemorySize();
    // The sheet counts only when it is built, and ArePropertiesBuilt also makes sure the data is
    // not null.
    if (ArePropertiesBuilt())
        size += m_SharedMaterialData->m_Properties.GetSerializeSize() + sizeof(ShaderPropertySheet);
    return size;
}

void Material::MarkDependencies(GarbageCollectorThreadState& state) const
{
    // The shader and the saved textures are marked as roots; textures set only in the sheet are
    // not.
    MarkInstanceIDAsRoot(m_Shader.GetInstanceID(), state);
    for (const auto& entry : m_SavedProperties.m_TexEnvs)
        MarkInstanceIDAsRoot(entry.second.m_Texture.GetInstanceID(), state);
}

// ---- Stored form -----------------------------------------------------------------------------

template <class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(6);
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryWrite<false>>)
    {
        // A written material carries a saved value for every property of its shader.
        if (!ArePropertiesBuilt())
            if (Quellform::IntShader* runtime = RuntimeOf(m_Shader))
                if (const ShaderPropertySheet* defaults = runtime->GetDefaultProperties())
                    m_SavedProperties.AddNewQuellformProps(*defaults);
    }
    Super::Transfer(transfer);
    transfer.Transfer(m_Shader, "m_Shader");
    transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
    transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
    transfer.Transfer(m_EnableInstancingVariants, "m_EnableInstancingVariants");
    transfer.Transfer(m_DoubleSidedGI, "m_DoubleSidedGI");
    // Aligns the stream after the two one-byte flags, before the render queue.
    transfer.Align();
    transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");

    // Tags and passes are stored as names: their ids belong to one run.
    std::map<core::string, core::string> tagMap;
    std::vector<core::string> disabledPasses;
    constexpr bool kWritesContents = std::is_same_v<TransferFunction, StreamedBinaryWrite<false>>;
    // Only the writer fills tagMap and disabledPasses from the data; the readers start with them
    // empty and fill them from the stream.
    if (kWritesContents && m_SharedMaterialData != nullptr)
    {
        for (const auto& entry : m_SharedMaterialData->m_OverrideTags)
            tagMap[shadertag::GetShaderTagName(entry.first)] = shadertag::GetShaderTagName(entry.second);
        for (ShaderTagID pass : m_SharedMaterialData->m_DisabledShaderPasses)
            disabledPasses.push_back(shadertag::GetShaderTagName(pass));
    }
    transfer.Transfer(tagMap, "stringTagMap");
    transfer.Transfer(disabledPasses, "disabledShaderPasses");
    transfer.Align();

    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>> ||
                  std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // On read, the ID lists are rebuilt from the names and any earlier override tags and
        // disabled passes are dropped, not merged. Tags are inserted in sorted ID order, as
        // SetOverrideTag expects.
        EnsureSharedMaterialData();
        std::vector<std::pair<ShaderTagID, ShaderTagID>>& tags = m_SharedMaterialData->m_OverrideTags;
        tags.clear();
        for (const auto& entry : tagMap)
        {
            const ShaderTagID tag = shadertag::GetShaderTagID(entry.first);
            auto it = std::lower_bound(tags.begin(), tags.end(), tag,
                                       [](const std::pair<ShaderTagID, ShaderTagID>& e, ShaderTagID key) {
                                           return e.first < key;
                                       });
            if (it == tags.end() || it->first != tag)
                it = tags.insert(it, std::make_pair(tag, 0));
            it->second = shadertag::GetShaderTagID(entry.second);
        }
        dynamic_array<ShaderTagID>& passes = m_SharedMaterialData->m_DisabledShaderPasses;
        passes.clear();
        for (const core::string& name : disabledPasses)
            passes.push_back(shadertag::GetShaderTagID(name));
    }
    // The saved properties come last in the stored form, after the tag and pass lists.
    transfer.Transfer(m_SavedProperties, "m_SavedProperties");
}
