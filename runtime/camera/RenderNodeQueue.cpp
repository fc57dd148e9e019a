/*
 * Turns the visible renderers of a culling pass into render nodes, either directly on the main
 * thread or through extraction jobs whose output is compacted and then finished on the main
 * thread. Begin sizes the node array for every visible entry plus projectors, splits the visible
 * entries into block ranges and schedules one job per range. Each job walks its slice of the
 * visible lists, dispatching each run of same-type renderers through a per-type callback table and
 * queuing what it cannot do for the main thread. A completion step then pulls nodes from later
 * ranges into the holes earlier ranges left. End waits on the fence, replays the queued entries
 * with the main-thread table, appends projector nodes, trims the array and frees the context.
 */
#include "runtime/camera/RenderNodeQueue.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/LODGroupManager.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"
#include "runtime/jobs/JobBatchDispatcher.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/shaders/SharedMaterialData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Passed to ConfigureCullingBlocks as the minimum number of visible entries per block.
constexpr int kMinRenderersPerExtractionJob = 128;
// Size of the scratch BlockRange arrays below; it matches the 16 thread contexts and block ranges
// held by RenderNodeQueuePrepareContext.
constexpr int kMaxExtractionJobs = 16;

// One registered set of callbacks per renderer type; a null prepareOnMainThread makes both tables
// below fall back to the built-in functions, whatever prepareInJob holds.
struct PrepareCallbacks
{
    PrepareRenderNodesFunc prepareOnMainThread = nullptr;
    PrepareRenderNodesFunc prepareInJob = nullptr;
    CreatePrepareContextFunc createContext = nullptr;
    DestroyPrepareContextFunc destroyContext = nullptr;
};
// Indexed by the renderer's type bits; static storage starts all-null, so a type that never
// registered uses the fallbacks.
PrepareCallbacks s_Callbacks[kRendererTypeTableSize];

// A null renderer counts as type 0, so a scene node without a renderer is dispatched with type-0
// renderers.
std::uint32_t TypeOf(const BaseRenderer* renderer)
{
    return renderer != nullptr ? (renderer->GetRendererFlags() & RendererFlags::kTypeMask) : 0u;
}

// currentIndex indexes the visible list, and visibleIndices maps it to the scene node; valid only
// while currentIndex is below endIndex.
const SceneNode& CurrentNode(const RenderNodeQueuePrepareThreadContext& c)
{
    return c.sceneNodes[c.visibleIndices[c.currentIndex]];
}

// Job fallback: every consecutive entry of the type goes to the main thread (pending removals
// are dropped).
void PrepareRenderNodesQueueToMainThread(RenderNodeQueuePrepareThreadContext& c)
{
    // The run's type is taken from the first entry; the loop stops at the first entry of another
    // type or at endIndex, leaving currentIndex there for RunTable to dispatch the next run.
    const std::uint32_t type = TypeOf(c.CurrentRenderer());
    while (c.currentIndex < c.endIndex && TypeOf(c.CurrentRenderer()) == type)
    {
        // Each queued (list, position) pair is replayed later by EndRenderQueueExtraction with a
        // one-entry range.
        if (!CurrentNode(c).IsPendingRemoval())
            QueuePrepareNodeToMainThread(c);
        ++c.currentIndex;
    }
}

// Main-thread fallback: the renderer's own AddAsRenderNode.
void PrepareRenderNodesOnMainThreadDeprecated(RenderNodeQueuePrepareThreadContext& c)
{
    const std::uint32_t type = TypeOf(c.CurrentRenderer());
    const RenderNodeQueuePrepareContext& owner = *c.owner;
    while (c.currentIndex < c.endIndex && TypeOf(c.CurrentRenderer()) == type)
    {
        const SceneNode& node = CurrentNode(c);
        if (!node.IsPendingRemoval() && node.renderer != nullptr)
        {
            float lodFade = 0.0f;
            const std::uint32_t group = node.GetLODGroupIndex();
            // The fade is computed only when the node is in a LOD group (group 0 means none), has
            // a nonzero LOD mask, and both its LOD data slot and its group index are in range; in
            // every other case it stays 0.
            if (group != 0 && node.lodMask != 0 && owner.lodData != nullptr && node.lodDataIndex < owner.lodDataCount)
            {
                const LODDataArray& data = owner.lodData[node.lodDataIndex];
                if (data.masks != nullptr && data.fades != nullptr && group < data.count)
                    lodFade = LODGroupManager::CalculateLODFade(node.lodMask, data.masks[group], data.fades[group]);
            }
            // The renderer writes at outputIndex from this context's page allocator;
            // AddAsRenderNode returns the index it wrote or -1, so outputIndex advances only past
            // nodes actually written.
            DeprecatedSourceData source{node.renderer, lodFade, c.outputIndex, &c.pageAllocator};
            const std::int32_t written = node.renderer->AddAsRenderNode(*owner.queue, source);
            if (written != -1)
                c.outputIndex = written + 1;
        }
        ++c.currentIndex;
    }
}

// Points the context at one visible list: its index array plus the matching cull data's nodes,
// bounds and count; callers set currentIndex and endIndex afterwards.
void PointAtList(RenderNodeQueuePrepareThreadContext& c, const RenderNodeQueuePrepareContext& owner, int list)
{
    c.listIndex = list;
    c.visibleIndices = owner.cullingOutput->visible[list].indices;
    c.sceneNodes = owner.cullData[list].nodes;
    c.bounds = owner.cullData[list].bounds;
    c.cullCount = owner.cullData[list].count;
}

// Each callback is expected to consume a run of its own type and advance currentIndex. The mask
// keeps the type inside the table, which relies on kRendererTypeTableSize being a power of two.
void RunTable(RenderNodeQueuePrepareThreadContext& c, const PrepareRenderNodesFunc* table)
{
    while (c.currentIndex < c.endIndex)
    {
        const std::int32_t before = c.currentIndex;
        table[TypeOf(c.CurrentRenderer()) & (kRendererTypeTableSize - 1)](c);
        // A callback that breaks the contract must not hang the walk.
        if (c.currentIndex == before)
            ++c.currentIndex;
    }
}

// The block's range counts over all visible lists laid end to end, so the loop keeps offset as
// each list's global start. With list sizes 100 and 300 and a block [250, 350), list 0 ends at 100
// and is skipped; list 1 gets currentIndex 150 and endIndex 250.
void ExecuteRenderQueueJob(void* userData, unsigned jobIndex)
{
    RenderNodeQueuePrepareContext& owner = *static_cast<RenderNodeQueuePrepareContext*>(userData);
    PrepareRenderNodesFunc table[kRendererTypeTableSize];
    // Types with a main-thread form run their job form here; types without one get
    // PrepareRenderNodesQueueToMainThread, so all their entries are replayed in
    // EndRenderQueueExtraction.
    for (int t = 0; t < kRendererTypeTableSize; ++t)
        table[t] = s_Callbacks[t].prepareOnMainThread != nullptr ? s_Callbacks[t].prepareInJob
                                                                  : PrepareRenderNodesQueueToMainThread;
    RenderNodeQueuePrepareThreadContext& c = owner.threadContexts[jobIndex];
    const BlockRange& range = owner.blockRanges[jobIndex];
    const std::int64_t start = static_cast<std::int64_t>(range.startIndex);
    const std::int64_t end = start + static_cast<std::int64_t>(range.rangeSize);
    std::int64_t offset = 0;
    // The loop ends once offset reaches the block's end; lists wholly before start fail the size
    // check and are skipped.
    for (int list = 0; list < kCullingNodeKindCount && offset < end; ++list)
    {
        const std::int64_t size = owner.cullingOutput->visible[list].size;
        if (size > 0 && offset + size > start)
        {
            PointAtList(c, owner, list);
            c.currentIndex = static_cast<std::int32_t>(std::max(start, offset) - offset);
            c.endIndex = static_cast<std::int32_t>(std::min(size, end - offset));
            RunTable(c, table);
        }
        offset += size;
    }
}

// After all jobs: the written nodes moved down into the gaps from the tail.
void CopyNodesIntoJobGaps(void* userData)
{
    RenderNodeQueuePrepareContext& owner = *static_cast<RenderNodeQueuePrepareContext*>(userData);
    const int n = owner.jobCount;
    BlockRange ranges[kMaxExtractionJobs];
    // Each range's size becomes the number of nodes its job actually wrote, its outputIndex minus
    // its start; a job that wrote fewer nodes than its block had entries leaves a gap before the
    // next range.
    for (int j = 0; j < n; ++j)
    {
        ranges[j] = owner.blockRanges[j];
        ranges[j].rangeSize =
            static_cast<std::uint64_t>(owner.threadContexts[j].outputIndex) - ranges[j].startIndex;
    }
    RenderNode* nodes = owner.queue->GetNodes();
    // While range j stops short of range j+1, the last node of the highest nonempty later range
    // moves into the first hole after j. With ranges starting at 0 and 200 and 180 and 50 nodes
    // written, nodes 249 down to 230 fill slots 180 to 199, leaving range 1 with 30; if every
    // later range is empty the loop gives up.
    for (int j = 0; j + 1 < n; ++j)
    {
        while (ranges[j].startIndex + ranges[j].rangeSize < ranges[j + 1].startIndex)
        {
            int k = n - 1;
            while (k > j && ranges[k].rangeSize == 0)
                --k;
            if (k == j)
                break;
            --ranges[k].rangeSize;
            // The node is copied as raw bytes; the source slot ends up past the final count, so
            // its references live on only in the copy.
            std::memcpy(static_cast<void*>(&nodes[ranges[j].startIndex + ranges[j].rangeSize]),
                        &nodes[ranges[k].startIndex + ranges[k].rangeSize], sizeof(RenderNode));
            ++ranges[j].rangeSize;
        }
    }
    std::uint32_t count = 0;
    // The count ends at the last nonempty range; in the example above it is 230.
    for (int j = n - 1; j >= 0; --j)
        if (ranges[j].rangeSize != 0)
        {
            count = static_cast<std::uint32_t>(ranges[j].startIndex + ranges[j].rangeSize);
            break;
        }
    owner.queue->SetRendererNodeCount(count);
}

// Each type's destroyContext gets its own type context back; the context was built with placement
// new, so its destructor runs explicitly before the memory is freed.
void DestroyContext(RenderNodeQueuePrepareContext* context)
{
    for (int t = 0; t < kRendererTypeTableSize; ++t)
        if (s_Callbacks[t].destroyContext != nullptr)
            s_Callbacks[t].destroyContext(context->typeContexts[t]);
    context->~RenderNodeQueuePrepareContext();
    PLX_FREE(kMemTempJobAlloc, context);
}
} // namespace

void ReleaseNodeReferences(RenderNode& node)
{
    if (node.customProperties != nullptr)
        node.customProperties->Release();
    node.customProperties = nullptr;
    // Each material's shared data is released once; with a null materials pointer nothing is
    // released whatever materialCount says.
    for (std::int32_t m = 0; m < node.materialCount && node.materials != nullptr; ++m)
        if (node.materials[m].sharedMaterialData != nullptr)
            node.materials[m].sharedMaterialData->Release();
    // A second release of the same node finds nothing left to give back.
    node.materials = nullptr;
    node.materialCount = 0;
}

// ---- The queue ------------------------------------------------------------------------------

BaseRenderer* RenderNodeQueuePrepareThreadContext::CurrentRenderer() const
{
    return sceneNodes[visibleIndices[currentIndex]].renderer;
}

// Starts with no nodes and both counts zero; the fence list uses its own memory label.
RenderNodeQueue::RenderNodeQueue(MemLabelId label)
    : m_Nodes(label), m_Pages("RenderNodeQueue", label), m_RendererNodeCount(0), m_ProjectorNodeCount(0),
      m_DependentJobs(kMemDynamicArray)
{
}

RenderNodeQueue::~RenderNodeQueue()
{
    // Nodes are cleaned up before the fence list is dropped; the fences are cleared without being
    // completed.
    Cleanup();
    m_DependentJobs.clear();
}

// resize_uninitialized leaves the new nodes unconstructed, so the caller must write every field
// Cleanup reads (cleanupCallback, customProperties, materials, materialCount) before Cleanup runs.
std::uint32_t RenderNodeQueue::AddNodes(std::uint32_t count)
{
    const std::uint32_t first = GetNodeCount();
    m_Nodes.resize_uninitialized(first + count, kDoubleOnResize);
    return first;
}

void RenderNodeQueue::Cleanup()
{
    // GetNodeCount is read on every iteration, so a callback that changes the array size changes
    // how many nodes are visited.
    for (std::uint32_t i = 0; i < GetNodeCount(); ++i)
    {
        RenderNode& node = m_Nodes[i];
        if (node.cleanupCallback != nullptr)
            node.cleanupCallback(*this, i);
        ReleaseNodeReferences(node);
    }
    m_Nodes.clear();
}

// Out-of-range indices are ignored. The renderer count drops by one for any erased node and never
// goes below zero.
void RenderNodeQueue::EraseNode(unsigned i)
{
    if (i >= GetNodeCount())
        return;
    m_Nodes.erase(m_Nodes.begin() + static_cast<std::ptrdiff_t>(i));
    if (m_RendererNodeCount > 0)
        --m_RendererNodeCount;
}

// Const, yet it records fences through the mutable list; capacity doubles, starting at 1, whenever
// it is full.
void RenderNodeQueue::AddDependentJob(JobFence& fence) const
{
    if (m_DependentJobs.capacity() == m_DependentJobs.size())
        m_DependentJobs.reserve(std::max<std::size_t>(1, m_DependentJobs.size() * 2));
    m_DependentJobs.push_back(fence);
}

void RenderNodeQueue::SyncDependentJobs() const
{
    // Empty fences are skipped; the list is cleared afterwards, so a second call does nothing.
    for (JobFence& fence : m_DependentJobs)
        if (!fence.IsEmpty())
            CompleteFenceInternal(fence);
    m_DependentJobs.clear();
}

// ---- Registration ----------------------------------------------------------------------------

void RegisterPrepareRenderNodesCallback(int type, PrepareRenderNodesFunc prepareOnMainThread,
                                        PrepareRenderNodesFunc prepareInJob, CreatePrepareContextFunc createContext,
                                        DestroyPrepareContextFunc destroyContext)
{
    // Types outside the table are ignored; registering a type again replaces its earlier
    // callbacks.
    if (type < 0 || type >= kRendererTypeTableSize)
        return;
    s_Callbacks[type] = PrepareCallbacks{prepareOnMainThread, prepareInJob, createContext, destroyContext};
}

void UnregisterPrepareRenderNodesCallback(int type)
{
    // Resets the entry to all-null callbacks, so the type goes back to the built-in fallbacks.
    if (type >= 0 && type < kRendererTypeTableSize)
        s_Callbacks[type] = PrepareCallbacks();
}

void QueuePrepareNodeToMainThread(RenderNodeQueuePrepareThreadContext& context)
{
    // Two entries per queued renderer, list first, then position; EndRenderQueueExtraction reads
    // them back in pairs.
    context.mainThreadQueue.push_back(context.listIndex);
    context.mainThreadQueue.push_back(context.currentIndex);
}

int CalculateExtractionJobCount(int visible, int workers)
{
    // Only the returned count is used; the ranges go into a scratch array.
    BlockRange ranges[kMaxExtractionJobs];
    return ConfigureCullingBlocks(ranges, visible, kMinRenderersPerExtractionJob, workers);
}

// ---- The direct path -------------------------------------------------------------------------

void AddRenderersToRenderNodeQueue(BaseRenderer** renderers, std::size_t count, RenderNodeQueue& queue)
{
    // New nodes are inserted at index GetRendererNodeCount, ahead of any projector nodes. With 10
    // renderer nodes, 2 projector nodes and count 3, the array grows to 15, the projector nodes
    // move from 10..11 to 13..14, and slots 10..12 take the new nodes.
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    const std::uint32_t first = queue.GetRendererNodeCount();
    const std::uint32_t oldSize = queue.GetNodeCount();
    // Projector nodes follow the renderer nodes: they move up to make room.
    const std::uint32_t tail = oldSize > first ? oldSize - first : 0;
    nodes.resize_uninitialized(oldSize + count, kDoubleOnResize);
    if (tail != 0)
        std::memmove(static_cast<void*>(&nodes[first + count]), &nodes[first], tail * sizeof(RenderNode));
    // One per-thread allocator over the queue's page source serves every renderer of this call.
    PerThreadPageAllocator pages(&queue.GetPageAllocator());
    std::uint32_t counter = first;
    for (std::size_t i = 0; i < count; ++i)
    {
        BaseRenderer* renderer = renderers[i];
        if (renderer == nullptr)
            continue;
        DeprecatedSourceData source{renderer, 0.0f, static_cast<std::int32_t>(counter), &pages};
        // The culling callback runs before each renderer writes its node; a null renderer, or one
        // returning -1, leaves its slot for the next renderer.
        renderer->RendererCullingCallback();
        if (renderer->AddAsRenderNode(queue, source) != -1)
            ++counter;
    }
    const std::uint32_t written = counter - first;
    // With fewer nodes written than slots made, the projector block moves back down right after
    // the last written node and the array shrinks. In the example, if only 2 of the 3 are written,
    // the projector nodes move from 13..14 to 12..13 and the size becomes 14.
    if (written < count)
    {
        if (tail != 0)
            std::memmove(static_cast<void*>(&nodes[counter]), &nodes[first + count], tail * sizeof(RenderNode));
        nodes.resize_uninitialized(counter + tail);
    }
    queue.SetRendererNodeCount(counter);
}

void AddRendererToRenderNodeQueue(BaseRenderer* renderer, RenderNodeQueue& queue)
{
    AddRenderersToRenderNodeQueue(&renderer, 1, queue);
}

// ---- Extraction ------------------------------------------------------------------------------

RenderNodeQueuePrepareContext* BeginRenderQueueExtraction(RenderNodeQueue& queue, const RendererCullData* cullData,
                                                          const CullingOutput& output, const LODDataArray* lodData,
                                                          std::size_t lodDataCount, std::uint32_t flags,
                                                          JobBatchDispatcher* dispatcher)
{
    // The sum over all visible lists sizes the array; for an empty pass nothing is allocated,
    // resized or scheduled.
    std::int64_t visible = 0;
    for (const IndexList& list : output.visible)
        visible += list.size;
    if (visible == 0)
        return nullptr;
    // Temporary job memory, 16-byte aligned, built with placement new; DestroyContext undoes both.
    void* memory = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RenderNodeQueuePrepareContext), 16);
    RenderNodeQueuePrepareContext* context = new (memory) RenderNodeQueuePrepareContext();
    // Each type's createContext runs here on the calling thread; types without one get null.
    for (int t = 0; t < kRendererTypeTableSize; ++t)
        context->typeContexts[t] = s_Callbacks[t].createContext != nullptr ? s_Callbacks[t].createContext() : nullptr;
    context->queue = &queue;
    context->cullData = cullData;
    context->cullingOutput = &output;
    context->lodData = lodData;
    context->lodDataCount = lodDataCount;
    context->flags = flags;
    // The array is sized once, for every visible entry plus each projector; the jobs keep the raw
    // data pointer taken below, so nothing may resize it until End.
    const std::size_t extra =
        (flags & kExtractionProjectors) != 0 ? RenderManager::GetProjectorsStandIn().size() : 0;
    queue.GetNodeArray().resize_uninitialized(static_cast<std::size_t>(visible) + extra, kDoubleOnResize);
    context->jobCount = ConfigureCullingBlocks(context->blockRanges, static_cast<int>(visible),
                                               kMinRenderersPerExtractionJob, GetCullingWorkerCount());
    context->lightProbeContext.Init(GetLightmapSettingsPtr(), GetRenderSettingsPtr());
    for (int j = 0; j < context->jobCount; ++j)
    {
        RenderNodeQueuePrepareThreadContext& c = context->threadContexts[j];
        c.nodes = queue.GetNodes();
        c.pageAllocator.Initialize(&queue.GetPageAllocator());
        // Each job's output starts at the same global index as its input block, so jobs write
        // disjoint slot ranges as long as each visible entry yields at most one node.
        c.outputIndex = static_cast<std::int32_t>(context->blockRanges[j].startIndex);
        c.currentIndex = 0;
        c.owner = context;
    }
    // Compared against the final total for End's return value.
    context->nodeCountAtBegin = static_cast<std::int32_t>(queue.GetRendererNodeCount());
    // With a dispatcher the jobs are scheduled against an empty dependency fence; in both forms
    // CopyNodesIntoJobGaps is passed as the step run after the jobs.
    if (dispatcher != nullptr)
        ScheduleJobForEachDependsInternal(context->fence, ExecuteRenderQueueJob, context,
                                          static_cast<std::uint32_t>(context->jobCount), JobFence(),
                                          CopyNodesIntoJobGaps);
    else
        ScheduleJobForEachInternal(context->fence, ExecuteRenderQueueJob, context,
                                   static_cast<std::uint32_t>(context->jobCount), CopyNodesIntoJobGaps);
    return context;
}

RenderNodeQueuePrepareContext* BeginRenderQueueExtraction(RenderNodeQueue& queue, const CullResults& results,
                                                          std::uint32_t flags)
{
    // Takes the cull data and LOD data from the cull results' parameters and schedules without a
    // dispatcher.
    const SceneCullingParameters& p = results.sceneCullingParameters;
    return BeginRenderQueueExtraction(queue, p.renderers, results.sceneCullingOutput, p.lodDataArray,
                                      p.lodDataArrayCount, flags, nullptr);
}

bool EndRenderQueueExtraction(RenderNodeQueuePrepareContext* context)
{
    if (context == nullptr)
        return false;
    // Waits for the jobs and the compaction before reading the renderer count the compaction set.
    CompleteFenceInternal(context->fence);
    RenderNodeQueue& queue = *context->queue;
    PrepareRenderNodesFunc table[kRendererTypeTableSize];
    // Types with no main-thread form use PrepareRenderNodesOnMainThreadDeprecated, which calls
    // each renderer's own AddAsRenderNode.
    for (int t = 0; t < kRendererTypeTableSize; ++t)
        table[t] = s_Callbacks[t].prepareOnMainThread != nullptr ? s_Callbacks[t].prepareOnMainThread
                                                                  : PrepareRenderNodesOnMainThreadDeprecated;
    // Replayed nodes are appended after the compacted job output, in job order; each replay gets a
    // one-entry range, and outputIndex carries the running count from one to the next.
    std::int32_t count = static_cast<std::int32_t>(queue.GetRendererNodeCount());
    for (int j = 0; j < context->jobCount; ++j)
    {
        RenderNodeQueuePrepareThreadContext& c = context->threadContexts[j];
        for (std::size_t q = 0; q + 1 < c.mainThreadQueue.size(); q += 2)
        {
            PointAtList(c, *context, c.mainThreadQueue[q]);
            c.currentIndex = c.mainThreadQueue[q + 1];
            c.endIndex = c.currentIndex + 1;
            c.outputIndex = count;
            RunTable(c, table);
            count = c.outputIndex;
        }
    }
    queue.SetRendererNodeCount(static_cast<std::uint32_t>(count));
    // Projector nodes follow the renderer nodes, written through job 0's page allocator; the loop
    // stops when the array has no slot left, and a prepare that returns false takes no slot.
    if ((context->flags & kExtractionProjectors) != 0)
    {
        std::uint32_t projectors = 0;
        PerThreadPageAllocator& pages = context->threadContexts[0].pageAllocator;
        for (const RenderManager::ProjectorStandIn& p : RenderManager::GetProjectorsStandIn())
        {
            if (static_cast<std::uint32_t>(count) >= queue.GetNodeCount())
                break;
            if (p.prepare != nullptr && p.prepare(p.key, static_cast<std::uint32_t>(count), p.projector, queue, pages))
            {
                ++count;
                ++projectors;
            }
        }
        queue.SetProjectorNodeCount(projectors);
    }
    // The array shrinks to the written renderer and projector nodes, dropping unwritten slots; the
    // return value compares this total with the renderer count from before Begin.
    const std::uint32_t total = queue.GetRendererNodeCount() + queue.GetProjectorNodeCount();
    queue.GetNodeArray().resize_uninitialized(total);
    const bool changed = static_cast<std::int32_t>(total) != context->nodeCountAtBegin;
    DestroyContext(context);
    return changed;
}

bool ExtractRenderNodeQueue(const CullResults& results, std::uint32_t flags, RenderNodeQueue& queue)
{
    // With nothing visible Begin returns null, and this returns false without touching the queue.
    return EndRenderQueueExtraction(BeginRenderQueueExtraction(queue, results, flags));
}
