/*
 * Keeps each renderer's transform info and its scene bounding box in step with its transform by
 * binding every renderer type to a transform-change system and running that type's dispatch
 * function over the transforms reported as changed. Registration fills one entry per type; types
 * registering the same dispatch, prepare and finalize functions share a system handle, and only
 * one of them owns it. AddRenderer makes the renderer's transform watched and marks it changed.
 * UpdateAll then prepares job data for each owning entry, collects and clears the changed
 * transforms as batched jobs, finalizes the data, and rolls previous matrices once the frame has
 * advanced. UpdateSingleRenderer runs the same dispatch for one renderer outside that cycle.
 */
#include "runtime/camera/RendererUpdateManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/transform/TransformInternal.h"
#include "runtime/transform/TransformSpatial.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <new>

namespace
{
RuntimeStatic<RendererUpdateManager> s_RendererUpdateManager(kMemRenderer, 16, "Renderer", "RendererUpdateManager");

// What the collection of one owned system hands its jobs: the type's dispatch and data.
struct DispatchContext
{
    RendererDispatchFunc dispatch;
    BoundsJobData* data;
    std::atomic<std::uint32_t>* counter;
};

// Wraps a type's dispatch so every batch adds its transform count to the shared tally. The tally
// carries no other data between threads, so relaxed ordering is used.
void CountingDispatch(void* userData, unsigned jobIndex, const TransformAccessReadOnly* accesses,
                      const std::uint64_t* changeMasks, unsigned count)
{
    DispatchContext& context = *static_cast<DispatchContext*>(userData);
    context.counter->fetch_add(count, std::memory_order_relaxed);
    context.dispatch(context.data, jobIndex, accesses, changeMasks, count);
}
} // namespace

RendererUpdateManager& GetRendererUpdateManager()
{
    return *s_RendererUpdateManager.Get();
}

RendererUpdateManager* GetRendererUpdateManagerPtr()
{
    return s_RendererUpdateManager.Get();
}

RendererUpdateManager::RendererUpdateManager()
    : m_InterestMask(0), m_LastPreviousFrameUpdate(0), m_CurrentFrame(0), m_DispatchedTransforms(0)
{
}

RendererUpdateManager::~RendererUpdateManager()
{
    // Only owning entries unregister, so a shared system is unregistered once. Nothing is
    // unregistered when the change dispatch is already gone.
    TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
    for (Entry& entry : m_Entries)
        if (entry.ownsSystem && dispatch != nullptr)
            dispatch->UnregisterSystem(entry.systemHandle);
}

void RendererUpdateManager::RegisterDispatchUpdate_Internal(int type, RendererDispatchFunc dispatch,
                                                            RendererPrepareDispatchFunc prepare,
                                                            RendererPrepareSingleFunc prepareSingle,
                                                            RendererFinalizeFunc finalize)
{
    Entry& entry = m_Entries[type];
    // The search compares dispatch, prepare and finalize but not prepareSingle, and needs a valid
    // handle. Example: types 3 and 5 register the same functions; type 5 takes type 3's handle
    // without owning it. UpdateAll then collects that system only through type 3, so each
    // transform is reported once.
    for (int other = 0; other < kTypeCount; ++other)
    {
        const Entry& candidate = m_Entries[other];
        if (other != type && candidate.dispatch == dispatch && candidate.prepareDispatch == prepare &&
            candidate.finalize == finalize && candidate.systemHandle != -1)
        {
            entry.dispatch = dispatch;
            entry.prepareDispatch = prepare;
            entry.prepareSingle = prepareSingle;
            entry.finalize = finalize;
            entry.systemHandle = candidate.systemHandle;
            entry.ownsSystem = false;
            return;
        }
    }
    TransformChangeDispatch& changes = *TransformChangeDispatch::gTransformChangeDispatch;
    entry.dispatch = dispatch;
    entry.prepareDispatch = prepare;
    entry.prepareSingle = prepareSingle;
    entry.finalize = finalize;
    // Watches global position, rotation and scale changes plus explicit changes. A handle of -1
    // leaves the entry without a system; AddRenderer and the update loops then skip the type.
    entry.systemHandle = changes.RegisterSystem(
        TransformChangeDispatch::kGlobalPositionInterest | TransformChangeDispatch::kGlobalRotationInterest |
        TransformChangeDispatch::kGlobalScaleInterest | TransformChangeDispatch::kExplicitChangeInterest);
    entry.ownsSystem = entry.systemHandle != -1;
    // Recomputed at each registration. MarkChanged ANDs it with a transform's per-system interest,
    // so only systems that watch that transform get marked.
    m_InterestMask = changes.GetChangeMaskForInterest(TransformChangeDispatch::kExplicitChangeInterest);
}

void RendererUpdateManager::RegisterOncePerFrameUpdate(int type, RendererOncePerFrameUpdateFunc update)
{
    m_Entries[type].oncePerFrameUpdate = update;
}

void RendererUpdateManager::UnregisterDispatchUpdate(int type)
{
    Entry& entry = m_Entries[type];
    // Ownership passes to the first type that still shares the handle, so the system keeps being
    // collected. It is unregistered only when no sharer remains.
    if (entry.ownsSystem)
    {
        // A type that shares the system takes it over.
        for (int other = 0; other < kTypeCount; ++other)
            if (other != type && !m_Entries[other].ownsSystem && m_Entries[other].systemHandle == entry.systemHandle)
            {
                m_Entries[other].ownsSystem = true;
                entry.ownsSystem = false;
                break;
            }
        if (entry.ownsSystem && TransformChangeDispatch::gTransformChangeDispatch != nullptr)
            TransformChangeDispatch::gTransformChangeDispatch->UnregisterSystem(entry.systemHandle);
    }
    // The once-per-frame callback is registered separately, so it survives the reset of the entry.
    const RendererOncePerFrameUpdateFunc oncePerFrame = entry.oncePerFrameUpdate;
    entry = Entry();
    entry.oncePerFrameUpdate = oncePerFrame;
}

BoundsJobData* RendererUpdateManager::DefaultPrepareDispatchBoundsUpdate(RendererScene& scene, MemLabelId label)
{
    // The block is allocated 16-aligned under the caller's label, and the object is built in
    // place. Initialize points it at the scene's box array with a frame of -1; UpdateAll then
    // overwrites the frame.
    void* block = malloc_internal(sizeof(BoundsJobData), 16, label, kAllocateOptionNone, __FILE__, __LINE__);
    BoundsJobData* data = new (block) BoundsJobData();
    data->Initialize(scene);
    return data;
}

BoundsJobData* RendererUpdateManager::DefaultPrepareSingleRendererBoundsUpdate(RendererScene& scene, Renderer&,
                                                                               MemLabelId label)
{
    // The renderer is not used: a single update gets the same data as a batch.
    return DefaultPrepareDispatchBoundsUpdate(scene, label);
}

void RendererUpdateManager::DefaultFinalizeBoundsUpdate(BoundsJobData* data, MemLabelId label)
{
    // BoundsJobData holds only a pointer and an integer, so the block is freed without a
    // destructor call.
    free_alloc_internal(data, label);
}

Transform* RendererUpdateManager::GetWatchedTransform(const Renderer& renderer)
{
    // A transform being destroyed has left its hierarchy: nothing is watched any more.
    const GameObject* gameObject = renderer.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryTransform() : nullptr;
    // A transform whose hierarchy is gone counts as unwatched, and every caller then returns
    // early.
    return transform != nullptr && transform->GetTransformHierarchy() != nullptr ? transform : nullptr;
}

void RendererUpdateManager::MarkChanged(Transform& transform)
{
    // Example: if systems 2 and 4 both watch this transform and both bits are in the mask, both
    // changed bits are set. The hierarchy's combined bits are set too, and the transform is
    // queued.
    const TransformAccess access = transform.GetTransformAccess();
    TransformHierarchy& hierarchy = *access.hierarchy;
    const std::uint64_t bits = m_InterestMask & hierarchy.systemInterested[access.index];
    hierarchy.systemChanged[access.index] |= bits;
    hierarchy.combinedSystemChanged |= bits;
    TransformChangeDispatch::gTransformChangeDispatch->QueueTransformChangeIfHasChanged(access);
}

void RendererUpdateManager::AddRenderer(Renderer& renderer)
{
    const TransformChangeSystemHandle handle = m_Entries[renderer.GetRendererType()].systemHandle;
    Transform* transform = GetWatchedTransform(renderer);
    if (handle == -1 || transform == nullptr)
        return;
    TransformChangeDispatch::gTransformChangeDispatch->SetSystemInterested(transform->GetTransformAccess(), handle,
                                                                           true);
    // Marking it changed right away makes the first UpdateAll compute the bounds even if the
    // transform never moves.
    MarkChanged(*transform);
}

void RendererUpdateManager::RemoveRenderer(Renderer& renderer)
{
    const TransformChangeSystemHandle handle = m_Entries[renderer.GetRendererType()].systemHandle;
    Transform* transform = GetWatchedTransform(renderer);
    if (handle == -1 || transform == nullptr)
        return;
    // Only the interest is cleared; the renderer's scene slot is not touched here.
    TransformChangeDispatch::gTransformChangeDispatch->SetSystemInterested(transform->GetTransformAccess(), handle,
                                                                           false);
}

void RendererUpdateManager::DirtyDispatchUpdate(Renderer& renderer)
{
    if (Transform* transform = GetWatchedTransform(renderer))
        MarkChanged(*transform);
}

void RendererUpdateManager::OncePerFrameUpdate(RendererScene& scene)
{
    // Runs for every entry that has a callback, whether or not the type registered a dispatch.
    for (Entry& entry : m_Entries)
        if (entry.oncePerFrameUpdate != nullptr)
            entry.oncePerFrameUpdate(scene, m_CurrentFrame);
}

void RendererUpdateManager::UpdateAll(RendererScene& scene)
{
    // Entries that do not own a system keep a null pointer here. Each prepared record is stamped
    // with the current frame, which drives the previous-matrix rule in
    // UpdateRendererTransformInfo.
    BoundsJobData* jobData[kTypeCount] = {};
    for (int type = 0; type < kTypeCount; ++type)
        if (m_Entries[type].ownsSystem)
        {
            jobData[type] = m_Entries[type].prepareDispatch(scene, kMemTempAlloc);
            jobData[type]->frame = m_CurrentFrame;
        }

    TransformChangeDispatch& changes = *TransformChangeDispatch::gTransformChangeDispatch;
    std::atomic<std::uint32_t> dispatched{0};
    for (int type = 0; type < kTypeCount; ++type)
        if (m_Entries[type].ownsSystem)
        {
            DispatchContext context = {m_Entries[type].dispatch, jobData[type], &dispatched};
            // The mask selects only this entry's system bit, so the handle must lie below 64.
            changes.GetAndClearChangedAsBatchedJobs_Internal(1ull << m_Entries[type].systemHandle, CountingDispatch,
                                                             &context, nullptr);
        }
    m_DispatchedTransforms += dispatched.load(std::memory_order_relaxed);

    // Finalizing waits until every system has been collected, so each record stays alive through
    // all its batches.
    for (int type = 0; type < kTypeCount; ++type)
        if (m_Entries[type].ownsSystem)
            m_Entries[type].finalize(jobData[type], kMemTempAlloc);

    // Example: last update at 4 and current frame 6 calls UpdatePreviousFrameData(4, 6). Per the
    // scene, renderers still stamped 4, those that did not move since, roll their previous matrix;
    // the last update then becomes 6.
    if (m_LastPreviousFrameUpdate < m_CurrentFrame)
    {
        scene.UpdatePreviousFrameData(m_LastPreviousFrameUpdate, m_CurrentFrame);
        m_LastPreviousFrameUpdate = m_CurrentFrame;
    }
}

void RendererUpdateManager::UpdateSingleRenderer(Renderer& renderer, RendererScene& scene)
{
    const Entry& entry = m_Entries[renderer.GetRendererType()];
    Transform* transform = GetWatchedTransform(renderer);
    if (transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    // Skips the work when the system watches the transform and its changed bit is clear, since the
    // bounds are already current. A type without a system, or an unwatched transform, always
    // recomputes.
    if (entry.systemHandle != -1 && TransformChangeDispatch::GetSystemInterested(access, entry.systemHandle) &&
        (access.hierarchy->systemChanged[access.index] & (1ull << entry.systemHandle)) == 0)
        return;
    if (entry.prepareSingle == nullptr || entry.dispatch == nullptr)
        return;

    BoundsJobData* data = entry.prepareSingle(scene, renderer, kMemTempAlloc);
    data->frame = m_CurrentFrame;
    // Outside the scene the renderer's box goes to a local scratch box, not the scene's.
    AABB scratch;
    // Jobs that write boundingBoxes then write the local scratch box instead of the scene's array.
    if (!renderer.IsInScene())
        data->boundingBoxes = &scratch;
    const TransformAccessReadOnly dispatched = access;
    // A type without a system passes a change mask of 0.
    const std::uint64_t mask = entry.systemHandle != -1 ? 1ull << entry.systemHandle : 0;
    entry.dispatch(data, 0, &dispatched, &mask, 1);
    entry.finalize(data, kMemTempAlloc);
}

bool RendererUpdateManager::IsRendererUpToDate(const Renderer& renderer) const
{
    const Entry& entry = m_Entries[renderer.GetRendererType()];
    const Transform* transform = GetWatchedTransform(renderer);
    if (entry.systemHandle == -1 || transform == nullptr)
        return false;
    const TransformAccess access = transform->GetTransformAccess();
    if (!TransformChangeDispatch::GetSystemInterested(access, entry.systemHandle))
        return false;
    // Up to date only when the type has a system, the transform is watched by it, and its changed
    // bit is clear.
    return (access.hierarchy->systemChanged[access.index] & (1ull << entry.systemHandle)) == 0;
}

void UpdateRendererTransformInfo(Renderer& renderer, TransformAccessReadOnly access, const BoundsJobData& data,
                                 const AABB& localAABB)
{
    TransformInfo& info = renderer.GetWritableTransformInfo();
    Matrix4x4f world;
    std::uint32_t type;
    // Statically batched renderers take their matrix and transform type from the batch root, not
    // from the dispatched transform.
    if (renderer.IsPartOfStaticBatch())
    {
        // A statically batched renderer draws with its batch root; one not loaded counts as
        // the identity.
        const Transform* root = PPtrToObjectDontLoadNoThreadCheck(renderer.GetStaticBatchRoot());
        if (root != nullptr)
        {
            const TransformAccess rootAccess = root->GetTransformAccess();
            CalculateGlobalMatrix(rootAccess, world);
            type = TransformInternal::CalculateHierarchyTransformType(rootAccess);
        }
        else
        {
            world.SetIdentity();
            type = kNoScaleTransform;
        }
    }
    else
    {
        CalculateGlobalMatrix(access, world);
        type = TransformInternal::CalculateHierarchyTransformType(access);
    }

    // Example: stamp 5, frame 6 moves the old world matrix into the previous one and stamps 6. A
    // second call in frame 6 only replaces the world matrix, so the previous one still holds the
    // matrix from before frame 6. A stamp of -1 copies the new matrix, so the first update shows
    // no motion.
    if (renderer.GetTransformUpdateFrame() != data.frame)
    {
        info.prevWorldMatrix = renderer.GetTransformUpdateFrame() == -1 ? world : info.worldMatrix;
        renderer.SetTransformUpdateFrame(data.frame);
    }
    info.worldMatrix = world;
    info.transformType = static_cast<std::int32_t>(type);
    info.localAABB = localAABB;
    // The world bounds come from the given local bounds through the world matrix. They reach the
    // scene slot, indexed by the scene handle, only while the renderer is in the scene.
    TransformAABB(localAABB, world, info.worldAABB);
    if (renderer.IsInScene())
        data.boundingBoxes[renderer.GetSceneHandle()] = info.worldAABB;
}
