#pragma once
// Renderer: the abstract component every renderer component derives from (mesh, skinned
// mesh, sprite, tilemap, particle, trail, line, billboard renderers and the sprite mask). It
// joins the component with the renderer base's state, stores the serialized renderer
// settings, keeps its node in the renderer scene in step with its enabled state, its game
// object's activity, layer, scene, LOD group and shadow settings, and registers with the
// renderer update manager so its world bounds follow its transform. Registered as abstract.
// Main thread only: render jobs read its flattened nodes, never the renderer itself.

#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/camera/BaseRenderer.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/transform/TransformHierarchyChangeDispatch.h"

#include <cstdint>

class LODGroup;
class Material;
class Renderer;
class RendererScene;
class ShaderPropertySheet;
class Transform;

// "OnBecameVisible" and "OnBecameInvisible" (script messages), and "OnWillRenderObject",
// the masked message whose support a node records.
extern MessageIdentifier kBecameVisible;
extern MessageIdentifier kBecameInvisible;
extern MessageIdentifier kWillRenderObject;

// What the sorting groups (2D sprites) do when a renderer's sorting changes: re-evaluate its
// membership and order, or drop it so it is worked out again. Set by the sorting groups'
// class; an entry left null does nothing.
struct RendererSortingGroupHooks
{
    void (*updateSortingGroupStatus)(Renderer& renderer) = nullptr;
    void (*clearSortingGroupStatus)(Renderer& renderer) = nullptr;
};
RendererSortingGroupHooks& GetRendererSortingGroupHooks();

class Renderer : public Plenx::Component, public BaseRenderer
{
    PLX_DECLARE_OBJECT(Renderer, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    // Renderer kinds construct it with their type.
    Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode);
    ~Renderer() override;

    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass();

    // ---- Object and component ----
    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void SmartReset() override;
    void SupportedMessagesDidChange(unsigned mask) override;
    void Deactivate(DeactivateOperation operation) override;
    bool HasEnabled() const override { return true; }
    bool GetEnabled() const override { return m_Enabled; }
    void SetEnabled(bool enabled) override;

    // ---- Renderer operations ----
    void RendererBecameVisible() override;
    void RendererBecameInvisible() override;
    virtual void RendererAddedToScene() {}
    virtual void RendererRemovedFromScene() {}
    int GetLayer() const override;
    int GetMaterialCount() const override { return static_cast<int>(m_Materials.size()); }
    PPtr<Material> GetMaterial(int index) const override { return m_Materials[index]; }
    int GetSubsetIndex(int index) const override;
    virtual void SetIsRenderable(bool renderable);
    virtual void SetupSortingOverride();

    // ---- Scene membership ----
    // In the scene exactly while enabled, renderable and on an active game object.
    void UpdateRenderer();
    void SetupNewRendererForScene();
    // Called by the scene when it applies a deferred addition.
    void PendingAddToScene() { SetupNewRendererForScene(); }
    void RemoveFromScenePendingNodes();
    bool IsInScene() const { return m_SceneHandle != -1; }
    std::int32_t GetSceneHandle() const { return m_SceneHandle; }
    void SetSceneHandleInternal(std::int32_t handle) { m_SceneHandle = handle; }
    bool IsVisibleInScene() const { return IsVisibleFlagSet() && IsInScene(); }
    bool GetIsRenderable() const { return m_IsRenderable; }

    // ---- Change handlers (nothing unless in the scene) ----
    void LayerChanged();
    void CullSceneChanged();
    void UpdateCullSceneMask();
    void UpdateLODGroup();
    void BoundsChanged();
    void SetShadowCastingMode(ShadowCastingMode mode);
    void SetIsDynamicOccludee(bool value);
    void SetMotionVectorGenerationMode(MotionVectorGenerationMode mode);
    void SetReceiveShadows(bool value) { SetReceiveShadowsFlag(value); }

    // ---- Materials ----
    void SetMaterialCount(int count);
    void SetMaterial(PPtr<Material> material, int index);
    void SetMaterialArray(const dynamic_array<PPtr<Material>>& materials);
    const dynamic_array<PPtr<Material>>& GetMaterialArray() const { return m_Materials; }
    // The renderer's own copy of the slot's material (grows the array when index is past
    // its end); index must not be negative.
    Material* GetAndAssignInstantiatedMaterial(int index, bool allowInEditMode);
    void CheckStaticBatchConsistency();

    // ---- Static batching ----
    void SetStaticBatchInfo(int firstSubMesh, int subMeshCount);
    void ResetStaticBatchInfo();
    bool IsPartOfStaticBatch() const { return m_StaticBatchInfo.subMeshCount != 0; }
    const PPtr<Transform>& GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(const PPtr<Transform>& root) { m_StaticBatchRoot = root; }
    // The batch root (the hidden identity transform when it is not loaded) for a statically
    // batched renderer, else the game object's transform (null without one).
    Transform* GetTransform() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    Matrix4x4f GetWorldToLocalMatrix() const;

    // ---- Sorting ----
    void SetSortingLayerID(int id);
    void SetSortingLayerName(const core::string& name);
    int GetSortingLayerID() const;
    core::string GetSortingLayerName() const;
    int GetSortingLayer() const { return m_SortingLayer; }
    void SetSortingOrder(std::int16_t order);
    std::int16_t GetSortingOrder() const { return m_SortingOrder; }
    // The stored unique id (what the file held).
    int GetSerializedSortingLayerID() const { return m_SortingLayerID; }

    // ---- Lightmaps, probes and bounds ----
    void SetLightmapIndexInt(int index, LightmapType type) { SetLightmapIndexIntNoDirty(index, type); }
    void SetLightmapST(const Vector4f& st, LightmapType type);
    Vector3f GetLightProbeInterpolationPosition();
    void GetWorldAABB(AABB& result);
    void GetLocalAABB(AABB& result);
    void EnsureTransformInfoUpToDate();
    const TransformInfo& GetTransformInfoAndUpdateSlow();
    void GetLODGroupIndexAndMask(unsigned* index, unsigned char* mask) const;
    LODGroup* GetLODGroup() const { return m_LODGroup; }
    void SetLODGroup(LODGroup* group) { m_LODGroup = group; }

    // ---- Custom properties ----
    // The renderer's own sheet, made or copied from a shared one; the caller recomputes its
    // hash after writing.
    ShaderPropertySheet* GetCustomPropertiesRememberToUpdateHash();
    void CopyCustomPropertiesFrom(const ShaderPropertySheet& sheet);
    void ClearCustomProperties();

    // The handle of the renderers' parent-hierarchy system; -1 until the class initialises.
    static TransformHierarchyChangeSystemHandle kSystemParentHierarchy;
    // The hidden "InternalIdentityTransform", made by the class's post-initialisation.
    static Transform* GetIdentityTransform();

protected:
    void AddToScene();
    void RemoveFromScene();

private:
    void ThreadedCleanup();
    void SetNodeShadowAndOccludee();
    void MarkTransformChangedForUpdate();

    dynamic_array<PPtr<Material>> m_Materials;
    std::int32_t m_SceneHandle;
    PPtr<Transform> m_StaticBatchRoot;
    LODGroup* m_LODGroup;
    bool m_Enabled;
    bool m_IsRenderable;
    std::int32_t m_SortingLayerID;
    std::int16_t m_SortingOrder;
    std::int16_t m_SortingLayer;
};
