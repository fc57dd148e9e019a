/*
 * Computes a game object's renderer bounds in three forms: in world space, in the space of the
 * transform the renderer draws with, or as eight world-space corner points. Each function looks up
 * the object's Renderer component first. It falls back to false, and to the all-zero box where it
 * fills one, when there is no renderer or the bounds have zero extent. The one-argument world form
 * wraps the out-parameter form and drops its result flag.
 */
#include "runtime/camera/BoundingUtils.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/RenderersStandIn.h"

AABB CalculateWorldAABB(GameObject& gameObject)
{
    AABB result;
    // The flag is dropped, so callers of this form can only spot failure as the all-zero box.
    CalculateWorldAABB(gameObject, result);
    return result;
}

bool CalculateWorldAABB(GameObject& gameObject, AABB& result)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    if (renderer == nullptr)
    {
        result = AABB::zero;
        return false;
    }
    AABB bounds;
    renderer->GetWorldAABB(bounds);
    if (bounds.m_Extent == Vector3f::zero)
    {
        result = AABB::zero;
        return false;
    }
    result = bounds;
    return true;
}

bool CalculateLocalAABB(GameObject& gameObject, AABB& result)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    if (renderer == nullptr)
    {
        result = AABB::zero;
        return false;
    }
    const TransformInfo& info = renderer->GetTransformInfoAndUpdateSlow();
    if (info.localAABB.m_Extent == Vector3f::zero)
    {
        result = AABB::zero;
        return false;
    }
    const Matrix4x4f worldToLocal = renderer->GetWorldToLocalMatrix();
    // worldToLocal times the renderer's world matrix carries the local box into the transform's
    // own space. When the renderer's world matrix equals the transform's local-to-world matrix,
    // the product is identity and the box comes out unchanged.
    const Matrix4x4f toTransformSpace = worldToLocal * info.worldMatrix;
    TransformAABB(info.localAABB, toTransformSpace, result);
    return true;
}

bool CalculateAABBCornerVertices(GameObject& gameObject, Vector3f outVertices[8])
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    if (renderer == nullptr)
        return false;
    AABB bounds;
    // A skinned renderer's box is taken already in world space, so its corners are not transformed
    // again.
    if (renderer->Is<SkinnedMeshRenderer>())
    {
        renderer->GetWorldAABB(bounds);
        bounds.CalculateVertices(outVertices);
    }
    else
    {
        renderer->GetLocalAABB(bounds);
        bounds.CalculateVertices(outVertices);
        TransformPoints3x4(renderer->GetLocalToWorldMatrix(), outVertices, outVertices, 8);
    }
    // The extent test runs after the corners are written, so the array is filled even when false
    // is returned for zero-extent bounds.
    return bounds.m_Extent != Vector3f::zero;
}
