/*
 * Keeps the renderers in the scene as three parallel arrays (scene nodes, world bounds and
 * visibility flags) indexed by a handle that each Renderer stores. While the prevent counter is
 * above zero, additions and removals are only queued. ApplyPendingAddRemoveNodes carries them out
 * when a camera render begins or ends, and after invisibility notifications. The first
 * m_StaticObjectCount slots are static nodes that stay aligned with occlusion objects; dynamic
 * nodes follow them and are swap-removed. Visibility messages come from two passes:
 * UpdateVisibility after culling output and NotifyInvisible, which also moves this frame's flags
 * into last frame's.
 */
#include "runtime/camera/RendererScene.h"

#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/Renderer.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <utility>

namespace
{
// The one scene that GetRendererScene and GetRendererSceneRef hand out.
RuntimeStatic<RendererScene> s_RendererScene(kMemRenderer, 16, "Renderer", "RendererScene");
} // namespace

RendererScene* GetRendererScene()
{
    return s_RendererScene.Get();
}

RendererScene& GetRendererSceneRef()
{
    // Dereferences without a check, so call it only while the scene exists.
    return *s_RendererScene.Get();
}

RendererScene::RendererScene()
    : m_PendingAdds(kMemDynamicArray), m_PendingRemovals(kMemDynamicArray), m_SceneNodes(kMemDynamicArray),
      m_BoundingBoxes(kMemDynamicArray), m_VisibilityFlags(kMemDynamicArray), m_PortalData(nullptr),
      m_UmbraTome(nullptr), m_StaticObjectCount(0), m_PreventAddRemoveCount(0), m_RebuildUmbraRequested(false)
{
    (void)GlobalCallbacks::Get().afterCullingOutputReady.Register(SceneAfterCullingOutputReady);
}

RendererScene::~RendererScene()
{
    ClearIntermediateRenderers();
    CleanupUmbra();
    GlobalCallbacks::Get().afterCullingOutputReady.Unregister(SceneAfterCullingOutputReady);
}

std::int32_t RendererScene::AddRenderer(Renderer* renderer)
{
    // When not deferred, the node is created at once and its index is returned as the handle.
    if (m_PreventAddRemoveCount == 0)
        return AddRendererInternal(renderer, renderer->GetLayer());

    PendingAdd* pending = nullptr;
    // Searching the queue newest-first and reusing a match means repeated calls during one
    // deferred period leave a single entry.
    for (std::size_t i = m_PendingAdds.size(); i-- > 0;)
        if (m_PendingAdds[i].renderer == renderer)
        {
            pending = &m_PendingAdds[i];
            break;
        }
    if (pending == nullptr)
    {
        m_PendingAdds.push_back(PendingAdd{renderer, true});
        pending = &m_PendingAdds.back();
    }
    pending->renderer = renderer;
    pending->addBeforeRemovals = true;
    // A renderer whose old node still waits for removal is added again only after it is gone.
    for (const std::int32_t handle : m_PendingRemovals)
        if (m_SceneNodes[static_cast<std::size_t>(handle)].renderer == static_cast<BaseRenderer*>(renderer))
            pending->addBeforeRemovals = false;
    // -1 means the renderer is not in the scene yet; PendingAddToScene sets it up when the queue
    // is applied.
    return -1;
}

std::int32_t RendererScene::AddRendererInternal(BaseRenderer* renderer, int layer)
{
    // The node is appended with the default culling mask, no occlusion index, zero bounds and
    // cleared flags. With 10 nodes, the new handle is 10.
    SceneNode node;
    node.sceneCullingMask = SceneNode::kDefaultSceneCullingMask;
    node.renderer = renderer;
    node.layer = static_cast<std::uint32_t>(layer);
    node.umbraIndex = -1;
    node.lodDataIndex = 0;
    node.dynamicOccludee = 1;
    node.lodMask = 0;
    node.packed = 0;
    m_SceneNodes.push_back(node);
    m_BoundingBoxes.push_back(AABB::zero);
    m_VisibilityFlags.push_back(0);
    return static_cast<std::int32_t>(m_SceneNodes.size() - 1);
}

BaseRenderer* RendererScene::RemoveRenderer(std::int32_t handle)
{
    // An out-of-range handle is reported and yields null instead of indexing past the arrays.
    if (handle < 0 || static_cast<std::uint32_t>(handle) >= GetNodeCount())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    BaseRenderer* removed = m_SceneNodes[static_cast<std::size_t>(handle)].renderer;
    // While deferred, the node keeps its slot and renderer and is flagged pending; the handle is
    // queued once even if removal is asked twice.
    if (m_PreventAddRemoveCount != 0)
    {
        m_SceneNodes[static_cast<std::size_t>(handle)].packed |= SceneNode::kPendingRemoval;
        if (std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), handle) == m_PendingRemovals.end())
            m_PendingRemovals.push_back(handle);
        return removed;
    }
    RemoveRendererNow(handle);
    return removed;
}

void RendererScene::RemoveRendererNow(std::int32_t handle)
{
    const std::size_t index = static_cast<std::size_t>(handle);
    if (static_cast<std::uint32_t>(handle) < m_StaticObjectCount)
    {
        // A static node keeps its slot so node and occlusion object indices stay aligned.
        m_SceneNodes[index].renderer = nullptr;
        m_SceneNodes[index].packed &= ~SceneNode::kPendingRemoval;
        m_VisibilityFlags[index] = 0;
        return;
    }
    // Swap-removal: with 6 nodes, removing handle 3 copies node 5 into slot 3, tells its renderer
    // its handle is now 3, and pops the end.
    const std::size_t last = m_SceneNodes.size() - 1;
    if (index != last && m_SceneNodes[last].renderer != nullptr)
    {
        m_SceneNodes[index] = m_SceneNodes[last];
        m_BoundingBoxes[index] = m_BoundingBoxes[last];
        m_VisibilityFlags[index] = m_VisibilityFlags[last];
        static_cast<Renderer*>(m_SceneNodes[index].renderer)->SetSceneHandleInternal(handle);
        // The moved node may itself wait for removal under its old handle.
        for (std::int32_t& pending : m_PendingRemovals)
            if (pending == static_cast<std::int32_t>(last))
                pending = handle;
    }
    m_SceneNodes.pop_back();
    m_BoundingBoxes.pop_back();
    m_VisibilityFlags.pop_back();
}

void RendererScene::RemoveRendererFromPendingNodes(Renderer* renderer)
{
    // The entry is nulled rather than erased, so ApplyPendingAddRemoveNodes's index walk stays
    // valid; null entries are skipped.
    for (PendingAdd& pending : m_PendingAdds)
        if (pending.renderer == renderer)
        {
            pending.renderer = nullptr;
            return;
        }
}

void RendererScene::SetPreventAddRemoveRenderer(bool prevent)
{
    // Calls nest: each true must be matched by a false before queued changes can apply.
    m_PreventAddRemoveCount += prevent ? 1 : -1;
    AssertMsg(m_PreventAddRemoveCount >= 0, "unbalanced SetPreventAddRemoveRenderer");
}

void RendererScene::ApplyPendingAddRemoveNodes()
{
    // Inside a prevented section nothing is applied; a later call picks the queue up.
    if (m_PreventAddRemoveCount != 0)
        return;
    // Additions made while this runs are applied at once (the counter is 0), so the list is
    // walked by index and read anew each step.
    for (std::size_t i = 0; i < m_PendingAdds.size(); ++i)
        if (m_PendingAdds[i].addBeforeRemovals && m_PendingAdds[i].renderer != nullptr)
        {
            Renderer* renderer = m_PendingAdds[i].renderer;
            m_PendingAdds[i].renderer = nullptr;
            renderer->PendingAddToScene();
        }

    // From the highest handle down: swap-removal never moves a node still to be removed.
    std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
    while (!m_PendingRemovals.empty())
    {
        const std::int32_t handle = m_PendingRemovals.back();
        m_PendingRemovals.pop_back();
        // Handles beyond the current node count are skipped.
        if (static_cast<std::uint32_t>(handle) < GetNodeCount())
            RemoveRendererNow(handle);
    }

    // Second pass: renderers whose old node was just removed. For example, a renderer removed and
    // re-added in one frame gets a fresh node only now.
    for (std::size_t i = 0; i < m_PendingAdds.size(); ++i)
        if (!m_PendingAdds[i].addBeforeRemovals && m_PendingAdds[i].renderer != nullptr)
        {
            Renderer* renderer = m_PendingAdds[i].renderer;
            m_PendingAdds[i].renderer = nullptr;
            renderer->PendingAddToScene();
        }
    // All entries were consumed or nulled, so the queue is emptied.
    m_PendingAdds.clear();
}

void RendererScene::BeginCameraRender()
{
    // Queued changes are applied before any occlusion rebuild, so the rebuild starts from the
    // current node set.
    ApplyPendingAddRemoveNodes();
    if (m_RebuildUmbraRequested)
    {
        m_RebuildUmbraRequested = false;
        InitializeUmbra();
    }
}

void RendererScene::EndCameraRender()
{
    ApplyPendingAddRemoveNodes();
}

void RendererScene::SceneAfterCullingOutputReady(IndexList* lists, RendererCullData*)
{
    // A static trampoline for the global callback; it does nothing if no scene exists.
    if (RendererScene* scene = GetRendererScene())
        scene->UpdateVisibility(lists);
}

void RendererScene::UpdateVisibility(const IndexList* lists)
{
    const std::uint32_t count = GetNodeCount();
    // The first list holds static node indices and keeps only those below the static count. The
    // second holds dynamic indices offset by the static count: with 4 static nodes, index 2 means
    // node 6.
    for (int i = 0; i < lists[0].size; ++i)
    {
        const std::uint32_t node = static_cast<std::uint32_t>(lists[0].indices[i]);
        if (node < m_StaticObjectCount)
            m_VisibilityFlags[node] |= kVisibleThisFrame;
    }
    for (int i = 0; i < lists[1].size; ++i)
    {
        const std::uint32_t node = m_StaticObjectCount + static_cast<std::uint32_t>(lists[1].indices[i]);
        if (node < count)
            m_VisibilityFlags[node] |= kVisibleThisFrame;
    }

    // Visibility callbacks may add or remove renderers; deferring them keeps node indices stable
    // during the loop.
    SetPreventAddRemoveRenderer(true);
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
        if (m_VisibilityFlags[i] == kVisibleThisFrame && m_SceneNodes[i].renderer != nullptr)
        {
            m_VisibilityFlags[i] |= kBecameVisibleSent;
            m_SceneNodes[i].renderer->RendererBecameVisible();
        }
    SetPreventAddRemoveRenderer(false);
}

void RendererScene::NotifyInvisible()
{
    SetPreventAddRemoveRenderer(true);
    // Only the last-frame bit set means visible last frame but not this one.
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
        if (m_VisibilityFlags[i] == kVisibleLastFrame && m_SceneNodes[i].renderer != nullptr)
            m_SceneNodes[i].renderer->RendererBecameInvisible();
    // Each node's this-frame visibility becomes next frame's last-frame bit; everything else
    // clears.
    for (std::uint8_t& flags : m_VisibilityFlags)
        flags = (flags & kVisibleThisFrame) != 0 ? kVisibleLastFrame : 0;
    SetPreventAddRemoveRenderer(false);
    // Changes queued by the invisibility callbacks are applied once the section closes.
    ApplyPendingAddRemoveNodes();
}

void RendererScene::UpdatePreviousFrameData(int frame, int)
{
    // Only renderers whose transform was updated in the given frame refresh their previous-frame
    // data.
    for (const SceneNode& node : m_SceneNodes)
        if (node.renderer != nullptr && node.renderer->GetTransformUpdateFrame() == frame)
            node.renderer->UpdatePreviousFrameData();
}

void RendererScene::SwapNodes(std::uint32_t a, std::uint32_t b)
{
    // All three arrays and both renderers' stored handles are kept in step.
    std::swap(m_SceneNodes[a], m_SceneNodes[b]);
    std::swap(m_BoundingBoxes[a], m_BoundingBoxes[b]);
    std::swap(m_VisibilityFlags[a], m_VisibilityFlags[b]);
    if (m_SceneNodes[a].renderer != nullptr)
        static_cast<Renderer*>(m_SceneNodes[a].renderer)->SetSceneHandleInternal(static_cast<std::int32_t>(a));
    if (m_SceneNodes[b].renderer != nullptr)
        static_cast<Renderer*>(m_SceneNodes[b].renderer)->SetSceneHandleInternal(static_cast<std::int32_t>(b));
}

void RendererScene::CleanupUmbra()
{
    // With the static count reset to 0, every remaining node is treated as dynamic.
    m_UmbraTome = nullptr;
    m_PortalData = nullptr;
    m_StaticObjectCount = 0;
    for (SceneNode& node : m_SceneNodes)
        node.umbraIndex = -1;
    // Placeholders of occlusion objects go; from the end, so swap-removal moves only kept
    // nodes.
    for (std::size_t i = m_SceneNodes.size(); i-- > 0;)
        if (m_SceneNodes[i].renderer == nullptr)
            RemoveRendererNow(static_cast<std::int32_t>(i));
}

void RendererScene::InitializeUmbra()
{
    // Each rebuild starts from a clean state, dropping old occlusion indices and placeholders.
    CleanupUmbra();
    // Occlusion culling needs its module and loaded occlusion data; without them every node
    // stays dynamic.
    if (GetIUmbra() == nullptr || GetLoadedOcclusionData() == nullptr)
        return;
}

void RendererScene::CleanupPVSAndRequestRebuild()
{
    // The rebuild itself waits for the next BeginCameraRender.
    CleanupUmbra();
    m_RebuildUmbraRequested = true;
}

void RendererScene::SetOcclusionPortalEnabled(unsigned, bool)
{
    // No occlusion kit state to forward to without occlusion data.
}

void RendererScene::ClearIntermediateRenderers() {}
