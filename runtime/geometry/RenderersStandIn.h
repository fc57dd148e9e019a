#pragma once
// Stand-in for the renderer base class of the culling and renderer subsystem until it
// lands: only what the geometry code reads of a renderer. Its transform data is brought up
// to date from its transform on every query, as the renderer update manager would.

#include "runtime/geometry/AABB.h"
#include "runtime/geometry/ObjectModelStandIn.h"
#include "runtime/math/Matrix4x4f.h"

// Per-renderer transform block.
struct TransformInfo
{
    Matrix4x4f worldMatrix;
    AABB worldAABB;
    AABB localAABB;
};

class Renderer : public Component
{
public:
    Renderer() : Renderer(GetTypeRecord()) {}

    // The transform the renderer draws with: its game object's own, or for a statically
    // batched renderer the batch's root (an identity transform when the root is missing).
    const Transform& GetTransform() const;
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

    static const RuntimeTypeRecord& GetTypeRecord();

protected:
    explicit Renderer(const RuntimeTypeRecord& type) : Component(type), m_IsStaticBatched(false), m_StaticBatchRoot(nullptr)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
    }

private:
    void UpdateTransformInfo();

    TransformInfo m_TransformInfo;
    bool m_IsStaticBatched;
    const Transform* m_StaticBatchRoot;
};
