#include "runtime/geometry/RenderersStandIn.h"

#include "runtime/geometry/RendererComponentsStandIn.h"

const RuntimeTypeRecord& Renderer::GetTypeRecord()
{
    static const RuntimeTypeRecord s_Record{"Renderer", kRendererTypeIndex, 2};
    return s_Record;
}

const RuntimeTypeRecord& SkinnedMeshRenderer::GetTypeRecord()
{
    static const RuntimeTypeRecord s_Record{"SkinnedMeshRenderer", kSkinnedMeshRendererTypeIndex, 1};
    return s_Record;
}

const Transform& Renderer::GetTransform() const
{
    static const Transform s_Identity;
    if (m_IsStaticBatched)
        return m_StaticBatchRoot != nullptr ? *m_StaticBatchRoot : s_Identity;
    const GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? *transform : s_Identity;
}

void Renderer::UpdateTransformInfo()
{
    m_TransformInfo.worldMatrix = GetTransform().GetLocalToWorldMatrix();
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
