#pragma once
// The render-node queue: the flat array of a camera's (or a shadow-casting light's) render
// nodes that render loops read on any thread, the page source their material slots and
// renderer data come from, and everything the nodes reference, released at clean-up.
//
// Extraction turns the visible renderers of a culling pass into nodes in parallel jobs (at
// least 128 visible renderers per job, at most 16 jobs, 2 x workers + 2): each renderer kind
// registers a job form and a main-thread form of its node preparation; what a job may not do
// is queued for the main thread. Jobs write the slots of their own range from their own page
// allocator; one compaction after all of them fills the gaps from the tail. Projector nodes
// follow the renderer nodes. Between Begin and End the node array belongs to the jobs.
// Readers register their jobs with AddDependentJob; the owner syncs them before cleaning up.

#include "runtime/allocator/AtomicPageAllocator.h"
#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/camera/LightingStandIn.h"
#include "runtime/camera/RenderNode.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/jobs/BlockRange.h"
#include "runtime/jobs/JobFence.h"

#include <cstddef>
#include <cstdint>

class BaseRenderer;
class JobBatchDispatcher;
struct CullResults;
struct CullingOutput;
struct LODDataArray;
struct RendererCullData;
struct RenderNodeQueuePrepareContext;
struct SceneNode;
class AABB;

class RenderNodeQueue
{
public:
    explicit RenderNodeQueue(MemLabelId label);
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    // Appends count nodes for the caller to fill; the index of the first.
    std::uint32_t AddNodes(std::uint32_t count);
    std::uint32_t GetNodeCount() const { return static_cast<std::uint32_t>(m_Nodes.size()); }
    RenderNode& GetNode(std::uint32_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(std::uint32_t index) const { return m_Nodes[index]; }
    RenderNode* GetNodes() { return m_Nodes.data(); }
    dynamic_array<RenderNode>& GetNodeArray() { return m_Nodes; }
    AtomicPageAllocator& GetPageAllocator() { return m_Pages; }
    std::uint32_t GetRendererNodeCount() const { return m_RendererNodeCount; }
    std::uint32_t GetProjectorNodeCount() const { return m_ProjectorNodeCount; }
    void SetRendererNodeCount(std::uint32_t count) { m_RendererNodeCount = count; }
    void SetProjectorNodeCount(std::uint32_t count) { m_ProjectorNodeCount = count; }

    // Each node's clean-up callback, then the release of its references; the array is empty
    // afterwards. The counts and the pages stay.
    void Cleanup();
    // Removes node i by moving the following ones down; its references are not released.
    void EraseNode(unsigned i);
    void AddDependentJob(JobFence& fence) const;
    // Completes every registered job in order, then forgets them.
    void SyncDependentJobs() const;

private:
    dynamic_array<RenderNode> m_Nodes;
    AtomicPageAllocator m_Pages;
    std::uint32_t m_RendererNodeCount;
    std::uint32_t m_ProjectorNodeCount;
    mutable dynamic_array<JobFence> m_DependentJobs;
};

// Bit 0: projector nodes after the renderer nodes; bit 1: probe data.
enum ExtractionFlags : std::uint32_t
{
    kExtractionNone = 0,
    kExtractionProjectors = 1,
    kExtractionProbes = 2,
    kExtractionAll = 3,
};

// What a preparation callback sees.
struct RenderNodeQueuePrepareThreadContext
{
    RenderNode* nodes = nullptr;
    std::int32_t outputIndex = 0;
    std::int32_t listIndex = 0;
    std::int32_t currentIndex = 0;
    PerThreadPageAllocator pageAllocator;
    const std::int32_t* visibleIndices = nullptr;
    std::int32_t endIndex = 0;
    // The current list's scene nodes and bounds.
    const SceneNode* sceneNodes = nullptr;
    const AABB* bounds = nullptr;
    std::size_t cullCount = 0;
    // (list index, position) pairs for the main thread.
    dynamic_array<std::int32_t> mainThreadQueue{kMemTempJobAlloc};
    RenderNodeQueuePrepareContext* owner = nullptr;

    // The renderer of entry currentIndex.
    BaseRenderer* CurrentRenderer() const;
};

typedef void (*PrepareRenderNodesFunc)(RenderNodeQueuePrepareThreadContext& context);
typedef void* (*CreatePrepareContextFunc)();
typedef void (*DestroyPrepareContextFunc)(void* context);

struct RenderNodeQueuePrepareContext
{
    RenderNodeQueue* queue = nullptr;
    std::int32_t nodeCountAtBegin = 0;
    const RendererCullData* cullData = nullptr;
    const CullingOutput* cullingOutput = nullptr;
    const LODDataArray* lodData = nullptr;
    std::size_t lodDataCount = 0;
    std::int32_t jobCount = 0;
    RenderNodeQueuePrepareThreadContext threadContexts[16];
    JobFence fence;
    BlockRange blockRanges[16];
    std::uint32_t flags = 0;
    void* typeContexts[16] = {};
    LightProbeContext lightProbeContext;
};

// Called by every renderer kind's class initialisation; a null main-thread form leaves the
// type to the built-in fallbacks.
void RegisterPrepareRenderNodesCallback(int type, PrepareRenderNodesFunc prepareOnMainThread,
                                        PrepareRenderNodesFunc prepareInJob, CreatePrepareContextFunc createContext,
                                        DestroyPrepareContextFunc destroyContext);
void UnregisterPrepareRenderNodesCallback(int type);

// Gives back the custom properties and shared material data one node holds and clears them
// (the clean-up's release, also for a node a callback drops before it joins the queue).
void ReleaseNodeReferences(RenderNode& node);

// Main-thread path: the renderers appended after the renderer nodes.
void AddRenderersToRenderNodeQueue(BaseRenderer** renderers, std::size_t count, RenderNodeQueue& queue);
void AddRendererToRenderNodeQueue(BaseRenderer* renderer, RenderNodeQueue& queue);

// Null (nothing scheduled) when nothing is visible.
RenderNodeQueuePrepareContext* BeginRenderQueueExtraction(RenderNodeQueue& queue, const RendererCullData* cullData,
                                                          const CullingOutput& output, const LODDataArray* lodData,
                                                          std::size_t lodDataCount, std::uint32_t flags,
                                                          JobBatchDispatcher* dispatcher);
RenderNodeQueuePrepareContext* BeginRenderQueueExtraction(RenderNodeQueue& queue, const CullResults& results,
                                                          std::uint32_t flags);
// True when the node count differs from the one at Begin; false for null.
bool EndRenderQueueExtraction(RenderNodeQueuePrepareContext* context);
bool ExtractRenderNodeQueue(const CullResults& results, std::uint32_t flags, RenderNodeQueue& queue);
// For job callbacks: the current entry goes to the main thread.
void QueuePrepareNodeToMainThread(RenderNodeQueuePrepareThreadContext& context);

// How many extraction jobs visible entries make with the workers (one without workers).
int CalculateExtractionJobCount(int visible, int workers);
