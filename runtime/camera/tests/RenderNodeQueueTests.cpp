// Render-node extraction: job splits, the job and main-thread paths with gap filling, the
// fallback flattening, projector nodes, the direct path and the queue's clean-up.

#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{
// A renderer with an id in its layering value; ids of "deleted" renderers write no node.
class ExtractTestRenderer : public BaseRenderer
{
public:
    // The box's centre x equals the id and its extent is (1, 2, 3), which the fallback test reads
    // back from the nodes.
    ExtractTestRenderer(RendererType type, int id) : BaseRenderer(type), m_Id(id)
    {
        GetWritableTransformInfo().worldAABB = AABB(Vector3f(static_cast<float>(id), 0, 0), Vector3f(1, 2, 3));
    }
    int GetLayer() const override { return m_Id % 32; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
    // A node's rendererValue carries the id, so the tests can tell nodes apart.
    std::int32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source) override
    {
        // A deleted renderer returns -1 and writes no node; the fallback and direct paths must
        // skip it.
        if (m_Deleted)
            return -1;
        const std::int32_t index = BaseRenderer::AddAsRenderNode(queue, source);
        queue.GetNode(static_cast<std::uint32_t>(index)).rendererValue = static_cast<std::uint32_t>(m_Id);
        return index;
    }
    int m_Id;
    bool m_Deleted = false;
};

// The mesh kind's callbacks for the tests: jobs write the even ids and leave the odd ones to
// the main thread.
std::atomic<int> s_MainThreadCalls{0};
// Writes at outputIndex and advances it, so the nodes a job writes are packed with no gaps; the
// node is zeroed, then gets the id and renderer.
void WriteNode(RenderNodeQueuePrepareThreadContext& c)
{
    auto* renderer = static_cast<ExtractTestRenderer*>(c.CurrentRenderer());
    RenderNode& node = c.nodes[c.outputIndex++];
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.rendererValue = static_cast<std::uint32_t>(renderer->m_Id);
    node.renderer = renderer;
}
// Walks the run of renderers that share the first one's type, up to endIndex; odd ids are queued
// for the main thread and even ids written in the job.
void PrepareInJob(RenderNodeQueuePrepareThreadContext& c)
{
    const RendererType type = c.CurrentRenderer()->GetRendererType();
    while (c.currentIndex < c.endIndex && c.CurrentRenderer()->GetRendererType() == type)
    {
        if (static_cast<ExtractTestRenderer*>(c.CurrentRenderer())->m_Id % 2 == 1)
            QueuePrepareNodeToMainThread(c);
        else
            WriteNode(c);
        // Advances past a queued renderer too, so the job never sees it again.
        ++c.currentIndex;
    }
}
// Counted so the test can check there is one call per queued renderer; each call writes every
// renderer in its range.
void PrepareOnMainThread(RenderNodeQueuePrepareThreadContext& c)
{
    ++s_MainThreadCalls;
    const RendererType type = c.CurrentRenderer()->GetRendererType();
    while (c.currentIndex < c.endIndex && c.CurrentRenderer()->GetRendererType() == type)
    {
        WriteNode(c);
        ++c.currentIndex;
    }
}

// Key 99 returns false and writes no node; the other keys write a node with nodeKind 1 and
// rendererValue 100000 + key.
bool PrepareFakeProjector(int key, std::uint32_t nodeIndex, void*, RenderNodeQueue& queue, PerThreadPageAllocator&)
{
    if (key == 99)
        return false;
    RenderNode& node = queue.GetNode(nodeIndex);
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.nodeKind = 1;
    node.rendererValue = 100000u + static_cast<std::uint32_t>(key);
    return true;
}

class RenderNodeQueueTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        CreateJobQueue("Plenx Job System", "Worker Thread", 8);
    }
    void TearDown() override
    {
        // Unregisters the mesh callback and the projectors so the next test starts without them.
        UnregisterPrepareRenderNodesCallback(kRendererMesh);
        RenderManager::RemoveProjectorStandIn(1);
        RenderManager::RemoveProjectorStandIn(2);
        RenderManager::RemoveProjectorStandIn(99);
        // The results are reset before the renderers are freed, since the scene nodes inside them
        // point at the renderers.
        m_Results.reset();
        m_Renderers.clear();
        DestroyJobQueue();
        plenxtest::RuntimeTest::TearDown();
    }

    // count renderers of the type, all visible in the dynamic kind.
    CullResults& Visible(int count, RendererType type)
    {
        // Each call makes new results and scene nodes, but renderers build up across calls, so ids
        // keep counting up from earlier calls.
        m_Results.reset(new CullResults());
        m_Nodes.clear();
        m_Bounds.clear();
        for (int i = 0; i < count; ++i)
        {
            m_Renderers.emplace_back(new ExtractTestRenderer(type, static_cast<int>(m_Renderers.size())));
            SceneNode node;
            std::memset(&node, 0, sizeof(node));
            node.renderer = m_Renderers.back().get();
            m_Nodes.push_back(node);
            m_Bounds.push_back(m_Renderers.back()->GetTransformInfo().worldAABB);
        }
        CullResults& r = *m_Results;
        r.Init(nullptr);
        // Every renderer goes into the dynamic kind.
        r.sceneCullingParameters.renderers[kDynamicRenderers] = RendererCullData{m_Bounds.data(), m_Nodes.data(),
                                                                                  m_Nodes.size()};
        r.InitDynamic(r.sceneCullingParameters.renderers);
        IndexList& list = r.sceneCullingOutput.visible[kDynamicRenderers];
        // Marks each node visible, in index order, without running any culling.
        for (int i = 0; i < count; ++i)
            list.indices[list.size++] = i;
        return r;
    }
    static std::vector<std::uint32_t> Values(const RenderNodeQueue& queue)
    {
        std::vector<std::uint32_t> values;
        for (std::uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            values.push_back(queue.GetNode(i).rendererValue);
        return values;
    }

    std::unique_ptr<CullResults> m_Results;
    std::vector<std::unique_ptr<ExtractTestRenderer>> m_Renderers;
    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Bounds;
};
} // namespace

TEST_F(RenderNodeQueueTest, JobCountsFollowTheVisibleCountAndTheWorkers)
{
    // The expected counts: 100 visible over 8 workers gives 1 job, 1000 gives 8, 5000 gives 16; 0
    // workers gives 1 job, 1 worker gives 4, and nothing visible gives 0.
    EXPECT_EQ(CalculateExtractionJobCount(100, 8), 1);
    EXPECT_EQ(CalculateExtractionJobCount(1000, 8), 8);
    EXPECT_EQ(CalculateExtractionJobCount(5000, 8), 16);
    EXPECT_EQ(CalculateExtractionJobCount(5000, 0), 1);
    EXPECT_EQ(CalculateExtractionJobCount(5000, 1), 4);
    EXPECT_EQ(CalculateExtractionJobCount(0, 8), 0);
}

TEST_F(RenderNodeQueueTest, NothingVisibleSchedulesNothingAndLeavesTheQueue)
{
    CullResults& results = Visible(0, kRendererIntermediate);
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.AddNodes(2);
    // With nothing visible no extraction is started and null comes back; ending with null returns
    // false.
    EXPECT_EQ(BeginRenderQueueExtraction(queue, results, kExtractionAll), nullptr);
    EXPECT_FALSE(EndRenderQueueExtraction(nullptr));
    // The queue keeps the 2 nodes it had, so nothing was cleared or added.
    EXPECT_EQ(queue.GetNodeCount(), 2u);
    // Zeroes the two raw nodes, cleanup callbacks included, before the queue is destroyed.
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 2 * sizeof(RenderNode));
}

TEST_F(RenderNodeQueueTest, TheFallbackFlattensEveryRendererAndSkipsOnesWithoutANode)
{
    // Intermediate renderers have no registered callback here, so extraction takes the fallback
    // path.
    CullResults& results = Visible(300, kRendererIntermediate);
    m_Renderers[5]->m_Deleted = true;
    m_Renderers[299]->m_Deleted = true;
    RenderNodeQueue queue(kMemTempJobAlloc);
    EXPECT_TRUE(ExtractRenderNodeQueue(results, kExtractionAll, queue));
    // 300 renderers minus the deleted ones, 5 and 299.
    ASSERT_EQ(queue.GetNodeCount(), 298u);
    EXPECT_EQ(queue.GetRendererNodeCount(), 298u);
    EXPECT_EQ(queue.GetProjectorNodeCount(), 0u);
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < queue.GetNodeCount(); ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        const int id = static_cast<int>(node.rendererValue);
        // Each id must show up only once.
        EXPECT_TRUE(seen.insert(node.rendererValue).second);
        EXPECT_EQ(node.layer, static_cast<std::uint32_t>(id % 32)) << "the renderer's fields";
        EXPECT_EQ(node.worldAABB.GetCenter().x, static_cast<float>(id));
        EXPECT_EQ(node.worldAABB.GetExtent().z, 3.0f);
        EXPECT_EQ(node.nodeKind, 0u);
    }
    EXPECT_EQ(seen.count(5), 0u);
    EXPECT_EQ(seen.count(299), 0u);
}

TEST_F(RenderNodeQueueTest, JobGapsLeftForTheMainThreadAreFilledFromTheTail)
{
    // Registers the job and main-thread callbacks for the mesh kind; TearDown unregisters them.
    RegisterPrepareRenderNodesCallback(kRendererMesh, PrepareOnMainThread, PrepareInJob, nullptr, nullptr);
    for (int count : {1, 127, 1000, 5000})
    {
        CullResults& results = Visible(count, kRendererMesh);
        // Ids start after the renderers of earlier iterations; for count 127, firstId is 1 and ids
        // 1 to 127 include 64 odd ones.
        const int firstId = static_cast<int>(m_Renderers.size()) - count;
        s_MainThreadCalls = 0;
        RenderNodeQueue queue(kMemTempJobAlloc);
        // kExtractionNone is used, so no projector nodes are added.
        EXPECT_TRUE(ExtractRenderNodeQueue(results, kExtractionNone, queue));
        ASSERT_EQ(queue.GetNodeCount(), static_cast<std::uint32_t>(count));
        int odd = 0;
        for (int id = firstId; id < firstId + count; ++id)
            odd += id % 2;
        EXPECT_EQ(s_MainThreadCalls.load(), odd) << "one main-thread call per queued renderer";
        const std::vector<std::uint32_t> values = Values(queue);
        const std::set<std::uint32_t> ids(values.begin(), values.end());
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(count)) << "every renderer once";
        EXPECT_EQ(*ids.begin(), static_cast<std::uint32_t>(firstId));
        EXPECT_EQ(*ids.rbegin(), static_cast<std::uint32_t>(firstId + count - 1));
        // What the jobs wrote (even ids) comes first, without gaps; the main thread's after it.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(values[static_cast<std::size_t>(i)] % 2, i < count - odd ? 0u : 1u) << count << " " << i;
        // Zeroes the nodes, cleanup callbacks included, before this iteration's queue is
        // destroyed.
        std::memset(static_cast<void*>(queue.GetNodes()), 0, queue.GetNodeCount() * sizeof(RenderNode));
    }
}

TEST_F(RenderNodeQueueTest, ProjectorNodesFollowRendererNodesOnlyWhenAsked)
{
    // The projectors are added in key order 2, 99, 1; the output is expected in key order, and 99
    // adds no node.
    RenderManager::AddProjectorStandIn({2, nullptr, PrepareFakeProjector});
    RenderManager::AddProjectorStandIn({99, nullptr, PrepareFakeProjector});
    RenderManager::AddProjectorStandIn({1, nullptr, PrepareFakeProjector});
    CullResults& results = Visible(3, kRendererIntermediate);
    RenderNodeQueue withProjectors(kMemTempJobAlloc);
    ExtractRenderNodeQueue(results, kExtractionAll, withProjectors);
    EXPECT_EQ(Values(withProjectors), (std::vector<std::uint32_t>{0, 1, 2, 100001, 100002})) << "in key order";
    EXPECT_EQ(withProjectors.GetRendererNodeCount(), 3u);
    EXPECT_EQ(withProjectors.GetProjectorNodeCount(), 2u);

    RenderNodeQueue without(kMemTempJobAlloc);
    // kExtractionProbes leaves out projector nodes.
    ExtractRenderNodeQueue(results, kExtractionProbes, without);
    EXPECT_EQ(without.GetNodeCount(), 3u);
    EXPECT_EQ(without.GetProjectorNodeCount(), 0u);
    // Extracting again into the same queue returns false.
    EXPECT_FALSE(ExtractRenderNodeQueue(results, kExtractionProbes, without)) << "the same count as before";

    // The direct path keeps the renderer nodes in front of the projector nodes.
    BaseRenderer* more[] = {m_Renderers[0].get(), m_Renderers[1].get()};
    // Renderer 1 is deleted, so only renderer 0 is added, giving 0 at position 3 before the two
    // projector nodes.
    m_Renderers[1]->m_Deleted = true;
    AddRenderersToRenderNodeQueue(more, 2, withProjectors);
    EXPECT_EQ(Values(withProjectors), (std::vector<std::uint32_t>{0, 1, 2, 0, 100001, 100002}));
    EXPECT_EQ(withProjectors.GetRendererNodeCount(), 4u);
}

TEST_F(RenderNodeQueueTest, CleanupCallsEachNodesCallbackOnceWithItsIndex)
{
    // Static so that the captureless lambda below can reach it.
    static std::map<std::uint32_t, int> calls;
    calls.clear();
    {
        RenderNodeQueue queue(kMemTempJobAlloc);
        const std::uint32_t first = queue.AddNodes(3);
        for (std::uint32_t i = first; i < first + 3; ++i)
        {
            RenderNode& node = queue.GetNode(i);
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            node.cleanupCallback = [](RenderNodeQueue&, std::uint32_t index) { ++calls[index]; };
        }
        // After erasing, 2 nodes remain, and each remaining index, 0 and 1, has its callback
        // called exactly once by the time the queue leaves scope.
        queue.EraseNode(1);
        EXPECT_EQ(queue.GetNodeCount(), 2u);
        JobFence fence;
        // Adds an empty fence as a dependent job and syncs it before the queue is destroyed at the
        // end of the block.
        queue.AddDependentJob(fence);
        queue.SyncDependentJobs();
    }
    EXPECT_EQ(calls, (std::map<std::uint32_t, int>{{0, 1}, {1, 1}}));
}
