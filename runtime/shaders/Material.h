#pragma once
// A material: a shader paired with values for its properties, enabled keywords, a render
// queue override, tag overrides and disabled passes. Render loops, renderers, image
// effects, the user interface and scripts draw with materials.
//
// Property values are kept twice: the saved properties (what files store and what survives a
// change of shader) and the runtime sheet built from the shader's defaults overlaid by the
// saved values, which pass application reads. The runtime sheet and everything else that
// rendering reads live in the reference-counted SharedMaterialData, which render jobs and
// the render thread hold while the main thread goes on editing: every write first gives the
// material a private copy when the data is shared (unsharing).
//
// Material objects are main-thread state; only AcquireSharedMaterialDataFromJob may run
// elsewhere.

#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/shaders/PlenxPropertySheet.h"
#include "runtime/shaders/SharedMaterialData.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DeviceRenderStateBlock;
struct GarbageCollectorThreadState;
class RenderTexture;
class Shader;
class ShaderPropertySheet;
class Texture;
struct ShaderPassContext;

namespace Quellform
{
class GrabPasses;
class Pass;
} // namespace Quellform

// Global-illumination flags of a material, stored and returned as set.
typedef std::uint32_t MaterialGlobalIlluminationFlags;

class Material : public NamedObject
{
    PLX_DECLARE_OBJECT(Material, NamedObject)
    PLX_DECLARE_SERIALIZE()
public:
    Material(MemLabelId label, ObjectCreationMode mode);
    ~Material() override;

    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    std::size_t GetRuntimeMemorySize() const override;

    // ---- Shader and property building ----
    void ResetWithShader(Shader* shader);
    void SetShader(Shader* shader);
    // The material's shader, else the default shader.
    Shader* GetShader() const;
    PPtr<Shader> GetShaderPPtr() const { return m_Shader; }
    void ClearProperties();
    void BuildProperties();
    void UpdateHashes();
    void UpdateHashesOnPropertyChange(const Quellform::FastPropertyName& name);
    // The runtime sheet, built and private, with the recorded pass applications dropped.
    ShaderPropertySheet& GetWritableProperties();
    // The runtime sheet as it is (built when needed).
    const ShaderPropertySheet& GetProperties();
    void CopyPropertiesFromMaterial(Material& other);
    void CopySettingsFromOther(const Material& other);
    const PlenxPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    PlenxPropertySheet& GetWritableSavedProperties() { return m_SavedProperties; }

    // ---- Property access ----
    void SetColor(const Quellform::FastPropertyName& name, const ColorRGBAf& color);
    void SetColorIndexed(const Quellform::FastPropertyName& name, int component, float value);
    ColorRGBAf GetColor(const Quellform::FastPropertyName& name);
    void SetFloat(const Quellform::FastPropertyName& name, float value);
    float GetFloat(const Quellform::FastPropertyName& name);
    void SetVector(const Quellform::FastPropertyName& name, const Vector4f& value);
    Vector4f GetVector(const Quellform::FastPropertyName& name);
    void SetMatrix(const Quellform::FastPropertyName& name, const Matrix4x4f& value);
    const Matrix4x4f& GetMatrix(const Quellform::FastPropertyName& name);
    void SetFloatArray(const Quellform::FastPropertyName& name, const float* values, int count);
    void SetVectorArray(const Quellform::FastPropertyName& name, const Vector4f* values, int count);
    void SetMatrixArray(const Quellform::FastPropertyName& name, const Matrix4x4f* values, int count);
    // Textures are handed over with their instance ID (the texture classes lie above).
    template <typename T> void SetTexture(const Quellform::FastPropertyName& name, T* texture)
    {
        SetTextureByID(name, static_cast<const Texture*>(texture), texture != nullptr ? texture->GetInstanceID() : 0);
    }
    void SetTexture(const Quellform::FastPropertyName& name, std::nullptr_t) { SetTextureByID(name, nullptr, 0); }
    template <typename T> void SetSecondaryIdTexture(const Quellform::FastPropertyName& name, T* texture)
    {
        SetSecondaryIdTextureByID(name, static_cast<const RenderTexture*>(texture),
                                  texture != nullptr ? texture->GetInstanceID() : 0);
    }
    // The saved texture's instance ID (0 without one, with the error for an unknown name).
    std::int32_t GetTextureInstanceID(const Quellform::FastPropertyName& name);
    // The saved texture, null when none is set, it is gone or it is of another class.
    template <typename T = Texture> T* GetTexture(const Quellform::FastPropertyName& name)
    {
        return FindLiveObject<T>(GetTextureInstanceID(name));
    }
    void SetTextureScaleAndOffset(const Quellform::FastPropertyName& name, const Vector2f& scale, const Vector2f& offset);
    void SetTextureScaleAndOffsetIndexed(const Quellform::FastPropertyName& name, int component, float value);
    Vector4f GetTextureScaleAndOffset(const Quellform::FastPropertyName& name);
    void SetComputeBuffer(const Quellform::FastPropertyName& name, ComputeBufferID buffer);
    bool HasProperty(const Quellform::FastPropertyName& name);
    // Scripts call it; the player has no property drawers.
    void ApplyMaterialPropertyDrawers() {}

    // ---- Creation and built-in materials ----
    static Material* CreateMaterial(Shader& shader, HideFlags flags, bool unused = false);
    static Material* CreateMaterial(const Material& source, HideFlags flags, bool unused = false);
    // The per-object instance behind a renderer's own material.
    static Material* GetInstantiatedMaterial(Material* material, Object& owner, bool unused);
    // The material with no shader that draws what names no material (with the default
    // shader), made when engine graphics have started.
    static Material* GetDefault();
    // The material of new primitives and of instances asked for without a material.
    static Material* GetDefaultMaterial();
    static Material* GetDefaultDiffuseMaterial();
    static Material* GetStencilWriteMaterial();
    // The engine makes these itself; tests that run without engine graphics install their own.
    static void SetDefault(Material* material);
    static void SetDefaultDiffuseMaterial(Material* material);

    // ---- Keywords ----
    void SetShaderKeywords(const ShaderKeywordSet& keywords);
    void SetShaderKeywords(const core::string& keywords);
    void EnableKeyword(const core::string& name);
    void DisableKeyword(const core::string& name);
    bool IsKeywordEnabled(const char* name);
    void GetShaderKeywordNames(std::vector<core::string>& names) const;
    void SetShaderKeywordNames(const std::vector<core::string>& names);
    void DidModifyShaderKeywordSet();
    const core::string& GetShaderKeywordsString() const { return m_ShaderKeywords; }
    const ShaderKeywordSet& GetShaderKeywords() const;

    // ---- Tags, passes, queue, flags ----
    void SetOverrideTag(ShaderTagID tag, ShaderTagID value);
    void SetOverrideTag(const core::string& tag, const core::string& value);
    core::string GetTag(const core::string& tag, bool currentSubShaderOnly, const core::string& defaultValue);
    void SetShaderPassEnabled(ShaderTagID passTag, bool enabled);
    bool GetShaderPassEnabled(ShaderTagID passTag) const;
    int GetPassCount();
    const char* GetPassName(int passIndex);
    int FindPass(const core::string& name);
    int GetActualRenderQueue() const;
    // -1: the shader's queue.
    std::int32_t GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int queue) { m_CustomRenderQueue = queue; }
    bool GetEnableInstancingVariants() const { return m_EnableInstancingVariants; }
    void SetEnableInstancingVariants(bool enable);
    bool GetDoubleSidedGI() const { return m_DoubleSidedGI; }
    void SetDoubleSidedGI(bool doubleSided) { m_DoubleSidedGI = doubleSided; }
    MaterialGlobalIlluminationFlags GetGlobalIlluminationFlags() const { return m_LightmapFlags; }
    void SetGlobalIlluminationFlags(MaterialGlobalIlluminationFlags flags) { m_LightmapFlags = flags; }
    std::int32_t GetOwnerInstanceID() const { return m_OwnerInstanceID; }

    // ---- Shared data ----
    // Built and hashed, with one more reference for the caller (main thread).
    SharedMaterialData* AcquireSharedMaterialData();
    // One more reference when the data is built and its hashes clean, else null (any
    // thread: builds nothing).
    SharedMaterialData* AcquireSharedMaterialDataFromJob() const;
    void UnshareMaterialData();
    // The data as it is, without a reference (tests and the material's own readers).
    const SharedMaterialData* GetSharedMaterialData() const { return m_SharedMaterialData; }
    // Every material forgets its data built from the shader (every material when null).
    static void ResetAllCachedMaterialData(const Shader* shader);

    // ---- Pass application ----
    // The vertex channels the pass needs, or -1: skip the draw.
    int SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex = -1, bool useCache = true);
    int SetPassFast(Quellform::Pass* pass, ShaderPassContext& context, Shader* shader, int passIndex,
                    bool useCache = true);

    // ---- Other ----
    // CRC-32 of the shader reference, the keywords and the saved values (one run only).
    std::uint32_t ComputeCRC() const;
    // The shader and the saved textures as roots of the unused-asset collection.
    void MarkDependencies(GarbageCollectorThreadState& state) const;

private:
    void ThreadedCleanup();
    void EnsureSharedMaterialData();
    void UpdateToNewShader();
    void SetTextureByID(const Quellform::FastPropertyName& name, const Texture* texture, std::int32_t instanceID);
    void SetSecondaryIdTextureByID(const Quellform::FastPropertyName& name, const RenderTexture* texture,
                                   std::int32_t instanceID);
    bool ArePropertiesBuilt() const;
    // The material's shader, else the error shader once loaded (building never loads it).
    Shader* ShaderForBuilding() const;
    void BuildPropertiesIfNeeded();
    // Whether a missing property is worth an error: a resolved, supported shader.
    bool ShouldReportMissingProperty() const;
    void ReportMissingProperty(const char* format, const Quellform::FastPropertyName& name) const;
    static Material* CreateNewMaterial(const PPtr<Shader>& shader);

    PPtr<Shader> m_Shader;
    std::int32_t m_CustomRenderQueue = -1;
    std::int32_t m_OwnerInstanceID = 0;
    PlenxPropertySheet m_SavedProperties;
    core::string m_ShaderKeywords;
    bool m_EnableInstancingVariants = false;
    bool m_DoubleSidedGI = false;
    MaterialGlobalIlluminationFlags m_LightmapFlags = 4;
    SharedMaterialData* m_SharedMaterialData = nullptr;
};

// The application of a pass with a snapshot of the material's shared data, through its
// display-list cache where that is safe. The vertex channels, or -1.
int ApplyMaterialPassWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader,
                               Quellform::Pass* pass, int passIndex, bool useCache,
                               const Quellform::GrabPasses* grabPasses, Quellform::SubPrograms* outSubPrograms,
                               const DeviceRenderStateBlock* stateOverride);
// The same with the snapshot's keywords added to the context for the call.
int ApplyMaterialPassAndKeywordsWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader,
                                          Quellform::Pass* pass, int passIndex, bool useCache,
                                          const Quellform::GrabPasses* grabPasses,
                                          Quellform::SubPrograms* outSubPrograms,
                                          const DeviceRenderStateBlock* stateOverride);
