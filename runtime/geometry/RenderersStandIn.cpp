/*
 * Keeps a renderer's world matrix and world bounds in step with its drawing transform. Every
 * bounds or info query first recomputes the matrix, then the world AABB from the stored local
 * AABB.
 */
#include "runtime/geometry/RenderersStandIn.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/transform/Transform.h"

Renderer::Renderer(MemLabelId label, ObjectCreationMode mode)
    : Plenx::Component(label, mode), m_IsStaticBatched(false), m_StaticBatchRoot(nullptr)
{
    // The matrix is defined even before the first update.
    m_TransformInfo.worldMatrix.SetIdentity();
}

const Transform* Renderer::GetTransform() const
{
    // When batched, the root is returned as set, even null, with no fall back to the game object's
    // transform.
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
    // The world AABB is rebuilt from the local one each time, so SetLocalAABB shows at the next
    // query.
    TransformAABB(m_TransformInfo.localAABB, m_TransformInfo.worldMatrix, m_TransformInfo.worldAABB);
}

void Renderer::GetWorldAABB(AABB& result)
{
    UpdateTransformInfo();
    result = m_TransformInfo.worldAABB;
}

void Renderer::GetLocalAABB(AABB& result)
{
    // This updates the world data too, though only the local bounds are returned.
    UpdateTransformInfo();
    result = m_TransformInfo.localAABB;
}

const TransformInfo& Renderer::GetTransformInfoAndUpdateSlow()
{
    UpdateTransformInfo();
    return m_TransformInfo;
}
