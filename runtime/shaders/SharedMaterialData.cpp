/*
 * Allocation and lifetime of a material's shared runtime data. Create and CreateCopy construct
 * into a raw 16-byte-aligned block under a memory label, and each new instance starts with one
 * reference. Release is the only way to destroy an instance: the call that drops the count from 1
 * runs the destructor and frees the block under the label saved at creation. Tag overrides are
 * found by binary search over the sorted list.
 */
#include "runtime/shaders/SharedMaterialData.h"

#include "runtime/allocator/Allocation.h"

#include <algorithm>
#include <new>

// The property sheet always uses kMemMaterial, whatever label the block came from.
SharedMaterialData::SharedMaterialData(MemLabelId label) : m_MemLabel(label), m_Properties(kMemMaterial)
{
}

// m_RefCount and m_DisplayLists are left out of this list, so the copy starts with one reference
// and an empty display-list cache.
SharedMaterialData::SharedMaterialData(const SharedMaterialData& other)
    : m_MemLabel(other.m_MemLabel), m_Shader(other.m_Shader),
      m_Properties(other.m_Properties.GetMemoryLabel(), other.m_Properties), m_Keywords(other.m_Keywords),
      m_ShadowCasterHash(other.m_ShadowCasterHash), m_StateKeyHash(other.m_StateKeyHash),
      m_PropertiesBuilt(other.m_PropertiesBuilt), m_EnableInstancing(other.m_EnableInstancing),
      m_HashesDirty(other.m_HashesDirty), m_MaterialInstanceID(other.m_MaterialInstanceID),
      m_DisabledShaderPasses(other.m_DisabledShaderPasses), m_OverrideTags(other.m_OverrideTags)
{
}

SharedMaterialData::~SharedMaterialData() = default;

namespace
{
void* AllocateBlock(MemLabelId label)
{
    return malloc_internal(sizeof(SharedMaterialData), 16, label, kAllocateOptionNone, __FILE__, __LINE__);
}
} // namespace

SharedMaterialData* SharedMaterialData::Create(MemLabelId label)
{
    return new (AllocateBlock(label)) SharedMaterialData(label);
}

SharedMaterialData* SharedMaterialData::CreateCopy(const SharedMaterialData& other)
{
    return new (AllocateBlock(other.m_MemLabel)) SharedMaterialData(other);
}

void SharedMaterialData::Release()
{
    // fetch_sub returns the old count, so only the holder that saw 1 frees the block.
    // Acquire-release ordering makes the other holders' writes visible before destruction.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label is copied out first because the member is gone once the destructor has run.
    const MemLabelId label = m_MemLabel;
    this->~SharedMaterialData();
    free_alloc_internal(this, label);
}

ShaderTagID SharedMaterialData::GetOverrideTag(ShaderTagID tag) const
{
    // For overrides {(2,7),(5,9)}, tag 5 yields 9. Tag 3 lands on (5,9), whose key differs, so it
    // yields 0.
    auto it = std::lower_bound(m_OverrideTags.begin(), m_OverrideTags.end(), tag,
                               [](const std::pair<ShaderTagID, ShaderTagID>& entry, ShaderTagID key) {
                                   return entry.first < key;
                               });
    return it != m_OverrideTags.end() && it->first == tag ? it->second : 0;
}
