#pragma once
// Stand-in for the renderer base class of the culling and renderer subsystem until it
// lands: only what the geometry code reads of a renderer. Its transform data is brought up
// to date from its transform on every query, as the renderer update manager would. The
// class is registered with the engine's other classes (abstract; the renderer components
// derive from it).

#include "runtime/baseclasses/Component.h"
#include "runtime/geometry/AABB.h"
#include "runtime/math/Matrix4x4f.h"

class Transform;

// Per-renderer transform block.
struct TransformInfo
{
    Matrix4x4f worldMatrix;
    AABB worldAABB;
    AABB localAABB;
};

class Renderer : public Plenx::Component
{
    PLX_DECLARE_OBJECT(Renderer, Plenx::Component)
    Renderer(MemLabelId label, ObjectCreationMode mode);

    // The transform the renderer draws with: its game object's own, or for a statically
    // batched renderer the batch's root; null when there is none.
    const Transform* GetTransform() const;
    // The matrices of that transform; the identity without one.
    Matrix4x4f GetTransformLocalToWorldMatrix() const;
    Matrix4x4f GetTransformWorldToLocalMatrix() const;
    void GetWorldAABB(AABB& result);
    void GetLocalAABB(AABB& result);
    const TransformInfo& GetTransformInfoAndUpdateSlow();

    // Set-up of the stand-in.
    void SetLocalAABB(const AABB& aabb) { m_TransformInfo.localAABB = aabb; }
    void SetStaticBatchRoot(bool batched, const Transform* root)
    {
        m_IsStaticBatched = batched;
        m_StaticBatchRoot = root;
    }

private:
    void UpdateTransformInfo();

    TransformInfo m_TransformInfo;
    bool m_IsStaticBatched;
    const Transform* m_StaticBatchRoot;
};
