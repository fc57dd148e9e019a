#include "runtime/camera/RenderersStandIn.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gamecode/GameObjectCreation.h"
#include "runtime/shaders/MaterialsStandIn.h"
#include "runtime/transform/Transform.h"

#include <map>
#include <utility>

PLX_IMPLEMENT_CLASS(MeshRenderer, 23, kClassIsSealed)
PLX_IMPLEMENT_CLASS(Renderer, 25, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(TrailRenderer, 96, kClassNoFlags)
PLX_IMPLEMENT_CLASS(LineRenderer, 120, kClassNoFlags)
PLX_IMPLEMENT_CLASS(SkinnedMeshRenderer, 137, kClassNoFlags)
PLX_IMPLEMENT_CLASS(BillboardRenderer, 227, kClassIsSealed)

namespace
{
typedef std::map<std::pair<int, int>, int, std::less<std::pair<int, int>>,
                 stl_allocator<std::pair<const std::pair<int, int>, int>, kMemResourceId>>
    MaterialSlotMap;

// Renderer and slot to the material's instance ID.
MaterialSlotMap& MaterialSlots()
{
    static MaterialSlotMap s_Slots;
    return s_Slots;
}

// A primitive's renderer gets the default material in its first slot.
void AssignDefaultMaterial(Plenx::Component& renderer)
{
    Material* material = MaterialStandIn::GetDefaultMaterial();
    RendererStandIn::SetMaterial(static_cast<Renderer&>(renderer), material != nullptr ? material->GetInstanceID() : 0,
                                 0);
}
} // namespace

void Renderer::InitializeClass()
{
    SetPrimitiveMaterialAssigner(AssignDefaultMaterial);
}

void Renderer::CleanupClass()
{
    SetPrimitiveMaterialAssigner(nullptr);
}

Renderer::Renderer(MemLabelId label, ObjectCreationMode mode)
    : Plenx::Component(label, mode), m_IsStaticBatched(false), m_StaticBatchRoot(nullptr)
{
    m_TransformInfo.worldMatrix.SetIdentity();
}

const Transform* Renderer::GetTransform() const
{
    if (m_IsStaticBatched)
        return m_StaticBatchRoot;
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryTransform() : nullptr;
}

Matrix4x4f Renderer::GetTransformLocalToWorldMatrix() const
{
    const Transform* transform = GetTransform();
    if (transform != nullptr)
        return transform->GetLocalToWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

Matrix4x4f Renderer::GetTransformWorldToLocalMatrix() const
{
    const Transform* transform = GetTransform();
    if (transform != nullptr)
        return transform->GetWorldToLocalMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

void Renderer::UpdateTransformInfo()
{
    m_TransformInfo.worldMatrix = GetTransformLocalToWorldMatrix();
    TransformAABB(m_TransformInfo.localAABB, m_TransformInfo.worldMatrix, m_TransformInfo.worldAABB);
}

void Renderer::GetWorldAABB(AABB& result)
{
    UpdateTransformInfo();
    result = m_TransformInfo.worldAABB;
}

void Renderer::GetLocalAABB(AABB& result)
{
    UpdateTransformInfo();
    result = m_TransformInfo.localAABB;
}

const TransformInfo& Renderer::GetTransformInfoAndUpdateSlow()
{
    UpdateTransformInfo();
    return m_TransformInfo;
}

void RecreateSkinnedMeshResources()
{
    // Found again before the reload: unloading one may destroy another.
    dynamic_array<Object*> renderers(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<SkinnedMeshRenderer>(), renderers, true);
    for (Object* renderer : renderers)
        static_cast<SkinnedMeshRenderer*>(renderer)->UnloadFromGfxDevice();
    renderers.clear();
    Object::FindObjectsOfType(TypeOf<SkinnedMeshRenderer>(), renderers, true);
    for (Object* renderer : renderers)
        static_cast<SkinnedMeshRenderer*>(renderer)->ReloadToGfxDevice();
}

void RendererStandIn::SetMaterial(Renderer& renderer, int materialInstanceID, int slot)
{
    MaterialSlots()[std::make_pair(renderer.GetInstanceID(), slot)] = materialInstanceID;
}

int RendererStandIn::GetMaterialID(const Renderer& renderer, int slot)
{
    const auto it = MaterialSlots().find(std::make_pair(renderer.GetInstanceID(), slot));
    return it != MaterialSlots().end() ? it->second : 0;
}

void RendererStandIn::ClearMaterials()
{
    MaterialSlots().clear();
}
