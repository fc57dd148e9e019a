#include "runtime/shaders/ShadersStandIn.h"

#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

namespace
{
void Record(const char* name)
{
    GetStandInCallLog().Record(name);
}
} // namespace

ShadersStandInState& GetShadersStandIn()
{
    static ShadersStandInState s_State;
    return s_State;
}

void Quellform::InitQuellform()
{
    Record("InitQuellform");
}

void Quellform::CleanupQuellform()
{
    Record("CleanupQuellform");
}

void Quellform::UpdateGlobalShaderProperties(float)
{
    Record("UpdateGlobalShaderProperties");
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

core::string CheckGPUSupported()
{
    Record("CheckGPUSupported");
    return core::string(GetShadersStandIn().gpuNotSupportedReason);
}

void ClearAllMaterialProperties()
{
    Record("ClearAllMaterialProperties");
}

void HandleShadersWithErrors()
{
    ++GetShadersStandIn().shaderErrorHandlings;
}

// ---- Materials, shaders and their names ------------------------------------------------

Material* Material::CreateMaterial(Shader& shader, HideFlags flags, bool)
{
    Material* material = CreateObjectFromCodeStandIn<Material>(flags);
    if (material == nullptr)
        return nullptr;
    material->SetName(shader.GetName());
    material->m_ShaderID = shader.GetInstanceID();
    return material;
}

void Material::SetTexture(const Quellform::FastPropertyName& name, Texture* texture)
{
    const std::int32_t instanceID = texture != nullptr ? texture->GetInstanceID() : 0;
    for (std::pair<std::int32_t, std::int32_t>& property : m_Textures)
        if (property.first == name.index)
        {
            property.second = instanceID;
            return;
        }
    m_Textures.emplace_back(name.index, instanceID);
}

Texture* Material::GetTexture(const Quellform::FastPropertyName& name) const
{
    for (const std::pair<std::int32_t, std::int32_t>& property : m_Textures)
        if (property.first == name.index)
            return FindLiveObjectStandIn<Texture>(property.second);
    return nullptr;
}

int Material::SetPassSlow(int passIndex, ShaderPassContext&, int, bool)
{
    const Shader* shader = GetShader();
    if (shader == nullptr || passIndex < 0 || passIndex >= shader->m_PassCount)
        return -1;
    ++m_PassesSet;
    return static_cast<int>(shader->m_PassChannels);
}

Shader* Material::GetShader() const
{
    return FindLiveObjectStandIn<Shader>(m_ShaderID);
}

Shader* ScriptMapper::FindShader(const core::string& name) const
{
    for (const std::pair<core::string, std::int32_t>& entry : m_Shaders)
        if (entry.first == name)
            return FindLiveObjectStandIn<Shader>(entry.second);
    return nullptr;
}

void ScriptMapper::AddShader(const core::string& name, Shader* shader)
{
    const std::int32_t instanceID = shader != nullptr ? shader->GetInstanceID() : 0;
    for (std::pair<core::string, std::int32_t>& entry : m_Shaders)
        if (entry.first == name)
        {
            entry.second = instanceID;
            return;
        }
    m_Shaders.emplace_back(name, instanceID);
}
