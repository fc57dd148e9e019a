#pragma once
// Stand-in for render-node extraction until culling lands: the per-type table of the render-
// node preparation callbacks that renderer kinds register, the context a callback walks, the
// hand-over of a node to the main thread, and the least driver that runs a type's callbacks
// over a list of visible scene nodes (one range per job, then the main-thread pass over what
// the jobs handed over, then gap filling). The extraction jobs of the culling step, its block
// sizes and projector nodes come with culling; the names stay. Registration runs in class
// initialisation (main thread); the driver runs the job callbacks on workers.

#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/camera/LightingStandIn.h"
#include "runtime/camera/RenderNode.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class RenderNodeQueue;
struct LODDataArray;
struct SceneNode;

// Bit 1 of the extraction flags: fill the nodes' probe data.
inline constexpr std::uint32_t kExtractionFlagProbes = 2;

struct RenderNodeQueuePrepareThreadContext
{
    RenderNode* nodes = nullptr;
    // The slot the next node is written to.
    std::int32_t outputIndex = 0;
    std::int32_t currentIndex = 0;
    std::int32_t endIndex = 0;
    // Positions into the scene's nodes, walked from currentIndex to endIndex.
    const std::int32_t* visibleIndices = nullptr;
    const SceneNode* sceneNodes = nullptr;
    PerThreadPageAllocator* pageAllocator = nullptr;
    // Masks and fades by LOD group of the node's LOD data set (lodDataIndex); may be null.
    const LODDataArray* lodData = nullptr;
    std::uint32_t flags = kExtractionFlagProbes;
    const LightProbeContext* lightProbeContext = nullptr;
    // Positions (into visibleIndices) handed to the main thread.
    dynamic_array<std::int32_t> mainThreadQueue{kMemTempJobAlloc};
};

typedef void (*PrepareRenderNodesFunc)(RenderNodeQueuePrepareThreadContext& context);
typedef void* (*PrepareRenderNodesCreateContextFunc)();
typedef void (*PrepareRenderNodesDestroyContextFunc)(void* context);

struct PrepareRenderNodesCallbacks
{
    PrepareRenderNodesFunc prepareOnMainThread = nullptr;
    PrepareRenderNodesFunc prepareInJob = nullptr;
    PrepareRenderNodesCreateContextFunc createContext = nullptr;
    PrepareRenderNodesDestroyContextFunc destroyContext = nullptr;
};

// One entry per renderer type (0 to 15); registering null functions clears it.
void RegisterPrepareRenderNodesCallback(int type, PrepareRenderNodesFunc prepareOnMainThread,
                                        PrepareRenderNodesFunc prepareInJob,
                                        PrepareRenderNodesCreateContextFunc createContext,
                                        PrepareRenderNodesDestroyContextFunc destroyContext);
const PrepareRenderNodesCallbacks& GetPrepareRenderNodesCallbacks(int type);
// Hands the context's current entry to the main-thread pass (job callbacks only).
void QueuePrepareNodeToMainThread(RenderNodeQueuePrepareThreadContext& context);

// Extracts the nodes of the visible entries (positions into sceneNodes) into a fresh queue:
// jobCount ranges through the job callbacks (jobCount 1 runs on the calling thread), then the
// main-thread callbacks for what was handed over, the written nodes moved together at the
// front. Entries of a type with no callbacks, and those of a renderer that makes no node, are
// skipped. The number of nodes. Main thread.
std::uint32_t ExtractRenderNodesStandIn(RenderNodeQueue& queue, const SceneNode* sceneNodes,
                                        const std::int32_t* visibleIndices, std::int32_t visibleCount, int jobCount,
                                        const LODDataArray* lodData = nullptr);
