// The occlusion branches of scene culling against a fake occlusion kit: objects with user ids
// and boxes, gates that hide objects, a visibility predicate for dynamic boxes, and a query
// that can fail.

#include "runtime/camera/BaseRenderer.h"
#include "runtime/camera/CameraUtility.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/IUmbra.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace Umbra
{
// Holds only what the fake kit reads: objectCount sizes each kit-allocated index array and bounds
// the query's split, and the query leaves out every index in hidden.
class Tome
{
public:
    int objectCount = 0;
    // Objects behind a closed gate.
    std::set<int> hidden;
};
// Carries the predicate that CullDynamicObjectsUmbra asks for each dynamic box; AllocateVisibility
// copies the kit's dynamicVisible into it, so a later change to dynamicVisible reaches only
// visibilities allocated after it.
class OcclusionBuffer
{
public:
    std::function<bool(const AABB&)> visible;
};
// objects and size are the output of QueryPortalVisibility; ownsObjects records that
// AllocateVisibility made the array itself, so FreeVisibility deletes only arrays it allocated.
class Visibility
{
public:
    std::int32_t* objects = nullptr;
    int size = 0;
    bool ownsObjects = false;
    OcclusionBuffer buffer;
};
} // namespace Umbra

namespace
{
// Most entry points return null, zero or nothing; only allocation and freeing, the portal query,
// the duplicate merge and the dynamic cull do work, and allocated and merges let the tests check
// how often they ran.
class FakeUmbra : public IUmbra
{
public:
    const Umbra::Tome* LoadUmbraTome(const std::uint8_t*, std::size_t) override { return nullptr; }
    void CleanupUmbraTomeData(const Umbra::Tome*) override {}
    std::size_t GetTomeSize(const Umbra::Tome*) override { return 0; }
    // Reports the tome's count, so the static pass sees exactly the 21 objects set up in SetUp.
    int GetUmbraObjectCount(const Umbra::Tome* tome) override { return tome->objectCount; }
    // The user id equals the object index, so an index returned by the query is also the index of
    // the scene node with that position.
    int GetObjectUserID(const Umbra::Tome*, int index) override { return index; }
    Umbra::ShadowCullerExt* CreateShadowCuller() override { return nullptr; }
    void DeleteShadowCuller(Umbra::ShadowCullerExt*) override {}
    const Umbra::OcclusionBuffer* GetUmbraVisibilityOutputBuffer(const Umbra::Visibility* v) override
    {
        return &v->buffer;
    }
    Umbra::Visibility* AllocateVisibility(const Umbra::Tome* tome, std::int32_t* objects, MemLabelId) override
    {
        Umbra::Visibility* v = new Umbra::Visibility();
        // Ownership is taken only when the caller passes no array, matching the check in
        // FreeVisibility.
        v->ownsObjects = objects == nullptr;
        // The array has objectCount + 1 entries; for the 21-object tome that is 22 ints, enough
        // for the most a single query can write.
        v->objects = objects != nullptr ? objects : new std::int32_t[static_cast<std::size_t>(tome->objectCount) + 1];
        v->buffer.visible = dynamicVisible;
        // Counts live visibilities; the first test expects it back at 0 after both culls.
        ++allocated;
        return v;
    }
    void FreeVisibility(Umbra::Visibility* v, bool freeObjects, MemLabelId) override
    {
        // A null visibility is ignored and leaves the counter unchanged.
        if (v == nullptr)
            return;
        // The array is deleted only when the caller asks for it and the kit allocated it, so
        // caller-supplied arrays are never deleted here.
        if (freeObjects && v->ownsObjects)
            delete[] v->objects;
        delete v;
        --allocated;
    }
    void SetOcclusionPortalEnabled(const Umbra::Tome*, void*, unsigned, bool) override {}
    void* SetupPortals(const Umbra::Tome*) override { return nullptr; }
    void OcclusionCullLocalLights(LocalLightCullJobData&, BlockRange&) override {}
    int CullShadowCastersWithUmbraThreaded(ShadowCullingJobData&, BlockRange&, int) override { return 0; }
    void RemoveDuplicatesFromMultipleIndexLists(CullingOutput& output, const Umbra::Tome*,
                                                Umbra::Visibility** visibilities, int count) override
    {
        // Results go into the static renderers' list, whatever visibilities were passed.
        IndexList& list = output.visible[kStaticRenderers];
        // The first size entries of the list are taken as the first visibility's objects and kept
        // as they are.
        list.size = visibilities[0]->size;
        // Seeding the set with those kept entries means a later visibility's repeat of any of them
        // is dropped.
        std::set<int> seen(list.indices, list.indices + list.size);
        // Each later visibility appends only objects not yet seen, so an object found by several
        // jobs appears once, in first-seen order.
        for (int i = 1; i < count; ++i)
            for (int k = 0; k < visibilities[i]->size; ++k)
                if (seen.insert(visibilities[i]->objects[k]).second)
                    list.indices[list.size++] = visibilities[i]->objects[k];
        // Atomic so that an increment made on any thread is counted; the first test only checks
        // that at least one merge happened.
        merges.fetch_add(1);
    }
    bool QueryPortalVisibility(Umbra::Visibility* v, const SceneCullingParameters* p, unsigned, int job,
                               int jobCount) override
    {
        // With fail set it returns true without touching the visibility; the first test uses this
        // to expect the plane-culled result.
        if (fail)
            return true;
        const Umbra::Tome& tome = *p->umbraTome;
        // Rounds up so that jobCount slices cover every object; for 21 objects and 4 jobs, per is
        // (21 + 3) / 4 = 6, giving slices 0-5, 6-11, 12-17 and 18-20.
        const int per = (tome.objectCount + jobCount - 1) / jobCount;
        // Resets the count so a visibility reused for another query starts empty.
        v->size = 0;
        // The min clips the last slice; for job 3 of 4 the end is min(21, 24) = 21.
        for (int i = job * per; i < std::min(tome.objectCount, (job + 1) * per); ++i)
            if (tome.hidden.count(i) == 0)
                v->objects[v->size++] = i;
        return false;
    }
    int BuildMaskShadowCuller(Umbra::ShadowCullerExt&, const Umbra::Visibility*, const SceneCullingParameters*,
                              const Vector3f*, const Vector3f*, int) override
    {
        return 0;
    }
    void CullDynamicObjectsUmbra(const AABB* bounds, const Umbra::OcclusionBuffer* buffer, IndexList& list) override
    {
        // Compacts the list in place, keeping each index whose box the buffer calls visible, in
        // the original order.
        int size = 0;
        for (int i = 0; i < list.size; ++i)
            if (buffer->visible(bounds[list.indices[i]]))
                list.indices[size++] = list.indices[i];
        // Shrinking the size drops the tail of entries that were culled.
        list.size = size;
    }
    void CullBoundingSpheresUmbra(const Vector4f*, const Umbra::OcclusionBuffer*, std::size_t, std::size_t,
                                  std::uint8_t*, std::uint8_t, bool) override
    {
    }

    bool fail = false;
    // Defaults to everything visible, so only the second test's predicate culls dynamic boxes.
    std::function<bool(const AABB&)> dynamicVisible = [](const AABB&) { return true; };
    int allocated = 0;
    std::atomic<int> merges{0};
};

// The minimal renderer all 21 scene nodes share: layer 0 and no materials.
class TestOcclusionRenderer : public BaseRenderer
{
public:
    TestOcclusionRenderer() : BaseRenderer(kRendererIntermediate) {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
};

class OcclusionCullingTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        // Four workers, so the static query and the dynamic cull run as jobs.
        CreateJobQueue("Plenx Job System", "Worker Thread", 4);
        // Installs the fake kit as the global occlusion interface; TearDown clears it before the
        // job queue goes away.
        SetIUmbra(&m_Kit);
        // Nodes along -z in front of the camera at x = -10 .. 10; node i has x = i - 10.
        for (int i = 0; i < 21; ++i)
        {
            SceneNode node;
            // Zeroes every field first, so only the fields set below differ from zero.
            std::memset(&node, 0, sizeof(node));
            node.renderer = &m_Renderer;
            node.sceneCullingMask = ~0ull;
            // Every third node (0, 3, 6, ..., 18) has dynamicOccludee 0; the second test expects
            // these kept even where the buffer would hide them.
            node.dynamicOccludee = i % 3 == 0 ? 0 : 1;
            m_Nodes.push_back(node);
            // Box i is centred at x = i - 10, z = -30 with half extent 0.5; with a 90 degree field
            // of view the frustum at z = -30 is 30 wide on each side, so all 21 boxes lie inside
            // it.
            m_Bounds.push_back(AABB(Vector3f(static_cast<float>(i - 10), 0, -30), Vector3f(0.5f, 0.5f, 0.5f)));
        }
        // Node 4 is shadows-only, and both tests expect it missing from every visible list.
        m_Nodes[4].SetShadowCastingMode(kShadowCastingShadowsOnly);
        // Matches the 21 nodes, so every node has a tome object with the same index.
        m_Tome.objectCount = 21;
    }
    void TearDown() override
    {
        // Detaches the kit before the job queue and fixture are torn down.
        SetIUmbra(nullptr);
        DestroyJobQueue();
        plenxtest::RuntimeTest::TearDown();
    }
    // Culls the nodes as the given kind, with occlusion when a tome is given.
    std::vector<int> Cull(int kind, const Umbra::Tome* tome)
    {
        CullResults results;
        results.Init(tome);
        SceneCullingParameters& p = results.sceneCullingParameters;
        Matrix4x4f projection;
        projection.SetPerspective(90.0f, 1.0f, 0.3f, 1000.0f);
        // Using the projection alone as world-to-clip puts the camera at the origin looking down
        // -z, where the boxes are.
        p.worldToClipMatrix = projection;
        Plane planes[6];
        ExtractProjectionPlanes(projection, planes);
        SetCullingPlanes(p, planes, 6);
        p.cullingMask = ~0u;
        p.sceneMask = ~0ull;
        p.umbraTome = tome;
        // Only the slot for the given kind gets the nodes; the other kinds stay as results.Init
        // left them.
        p.renderers[kind] = RendererCullData{m_Bounds.data(), m_Nodes.data(), m_Nodes.size()};
        results.InitDynamic(p.renderers);
        // The dynamic cull reads this flag to decide whether to ask the occlusion buffer.
        results.sceneCullingOutput.useOcclusionCulling = tome != nullptr;
        if (tome != nullptr)
            CullStaticSceneWithUmbra(results.occlusionCullingFence, p, results.sceneCullingOutput);
        CullDynamicScene(results.dynamicCullingFence, results.occlusionCullingFence, p, results.sceneCullingOutput);
        // Waits for every culling job before the visible list is read.
        SyncFenceCullResults(results);
        const IndexList& list = results.sceneCullingOutput.visible[kind];
        std::vector<int> out(list.indices, list.indices + list.size);
        // Sorted because jobs and the merge leave indices in no fixed order, and AllBut returns
        // them ascending.
        std::sort(out.begin(), out.end());
        return out;
    }

    FakeUmbra m_Kit;
    Umbra::Tome m_Tome;
    TestOcclusionRenderer m_Renderer;
    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Bounds;
};

// Lists 0 to 20 ascending minus the excluded indices, in the same form as Cull's sorted output.
std::vector<int> AllBut(std::set<int> excluded)
{
    std::vector<int> out;
    for (int i = 0; i < 21; ++i)
        if (excluded.count(i) == 0)
            out.push_back(i);
    return out;
}
} // namespace

TEST_F(OcclusionCullingTest, ClosedGatesHideStaticObjectsAndAFailedQueryFallsBackToPlanes)
{
    // Indices 1, 2, 3 and 15 sit behind closed gates and are skipped by the query.
    m_Tome.hidden = {1, 2, 3, 15};
    EXPECT_EQ(Cull(kStaticRenderers, &m_Tome), AllBut({1, 2, 3, 4, 15})) << "shadows-only node 4 is dropped too";
    EXPECT_GT(m_Kit.merges.load(), 0);
    m_Kit.fail = true;
    // With the query failing, only shadows-only node 4 is missing, including the gated ones.
    EXPECT_EQ(Cull(kStaticRenderers, &m_Tome), AllBut({4})) << "plane culling for this frame";
    // Checked after two culls, one with a failed query, so visibilities must be freed on both
    // paths.
    EXPECT_EQ(m_Kit.allocated, 0) << "every visibility freed";
}

TEST_F(OcclusionCullingTest, DynamicNodesThatMayNotBeOccludedAreOnlyFrustumTested)
{
    // The buffer hides everything right of x = 0.
    m_Kit.dynamicVisible = [](const AABB& box) { return box.GetCenter().x <= 0.0f; };
    // The predicate hides nodes 11 to 20 (x = 1 to 10); node 10 at x = 0 passes because the test
    // is <= 0.
    std::set<int> hidden;
    for (int i = 11; i < 21; ++i)
        if (i % 3 != 0)
            hidden.insert(i);
    // Shadows-only node 4 is dropped too, giving the expected list.
    hidden.insert(4);
    EXPECT_EQ(Cull(kDynamicRenderers, &m_Tome), AllBut(hidden));
    // Without occlusion the buffer is not asked.
    EXPECT_EQ(Cull(kDynamicRenderers, nullptr), AllBut({4}));
}
