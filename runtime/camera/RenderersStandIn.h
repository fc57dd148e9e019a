#pragma once
// Stand-in for the renderers until they land: the renderer base class of the culling and
// renderer subsystem, with only what the bounds code reads of a renderer (its transform
// data is brought up to date from its transform on every query, as the renderer update
// manager would) and its material slots as primitive creation fills them; and the renderer
// components that derive from it (mesh, skinned mesh, line, trail and billboard renderers).
// They derive from the renderer base, which lies here with the cameras, so they live here
// too rather than with the graphics assets below. Re-creating the device resources of every
// loaded skinned-mesh renderer (there are none to drop yet) is the renderers' too. Every
// class is registered with the engine's other classes (the base is abstract). Replaced
// when those subsystems land; the callers keep these names. Main thread only.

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
    // Points primitive creation at the renderers' default material, and away again.
    static void InitializeClass();
    static void CleanupClass();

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

#define PLX_STAND_IN_RENDERER(TYPE)                                                                                    \
    class TYPE : public Renderer                                                                                       \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, Renderer)                                                                             \
        TYPE(MemLabelId label, ObjectCreationMode mode) : Renderer(label, mode) {}                                     \
    };
PLX_STAND_IN_RENDERER(MeshRenderer)
PLX_STAND_IN_RENDERER(TrailRenderer)
PLX_STAND_IN_RENDERER(LineRenderer)
PLX_STAND_IN_RENDERER(BillboardRenderer)
#undef PLX_STAND_IN_RENDERER

class SkinnedMeshRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(SkinnedMeshRenderer, Renderer)
    SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(label, mode) {}
    virtual void UnloadFromGfxDevice() {}
    virtual void ReloadToGfxDevice() {}
};

// Every loaded skinned mesh renderer drops its device resources, then every one found again
// makes them anew.
void RecreateSkinnedMeshResources();

// The renderer's material slots, kept beside the renderers by their instance IDs.
namespace RendererStandIn
{
// Stores the material reference (0 for none) in the renderer's slot.
void SetMaterial(Renderer& renderer, int materialInstanceID, int slot);
// The instance ID in the slot; 0 when none was set.
int GetMaterialID(const Renderer& renderer, int slot);
// Forgets every slot.
void ClearMaterials();
} // namespace RendererStandIn
