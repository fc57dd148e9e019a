#pragma once
// The runtime side of a material that rendering reads: the property sheet built from the
// shader's defaults and the saved values, the keyword set, tag overrides, disabled passes,
// the two derived hashes and the recorded pass applications. Render-node extraction,
// culling and render jobs and the render thread hold references and read it while the
// main thread goes on editing the material: the material never writes an instance that
// another holder shares but first replaces its own reference by a private copy
// (Material::UnshareMaterialData). References change atomically; the last Release destroys
// the data and frees it under the label it was allocated with.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/MaterialDisplayListCache.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

class Shader;

class SharedMaterialData
{
public:
    explicit SharedMaterialData(MemLabelId label);
    // A copy with one reference and an empty display-list cache.
    SharedMaterialData(const SharedMaterialData& other);
    SharedMaterialData& operator=(const SharedMaterialData&) = delete;
    virtual ~SharedMaterialData();

    // A new instance with one reference under the label (16-byte aligned), empty or copied.
    static SharedMaterialData* Create(MemLabelId label);
    static SharedMaterialData* CreateCopy(const SharedMaterialData& other);

    // Any thread.
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference destroys the data and frees it.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    bool ArePropertiesBuilt() const { return m_PropertiesBuilt && m_Shader != nullptr; }
    bool IsInstancingEnabled() const { return m_EnableInstancing; }
    bool AreHashesDirty() const { return m_HashesDirty; }
    // The value of a tag override, 0 when the tag has none.
    ShaderTagID GetOverrideTag(ShaderTagID tag) const;

    MemLabelId m_MemLabel;
    std::atomic<std::int32_t> m_RefCount{1};
    Shader* m_Shader = nullptr;
    ShaderPropertySheet m_Properties;
    ShaderKeywordSet m_Keywords;
    std::uint32_t m_ShadowCasterHash = 0;
    std::uint32_t m_StateKeyHash = 0;
    bool m_PropertiesBuilt = false;
    bool m_EnableInstancing = false;
    bool m_HashesDirty = false;
    std::int32_t m_MaterialInstanceID = 0;
    dynamic_array<ShaderTagID> m_DisabledShaderPasses{kMemMaterial};
    // Sorted by tag, tags unique.
    std::vector<std::pair<ShaderTagID, ShaderTagID>> m_OverrideTags;
    // Filled by pass application through a constant reference.
    mutable MaterialDisplayListCache::MaterialDisplayLists m_DisplayLists;
};
