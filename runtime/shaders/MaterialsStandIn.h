#pragma once
// Stand-in for the materials until they land: the registered material and shader variant
// collection classes, a material as the screen's blit and the primitives use one (its shader,
// the textures set on it by property, and real pass application through the shader's runtime
// form), the default material renderers get, and what the shut-down calls of the materials.
// Replaced when materials land; the callers keep these names. Main thread.

#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gfxdevice/FastPropertyName.h"

#include <cstdint>
#include <utility>
#include <vector>

class Shader;
class ShaderPropertySheet;
class SharedMaterialData;
class Texture;
struct ShaderPassContext;

// A material: its shader and its property values (the shader's defaults, then the textures
// set on it), kept by instance ID so that a destroyed texture or shader is simply missing.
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
        SetTextureObject(name, texture, texture != nullptr ? texture->GetInstanceID() : 0);
    }
    // The texture set for the property, or null (none set, or destroyed since).
    template <typename T = Texture> T* GetTexture(const Quellform::FastPropertyName& name) const
    {
        return FindLiveObject<T>(GetTextureID(name));
    }
    std::int32_t GetTextureID(const Quellform::FastPropertyName& name) const;
    void SetFloat(const Quellform::FastPropertyName& name, float value);
    // Applies the pass of the sub-shader (-1: the active one) of the material's shader (the
    // error shader without one): the vertex channels the pass reads, or -1 (skip the draw) for
    // a pass the shader does not have or one that draws nothing.
    int SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex = -1, bool useCache = true);
    // The material's shader, or null when it has none or it was destroyed.
    Shader* GetShader() const;
    void SetShader(Shader* shader);
    // Passes applied so far (tests).
    int GetPassesSet() const { return m_PassesSet; }

    // Every material drops its property values built from the shader (all when null).
    static void ResetAllCachedMaterialData(const Shader* shader);

private:
    void SetTextureObject(const Quellform::FastPropertyName& name, const Texture* texture, std::int32_t instanceID);
    // The shader's defaults with the material's values; rebuilt after a reset.
    ShaderPropertySheet* GetProperties(Shader& shader);
    void DropProperties();

    std::int32_t m_ShaderID = 0;
    // Property id and the texture's instance ID.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Textures;
    std::vector<std::pair<std::int32_t, float>> m_Floats;
    // The textures set on the material; the sheet built from the shader copies them.
    ShaderPropertySheet* m_Values = nullptr;
    ShaderPropertySheet* m_Properties = nullptr;
    std::int32_t m_PropertiesShaderID = 0;
    int m_PassesSet = 0;
    SharedMaterialData* m_SharedMaterialData = nullptr;
    std::int32_t m_CustomRenderQueue = -1;
    // The instance ID of the object this material was instantiated for; 0 for a shared one.
    std::int32_t m_InstantiatedFor = 0;
};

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

// Every material still registered drops its runtime property data.
void ClearAllMaterialProperties();
