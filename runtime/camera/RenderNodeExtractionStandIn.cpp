/*
 * Runs the registered per-renderer-type preparation callbacks over a list of visible scene nodes
 * to fill a render node queue. ExtractRenderNodesStandIn reserves one slot per visible entry and
 * gives each job a disjoint range with its own output position and page allocator, then runs the
 * job callbacks. It then packs the written nodes together and runs the main-thread callbacks on
 * the entries the jobs handed over, appending after the packed nodes. The callback table is a
 * static array indexed by renderer type, filled by RegisterPrepareRenderNodesCallback.
 */
#include "runtime/camera/RenderNodeExtractionStandIn.h"

#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/RenderNodeQueueStandIn.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/jobs/Jobs.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
PrepareRenderNodesCallbacks s_Callbacks[kRendererTypeTableSize];

struct ExtractionJobs
{
    const SceneNode* sceneNodes;
    const std::int32_t* visibleIndices;
    std::int32_t visibleCount;
    std::int32_t perJob;
    std::vector<RenderNodeQueuePrepareThreadContext>* contexts;
};

// Returns the renderer type of the entry at currentIndex, or -1 when the scene node has no
// renderer, which Walk then steps over.
int TypeOfEntry(const RenderNodeQueuePrepareThreadContext& context)
{
    const BaseRenderer* renderer = context.sceneNodes[context.visibleIndices[context.currentIndex]].renderer;
    return renderer != nullptr ? static_cast<int>(renderer->GetRendererType()) : -1;
}

// Walks the context's range with the given side's callbacks; entries without one are passed.
void Walk(RenderNodeQueuePrepareThreadContext& context, bool onMainThread)
{
    while (context.currentIndex < context.endIndex)
    {
        const int type = TypeOfEntry(context);
        PrepareRenderNodesFunc function = nullptr;
        if (type >= 0 && type < kRendererTypeTableSize)
            function = onMainThread ? s_Callbacks[type].prepareOnMainThread : s_Callbacks[type].prepareInJob;
        const std::int32_t before = context.currentIndex;
        if (function != nullptr)
            function(context);
        // A callback may consume several entries. If it consumed none, or there was no callback,
        // stepping by one makes sure the loop ends.
        if (context.currentIndex == before)
            ++context.currentIndex;
    }
}

void ExtractionJob(void* userData, unsigned index)
{
    ExtractionJobs& jobs = *static_cast<ExtractionJobs*>(userData);
    RenderNodeQueuePrepareThreadContext& context = (*jobs.contexts)[index];
    Walk(context, false);
}
} // namespace

void RegisterPrepareRenderNodesCallback(int type, PrepareRenderNodesFunc prepareOnMainThread,
                                        PrepareRenderNodesFunc prepareInJob,
                                        PrepareRenderNodesCreateContextFunc createContext,
                                        PrepareRenderNodesDestroyContextFunc destroyContext)
{
    // Types outside the table are ignored without notice.
    if (type < 0 || type >= kRendererTypeTableSize)
        return;
    s_Callbacks[type] = {prepareOnMainThread, prepareInJob, createContext, destroyContext};
}

const PrepareRenderNodesCallbacks& GetPrepareRenderNodesCallbacks(int type)
{
    static const PrepareRenderNodesCallbacks s_None;
    return type >= 0 && type < kRendererTypeTableSize ? s_Callbacks[type] : s_None;
}

void QueuePrepareNodeToMainThread(RenderNodeQueuePrepareThreadContext& context)
{
    context.mainThreadQueue.push_back(context.currentIndex);
}

std::uint32_t ExtractRenderNodesStandIn(RenderNodeQueue& queue, const SceneNode* sceneNodes,
                                        const std::int32_t* visibleIndices, std::int32_t visibleCount, int jobCount,
                                        const LODDataArray* lodData)
{
    if (visibleCount <= 0)
        return 0;
    // Clamping, ceiling division and then recounting drop empty trailing ranges. For example, 10
    // entries and 6 jobs give 2 per job and 5 jobs, while 10 and 4 give 3 per job and 4 jobs, the
    // last holding one entry.
    jobCount = std::clamp(jobCount, 1, static_cast<int>(visibleCount));
    const std::int32_t perJob = (visibleCount + jobCount - 1) / jobCount;
    jobCount = (visibleCount + perJob - 1) / perJob;

    const std::uint32_t first = queue.AddNodes(static_cast<std::uint32_t>(visibleCount));
    LightProbeContext probes;
    probes.Init(GetLightmapSettingsPtr(), GetRenderSettingsPtr());

    // The contexts point at probes and at the allocators, which stay alive until return, after
    // every job has finished.
    std::vector<RenderNodeQueuePrepareThreadContext> contexts(static_cast<std::size_t>(jobCount));
    std::vector<std::unique_ptr<PerThreadPageAllocator>> allocators;
    for (int j = 0; j < jobCount; ++j)
    {
        allocators.push_back(std::make_unique<PerThreadPageAllocator>(&queue.GetPageAllocator()));
        RenderNodeQueuePrepareThreadContext& context = contexts[static_cast<std::size_t>(j)];
        context.nodes = queue.GetNodes() + first;
        context.visibleIndices = visibleIndices;
        context.sceneNodes = sceneNodes;
        context.pageAllocator = allocators.back().get();
        context.lodData = lodData;
        context.lightProbeContext = &probes;
        context.currentIndex = j * perJob;
        context.outputIndex = context.currentIndex;
        context.endIndex = std::min(visibleCount, context.currentIndex + perJob);
    }

    ExtractionJobs jobs = {sceneNodes, visibleIndices, visibleCount, perJob, &contexts};
    if (jobCount == 1)
        ExtractionJob(&jobs, 0);
    else
    {
        JobFence fence;
        ScheduleJobForEachInternal(fence, ExtractionJob, &jobs, static_cast<std::uint32_t>(jobCount), nullptr);
        CompleteFenceInternal(fence);
    }

    // Close the gaps: each job's nodes move down behind the previous job's.
    std::int32_t count = 0;
    RenderNode* nodes = queue.GetNodes() + first;
    // Job j wrote from j·perJob up to its outputIndex. Each source index is at or past count, so
    // copying forward never overwrites a node not yet moved.
    for (int j = 0; j < jobCount; ++j)
    {
        const RenderNodeQueuePrepareThreadContext& context = contexts[static_cast<std::size_t>(j)];
        const std::int32_t start = j * perJob;
        for (std::int32_t i = start; i < context.outputIndex; ++i)
            nodes[count++] = nodes[i];
    }
    // The main-thread pass over what the jobs handed over.
    for (RenderNodeQueuePrepareThreadContext& context : contexts)
        for (const std::int32_t position : context.mainThreadQueue)
        {
            // Each handed-over entry is walked alone, writing at the packed end with the first
            // allocator. Entries are taken job by job, in the order each job handed them over.
            context.currentIndex = position;
            context.endIndex = position + 1;
            context.outputIndex = count;
            context.pageAllocator = allocators.front().get();
            Walk(context, true);
            count = context.outputIndex;
        }
    // Trims the reserved slots to the nodes actually written.
    queue.ResizeNodes(first + static_cast<std::uint32_t>(count));
    return static_cast<std::uint32_t>(count);
}
