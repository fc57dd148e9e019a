#include "runtime/shaders/SharedMaterialDataStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/LiveObjects.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/MaterialsStandIn.h"

#include <new>

// The starting count of 1 is the material's own reference.
SharedMaterialData::SharedMaterialData(MemLabelId label, std::int32_t materialInstanceID,
                                       std::int32_t customRenderQueue)
    : m_MaterialInstanceID(materialInstanceID), m_CustomRenderQueue(customRenderQueue), m_Label(label), m_RefCount(1)
{
}

void SharedMaterialData::Release()
{
    // The holder that sees 1 is the last one and frees the block.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId label = m_Label;
    this->~SharedMaterialData();
    free_alloc_internal(this, label);
}

namespace
{
SharedMaterialData* NewSharedMaterialData(std::int32_t instanceID, std::int32_t queue)
{
    // The block is freed in Release under m_Label, which this constructor sets to the same
    // kMemMaterial label.
    void* block = malloc_internal(sizeof(SharedMaterialData), alignof(SharedMaterialData), kMemMaterial,
                                  kAllocateOptionNone, __FILE__, __LINE__);
    return new (block) SharedMaterialData(kMemMaterial, instanceID, queue);
}
} // namespace

SharedMaterialData* Material::AcquireSharedMaterialData()
{
    // On the first call the material's own reference makes the count 1; the AddRef then makes it
    // 2, and the caller owns one of those.
    if (m_SharedMaterialData == nullptr)
        m_SharedMaterialData = NewSharedMaterialData(GetInstanceID(), m_CustomRenderQueue);
    m_SharedMaterialData->AddRef();
    return m_SharedMaterialData;
}

SharedMaterialData* Material::AcquireSharedMaterialDataFromJob() const
{
    // Reads the pointer once and never creates the data, so a job that runs before the main
    // thread's first acquire gets null.
    SharedMaterialData* data = m_SharedMaterialData;
    if (data != nullptr)
        data->AddRef();
    return data;
}

std::int32_t Material::GetCustomRenderQueue() const
{
    return m_CustomRenderQueue;
}

void Material::SetCustomRenderQueue(std::int32_t queue)
{
    m_CustomRenderQueue = queue;
    if (m_SharedMaterialData == nullptr)
        return;
    // Example: the material's own reference plus one held by a job gives 2. The material drops its
    // reference and builds a new instance with the new queue, while the job's instance keeps the
    // old queue. With a count of 1, the value is written in place.
    if (m_SharedMaterialData->GetRefCount() > 1)
    {
        m_SharedMaterialData->Release();
        m_SharedMaterialData = NewSharedMaterialData(GetInstanceID(), queue);
        return;
    }
    m_SharedMaterialData->m_CustomRenderQueue = queue;
}

Material* Material::GetInstantiatedMaterial(Material* material, Object& owner, bool)
{
    // A material already instantiated for this owner comes back unchanged, with no new object.
    if (material != nullptr && material->m_InstantiatedFor == owner.GetInstanceID())
        return material;
    // The copy gets no shared data of its own until it is first acquired.
    Material* copy = CreateObjectFromCode<Material>(kHideFlagsNone);
    if (copy == nullptr)
        return nullptr;
    if (material != nullptr)
    {
        copy->SetName((core::string(material->GetName()) + " (Instance)").c_str());
        copy->m_ShaderID = material->m_ShaderID;
        copy->m_Textures = material->m_Textures;
        copy->m_Floats = material->m_Floats;
        if (material->m_Values != nullptr)
            copy->m_Values = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader, *material->m_Values);
        copy->m_CustomRenderQueue = material->m_CustomRenderQueue;
    }
    // Tags the copy with its owner, so passing the copy back in with the same owner returns it as
    // it is.
    copy->m_InstantiatedFor = owner.GetInstanceID();
    return copy;
}
