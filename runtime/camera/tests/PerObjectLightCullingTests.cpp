// Per-object light culling: each node's lights against a brute-force numpy overlap test, the
// order by importance and render mode, the off-screen mark and which nodes get lights.

#include "runtime/camera/PerObjectLightCulling.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace
{
// Each test builds a RenderNodeQueue and an ActiveLights list, runs CullAllPerObjectLights and
// reads each node's slice of the output lights.
class PerObjectLightTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // Eight workers, so the culling runs as jobs and must be completed through out.fence
        // before the lists are read.
        CreateJobQueue("Plenx Job System", "Worker Thread", 8);
    }
    void TearDown() override
    {
        DestroyJobQueue();
        plenxtest::RuntimeTest::TearDown();
    }
    static RenderNode& AddNode(RenderNodeQueue& queue, const AABB& box, std::uint32_t layer)
    {
        RenderNode& node = queue.GetNode(queue.AddNodes(1));
        // Zeroes the node so only the fields below are set; the returned reference points into the
        // queue.
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        node.worldMatrix = Matrix4x4f::identity;
        node.worldAABB = box;
        // World and local boxes are the same, which agrees with the identity world matrix.
        node.localAABB = box;
        node.layer = layer;
        // Both lightmap indices are 0xFFFF in every node made here.
        node.lightmapIndex[0] = node.lightmapIndex[1] = 0xFFFF;
        return node;
    }
    static ActiveLight PointLight(const Vector3f& position, float range, std::int32_t mask = -1, int renderMode = 0,
                                  float luminance = 1.0f)
    {
        ActiveLight light;
        // The tests use lightType 2 for these lights and 1 for the sun.
        light.lightType = 2;
        light.position = position;
        light.range = range;
        // The default mask of -1 has every bit set, so the light reaches every layer.
        light.cullingMask = mask;
        light.renderMode = renderMode;
        light.luminance = luminance;
        light.isVisible = true;
        return light;
    }
    static std::vector<int> LightsOf(const PerObjectLightCullingOutput& out, std::size_t node)
    {
        // The offsets array has one entry per node plus a final one; node n's lights are the range
        // from entry n to entry n + 1, read after masking off kPerObjectLightRangeFlag, a bit that
        // shares the word with the offset.
        const std::uint32_t begin = out.nodeLightOffsets[node] & ~kPerObjectLightRangeFlag;
        const std::uint32_t end = out.nodeLightOffsets[node + 1] & ~kPerObjectLightRangeFlag;
        std::vector<int> lights;
        for (std::uint32_t i = begin; i < end; ++i)
            lights.push_back(out.lights[i].lightIndex);
        return lights;
    }
};
} // namespace

TEST_F(PerObjectLightTest, NoNodesOrNoLightsScheduleNothing)
{
    RenderNodeQueue queue(kMemTempJobAlloc);
    ActiveLights lights;
    PerObjectLightCullingOutput out;
    AddNode(queue, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 0);
    // The node exists but there are no lights, and the test expects neither a fence nor any
    // offsets.
    CullAllPerObjectLights(1, queue, lights, out);
    EXPECT_TRUE(out.fence.IsEmpty());
    EXPECT_TRUE(out.nodeLightOffsets.empty());
}

TEST_F(PerObjectLightTest, ListsRunByRenderModeAndImportanceAndMarkOffscreenLights)
{
    RenderNodeQueue queue(kMemTempJobAlloc);
    AddNode(queue, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 0);
    // Two nodes with the same box at the origin; only their layers, 0 and 7, differ, so any
    // difference in their lights comes from the masks.
    AddNode(queue, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 7);
    ActiveLights lights;
    ActiveLight sun;
    sun.lightType = 1;
    // Mask 1 has only bit 0 set, so the sun reaches the layer-0 node and not the layer-7 one.
    sun.cullingMask = 1;
    sun.luminance = 0.5f;
    lights.lights.push_back(sun);
    lights.lights.push_back(PointLight(Vector3f(0, 0, 0), 10.0f, -1, 0, 900.0f)); // bright, auto
    lights.lights.push_back(PointLight(Vector3f(2, 0, 0), 10.0f, -1, 1, 0.1f));   // important
    lights.lights.push_back(PointLight(Vector3f(3, 0, 0), 10.0f, -1, 2, 5.0f));   // not important
    // Set to not visible and off-screen; it is expected in both nodes' lists and sets the flag bit
    // on node 0's offset.
    ActiveLight off = PointLight(Vector3f(0, 5, 0), 10.0f);
    off.isVisible = false;
    off.isOffscreen = true;
    lights.lights.push_back(off);
    // The counts add up to the 5 lights pushed, in the order sun, three point lights, one
    // off-screen.
    lights.numDirLights = 1;
    lights.numPointLights = 3;
    lights.numOffScreenPointLights = 1;
    PerObjectLightCullingOutput out;
    CullAllPerObjectLights(1, queue, lights, out);
    CompleteFenceInternal(out.fence);
    ASSERT_EQ(out.nodeLightOffsets.size(), 3u);
    // Light 2 (renderMode 1) comes first, then the bright auto light 1, the sun 0, the off-screen
    // light 4, and light 3 (renderMode 2) last despite its luminance of 5.
    EXPECT_EQ(LightsOf(out, 0), (std::vector<int>{2, 1, 0, 4, 3}));
    EXPECT_NE(out.nodeLightOffsets[0] & kPerObjectLightRangeFlag, 0u) << "an off-screen light";
    EXPECT_EQ(LightsOf(out, 1), (std::vector<int>{2, 1, 4, 3})) << "the sun lights layer 0 only";
    // The final offset equals the total number of output lights, so the last node's range ends at
    // the array's end.
    EXPECT_EQ(out.nodeLightOffsets[2], static_cast<std::uint32_t>(out.lights.size()));

    // Deferred: an opaque node without lightmap or probes gets no lights; a transparent one does.
    RenderNodeMaterial transparent{nullptr, 3000};
    queue.GetNode(1).materials = &transparent;
    queue.GetNode(1).materialCount = 1;
    PerObjectLightCullingOutput deferred;
    // Mode 3 is the deferred case from the comment above; node 0 gets no lights and node 1 gets
    // the same 4 it got before.
    CullAllPerObjectLights(3, queue, lights, deferred);
    CompleteFenceInternal(deferred.fence);
    EXPECT_TRUE(LightsOf(deferred, 0).empty());
    EXPECT_EQ(LightsOf(deferred, 1).size(), 4u);
    // Clears the pointer to the stack-local material before that material goes out of scope.
    queue.GetNode(1).materials = nullptr;
    queue.GetNode(1).materialCount = 0;
}

// 3,000 boxes and 40 point lights: every node's lights equal numpy's brute-force overlap.
TEST_F(PerObjectLightTest, PointLightListsMatchABruteForceOverlapTest)
{
    // The reference runs in a Python peer that needs numpy; without it the test is skipped instead
    // of failing.
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    // A fixed seed makes the scene the same on every run.
    std::mt19937 random(123);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.2f, 5.0f);
    RenderNodeQueue queue(kMemTempJobAlloc);
    peertest::TempFolder folder;
    {
        // Each box is 28 bytes: centre as three floats, extent as three floats, then the layer as
        // a 32-bit int.
        std::ofstream boxes(folder.File("boxes.bin"), std::ios::binary);
        for (int i = 0; i < 3000; ++i)
        {
            const AABB box(Vector3f(coordinate(random), coordinate(random), coordinate(random)),
                           Vector3f(size(random), size(random), size(random)));
            // Layers fall in 0 to 3, so masks of 0x5 cut out half of them.
            const std::int32_t layer = static_cast<std::int32_t>(random() % 4);
            AddNode(queue, box, static_cast<std::uint32_t>(layer));
            boxes.write(reinterpret_cast<const char*>(&box.GetCenter()), 12);
            boxes.write(reinterpret_cast<const char*>(&box.GetExtent()), 12);
            boxes.write(reinterpret_cast<const char*>(&layer), 4);
        }
    }
    ActiveLights lights;
    {
        std::ofstream file(folder.File("lights.bin"), std::ios::binary);
        std::uniform_real_distribution<float> range(5.0f, 40.0f);
        for (int i = 0; i < 40; ++i)
        {
            // Every fifth light (i = 0, 5, ..., 35) has mask 0x5, reaching layers 0 and 2 only;
            // the rest reach all layers.
            const std::int32_t mask = i % 5 == 0 ? 0x5 : -1;
            ActiveLight light = PointLight(Vector3f(coordinate(random), coordinate(random), coordinate(random)),
                                           range(random), mask, 0, 1.0f + static_cast<float>(i));
            lights.lights.push_back(light);
            // Each light is 20 bytes: position as three floats, range, then the mask.
            file.write(reinterpret_cast<const char*>(&light.position), 12);
            file.write(reinterpret_cast<const char*>(&light.range), 4);
            file.write(reinterpret_cast<const char*>(&mask), 4);
        }
        lights.numPointLights = 40;
    }
    PerObjectLightCullingOutput out;
    // The culling jobs start here and run while the peer runs; the fence is completed only after
    // the peer returns.
    CullAllPerObjectLights(1, queue, lights, out);
    std::string output;
    ASSERT_EQ(plenxtest::RunCameraPeer("per_object_lights_peer.py",
                                       {folder.File("boxes.bin"), folder.File("lights.bin"), folder.File("out.txt")},
                                       output),
              0)
        << output;
    // Completed before the reference is read, since reading the lists needs the jobs to be done.
    CompleteFenceInternal(out.fence);
    std::ifstream reference(folder.File("out.txt"));
    std::string line;
    int compared = 0;
    std::size_t pairs = 0;
    // Each reference line is a node index followed by the indices of the lights that overlap that
    // node.
    while (std::getline(reference, line))
    {
        std::istringstream in(line);
        std::string head;
        in >> head;
        // stoul reads the leading digits, so a head ending in '?' still gives the node index.
        const std::size_t node = std::stoul(head);
        std::set<int> expected;
        int index;
        while (in >> index)
            expected.insert(index);
        const std::vector<int> ours = LightsOf(out, node);
        pairs += ours.size();
        // Sort keys must not increase within a node's list; this is checked for every node,
        // including the ones marked with '?'.
        for (std::size_t i = 1; i < ours.size(); ++i)
            EXPECT_GE(out.lights[(out.nodeLightOffsets[node] & ~kPerObjectLightRangeFlag) + i - 1].sortKey,
                      out.lights[(out.nodeLightOffsets[node] & ~kPerObjectLightRangeFlag) + i].sortKey);
        // Nodes marked with '?' are left out of the set comparison.
        if (head.back() == '?')
            continue;
        EXPECT_EQ(std::set<int>(ours.begin(), ours.end()), expected) << "node " << node;
        ++compared;
    }
    // At most 100 of the 3,000 nodes may be marked with '?' and left out.
    EXPECT_GT(compared, 2900);
    EXPECT_GT(pairs, 500u) << "the scene has overlaps to find";
    // 3,000 nodes plus the closing offset.
    EXPECT_EQ(out.nodeLightOffsets.size(), 3001u);
}
