/*
 * Implements the mesh renderer, which caches pointers to its mesh and its additional vertex-stream
 * mesh. Each cached mesh links one of the renderer's list nodes into that mesh's list of users, so
 * bound, content and delete messages reach the renderer. The local box comes from the static
 * batch's sub-mesh range, or from the whole mesh. The renderer becomes render nodes either singly
 * through AddAsRenderNode or in runs through PrepareMeshRenderNodes, which runs on jobs or on the
 * main thread. InitializeClass must run before any of this: it installs the message callbacks, the
 * prepare callbacks, the transform-change job and the mesh filter's hooks, and CleanupClass
 * removes them.
 */
#include "runtime/camera/MeshRenderer.h"

#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/camera/DrawUtilStandIn.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/graphics/mesh/MeshFilter.h"
#include "runtime/graphics/mesh/MeshRenderingData.h"
#include "runtime/serialize/SerializationFlags.h"

#include <algorithm>

PLX_IMPLEMENT_CLASS(MeshRenderer, 23, kClassIsSealed)

namespace
{
// A node without LOD cross-fading.
constexpr float kLODFadeDisabled = 0.0f;

// Serves both bound and content changes of the mesh: the local box is recomputed and a bounds
// change is reported.
void DidModifyMeshBounds(void* receiver, int, MessageData&)
{
    static_cast<MeshRenderer*>(static_cast<Object*>(receiver))->UpdateLocalAABB();
}

void DidDeleteMesh(void* receiver, int, MessageData&)
{
    static_cast<MeshRenderer*>(static_cast<Object*>(receiver))->OnDidDeleteMesh();
}

MeshRenderer& AsMeshRenderer(Plenx::Component& component)
{
    return static_cast<MeshRenderer&>(component);
}

// What the mesh filter (below this library) asks of the renderer of its game object.
void InstallFilterHooks(bool install)
{
    MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    if (!install)
    {
        // Uninstalling resets every hook to a default-constructed set.
        hooks = MeshFilterRendererHooks();
        return;
    }
    // Each hook casts the component without a check, so it must be given only a mesh renderer.
    hooks.getSharedMesh = [](Plenx::Component& renderer) { return AsMeshRenderer(renderer).GetSharedMesh(); };
    hooks.setSharedMesh = [](Plenx::Component& renderer, PPtr<Mesh> mesh)
    { AsMeshRenderer(renderer).SetSharedMesh(mesh); };
    hooks.getStaticBatchInfo = [](Plenx::Component& renderer, int& first, int& count)
    {
        const StaticBatchInfo& info = AsMeshRenderer(renderer).GetStaticBatchInfo();
        first = info.firstSubMesh;
        count = info.subMeshCount;
    };
    hooks.setStaticBatchInfo = [](Plenx::Component& renderer, int first, int count)
    { AsMeshRenderer(renderer).SetStaticBatchInfo(first, count); };
}

// Whether the mesh has edits that are not yet in its device buffers.
bool NeedsUpload(const Mesh* mesh)
{
    return mesh != nullptr && mesh->IsDirty();
}

// The renderer's cached mesh must be non-null, since it is dereferenced at once; the page memory
// for the rendering data belongs to the caller.
void FillMeshNode(RenderNode& node, MeshRenderer& renderer, MeshRenderingData& data)
{
    Mesh& mesh = *renderer.GetCachedMesh();
    node.meshID = mesh.GetMeshID();
    data.Init(&mesh, renderer.GetCachedAdditionalVertexStreams(), renderer.GetInstanceID(), nullptr, nullptr);
    node.rendererData = &data;
    node.drawCallback = DrawUtil::DrawMeshRawFromNodeQueue;
    node.customDrawCallback = nullptr;
    node.drawBatchCallback = RenderMultipleMeshes;
    node.cleanupCallback = DrawUtil::CleanupDrawMeshRawFromNodeQueue;
}
} // namespace

// Both list nodes are built with this renderer as their owner, so a mesh's user list leads back to
// the renderer.
MeshRenderer::MeshRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererMesh, label, mode), m_CachedMesh(nullptr), m_CachedAdditionalVertexStreams(nullptr),
      m_HasPerInstanceWind(false), m_MeshNode(this), m_AdditionalVertexStreamsNode(this)
{
}

MeshRenderer::~MeshRenderer() = default;

void MeshRenderer::InitializeClass()
{
    MessageHandler& handler = MessageHandler::Get();
    handler.RegisterMessageCallback(TypeOf<MeshRenderer>(), kDidModifyBounds, DidModifyMeshBounds, nullptr);
    handler.RegisterMessageCallback(TypeOf<MeshRenderer>(), kDidModifyMesh, DidModifyMeshBounds, nullptr);
    handler.RegisterMessageCallback(TypeOf<MeshRenderer>(), kDidDeleteMesh, DidDeleteMesh, TypeOf<Mesh>());
    RegisterPrepareRenderNodesCallback(kRendererMesh, PrepareMeshRenderNodes<false>, PrepareMeshRenderNodes<true>,
                                       nullptr, nullptr);
    // The transform-change job is registered only if the renderer update manager already exists
    // when the class is initialised.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate_Internal(kRendererMesh, MeshRendererTransformChangedJob,
                                                 RendererUpdateManager::DefaultPrepareDispatchBoundsUpdate,
                                                 RendererUpdateManager::DefaultPrepareSingleRendererBoundsUpdate,
                                                 RendererUpdateManager::DefaultFinalizeBoundsUpdate);
    InstallFilterHooks(true);
}

void MeshRenderer::CleanupClass()
{
    InstallFilterHooks(false);
    RegisterPrepareRenderNodesCallback(kRendererMesh, nullptr, nullptr, nullptr, nullptr);
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->UnregisterDispatchUpdate(kRendererMesh);
}

template <class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    // The base fields are transferred first, so the stream mesh comes after them in the serialised
    // data.
    Super::Transfer(transfer);
    transfer.Transfer(m_AdditionalVertexStreams, "m_AdditionalVertexStreams", kHiddenFieldMeta);
}
PLX_IMPLEMENT_SERIALIZE(MeshRenderer)

void MeshRenderer::MainThreadCleanup()
{
    // The nodes are unlinked before the caches are cleared, so no mesh's user list keeps a node of
    // a renderer being cleaned up.
    m_MeshNode.RemoveFromList();
    m_AdditionalVertexStreamsNode.RemoveFromList();
    m_CachedMesh = nullptr;
    m_CachedAdditionalVertexStreams = nullptr;
    Super::MainThreadCleanup();
}

void MeshRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Rebuilds the caches and user-list links from the references that were just loaded.
    UpdateCachedMesh();
}

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    UpdateCachedMesh();
}

Mesh* MeshRenderer::GetAdditionalVertexStreams() const
{
    return m_AdditionalVertexStreams;
}

void MeshRenderer::SetAdditionalVertexStreams(Mesh* mesh)
{
    m_AdditionalVertexStreams = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    // Resolves the mesh reference to a live pointer; a changed result relinks the node even when
    // the new mesh is null.
    Mesh* mesh = m_Mesh;
    if (mesh != m_CachedMesh)
    {
        // The batch's sub-mesh range belonged to the previous mesh, so it is reset before the
        // switch.
        if (m_CachedMesh != nullptr)
            ResetStaticBatchInfo();
        m_CachedMesh = mesh;
        m_MeshNode.RemoveFromList();
        if (mesh != nullptr)
            mesh->GetObjectUsers().push_front(m_MeshNode);
    }
    Mesh* streams = m_AdditionalVertexStreams;
    if (streams != m_CachedAdditionalVertexStreams)
    {
        m_CachedAdditionalVertexStreams = streams;
        m_AdditionalVertexStreamsNode.RemoveFromList();
        if (streams != nullptr)
            streams->GetObjectUsers().push_front(m_AdditionalVertexStreamsNode);
    }
    // Runs even when neither pointer changed, so every call also reports a bounds change.
    UpdateLocalAABB();
}

void MeshRenderer::UpdateLocalAABB()
{
    if (m_CachedMesh != nullptr)
        CalculateLocalAABB(m_TransformInfo.localAABB, *this, *m_CachedMesh);
    else
        m_TransformInfo.localAABB = AABB::zero;
    BoundsChanged();
}

void MeshRenderer::OnDidDeleteMesh()
{
    // Both caches are cleared whichever mesh sent the message.
    m_CachedMesh = nullptr;
    m_CachedAdditionalVertexStreams = nullptr;
    m_TransformInfo.localAABB = AABB::zero;
    BoundsChanged();
}

int MeshRenderer::GetStaticBatchIndex() const
{
    // Gives 0 outside a static batch or without a mesh; otherwise the batched mesh's instance ID.
    return IsPartOfStaticBatch() && m_CachedMesh != nullptr ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::CalculateLocalAABB(AABB& out, const MeshRenderer& renderer, const Mesh& mesh)
{
    const StaticBatchInfo& batch = renderer.GetStaticBatchInfo();
    const int count = batch.subMeshCount;
    const int first = batch.firstSubMesh;
    const int available = mesh.GetSubMeshCount();
    // A range that reaches past the mesh's sub-meshes (a mesh replaced under a batch) takes
    // the mesh's own bounds rather than reading past the array.
    if (count == 0 || first + count > available)
    {
        out = mesh.GetLocalAABB();
        return;
    }
    // A one-sub-mesh range takes that sub-mesh's box directly.
    if (count == 1)
    {
        out = mesh.GetSubMesh(first).localAABB;
        return;
    }
    // Joins the range's boxes. With sub-mesh 1 from (0,0,0) to (2,2,2) and sub-mesh 2 from
    // (1,-1,0) to (4,1,1), lo is (0,-1,0) and hi is (4,2,2). The result then has centre (2,0.5,1)
    // and extent (2,1.5,1).
    Vector3f lo = mesh.GetSubMesh(first).localAABB.GetMin();
    Vector3f hi = mesh.GetSubMesh(first).localAABB.GetMax();
    for (int s = first + 1; s < first + count; ++s)
    {
        const AABB& box = mesh.GetSubMesh(s).localAABB;
        lo = min(lo, box.GetMin());
        hi = max(hi, box.GetMax());
    }
    out = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

std::int32_t MeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source)
{
    if (m_CachedMesh == nullptr)
        return -1;
    // Uploads pending edits of the main mesh on this thread before the node is flattened.
    if (NeedsUpload(m_CachedMesh))
        m_CachedMesh->CreateMesh();
    const std::int32_t index = BaseRenderer::FlattenToRenderQueue(queue, source);
    RenderNode& node = queue.GetNode(static_cast<std::uint32_t>(index));
    void* memory = source.pageAllocator->Allocate(sizeof(MeshRenderingData));
    // If page memory runs out, the node keeps only what FlattenToRenderQueue wrote, and its index
    // is still returned.
    if (memory == nullptr)
        return index;
    FillMeshNode(node, *this, *static_cast<MeshRenderingData*>(memory));
    return index;
}

template <bool kFromJob>
void PrepareMeshRenderNodes(RenderNodeQueuePrepareThreadContext& context)
{
    PerThreadPageAllocator& allocator = context.pageAllocator;
    const RenderNodeQueuePrepareContext* owner = context.owner;
    // Reads visible indices from currentIndex up to endIndex and writes at outputIndex, which
    // advances only for written nodes, so skipped nodes leave no gaps.
    for (; context.currentIndex < context.endIndex; ++context.currentIndex)
    {
        const SceneNode& sceneNode = context.sceneNodes[context.visibleIndices[context.currentIndex]];
        BaseRenderer* base = sceneNode.renderer;
        // A node that is not a mesh renderer ends this run, with currentIndex left on that node.
        if (base == nullptr || base->GetRendererType() != kRendererMesh)
            return;
        MeshRenderer& renderer = static_cast<MeshRenderer&>(*base);
        if (sceneNode.IsPendingRemoval() || renderer.GetCachedMesh() == nullptr)
            continue;

        Mesh* mesh = renderer.GetCachedMesh();
        Mesh* streams = renderer.GetCachedAdditionalVertexStreams();
        if (NeedsUpload(mesh) || NeedsUpload(streams))
        {
            // A job cannot upload, so it hands the node to the main thread; the main-thread
            // instance, chosen at compile time, uploads whichever of the two meshes is dirty and
            // goes on.
            if constexpr (kFromJob)
            {
                QueuePrepareNodeToMainThread(context);
                continue;
            }
            else
            {
                if (NeedsUpload(mesh))
                    mesh->CreateMesh();
                if (NeedsUpload(streams))
                    streams->CreateMesh();
            }
        }

        float fade = kLODFadeDisabled;
        const std::uint32_t group = sceneNode.GetLODGroupIndex();
        // Fade is computed only for a nonzero group and mask with an in-range LOD data index and
        // group; otherwise it stays disabled at 0.
        if (group != 0 && sceneNode.lodMask != 0 && owner != nullptr && owner->lodData != nullptr &&
            sceneNode.lodDataIndex < owner->lodDataCount)
        {
            const LODDataArray& lod = owner->lodData[sceneNode.lodDataIndex];
            if (lod.masks != nullptr && lod.fades != nullptr && group < lod.count)
                fade = LODGroupManager::CalculateLODFade(sceneNode.lodMask, lod.masks[group], lod.fades[group]);
        }

        RenderNode& node = context.nodes[context.outputIndex];
        const TransformInfo& info = renderer.GetTransformInfo();
        BaseRenderer::FlattenCommonData(renderer, info, fade, node);
        // Probe data is written only when the owner asks for probe extraction.
        if (owner != nullptr && (owner->flags & kExtractionProbes) != 0)
            BaseRenderer::FlattenProbeData(renderer, info, owner->lightProbeContext, node);
        // When material flattening fails, the references already taken are released before the
        // node goes to the main thread.
        if (!BaseRenderer::FlattenSharedMaterialData<kFromJob>(renderer, allocator, node))
        {
            ReleaseNodeReferences(node);
            QueuePrepareNodeToMainThread(context);
            continue;
        }
        void* memory = allocator.Allocate(sizeof(MeshRenderingData));
        if (memory == nullptr)
        {
            // Out of page memory: the node is dropped with the references it took.
            ReleaseNodeReferences(node);
            continue;
        }
        FillMeshNode(node, renderer, *static_cast<MeshRenderingData*>(memory));
        // Bit 0 is set when there is no per-instance wind and bit 1 when the node is not
        // statically batched: an unbatched renderer without wind gets 3, and a batched one with
        // wind gets 0.
        node.batchingFlags = (renderer.GetHasPerInstanceWind() ? 0u : 1u) |
                             (node.staticBatchSubMeshCount == 0 ? 2u : 0u);
        node.batchKey = 0;
        ++context.outputIndex;
    }
}

// Explicit instances for the two callbacks that InitializeClass registers.
template void PrepareMeshRenderNodes<false>(RenderNodeQueuePrepareThreadContext&);
template void PrepareMeshRenderNodes<true>(RenderNodeQueuePrepareThreadContext&);

void MeshRendererTransformChangedJob(void* jobData, unsigned, const TransformAccessReadOnly* accesses,
                                     const std::uint64_t*, unsigned count)
{
    const BoundsJobData& data = *static_cast<const BoundsJobData*>(jobData);
    for (unsigned i = 0; i < count; ++i)
        ForEachRendererOfTransform(accesses[i], kRendererMesh,
                                   [&](Renderer& renderer)
                                   {
                                       // The box is copied into a local first, so the argument is
                                       // not a reference into the renderer that the call also
                                       // receives.
                                       const AABB local = renderer.GetTransformInfo().localAABB;
                                       UpdateRendererTransformInfo(renderer, accesses[i], data, local);
                                   });
}
