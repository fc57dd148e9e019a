#pragma once
// The renderer scene: the one registry of renderer components that cameras cull. Each
// registered renderer is a SceneNode with its world bounds and a visibility byte, kept in
// parallel arrays that culling jobs read directly; a renderer's scene handle is its node's
// index. Static renderers known to the occlusion data would sit first, in the data's object
// order; with no occlusion data loaded every node is dynamic.
//
// While cameras cull and render (a nested counter is raised) additions and removals are
// deferred and applied between cameras, so node indices stay stable while culling results
// and render nodes refer to them. Removal moves the last node into the freed slot and keeps
// that renderer's handle current. The scene also tracks which renderers became visible or
// invisible from frame to frame and tells them.
//
// One scene for the process (GetRendererScene), made and destroyed by the ordered start-up
// and shut-down under the Renderer label. Main thread only; jobs read the arrays while the
// counter keeps them still.

#include "runtime/camera/RenderNode.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/geometry/AABB.h"

#include <cstdint>

class BaseRenderer;
class Renderer;
struct IndexList;
struct RendererCullData;
namespace Umbra
{
class Tome;
}

struct SceneNode
{
    static constexpr std::uint64_t kDefaultSceneCullingMask = 1ull << 63;
    static constexpr std::uint32_t kLODGroupIndexMask = 0x0FFFFFFFu;
    static constexpr std::uint32_t kNeedsWillRenderObject = 1u << 28;
    static constexpr std::uint32_t kPendingRemoval = 1u << 29;
    static constexpr int kShadowCastingShift = 30;

    // Which scenes' cameras may see the node.
    std::uint64_t sceneCullingMask;
    // Null for a placeholder of an occlusion object whose renderer is not loaded.
    BaseRenderer* renderer;
    std::uint32_t layer;
    // The node's object in the occlusion data; -1 when none.
    std::int32_t umbraIndex;
    std::uint16_t lodDataIndex;
    // Non-zero when occlusion culling may hide the node.
    std::uint16_t dynamicOccludee;
    std::uint8_t lodMask;
    // Bits 0-27 the LOD group index (0: none); bit 28 some component receives
    // "OnWillRenderObject"; bit 29 pending removal; bits 30-31 the shadow-casting mode.
    std::uint32_t packed;

    std::uint32_t GetLODGroupIndex() const { return packed & kLODGroupIndexMask; }
    void SetLODGroupIndex(std::uint32_t index)
    {
        packed = (packed & ~kLODGroupIndexMask) | (index & kLODGroupIndexMask);
    }
    bool GetNeedsWillRenderObject() const { return (packed & kNeedsWillRenderObject) != 0; }
    void SetNeedsWillRenderObject(bool value)
    {
        packed = value ? packed | kNeedsWillRenderObject : packed & ~kNeedsWillRenderObject;
    }
    bool IsPendingRemoval() const { return (packed & kPendingRemoval) != 0; }
    std::uint32_t GetShadowCastingMode() const { return packed >> kShadowCastingShift; }
    void SetShadowCastingMode(std::uint32_t mode)
    {
        packed = (packed & ~(3u << kShadowCastingShift)) | ((mode & 3u) << kShadowCastingShift);
    }
};

class RendererScene
{
public:
    // Visibility byte bits.
    static constexpr std::uint8_t kVisibleThisFrame = 1;
    static constexpr std::uint8_t kVisibleLastFrame = 2;
    static constexpr std::uint8_t kBecameVisibleSent = 4;

    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    // The handle of the new node, or -1 when additions are deferred (the scene calls the
    // renderer's PendingAddToScene later).
    std::int32_t AddRenderer(Renderer* renderer);
    std::int32_t AddRendererInternal(BaseRenderer* renderer, int layer);
    // The removed node's renderer; null with "Invalid SceneHandle" logged for a handle outside
    // the nodes.
    BaseRenderer* RemoveRenderer(std::int32_t handle);
    // Drops the renderer from the first pending addition that holds it.
    void RemoveRendererFromPendingNodes(Renderer* renderer);
    // Calls nest: true adds one, false takes one.
    void SetPreventAddRemoveRenderer(bool prevent);
    bool IsPreventingAddRemove() const { return m_PreventAddRemoveCount != 0; }
    void ApplyPendingAddRemoveNodes();

    void BeginCameraRender();
    void EndCameraRender();

    // Registered in the after-culling-output-ready list: the scene's UpdateVisibility.
    static void SceneAfterCullingOutputReady(IndexList* lists, RendererCullData* cullData);
    // Marks the nodes of visible lists 0 (static) and 1 (dynamic) seen and tells the newly
    // visible renderers.
    void UpdateVisibility(const IndexList* lists);
    // Tells the renderers unseen since last frame, rolls the visibility, applies pending
    // changes.
    void NotifyInvisible();
    // Every node whose renderer's transform stamp equals frame rolls its previous matrix.
    void UpdatePreviousFrameData(int frame, int currentFrame);

    // The occlusion state: with no occlusion data loaded, cleaning alone (every node dynamic).
    void InitializeUmbra();
    void CleanupUmbra();
    void CleanupPVSAndRequestRebuild();
    void SetOcclusionPortalEnabled(unsigned portalIndex, bool enabled);
    // The loaded occlusion data and the portals' open states; null without occlusion data.
    const Umbra::Tome* GetUmbraTome() const { return static_cast<const Umbra::Tome*>(m_UmbraTome); }
    const void* GetUmbraGateState() const { return m_PortalData; }

    void ClearIntermediateRenderers();

    // ---- Counts and views ----
    std::uint32_t GetNodeCount() const { return static_cast<std::uint32_t>(m_SceneNodes.size()); }
    std::uint32_t GetStaticObjectCount() const { return m_StaticObjectCount; }
    std::uint32_t GetDynamicObjectCount() const { return GetNodeCount() - m_StaticObjectCount; }
    std::uint32_t GetIntermediateObjectCount() const { return 0; }
    SceneNode* GetStaticSceneNodes() { return m_SceneNodes.data(); }
    AABB* GetStaticBoundingBoxes() { return m_BoundingBoxes.data(); }
    SceneNode* GetDynamicSceneNodes() { return m_SceneNodes.data() + m_StaticObjectCount; }
    AABB* GetDynamicBoundingBoxes() { return m_BoundingBoxes.data() + m_StaticObjectCount; }
    SceneNode& GetRendererNode(std::int32_t handle) { return m_SceneNodes[static_cast<std::size_t>(handle)]; }
    const SceneNode& GetRendererNode(std::int32_t handle) const
    {
        return m_SceneNodes[static_cast<std::size_t>(handle)];
    }
    AABB* GetBoundingBoxes() { return m_BoundingBoxes.data(); }
    const AABB& GetBoundingBox(std::int32_t handle) const { return m_BoundingBoxes[static_cast<std::size_t>(handle)]; }
    std::uint8_t GetVisibilityFlags(std::int32_t handle) const
    {
        return m_VisibilityFlags[static_cast<std::size_t>(handle)];
    }
    std::size_t GetPendingAddCount() const { return m_PendingAdds.size(); }
    std::size_t GetPendingRemovalCount() const { return m_PendingRemovals.size(); }

private:
    struct PendingAdd
    {
        Renderer* renderer;
        bool addBeforeRemovals;
    };

    void RemoveRendererNow(std::int32_t handle);
    void SwapNodes(std::uint32_t a, std::uint32_t b);

    dynamic_array<PendingAdd> m_PendingAdds;
    dynamic_array<std::int32_t> m_PendingRemovals;
    dynamic_array<SceneNode> m_SceneNodes;
    dynamic_array<AABB> m_BoundingBoxes;
    dynamic_array<std::uint8_t> m_VisibilityFlags;
    // The occlusion kit's state; none until occlusion culling lands.
    void* m_PortalData;
    const void* m_UmbraTome;
    std::uint32_t m_StaticObjectCount;
    std::int32_t m_PreventAddRemoveCount;
    bool m_RebuildUmbraRequested;
};

RendererScene* GetRendererScene();
RendererScene& GetRendererSceneRef();
