#include "runtime/shaders/ShadersStandIn.h"

#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

PLX_IMPLEMENT_CLASS(Material, 21, kClassNoFlags)
PLX_IMPLEMENT_CLASS(Shader, 48, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ScriptMapper, 94, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ShaderVariantCollection, 200, kClassNoFlags)

namespace
{
// Every hook in this file except the error step goes through here, so the log shows the order in
// which the hooks were called.
void Record(const char* name)
{
    GetStandInCallLog().Record(name);
}

// The default material's instance ID, 0 while none is set.
std::int32_t s_DefaultMaterial = 0;
} // namespace

ShadersStandInState& GetShadersStandIn()
{
    // A function-local static is built on the first call, and every caller shares that one
    // instance.
    static ShadersStandInState s_State;
    return s_State;
}

void Quellform::GrabPasses::DidClearAllTempRenderTextures()
{
    Record("DidClearAllTempRenderTextures");
}

void LoadDefaultShaders()
{
    Record("LoadDefaultShaders");
}

void CleanupShaders()
{
    Record("CleanupShaders");
}

void ClearAllMaterialProperties()
{
    Record("ClearAllMaterialProperties");
}

void HandleShadersWithErrors()
{
    // The only hook that counts instead of logging; tests read the count through
    // GetShadersStandIn.
    ++GetShadersStandIn().shaderErrorHandlings;
}

// ---- Materials, shaders and their names ------------------------------------------------

Material* Material::CreateMaterial(Shader& shader, HideFlags flags, bool)
{
    // A failed creation is passed on as null.
    Material* material = CreateObjectFromCode<Material>(flags);
    if (material == nullptr)
        return nullptr;
    material->SetName(shader.GetName());
    // Only the shader's instance ID is stored, so GetShader sees it again only while that shader
    // is live.
    material->m_ShaderID = shader.GetInstanceID();
    return material;
}

void Material::SetTextureID(const Quellform::FastPropertyName& name, std::int32_t instanceID)
{
    // A linear search by property index, so each property has at most one entry and setting it
    // again overwrites the ID. Setting 0 leaves an entry whose ID is 0, which GetTextureID reports
    // the same as an unset one.
    for (std::pair<std::int32_t, std::int32_t>& property : m_Textures)
        if (property.first == name.index)
        {
            property.second = instanceID;
            return;
        }
    m_Textures.emplace_back(name.index, instanceID);
}

std::int32_t Material::GetTextureID(const Quellform::FastPropertyName& name) const
{
    for (const std::pair<std::int32_t, std::int32_t>& property : m_Textures)
        if (property.first == name.index)
            return property.second;
    // A property that was never set reads as 0.
    return 0;
}

int Material::SetPassSlow(int passIndex, ShaderPassContext&, int, bool)
{
    const Shader* shader = GetShader();
    // With the default m_PassCount of 1, pass 0 goes through and pass 1 or -1 returns -1, as does
    // a material whose shader ID no longer resolves.
    if (shader == nullptr || passIndex < 0 || passIndex >= shader->m_PassCount)
        return -1;
    // Only passes that passed the checks are counted.
    ++m_PassesSet;
    // The channel mask is returned as an int; the default is the vertex bit plus the first
    // texture-coordinate bit.
    return static_cast<int>(shader->m_PassChannels);
}

Shader* Material::GetShader() const
{
    return FindLiveObject<Shader>(m_ShaderID);
}

Shader* ScriptMapper::FindShader(const core::string& name) const
{
    // The first entry whose name matches exactly wins; AddShader keeps names unique.
    for (const std::pair<core::string, std::int32_t>& entry : m_Shaders)
        if (entry.first == name)
            return FindLiveObject<Shader>(entry.second);
    return nullptr;
}

void ScriptMapper::AddShader(const core::string& name, Shader* shader)
{
    // A null shader stores ID 0 under the name, which replaces any earlier registration.
    const std::int32_t instanceID = shader != nullptr ? shader->GetInstanceID() : 0;
    for (std::pair<core::string, std::int32_t>& entry : m_Shaders)
        if (entry.first == name)
        {
            entry.second = instanceID;
            return;
        }
    // A name not yet present is appended.
    m_Shaders.emplace_back(name, instanceID);
}

Material* MaterialStandIn::GetDefaultMaterial()
{
    return FindLiveObject<Material>(s_DefaultMaterial);
}

void MaterialStandIn::SetDefaultMaterial(Material* material)
{
    // Passing null clears the default.
    s_DefaultMaterial = material != nullptr ? material->GetInstanceID() : 0;
}
