#pragma once
// Stand-in for the shader runtime above the graphics device until shaders and materials
// land: the registered classes of materials, shaders, the shader name map, shader variant
// collections, with the operations of materials, shaders and the name
// map that the screen's blit uses and the default material that primitives get; and what
// the engine start, the frame and the shut-down call of the shaders: the default shaders,
// the grab passes' render textures, the materials' runtime data and the per-frame handling
// of shaders with errors. The start and shut-down calls only append their names to the
// stand-ins' call log (runtime/core/callbacks/StandInCallLog.h). The runtime's own start,
// its global values and the property look-up are built (runtime/shaders/shaderimpl).
// Replaced when shaders and materials land; the callers keep these names. Main thread.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/shaders/CGProgram.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"

#include <cstdint>
#include <utility>
#include <vector>

class SharedMaterialData;
class Texture;
struct ShaderPassContext;
namespace Quellform
{
struct FastPropertyName;
}

// A shader, of which the stand-in knows its pass count and the vertex channels its passes
// read (tests and the built-in resources, once they land, set them).
class Shader : public NamedObject
{
    PLX_DECLARE_OBJECT(Shader, NamedObject)
    Shader(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    int m_PassCount = 1;
    ShaderChannelMask m_PassChannels = kShaderChannelMaskVertex | (1u << kShaderChannelTexCoord0);
};

// A material as the screen's blit needs one: its shader and the textures set on it by
// property, kept by instance ID. The textures' class lies above the shaders: the texture
// calls take it from their callers. Main thread.
class Material : public NamedObject
{
    PLX_DECLARE_OBJECT(Material, NamedObject)
    Material(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    ~Material() override;
    // The shared runtime data of the material (runtime/shaders/SharedMaterialDataStandIn.h)
    // with one more reference for the caller: main thread, made when missing.
    SharedMaterialData* AcquireSharedMaterialData();
    // The same for a job, or null while the main thread has not made it yet.
    SharedMaterialData* AcquireSharedMaterialDataFromJob() const;
    // -1: the shader's queue. Setting it gives the material data of its own first when that
    // is shared.
    std::int32_t GetCustomRenderQueue() const;
    void SetCustomRenderQueue(std::int32_t queue);
    // The owner's own copy of the material (made on the first request; null makes a new
    // material): a material already made for the owner is returned as it is.
    static Material* GetInstantiatedMaterial(Material* material, Object& owner, bool allowInEditMode);
    // A new run-time material of the shader, named after it, with the hide flags.
    static Material* CreateMaterial(Shader& shader, HideFlags flags, bool unused = false);
    template <typename T = Texture> void SetTexture(const Quellform::FastPropertyName& name, T* texture)
    {
        SetTextureID(name, texture != nullptr ? texture->GetInstanceID() : 0);
    }
    // The texture set for the property, or null (none set, or destroyed since).
    template <typename T = Texture> T* GetTexture(const Quellform::FastPropertyName& name) const
    {
        return FindLiveObject<T>(GetTextureID(name));
    }
    // The instance ID set for the property (0 for none); setting 0 clears it.
    void SetTextureID(const Quellform::FastPropertyName& name, std::int32_t instanceID);
    std::int32_t GetTextureID(const Quellform::FastPropertyName& name) const;
    // Applies the pass of the shader: the vertex channels the pass reads, or -1 (skip the
    // draw) without a shader or for a pass the shader does not have.
    int SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex = 0, bool useCache = true);
    // Null when the material has none or it was destroyed.
    Shader* GetShader() const;
    void SetShader(Shader* shader) { m_ShaderID = shader != nullptr ? shader->GetInstanceID() : 0; }
    // Passes applied so far (tests).
    int GetPassesSet() const { return m_PassesSet; }

private:
    std::int32_t m_ShaderID = 0;
    // Property id and the texture's instance ID.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Textures;
    int m_PassesSet = 0;
    SharedMaterialData* m_SharedMaterialData = nullptr;
    std::int32_t m_CustomRenderQueue = -1;
    // The instance ID of the object this material was instantiated for; 0 for a shared one.
    std::int32_t m_InstantiatedFor = 0;
};

// The map from shader names to shaders (its serialized map arrives with the shader runtime,
// until then shaders are added by code).
class ScriptMapper : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(ScriptMapper, GlobalGameManager)
    ScriptMapper(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    // The shader registered under the name, or null (none, or destroyed since).
    Shader* FindShader(const core::string& name) const;
    // Registers the shader under the name; a later registration of the name replaces it.
    void AddShader(const core::string& name, Shader* shader);

private:
    std::vector<std::pair<core::string, std::int32_t>> m_Shaders;
};
// The script mapper of manager slot 4, or null before it is loaded.
inline ScriptMapper* GetScriptMapperPtr()
{
    return static_cast<ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
}

class ShaderVariantCollection : public NamedObject
{
    PLX_DECLARE_OBJECT(ShaderVariantCollection, NamedObject)
    ShaderVariantCollection(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

// The material that renderers get by default, kept by its instance ID; null until one is
// set (or destroyed since).
namespace MaterialStandIn
{
Material* GetDefaultMaterial();
void SetDefaultMaterial(Material* material);
} // namespace MaterialStandIn

namespace Quellform
{
namespace GrabPasses
{
void DidClearAllTempRenderTextures();
}
} // namespace Quellform

// Loads the built-in default shaders.
void LoadDefaultShaders();
void CleanupShaders();
// Every material still registered drops its runtime property data.
void ClearAllMaterialProperties();
// The frame's handling of shaders that failed to compile (the player loop's step).
void HandleShadersWithErrors();

// What tests read: the frames that handled shaders with errors.
struct ShadersStandInState
{
    int shaderErrorHandlings = 0;
};
ShadersStandInState& GetShadersStandIn();
