/*
 * Culls the renderer scene for a camera on the job system and gathers the per-frame lists that
 * callbacks consume. CullStaticSceneWithUmbra can query portal visibility over up to six jobs.
 * CullDynamicScene then splits each node kind that has renderers into blocks, filters each block
 * by masks, LOD, frustum or occlusion and layer distance, and compacts the survivors into the
 * kind's visible list. PrepareSceneNodes runs behind that fence and sorts the visible renderers
 * that want OnWillRenderObject or a per-type callback into CullResults. CullScene sets the order,
 * completing each fence before the callbacks that read that stage's output.
 */
#include "runtime/camera/SceneCulling.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/IUmbra.h"
#include "runtime/camera/LightCulling.h"
#include "runtime/camera/Renderer.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/geometry/PlaneTests.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/jobs/Jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// A view on a slice of a list's buffer.
IndexList SliceOf(const IndexList& list, std::uint64_t start, std::uint64_t capacity)
{
    // The slice borrows the list's buffer and owns nothing. It starts empty with room for capacity
    // entries, so a block writes only into its own region of the shared buffer.
    IndexList slice;
    slice.indices = list.indices + start;
    slice.size = 0;
    slice.reservedSize = static_cast<std::int32_t>(capacity);
    return slice;
}

bool PassesLOD(const SceneNode& node, const SceneCullingParameters& parameters)
{
    const std::uint32_t group = node.GetLODGroupIndex();
    // Group 0 means the node is in no LOD group, so it always passes. Missing or out-of-range LOD
    // data rejects the node instead.
    if (group == 0)
        return true;
    if (parameters.lodDataArray == nullptr || node.lodDataIndex >= parameters.lodDataArrayCount)
        return false;
    const LODDataArray& data = parameters.lodDataArray[node.lodDataIndex];
    if (data.masks == nullptr || group >= data.count)
        return false;
    // Visible when the group's current mask shares a bit with the node's mask; for example 0b0010
    // & 0b0110 passes and 0b0001 & 0b0110 fails.
    return (data.masks[group] & node.lodMask) != 0;
}

bool PassesLayerDistance(const SceneNode& node, const AABB& bounds, const CullingParameters& parameters)
{
    // The layer is masked to 0..31, so the table lookup never goes past 32 entries.
    const float d = parameters.layerCullDistances[node.layer & 31u];
    if (parameters.layerCull == CullingParameters::kLayerCullSpherical)
    {
        // In spherical mode a distance of 0 means no limit.
        if (d == 0.0f)
            return true;
        const Vector3f delta = bounds.GetCenter() - parameters.position;
        // Squared distances avoid a square root. For example, with d = 10 and the centre offset by
        // (6, 8, 0), 36 + 64 = 100 <= 100, so the node passes.
        return delta.x * delta.x + delta.y * delta.y + delta.z * delta.z <= d * d;
    }
    if (parameters.layerCull == CullingParameters::kLayerCullPlanar)
    {
        // Takes the sixth culling plane's normal and replaces its distance with the layer's. A
        // zero distance is not treated as unlimited here.
        Plane plane = parameters.cullingPlanes[5];
        plane.m_Distance = d;
        return IntersectAABBPlaneBounds(bounds, &plane, 1);
    }
    return true;
}

// ---- Dynamic culling jobs -------------------------------------------------------------------

struct CullingJobData
{
    // Copied by value, so the job does not depend on the caller's parameters after scheduling.
    SceneCullingParameters parameters;
    const Umbra::OcclusionBuffer* occlusionBuffer;
    RendererCullData cullData;
    // Read through a pointer when the job runs, so a portal query that turns occlusion off before
    // then is seen by these jobs.
    bool* useOcclusionCulling;
    int kind;
    IndexList* output;
    // One range per block, in node-index order. The combine job compacts the blocks' survivors in
    // this order.
    BlockRange blocks[kMaxCullingBlocks];
    // Survivor count of each block, written by that block's job and read only by the combine job.
    std::uint64_t survivors[kMaxCullingBlocks];
    int jobCount;
};

void CullDynamicObjectsJob(void* userData, unsigned blockIndex)
{
    CullingJobData& job = *static_cast<CullingJobData*>(userData);
    const bool occlusion = *job.useOcclusionCulling;
    // Static renderers with occlusion get a single block that does no work here; the combine job
    // filters the portal query's list in place instead.
    if (job.kind == kStaticRenderers && occlusion)
        return;
    const BlockRange& block = job.blocks[blockIndex];
    // Each block writes into the output buffer from its own first node index. Since a block keeps
    // at most rangeSize nodes, blocks never overlap.
    IndexList slice = SliceOf(*job.output, block.startIndex, block.rangeSize);
    const int begin = static_cast<int>(block.startIndex);
    ProcessCameraIndexListIsNodeVisibleStep1(job.parameters, job.cullData.nodes, begin,
                                             begin + static_cast<int>(block.rangeSize), slice);
    if (!occlusion)
        CullObjectsWithoutUmbra(job.parameters, job.cullData.bounds, slice);
    else if (job.kind != kDynamicRenderers)
        CullDynamicObjectsUmbra(job.cullData.bounds, job.occlusionBuffer, slice);
    else
    {
        // Nodes occlusion may not hide are only frustum-tested; the stack holds a small skip list.
        constexpr int kStackSkip = 500;
        std::int32_t stackSkip[kStackSkip];
        IndexList skip;
        // A slice under 500 entries fits the stack buffer; a larger one gets a heap buffer as
        // large as the slice, so the skip list never runs out of room.
        const bool onStack = slice.size < kStackSkip;
        skip.indices = onStack ? stackSkip
                               : static_cast<std::int32_t*>(PLX_MALLOC(kMemTempAlloc, sizeof(std::int32_t) *
                                                                                          std::max(slice.size, 1)));
        skip.reservedSize = onStack ? kStackSkip : slice.size;
        // Moves nodes with dynamicOccludee == 0 out of the slice. Occlusion then tests only the
        // remaining nodes, while the skipped ones get the frustum test alone.
        ProcessSkipOcclusionIndexList(job.cullData.nodes, slice, skip);
        CullDynamicObjectsUmbra(job.cullData.bounds, job.occlusionBuffer, slice);
        CullObjectsWithoutUmbra(job.parameters, job.cullData.bounds, skip);
        // Merging sorts the slice again, so the combine step still sees ascending node indices.
        MergeSkipCullingList(slice, skip);
        if (!onStack)
            PLX_FREE(kMemTempAlloc, skip.indices);
    }
    ProcessIndexListIsNodeVisibleStep2(job.parameters, job.cullData.nodes, job.cullData.bounds, slice);
    // The custom callback runs last, on the nodes that passed every built-in test, and may shrink
    // the slice further.
    if (job.parameters.customCullCallback != nullptr)
        job.parameters.customCullCallback(job.cullData.nodes, job.cullData.bounds, slice,
                                          job.parameters.customCullUserData);
    job.survivors[blockIndex] = static_cast<std::uint64_t>(slice.size);
}

void CullDynamicSceneCombineJob(void* userData)
{
    CullingJobData* job = static_cast<CullingJobData*>(userData);
    // The flag is checked again here, so a static list that fell back from occlusion is compacted
    // from its blocks like the others.
    if (job->kind == kStaticRenderers && *job->useOcclusionCulling)
        ProcessCameraIndexListIsNodeVisibleInOut(job->parameters, job->cullData.nodes, job->cullData.bounds,
                                                 *job->output);
    else
        job->output->size = static_cast<std::int32_t>(CombineBlockRangesOrdered(
            job->output->indices, sizeof(std::int32_t), job->blocks, job->survivors, job->jobCount));
    // The data was created with placement new in temp job memory, so it is destroyed explicitly
    // before its memory is freed.
    job->~CullingJobData();
    PLX_FREE(kMemTempJobAlloc, job);
}

// ---- Static portal query --------------------------------------------------------------------

constexpr int kMaxPortalJobs = 6;

struct QueryPortalVisibilityJobData
{
    SceneCullingParameters parameters;
    int jobCount;
    Umbra::Visibility* visibilities[kMaxPortalJobs];
    std::uint8_t failed[kMaxPortalJobs];
    CullingOutput* output;
};

void QueryPortalVisibilityJob(void* userData, unsigned index)
{
    QueryPortalVisibilityJobData& job = *static_cast<QueryPortalVisibilityJobData*>(userData);
    IUmbra* umbra = GetIUmbra();
    // A missing IUmbra, or a nonzero result from the query, marks the slice at this index as
    // failed.
    job.failed[index] = umbra == nullptr || umbra->QueryPortalVisibility(job.visibilities[index], &job.parameters,
                                                                         static_cast<unsigned>(
                                                                             job.parameters.umbraQueryFlags),
                                                                         static_cast<int>(index), job.jobCount);
}

void QueryPortalVisibilityCombineJob(void* userData)
{
    QueryPortalVisibilityJobData* job = static_cast<QueryPortalVisibilityJobData*>(userData);
    IUmbra* umbra = GetIUmbra();
    bool anyFailed = umbra == nullptr;
    // A single failed slice makes the whole portal result unusable.
    for (int i = 0; i < job->jobCount; ++i)
        anyFailed = anyFailed || job->failed[i] != 0;
    if (anyFailed)
        job->output->useOcclusionCulling = false;
    else
        umbra->RemoveDuplicatesFromMultipleIndexLists(*job->output, job->parameters.umbraTome, job->visibilities,
                                                      job->jobCount);
    if (umbra != nullptr)
        for (int i = 1; i < job->jobCount; ++i)
            umbra->FreeVisibility(job->visibilities[i], true, kMemTempJobAlloc);
    job->~QueryPortalVisibilityJobData();
    PLX_FREE(kMemTempJobAlloc, job);
}

// ---- Scene-node preparation -----------------------------------------------------------------

struct PrepareSceneNodesKind
{
    IndexList* visible;
    const SceneNode* nodes;
    BlockRange blocks[kMaxCullingBlocks];
    // Positions into the kind's visible list, one list per block, allocated by the block's job and
    // destroyed by the combine job.
    IndexList outputs[kMaxCullingBlocks];
    // Set by block 0's job and read by the combine job; it stays 0 when the visible list is empty.
    int blockCount;
};

struct ScheduleSceneNodesJobData
{
    PrepareSceneNodesKind kinds[kCullingNodeKindCount];
    // A snapshot of which renderer types have a registered callback, taken when the jobs are
    // scheduled.
    bool typeHasCallback[kRendererTypeCountWithCallbacks];
    int workers;
    CullResults* results;
};

bool NeedsPreparation(const SceneNode& node, const bool* typeHasCallback)
{
    if (node.GetNeedsWillRenderObject())
        return true;
    if (node.renderer == nullptr)
        return false;
    const std::uint32_t type = node.renderer->GetRendererFlags() & RendererFlags::kTypeMask;
    // Types outside the callback range never need preparation by type.
    return type < kRendererTypeCountWithCallbacks && typeHasCallback[type];
}

// Job kind * 16 + block: every job of a kind splits the kind's visible list the same way and
// works only when its block exists, so the whole preparation is one group behind the
// dynamic culling.
void PrepareSceneNodesJob(void* userData, unsigned jobIndex)
{
    ScheduleSceneNodesJobData& data = *static_cast<ScheduleSceneNodesJobData*>(userData);
    const int kindIndex = static_cast<int>(jobIndex) / kMaxCullingBlocks;
    const int blockIndex = static_cast<int>(jobIndex) % kMaxCullingBlocks;
    PrepareSceneNodesKind& kind = data.kinds[kindIndex];
    BlockRange blocks[kMaxCullingBlocks];
    // Every job of a kind gets the same split from the same inputs, so no job has to share its
    // blocks with the others.
    const int blockCount = ConfigureCullingBlocks(blocks, kind.visible->size, kMinEntriesPerSceneNodesJob,
                                                  data.workers);
    if (blockIndex == 0)
        kind.blockCount = blockCount;
    if (blockIndex >= blockCount)
        return;
    const BlockRange& block = blocks[blockIndex];
    kind.blocks[blockIndex] = block;
    IndexList& out = kind.outputs[blockIndex];
    InitIndexList(out, static_cast<std::size_t>(block.rangeSize));
    for (std::uint64_t p = block.startIndex; p < block.startIndex + block.rangeSize; ++p)
    {
        const SceneNode& node = kind.nodes[kind.visible->indices[p]];
        if (NeedsPreparation(node, data.typeHasCallback))
            out.indices[out.size++] = static_cast<std::int32_t>(p);
    }
}

void PrepareSceneNodesJobCombine(void* userData)
{
    ScheduleSceneNodesJobData* data = static_cast<ScheduleSceneNodesJobData*>(userData);
    CullResults& results = *data->results;
    for (PrepareSceneNodesKind& kind : data->kinds)
    {
        for (int b = 0; b < kind.blockCount; ++b)
        {
            IndexList& out = kind.outputs[b];
            for (int i = 0; i < out.size; ++i)
            {
                // Tests the same two conditions as NeedsPreparation, so a renderer can go into
                // both the OnWillRenderObject list and its type's list.
                const SceneNode& node = kind.nodes[kind.visible->indices[out.indices[i]]];
                if (node.GetNeedsWillRenderObject())
                    results.onWillRenderObjectRenderers.push_back(node.renderer);
                if (node.renderer == nullptr)
                    continue;
                const std::uint32_t type = node.renderer->GetRendererFlags() & RendererFlags::kTypeMask;
                if (type < kRendererTypeCountWithCallbacks && data->typeHasCallback[type])
                    results.renderersByType[type].push_back(node.renderer);
            }
            DestroyIndexList(out);
        }
    }
    data->~ScheduleSceneNodesJobData();
    PLX_FREE(kMemTempJobAlloc, data);
}
} // namespace

// ---- Splits ------------------------------------------------------------------------------------

int ConfigureCullingBlocks(BlockRange* ranges, int count, int minPerJob, int workers)
{
    // Zero or negative counts yield no blocks.
    if (count <= 0)
        return 0;
    return ConfigureBlockRanges(ranges, count, CalculateJobCountWithMinIndicesPerJob(count, minPerJob, workers));
}

int GetCullingWorkerCount()
{
    JobQueue* queue = GetJobQueue();
    // Without a job queue the count is 0, and the split functions get that value as they stand.
    return queue != nullptr ? static_cast<int>(queue->GetThreadCount()) : 0;
}

// ---- Node tests ----------------------------------------------------------------------------------

void ProcessCameraIndexListIsNodeVisibleStep1(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                              int begin, int end, IndexList& list)
{
    int size = 0;
    for (int i = begin; i < end; ++i)
    {
        const SceneNode& node = nodes[i];
        // Nodes that only cast shadows never show in the camera's view, so they are dropped before
        // the other tests.
        if (node.GetShadowCastingMode() == kShadowCastingShadowsOnly)
            continue;
        if (IsNodeVisibleFast(node, parameters))
            list.indices[size++] = i;
    }
    list.size = size;
}

bool IsNodeVisibleFast(const SceneNode& node, const SceneCullingParameters& parameters)
{
    // Rejects the node when its layer's bit is not set in the camera's culling mask.
    if ((parameters.cullingMask & (1u << (node.layer & 31u))) == 0)
        return false;
    if ((node.sceneCullingMask & parameters.sceneMask) == 0)
        return false;
    // Nodes without a renderer or pending removal never count as visible.
    if (node.renderer == nullptr || node.IsPendingRemoval())
        return false;
    return PassesLOD(node, parameters);
}

bool IsNodeVisible(const SceneNode& node, const AABB& bounds, const SceneCullingParameters& parameters)
{
    return IsNodeVisibleFast(node, parameters) && PassesLayerDistance(node, bounds, parameters);
}

void ProcessIndexListIsNodeVisibleStep2(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                        const AABB* bounds, IndexList& list)
{
    // Only the planar and spherical modes limit distance by layer, so any other mode leaves the
    // list as it is.
    if (parameters.layerCull != CullingParameters::kLayerCullPlanar &&
        parameters.layerCull != CullingParameters::kLayerCullSpherical)
        return;
    // Filters in place, keeping survivors at the front in their original order; the same holds for
    // the filters below.
    int size = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (PassesLayerDistance(nodes[index], bounds[index], parameters))
            list.indices[size++] = index;
    }
    list.size = size;
}

void ProcessCameraIndexListIsNodeVisibleInOut(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                              const AABB* bounds, IndexList& list)
{
    int size = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (nodes[index].GetShadowCastingMode() != kShadowCastingShadowsOnly &&
            IsNodeVisible(nodes[index], bounds[index], parameters))
            list.indices[size++] = index;
    }
    list.size = size;
}

// Unlike the camera version, shadows-only nodes are kept, since they still cast shadows.
void ProcessShadowsIndexListIsNodeVisibleInOut(const SceneCullingParameters& parameters, const SceneNode* nodes,
                                               const AABB* bounds, IndexList& list)
{
    int size = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (IsNodeVisible(nodes[index], bounds[index], parameters))
            list.indices[size++] = index;
    }
    list.size = size;
}

void ProcessSkipOcclusionIndexList(const SceneNode* nodes, IndexList& list, IndexList& skip)
{
    // Splits the list by order: occludees stay in the list, and the other nodes go to skip while
    // it has room.
    int size = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (nodes[index].dynamicOccludee != 0)
            list.indices[size++] = index;
        else if (skip.size < skip.reservedSize)
            skip.indices[skip.size++] = index;
    }
    list.size = size;
}

void CullObjectsWithoutUmbra(const SceneCullingParameters& parameters, const AABB* bounds, IndexList& list)
{
    // Sized to hold the planes four to a group, rounding up.
    OptimizedPlaneGroup packed[(CullingParameters::kMaxCullingPlanes + 3) / 4];
    // Clamping keeps a bad plane count from reading past the plane array or using a negative
    // count.
    const int count = std::clamp(parameters.cullingPlaneCount, 0, CullingParameters::kMaxCullingPlanes);
    const int packedCount = PrepareOptimizedPlanes(parameters.cullingPlanes, count, packed);
    int size = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (IntersectAABBPlaneBoundsOptimized(bounds[index], packed, packedCount))
            list.indices[size++] = index;
    }
    list.size = size;
}

void CullBoundingSpheresWithoutUmbra(const CullingParameters& parameters, const Vector4f* spheres, std::size_t begin,
                                     std::size_t end, std::uint8_t* flags, std::uint8_t visibleBit,
                                     bool clearWhenCulled)
{
    OptimizedPlaneGroup packed[(CullingParameters::kMaxCullingPlanes + 3) / 4];
    const int count = std::clamp(parameters.cullingPlaneCount, 0, CullingParameters::kMaxCullingPlanes);
    const int packedCount = PrepareOptimizedPlanes(parameters.cullingPlanes, count, packed);
    for (std::size_t i = begin; i < end; ++i)
    {
        if (IntersectSpherePlaneBoundsOptimized(spheres[i], packed, packedCount))
            flags[i] |= visibleBit;
        else if (clearWhenCulled)
            flags[i] &= static_cast<std::uint8_t>(~visibleBit);
    }
}

void CullDynamicObjectsUmbra(const AABB* bounds, const Umbra::OcclusionBuffer* buffer, IndexList& list)
{
    // Without IUmbra the list is left unchanged, so every entry passes.
    if (IUmbra* umbra = GetIUmbra())
        umbra->CullDynamicObjectsUmbra(bounds, buffer, list);
}

MinMaxAABB CombineBoundingVolumes(const AABB* bounds, const IndexList& list)
{
    MinMaxAABB result;
    const float inf = std::numeric_limits<float>::infinity();
    // Starts inverted, so the first box sets both corners. An empty list returns min = +inf and
    // max = -inf.
    result.m_Min = Vector3f(inf, inf, inf);
    result.m_Max = Vector3f(-inf, -inf, -inf);
    for (int i = 0; i < list.size; ++i)
    {
        const AABB& box = bounds[list.indices[i]];
        result.Encapsulate(box.GetMin());
        result.Encapsulate(box.GetMax());
    }
    return result;
}

void MergeSkipCullingList(IndexList& list, IndexList& extra)
{
    // Appends only as many entries as the list has room for. For example, size 8, reserved 10 and
    // 5 extra entries append 2.
    const int room = std::max(0, std::min(extra.size, list.reservedSize - list.size));
    std::memcpy(list.indices + list.size, extra.indices, sizeof(std::int32_t) * static_cast<std::size_t>(room));
    list.size += room;
    // Sorting restores ascending node indices after the append.
    std::sort(list.indices, list.indices + list.size);
}

int CountListsWithValidRendererCount(const RendererCullData* renderers)
{
    int count = 0;
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
        count += renderers[kind].count != 0 ? 1 : 0;
    return count;
}

// ---- Scheduling ------------------------------------------------------------------------------------

void CullDynamicScene(JobFence& fence, JobFence& dependsOn, const SceneCullingParameters& parameters,
                      CullingOutput& output)
{
    const Umbra::OcclusionBuffer* occlusionBuffer = nullptr;
    if (output.useOcclusionCulling)
        if (IUmbra* umbra = GetIUmbra())
            occlusionBuffer = umbra->GetUmbraVisibilityOutputBuffer(output.umbraVisibility);
    const int kinds = CountListsWithValidRendererCount(parameters.renderers);
    // The set is sized to the kinds counted above, so it matches the number of kinds scheduled
    // below.
    BeginJobSet(fence, kinds);
    if (kinds == 0)
        return;
    const int workers = GetCullingWorkerCount();
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
    {
        const RendererCullData& cullData = parameters.renderers[kind];
        if (cullData.count == 0)
            continue;
        void* memory = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(CullingJobData), 16);
        CullingJobData* job = new (memory) CullingJobData();
        job->parameters = parameters;
        job->occlusionBuffer = occlusionBuffer;
        job->cullData = cullData;
        job->useOcclusionCulling = &output.useOcclusionCulling;
        job->kind = kind;
        job->output = &output.visible[kind];
        const int count = static_cast<int>(cullData.count);
        // A single block lets the combine job filter the whole static list at once.
        if (kind == kStaticRenderers && output.useOcclusionCulling)
            job->jobCount = ConfigureBlockRanges(job->blocks, count, 1);
        else
            job->jobCount = ConfigureCullingBlocks(job->blocks, count, kMinNodesPerCullingJob, workers);
        // Each kind's blocks wait on dependsOn, so the portal query can fill the static list and
        // set the occlusion flag first.
        ScheduleJobForEachJobSetInternal(fence, CullDynamicObjectsJob, job, static_cast<std::uint32_t>(job->jobCount),
                                         dependsOn, CullDynamicSceneCombineJob);
    }
    EndJobSet(fence);
}

void CullStaticSceneWithUmbra(JobFence& fence, const SceneCullingParameters& parameters, CullingOutput& output)
{
    IUmbra* umbra = GetIUmbra();
    // Turning occlusion off here, before any jobs, lets dynamic culling split the static renderers
    // into normal blocks.
    if (umbra == nullptr || parameters.umbraTome == nullptr || output.umbraVisibility == nullptr)
    {
        output.useOcclusionCulling = false;
        return;
    }
    void* memory = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(QueryPortalVisibilityJobData), 16);
    QueryPortalVisibilityJobData* job = new (memory) QueryPortalVisibilityJobData();
    job->parameters = parameters;
    // With fewer than 3 workers, or a debug renderer set, the query runs as one job; otherwise it
    // is split over six.
    job->jobCount = GetCullingWorkerCount() < 3 || parameters.umbraDebugRenderer != nullptr ? 1 : kMaxPortalJobs;
    job->visibilities[0] = output.umbraVisibility;
    for (int i = 1; i < job->jobCount; ++i)
        job->visibilities[i] = umbra->AllocateVisibility(parameters.umbraTome, nullptr, kMemTempJobAlloc);
    job->output = &output;
    ScheduleJobForEachInternal(fence, QueryPortalVisibilityJob, job, static_cast<std::uint32_t>(job->jobCount),
                               QueryPortalVisibilityCombineJob, kHighJobPriority);
}

void PrepareSceneNodes(CullResults* results)
{
    void* memory = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ScheduleSceneNodesJobData), 16);
    ScheduleSceneNodesJobData* data = new (memory) ScheduleSceneNodesJobData();
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    for (int t = 0; t < kRendererTypeCountWithCallbacks; ++t)
        data->typeHasCallback[t] = callbacks.rendererCullingOutputReady[t].GetNumRegistered() != 0;
    for (int kind = 0; kind < kCullingNodeKindCount; ++kind)
    {
        data->kinds[kind].visible = &results->sceneCullingOutput.visible[kind];
        data->kinds[kind].nodes = results->sceneCullingParameters.renderers[kind].nodes;
        // Starts at 0 so the combine job reads a known count, which block 0's job then overwrites.
        data->kinds[kind].blockCount = 0;
    }
    data->workers = GetCullingWorkerCount();
    data->results = results;
    // One job for each kind and block pair. They wait on dynamic culling so the visible lists are
    // final before they are read.
    ScheduleJobForEachDependsInternal(results->sceneNodesFence, PrepareSceneNodesJob, data,
                                      kCullingNodeKindCount * kMaxCullingBlocks, results->dynamicCullingFence,
                                      PrepareSceneNodesJobCombine);
}

void InvokeOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers)
{
    RendererScene* scene = GetRendererScene();
    // Blocks adding or removing renderers in the scene while the messages run, and lifts the block
    // once they are done.
    if (scene != nullptr)
        scene->SetPreventAddRemoveRenderer(true);
    for (BaseRenderer* renderer : renderers)
    {
        // Null entries and non-component renderer types are skipped before the cast to Renderer.
        if (renderer == nullptr || !IsRendererComponentType(renderer->GetRendererType()))
            continue;
        MessageData data;
        static_cast<Renderer*>(renderer)->SendMessageAny(kOnWillRenderObject, data);
    }
    if (scene != nullptr)
        scene->SetPreventAddRemoveRenderer(false);
}

void CullScene(SceneCullingParameters& parameters, const ScriptableCullingParameters& scriptable,
               CullResults& results)
{
    CullDynamicScene(results.dynamicCullingFence, results.occlusionCullingFence, parameters,
                     results.sceneCullingOutput);
    PrepareSceneNodes(&results);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    if (parameters.cullLights)
    {
        // Custom lights read the visible renderers by type.
        if (callbacks.addCustomLights.GetNumRegistered() != 0)
            CompleteFenceInternal(results.sceneNodesFence);
        CullLights(parameters, results);
    }
    // The visible lists must be complete before the callback that reads them runs.
    CompleteFenceInternal(results.dynamicCullingFence);
    callbacks.afterCullingOutputReady.Invoke(results.sceneCullingOutput.visible, parameters.renderers);
    // The OnWillRenderObject and per-type lists are filled only by the preparation combine job.
    CompleteFenceInternal(results.sceneNodesFence);
    InvokeOnWillRenderObject(results.onWillRenderObjectRenderers);
    RendererScene* scene = GetRendererScene();
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    if (scene != nullptr && updates != nullptr)
        updates->UpdateAll(*scene);
    for (int t = 0; t < kRendererTypeCountWithCallbacks; ++t)
    {
        dynamic_array<BaseRenderer*>& list = results.renderersByType[t];
        // Types with no visible renderers get no callback.
        if (!list.empty())
            callbacks.rendererCullingOutputReady[t].Invoke(list.data(), list.size(), scriptable,
                                                           scriptable.cameraProperties.worldToCamera);
    }
}

void CullIntermediateRenderersOnly(const SceneCullingParameters& parameters, CullResults& results)
{
    IndexList& list = results.sceneCullingOutput.visible[kCameraIntermediateRenderers];
    // Every intermediate renderer counts as visible, limited by the list's capacity. For example,
    // 5 renderers with room for 3 give indices 0, 1 and 2.
    const int count = std::min(static_cast<int>(parameters.renderers[kCameraIntermediateRenderers].count),
                               list.reservedSize);
    for (int i = 0; i < count; ++i)
        list.indices[i] = i;
    list.size = count;
    if (parameters.cullLights)
        CullLights(parameters, results);
}
