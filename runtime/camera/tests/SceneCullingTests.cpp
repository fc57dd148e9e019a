// Scene culling: the node tests, the job splits, and whole culls of large random scenes
// against numpy's plane tests on 1, 2 and 8 workers.

#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <vector>

namespace
{
// The least renderer culling needs: culling only reads its flags.
class CullTestRenderer : public BaseRenderer
{
public:
    // The renderer type is the only state given; the overrides return fixed empty values.
    explicit CullTestRenderer(RendererType type = kRendererIntermediate) : BaseRenderer(type) {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
};

// The whole node is zeroed first, so any field not set here, such as the packed flags, LOD fields
// and shadow mode, starts clear. umbraIndex is set to -1 rather than left at zero.
SceneNode MakeNode(BaseRenderer* renderer, std::uint32_t layer, std::uint64_t sceneMask = SceneNode::kDefaultSceneCullingMask)
{
    SceneNode node;
    std::memset(&node, 0, sizeof(node));
    node.renderer = renderer;
    node.layer = layer;
    node.sceneCullingMask = sceneMask;
    node.umbraIndex = -1;
    return node;
}

// A camera at position, turned by yaw about y, looking down its -z.
void SetCamera(CullingParameters& p, const Vector3f& position, float yaw, float fov, float nearClip, float farClip)
{
    Matrix4x4f cameraToWorld;
    // The camera-to-world matrix comes from the position and the yaw, with unit scale; the view
    // matrix is its full inverse.
    cameraToWorld.SetTRS(position, AxisAngleToQuaternion(Vector3f(0, 1, 0), yaw), Vector3f(1, 1, 1));
    Matrix4x4f view;
    InvertMatrix4x4_Full(cameraToWorld.GetPtr(), view.GetPtr());
    // Camera space looks down -z; the projection expects that.
    Matrix4x4f projection;
    // The aspect ratio is fixed at 1.5. The six planes come from worldToClip = projection * view,
    // and the position is kept for distance culling.
    projection.SetPerspective(fov, 1.5f, nearClip, farClip);
    p.worldToClipMatrix = projection * view;
    Plane planes[6];
    ExtractProjectionPlanes(p.worldToClipMatrix, planes);
    SetCullingPlanes(p, planes, 6);
    p.position = position;
}

class SceneCullingTest : public plenxtest::RuntimeTest
{
protected:
    // The job queue is recreated with the requested worker count, so block splits depend on this
    // number.
    void StartWorkers(int workers)
    {
        if (JobQueueCreated())
            DestroyJobQueue();
        CreateJobQueue("Plenx Job System", "Worker Thread", workers);
    }
    void TearDown() override
    {
        if (JobQueueCreated())
            DestroyJobQueue();
        plenxtest::RuntimeTest::TearDown();
    }

    // Culls the nodes as the dynamic kind; the visible indices.
    std::vector<int> CullDynamic(SceneCullingParameters& p, const std::vector<SceneNode>& nodes,
                                 const std::vector<AABB>& bounds)
    {
        CullResults results;
        results.Init(nullptr);
        // The parameters point at the vectors' data without copying, so the vectors must outlive
        // the cull.
        p.renderers[kDynamicRenderers] = RendererCullData{bounds.data(), nodes.data(), nodes.size()};
        results.InitDynamic(p.renderers);
        // The cull is scheduled on jobs; the fence is completed before the output is read.
        CullDynamicScene(results.dynamicCullingFence, results.occlusionCullingFence, p, results.sceneCullingOutput);
        CompleteFenceInternal(results.dynamicCullingFence);
        const IndexList& list = results.sceneCullingOutput.visible[kDynamicRenderers];
        // The indices are copied out because the list belongs to results.
        return std::vector<int>(list.indices, list.indices + list.size);
    }

    CullTestRenderer m_Renderer;
};

// Builds a list holding every index from 0 to n-1 and lets the in-out test compact it in place to
// the nodes that pass.
std::vector<int> RunList(void (*test)(const SceneCullingParameters&, const SceneNode*, const AABB*, IndexList&),
                         const SceneCullingParameters& p, const std::vector<SceneNode>& nodes,
                         const std::vector<AABB>& bounds)
{
    IndexList list;
    InitIndexList(list, nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        list.indices[list.size++] = static_cast<int>(i);
    test(p, nodes.data(), bounds.data(), list);
    std::vector<int> out(list.indices, list.indices + list.size);
    DestroyIndexList(list);
    return out;
}
} // namespace

TEST_F(SceneCullingTest, NodeTestsApplyMasksRemovalLODAndShadowsOnlyInOrder)
{
    SceneCullingParameters p;
    // Every layer except 3 is allowed. The scene mask 0x1 shares no bit with node 2's mask of 2.
    p.cullingMask = ~(1u << 3);
    p.sceneMask = 0x1;
    // LOD group 1 has mask 0x2 and group 2 has mask 0x4. Node 5 (lodMask 0x2, group 1) passes,
    // because 0x2 & 0x2 is nonzero; node 6 (group 2) fails, because 0x4 & 0x2 is 0.
    std::uint8_t lodMasks[3] = {0, 0x2, 0x4};
    LODDataArray lod;
    lod.masks = lodMasks;
    lod.count = 3;
    p.lodDataArray = &lod;
    p.lodDataArrayCount = 1;

    std::vector<SceneNode> nodes;
    nodes.push_back(MakeNode(&m_Renderer, 0, 1));               // 0 visible
    nodes.push_back(MakeNode(&m_Renderer, 3, 1));               // 1 layer masked out
    nodes.push_back(MakeNode(&m_Renderer, 0, 2));               // 2 other scene
    nodes.push_back(MakeNode(nullptr, 0, 1));                   // 3 no renderer
    nodes.push_back(MakeNode(&m_Renderer, 0, 1));               // 4 pending removal
    nodes[4].packed |= SceneNode::kPendingRemoval;
    nodes.push_back(MakeNode(&m_Renderer, 0, 1));               // 5 LOD level active
    nodes[5].SetLODGroupIndex(1);
    nodes[5].lodMask = 0x2;
    nodes.push_back(MakeNode(&m_Renderer, 0, 1));               // 6 LOD level inactive
    nodes[6].SetLODGroupIndex(2);
    nodes[6].lodMask = 0x2;
    nodes.push_back(MakeNode(&m_Renderer, 0, 1));               // 7 shadows only
    nodes[7].SetShadowCastingMode(kShadowCastingShadowsOnly);
    nodes.push_back(MakeNode(&m_Renderer, 0, 1));               // 8 no LOD group: the data is not read
    // Index 9 lies past the three masks and lodMask is 0, yet node 8 must pass.
    nodes[8].lodDataIndex = 9;
    nodes[8].lodMask = 0;
    std::vector<AABB> bounds(nodes.size(), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));

    IndexList list;
    InitIndexList(list, nodes.size());
    // Step 1 applies the flag and mask tests alone, without bounds, and keeps 0, 5 and 8.
    ProcessCameraIndexListIsNodeVisibleStep1(p, nodes.data(), 0, static_cast<int>(nodes.size()), list);
    EXPECT_EQ(std::vector<int>(list.indices, list.indices + list.size), (std::vector<int>{0, 5, 8}));
    DestroyIndexList(list);

    EXPECT_EQ(RunList(ProcessCameraIndexListIsNodeVisibleInOut, p, nodes, bounds), (std::vector<int>{0, 5, 8}));
    // The shadow test drops the shadows-only exclusion, so node 7 is admitted as well.
    EXPECT_EQ(RunList(ProcessShadowsIndexListIsNodeVisibleInOut, p, nodes, bounds), (std::vector<int>{0, 5, 7, 8}))
        << "shadows-only nodes pass the shadow test";
}

TEST_F(SceneCullingTest, LayerDistancesCullSphericallyOrPlanarAndZeroKeepsTheLayer)
{
    SceneCullingParameters p;
    SetCamera(p, Vector3f(0, 0, 0), 0.0f, 60.0f, 0.3f, 1000.0f);
    p.cullingMask = ~0u;
    p.sceneMask = ~0ull;
    // Only layer 1 has a distance (10); every other layer has 0.
    p.layerCullDistances[1] = 10.0f;
    std::vector<SceneNode> nodes = {MakeNode(&m_Renderer, 0), MakeNode(&m_Renderer, 1), MakeNode(&m_Renderer, 1)};
    std::vector<AABB> bounds = {AABB(Vector3f(0, 0, -50), Vector3f(1, 1, 1)), AABB(Vector3f(0, 0, -5), Vector3f(1, 1, 1)),
                                AABB(Vector3f(0, 0, -50), Vector3f(1, 1, 1))};
    struct Case
    {
        int layerCull;
        std::vector<int> visible;
    } cases[] = {
        {CullingParameters::kLayerCullNone, {0, 1, 2}},
        // Layer 0 has distance 0: never distance-culled.
        {CullingParameters::kLayerCullSpherical, {0, 1}},
        // The far plane's normal (towards the camera) at distance 10: the plane z = -10.
        {CullingParameters::kLayerCullPlanar, {1}},
    };
    for (const Case& c : cases)
    {
        p.layerCull = c.layerCull;
        // With spherical culling, node 1 (layer 1, about 5 away) stays and node 2 (layer 1, about
        // 50 away) is culled. Planar culling keeps only node 1, whose box spans z from -6 to -4,
        // in front of the plane z = -10.
        EXPECT_EQ(RunList(ProcessCameraIndexListIsNodeVisibleInOut, p, nodes, bounds), c.visible) << c.layerCull;
    }
}

TEST_F(SceneCullingTest, JobSplitsFollowTheBlockSizesOnOneTwoAndEightWorkers)
{
    struct Case
    {
        int count, minPerJob, workers;
        int jobs, perJob, last;
    } cases[] = {
        // Culling blocks of at least 256 nodes; at most 2 x workers + 2 and 16 blocks.
        {100, 256, 1, 1, 100, 100},     {100, 256, 8, 1, 100, 100},    {1000, 256, 1, 4, 250, 250},
        {1000, 256, 2, 4, 250, 250},    {1000, 256, 8, 4, 250, 250},   {5000, 256, 1, 4, 1250, 1250},
        {5000, 256, 2, 6, 834, 830},    {5000, 256, 8, 16, 313, 305},  {100000, 256, 8, 16, 6250, 6250},
        // Scene-node preparation blocks of at least 500 entries; lights of at least 16.
        {1000, 500, 8, 2, 500, 500},    {5000, 500, 2, 6, 834, 830},   {40, 16, 8, 3, 14, 12},
        {0, 256, 8, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        BlockRange ranges[kMaxCullingBlocks];
        // The call fills the ranges and returns the number of blocks. With 5000 nodes on 2 workers
        // it makes 6 blocks (2 x 2 + 2) of ceil(5000/6) = 834 nodes, and the last block gets 5000
        // - 5 x 834 = 830. On 8 workers the cap of 16 applies: ceil(5000/16) = 313, and the last
        // block gets 5000 - 15 x 313 = 305.
        const int jobs = ConfigureCullingBlocks(ranges, c.count, c.minPerJob, c.workers);
        ASSERT_EQ(jobs, c.jobs) << c.count << " " << c.workers;
        // With zero nodes there are no blocks, and the ranges are not read.
        if (jobs == 0)
            continue;
        EXPECT_EQ(ranges[0].rangeSize, static_cast<std::uint64_t>(c.perJob)) << c.count << " " << c.workers;
        EXPECT_EQ(ranges[jobs - 1].rangeSize, static_cast<std::uint64_t>(c.last)) << c.count << " " << c.workers;
        // The last block must end exactly at count, so the blocks cover every node.
        EXPECT_EQ(ranges[jobs - 1].startIndex + ranges[jobs - 1].rangeSize, static_cast<std::uint64_t>(c.count));
    }
}

TEST_F(SceneCullingTest, EmptyKindsScheduleNothingAndTheCustomCallbackSeesEveryBlock)
{
    StartWorkers(2);
    SceneCullingParameters p;
    CullResults results;
    results.Init(nullptr);
    // Default parameters carry no renderers, so the dynamic cull must not schedule any job.
    results.InitDynamic(p.renderers);
    CullDynamicScene(results.dynamicCullingFence, results.occlusionCullingFence, p, results.sceneCullingOutput);
    EXPECT_TRUE(results.dynamicCullingFence.IsEmpty()) << "no node, no job";

    SetCamera(p, Vector3f(0, 0, 0), 0.0f, 60.0f, 0.3f, 1000.0f);
    p.cullingMask = ~0u;
    p.sceneMask = ~0ull;
    // All 3000 boxes sit 10 units straight ahead, inside the 60-degree frustum, so every one of
    // them reaches the callback.
    std::vector<SceneNode> nodes(3000, MakeNode(&m_Renderer, 0));
    std::vector<AABB> bounds(nodes.size(), AABB(Vector3f(0, 0, -10), Vector3f(1, 1, 1)));
    // The callback runs once for each block, on that block's visible list. counters[0] counts the
    // calls and counters[1] sums the entries seen, so the atomics make the counts correct across
    // workers.
    p.customCullCallback = [](const SceneNode*, const AABB*, IndexList& visible, void* user) {
        auto* counters = static_cast<std::atomic<int>*>(user);
        counters[0].fetch_add(1);
        counters[1].fetch_add(visible.size);
        // Keeps the even indices only.
        int size = 0;
        for (int i = 0; i < visible.size; ++i)
            if (visible.indices[i] % 2 == 0)
                visible.indices[size++] = visible.indices[i];
        visible.size = size;
    };
    std::atomic<int> counters[2] = {0, 0};
    p.customCullUserData = counters;
    const std::vector<int> visible = CullDynamic(p, nodes, bounds);
    // 3000 nodes on 2 workers give 2 x 2 + 2 = 6 blocks of 500 nodes.
    EXPECT_EQ(counters[0].load(), 6) << "3000 nodes on 2 workers: 6 blocks";
    EXPECT_EQ(counters[1].load(), 3000);
    ASSERT_EQ(visible.size(), 1500u);
    // Each block is compacted on its own, and the blocks are joined in block order, so the result
    // is exactly 0, 2, 4 and so on up to 2998.
    for (std::size_t i = 0; i < visible.size(); ++i)
        ASSERT_EQ(visible[i], static_cast<int>(2 * i)) << "compacted in order";
}

// 100,000 random boxes: several cameras' visible sets equal numpy's plane tests, with layer
// masks, scene masks and per-layer distances, on 1, 2 and 8 workers.
TEST_F(SceneCullingTest, LargeRandomScenesMatchNumpyPlaneTestsOnAnyWorkerCount)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    constexpr int kNodes = 100000;
    // A fixed seed makes the scene the same on every run.
    std::mt19937 random(50);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    std::uniform_real_distribution<float> size(0.1f, 8.0f);
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<float> boxData;
    std::vector<std::uint32_t> layers;
    std::vector<std::uint64_t> masks;
    for (int i = 0; i < kNodes; ++i)
    {
        // The layer is taken from 0 to 31. About a quarter of the nodes get scene mask 0x2, and
        // the rest get the default mask with bit 0 also set.
        const std::uint32_t layer = random() % 32;
        const std::uint64_t mask = (random() % 4 == 0) ? 0x2ull : SceneNode::kDefaultSceneCullingMask | 1ull;
        nodes.push_back(MakeNode(&m_Renderer, layer, mask));
        // Spheres are boxes of equal extents.
        const bool sphere = i % 2 == 1;
        const float e = size(random);
        // The y position is scaled by 0.2, which flattens the scene vertically.
        const AABB box(Vector3f(position(random), position(random) * 0.2f, position(random)),
                       sphere ? Vector3f(e, e, e) : Vector3f(e, size(random), size(random)));
        bounds.push_back(box);
        const float values[6] = {box.GetCenter().x, box.GetCenter().y, box.GetCenter().z,
                                 box.GetExtent().x, box.GetExtent().y, box.GetExtent().z};
        boxData.insert(boxData.end(), values, values + 6);
        layers.push_back(layer);
        masks.push_back(mask);
    }
    peertest::TempFolder folder;
    {
        // The scene file holds an int32 count, then six floats per box (centre, then extent), then
        // the uint32 layers and the uint64 masks, all in native byte order.
        std::ofstream scene(folder.File("scene.bin"), std::ios::binary);
        const std::int32_t n = kNodes;
        scene.write(reinterpret_cast<const char*>(&n), 4);
        scene.write(reinterpret_cast<const char*>(boxData.data()), static_cast<std::streamsize>(boxData.size() * 4));
        scene.write(reinterpret_cast<const char*>(layers.data()), static_cast<std::streamsize>(layers.size() * 4));
        scene.write(reinterpret_cast<const char*>(masks.data()), static_cast<std::streamsize>(masks.size() * 8));
    }
    struct CameraCase
    {
        Vector3f position;
        float yaw, fov, nearClip, farClip;
        std::uint32_t layerMask;
        std::uint64_t sceneMask;
        int layerCull;
    } cameras[] = {
        {Vector3f(0, 0, 0), 0.0f, 60.0f, 0.3f, 1000.0f, ~0u, ~0ull, CullingParameters::kLayerCullNone},
        {Vector3f(100, 20, 50), 1.2f, 90.0f, 1.0f, 300.0f, 0x0F0F0F0Fu, 1ull, CullingParameters::kLayerCullSpherical},
        {Vector3f(-200, 0, 300), -2.5f, 40.0f, 0.5f, 800.0f, ~0u ^ 0x4u, 0x2ull, CullingParameters::kLayerCullPlanar},
    };
    const int workerCounts[] = {1, 2, 8};
    int index = 0;
    for (const CameraCase& c : cameras)
    {
        SceneCullingParameters p;
        SetCamera(p, c.position, c.yaw, c.fov, c.nearClip, c.farClip);
        p.cullingMask = c.layerMask;
        p.sceneMask = c.sceneMask;
        p.layerCull = c.layerCull;
        // Planar cameras get 100 + 20 x layer for each layer. The others leave every third layer
        // at 0, so those layers are never distance-culled, and give the rest 50 + 10 x layer;
        // layer 1, for example, gets 60.
        for (int layer = 0; layer < 32; ++layer)
            p.layerCullDistances[layer] =
                c.layerCull == CullingParameters::kLayerCullPlanar ? 100.0f + 20.0f * layer
                                                                   : (layer % 3 == 0 ? 0.0f : 50.0f + 10.0f * layer);
        const std::string cameraFile = folder.File("camera" + std::to_string(index) + ".bin");
        const std::string outFile = folder.File("visible" + std::to_string(index) + ".bin");
        {
            // The camera file holds six planes of four floats (normal, then distance), the layer
            // mask, the scene mask, the layerCull mode, 32 distances (128 bytes) and the position
            // (12 bytes).
            std::ofstream cam(cameraFile, std::ios::binary);
            for (int i = 0; i < 6; ++i)
            {
                const Plane& plane = p.cullingPlanes[i];
                const float v[4] = {plane.m_Normal.x, plane.m_Normal.y, plane.m_Normal.z, plane.m_Distance};
                cam.write(reinterpret_cast<const char*>(v), 16);
            }
            cam.write(reinterpret_cast<const char*>(&p.cullingMask), 4);
            cam.write(reinterpret_cast<const char*>(&p.sceneMask), 8);
            cam.write(reinterpret_cast<const char*>(&p.layerCull), 4);
            cam.write(reinterpret_cast<const char*>(p.layerCullDistances), 128);
            cam.write(reinterpret_cast<const char*>(&p.position), 12);
        }
        std::string output;
        // The peer reads the scene and camera files and writes the output file. A nonzero exit
        // fails the test and prints the peer's output.
        ASSERT_EQ(plenxtest::RunCameraPeer("scene_culling_peer.py", {folder.File("scene.bin"), cameraFile, outFile},
                                           output),
                  0)
            << output;
        // The output holds two int32 counts (reference indices and ambiguous indices), followed by
        // the reference indices and then the ambiguous ones.
        const std::vector<std::uint8_t> bytes = peertest::ReadWholeFile(outFile);
        ASSERT_GE(bytes.size(), 8u);
        std::int32_t counts[2];
        std::memcpy(counts, bytes.data(), 8);
        std::vector<std::int32_t> reference(static_cast<std::size_t>(counts[0]));
        std::memcpy(reference.data(), bytes.data() + 8, reference.size() * 4);
        // Indices the peer reports as ambiguous are removed from both sides before the comparison,
        // so only the other decisions must agree.
        std::set<int> ambiguous;
        for (int i = 0; i < counts[1]; ++i)
        {
            std::int32_t v;
            std::memcpy(&v, bytes.data() + 8 + (static_cast<std::size_t>(counts[0]) + i) * 4, 4);
            ambiguous.insert(v);
        }
        // These bounds check that each camera sees a real part of the scene: more than 100 nodes,
        // but fewer than half.
        ASSERT_GT(reference.size(), 100u) << "the camera sees part of the scene";
        ASSERT_LT(reference.size(), static_cast<std::size_t>(kNodes) / 2);
        auto withoutAmbiguous = [&ambiguous](const std::vector<int>& v) {
            std::vector<int> out;
            for (int x : v)
                if (ambiguous.count(x) == 0)
                    out.push_back(x);
            return out;
        };
        const std::vector<int> expected = withoutAmbiguous(std::vector<int>(reference.begin(), reference.end()));
        for (int workers : workerCounts)
        {
            // Each worker count splits the work into different blocks, but the visible set must be
            // the same and stay in ascending order.
            StartWorkers(workers);
            const std::vector<int> visible = CullDynamic(p, nodes, bounds);
            ASSERT_TRUE(std::is_sorted(visible.begin(), visible.end())) << "block order kept";
            EXPECT_EQ(withoutAmbiguous(visible), expected) << "camera " << index << ", " << workers << " workers";
        }
        ++index;
    }
}
