#include "runtime/shaders/MaterialsStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/SharedMaterialDataStandIn.h"
#include "runtime/shaders/shaderimpl/IntShader.h"

PLX_IMPLEMENT_CLASS(Material, 21, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ShaderVariantCollection, 200, kClassNoFlags)

namespace
{
std::int32_t s_DefaultMaterial = 0;
} // namespace

Material::~Material()
{
    // Each of the three members holds one reference, released here.
    DropProperties();
    if (m_Values != nullptr)
        m_Values->Release();
    if (m_SharedMaterialData != nullptr)
        m_SharedMaterialData->Release();
}

void ClearAllMaterialProperties()
{
    GetStandInCallLog().Record("ClearAllMaterialProperties");
    Material::ResetAllCachedMaterialData(nullptr);
}

Material* Material::CreateMaterial(Shader& shader, HideFlags flags, bool)
{
    Material* material = CreateObjectFromCode<Material>(flags);
    if (material == nullptr)
        return nullptr;
    material->SetName(shader.GetName());
    // Sets the ID directly: a fresh material has no built sheet to drop.
    material->m_ShaderID = shader.GetInstanceID();
    return material;
}

void Material::SetShader(Shader* shader)
{
    m_ShaderID = shader != nullptr ? shader->GetInstanceID() : 0;
    // The next GetProperties then rebuilds from the new shader's defaults.
    DropProperties();
}

Shader* Material::GetShader() const
{
    return FindLiveObject<Shader>(m_ShaderID);
}

void Material::SetTextureObject(const Quellform::FastPropertyName& name, const Texture* texture,
                                std::int32_t instanceID)
{
    // The loop does not stop at a match; the list keeps one entry per property index because a new
    // pair is appended only when none matched.
    bool found = false;
    for (std::pair<std::int32_t, std::int32_t>& property : m_Textures)
        if (property.first == name.index)
        {
            property.second = instanceID;
            found = true;
        }
    if (!found)
        m_Textures.emplace_back(name.index, instanceID);
    // The value sheet is made on the first texture; dropping the built sheet makes the next build
    // copy the new texture from it.
    if (m_Values == nullptr)
        m_Values = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    m_Values->SetTexture(FastTexturePropertyName(name), texture);
    DropProperties();
}

std::int32_t Material::GetTextureID(const Quellform::FastPropertyName& name) const
{
    for (const std::pair<std::int32_t, std::int32_t>& property : m_Textures)
        if (property.first == name.index)
            return property.second;
    return 0;
}

void Material::SetFloat(const Quellform::FastPropertyName& name, float value)
{
    bool found = false;
    for (std::pair<std::int32_t, float>& property : m_Floats)
        if (property.first == name.index)
        {
            property.second = value;
            found = true;
        }
    if (!found)
        m_Floats.emplace_back(name.index, value);
    // Unlike textures, a float is written straight into an existing sheet, so no rebuild is
    // needed.
    if (m_Properties != nullptr)
        m_Properties->SetFloat(name, value);
}

void Material::DropProperties()
{
    if (m_Properties != nullptr)
        m_Properties->Release();
    m_Properties = nullptr;
    m_PropertiesShaderID = 0;
}

ShaderPropertySheet* Material::GetProperties(Shader& shader)
{
    // A sheet is reused only while it was built for the same shader instance.
    if (m_Properties != nullptr && m_PropertiesShaderID == shader.GetInstanceID())
        return m_Properties;
    DropProperties();
    m_Properties = shader.CreatePropertySheet(kMemShader);
    if (m_Properties == nullptr)
        return nullptr;
    m_PropertiesShaderID = shader.GetInstanceID();
    // Textures are copied first, then floats, over the shader's defaults; when CreatePropertySheet
    // returns null, nothing is cached and null is returned.
    if (m_Values != nullptr)
        for (const std::pair<std::int32_t, std::int32_t>& texture : m_Textures)
        {
            Quellform::FastPropertyName name;
            name.index = texture.first;
            m_Properties->CopyTextureWithAuxiliaryPropertiesFrom(name, *m_Values);
        }
    for (const std::pair<std::int32_t, float>& property : m_Floats)
    {
        Quellform::FastPropertyName name;
        name.index = property.first;
        m_Properties->SetFloat(name, property.second);
    }
    return m_Properties;
}

int Material::SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex, bool)
{
    Shader* shader = GetShader();
    if (shader == nullptr)
        shader = Shader::GetDefault();
    Quellform::IntShader* runtime = shader != nullptr ? shader->GetShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return -1;
    // An out-of-range sub-shader index, for example -1, or 5 when there are two sub-shaders, falls
    // back to the active one.
    if (subShaderIndex < 0 || subShaderIndex >= runtime->GetSubShaderCount())
        subShaderIndex = runtime->GetActiveSubShaderIndex();
    Quellform::SubShader& subShader = runtime->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return -1;
    ShaderPropertySheet* sheet = GetProperties(*shader);
    const ShaderPropertySheet* globals = &context.m_Properties;
    // The state blocks are created for this key before ApplyPass so that the pass can find them.
    const std::uint32_t key = Quellform::ComputeStateBlockValuesHash(runtime->GetStateBlockProperties(), sheet, globals);
    runtime->CreateStateBlocksForKey(key, sheet, globals);
    const std::uint32_t channels = subShader.GetPass(passIndex)->ApplyPass(key, sheet, context, shader, subShaderIndex,
                                                                           nullptr, nullptr, nullptr);
    // Every call that reaches ApplyPass is counted, even one that returns -1.
    ++m_PassesSet;
    return channels == 0xFFFFFFFFu ? -1 : static_cast<int>(channels);
}

// The shader argument is ignored; every material drops its sheet while its recorded values stay.
void Material::ResetAllCachedMaterialData(const Shader*)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Material>(), materials);
    for (Object* object : materials)
        static_cast<Material*>(object)->DropProperties();
}

Material* MaterialStandIn::GetDefaultMaterial()
{
    return FindLiveObject<Material>(s_DefaultMaterial);
}

void MaterialStandIn::SetDefaultMaterial(Material* material)
{
    s_DefaultMaterial = material != nullptr ? material->GetInstanceID() : 0;
}
