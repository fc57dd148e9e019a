// Renderers, lights and render settings in a level written by the project's writer and
// loaded as the player loads a level: bounds against numpy frame after frame, previous
// matrices, render nodes of a visible list flattened in jobs, visibility notifications,
// assets going away under their renderers, and GI scene mappings merged as scenes load and
// unload (against a Python model).
#include "runtime/assetbundles/tests/SceneLoadingClassesForTests.h"
#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/camera/tests/RendererBoundsPeer.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/jobs/Jobs.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Rand.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/SharedMaterialData.h"
#include "runtime/testing/LogCapture.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The number of renderers the first level test writes, loads and then checks one by one.
constexpr int kRendererCount = 10000;
// Every tenth renderer's game object is the child of the one before it.
constexpr int kChildEvery = 10;

// Non-null only during the visibility section, so the callbacks, which are registered for the
// whole fixture, record nothing at any other time.
std::map<int, std::vector<int>>* g_Notifications = nullptr;
// A visible notice appends +1 to the renderer's list under its instance ID, and RecordInvisible
// appends -1 the same way.
void RecordVisible(void* receiver, int, MessageData&)
{
    if (g_Notifications != nullptr)
        (*g_Notifications)[static_cast<Renderer*>(receiver)->GetInstanceID()].push_back(1);
}
void RecordInvisible(void* receiver, int, MessageData&)
{
    if (g_Notifications != nullptr)
        (*g_Notifications)[static_cast<Renderer*>(receiver)->GetInstanceID()].push_back(-1);
}

// Maps rand.GetFloat() linearly onto the span from low to high.
float Random(Rand& rand, float low, float high)
{
    return low + (high - low) * rand.GetFloat();
}

class LevelTest : public plenxtest::DataFolderTest
{
protected:
    void RegisterClasses() override
    {
        plenxtest::RegisterSceneLoadingClassesForTests();
        plenxtest::RegisterRendererClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void RegisterMessageCallbacks() override
    {
        // Both callbacks are registered for TestRenderer, the only renderer type the written
        // levels contain.
        MessageHandler::Get().RegisterMessageCallback(TypeOf<TestRenderer>(), kBecameVisible, RecordVisible, nullptr);
        MessageHandler::Get().RegisterMessageCallback(TypeOf<TestRenderer>(), kBecameInvisible, RecordInvisible,
                                                      nullptr);
    }
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // Bounds updates and extraction run in jobs, as in the player.
        JobSystem::CreateJobSystem();
        InitializeBatchDelete();
        RegisterLightmapSettingsStandIn();
    }
    void TearDown() override
    {
        // The game objects go first, through the game code, so no component outlives its own.
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        // Only objects still registered under their own ID are considered.
        for (Object* object : objects)
            if (Object::IDToPointer(object->GetInstanceID()) == object)
            {
                GameObject* go = static_cast<GameObject*>(object);
                const Transform* transform = go->QueryTransform();
                // Only root game objects are destroyed directly; children are skipped by this
                // loop.
                if (transform == nullptr || transform->GetParent() == nullptr)
                    DestroyObjectHighLevel(go, true);
            }
        // The rest is torn down in reverse of SetUp: the job system after batch deletion, and the
        // data folder last.
        ReleasePreloadManager();
        ReleaseSceneManager();
        UnregisterLightmapSettingsStandIn();
        CleanupBatchDelete();
        JobSystem::DestroyJobSystem();
        DataFolderTest::TearDown();
    }
    core::string Path(const char* name) const { return AppendPathName(m_Folder, name); }

    struct Written
    {
        // Local TRS per renderer, its parent's index (-1 for a root), its asset.
        std::vector<Vector3f> positions;
        std::vector<Quaternionf> rotations;
        std::vector<Vector3f> scales;
        std::vector<int> parents;
        std::vector<int> assets;
    };

    // A level of renderers (with a material and one of two bounds assets each), lights, render
    // settings and lightmap settings with the GI table given.
    core::string WriteLevel(const char* name, int renderers, Written& written, const EnlightenSceneMapping& mapping)
    {
        const core::string path = Path(name);
        SerializedFileWriter writer;
        // IDs start at 1. CreateObject takes the current id, and add writes the object under that
        // same id before moving on. So the render settings are 1, the lightmap settings 2, the
        // material 3 and the two assets 4 and 5.
        std::int64_t id = 1;
        auto add = [&](Object* object)
        {
            writer.AddObject(*object, id);
            ++id;
        };
        RenderSettings* settings = SerializedFileWriter::CreateObject<RenderSettings>(path, id);
        settings->Reset();
        settings->SetUseFog(true);
        settings->SetFogMode(RenderSettings::kFogLinear);
        settings->SetAmbientMode(RenderSettings::kAmbientTrilight);
        add(settings);
        LightmapSettings* lightmaps = SerializedFileWriter::CreateObject<LightmapSettings>(path, id);
        lightmaps->GetEnlightenSceneMapping() = mapping;
        add(lightmaps);
        Material* material = SerializedFileWriter::CreateObject<Material>(path, id);
        add(material);
        TestBoundsAsset* assets[2];
        for (int a = 0; a < 2; ++a)
        {
            assets[a] = SerializedFileWriter::CreateObject<TestBoundsAsset>(path, id);
            // Asset 0 is a box centered off the origin and asset 1 is wide and flat; the renderers
            // alternate between them.
            assets[a]->m_Bounds = a == 0 ? AABB(Vector3f(0.5f, 0, -1), Vector3f(1, 2, 0.5f))
                                         : AABB(Vector3f(0, 0, 0), Vector3f(3, 0.25f, 3));
            add(assets[a]);
        }
        // Seeded with the renderer count, so a given count always writes the same level.
        Rand rand(static_cast<std::uint32_t>(renderers));
        Transform* previous = nullptr;
        for (int i = 0; i < renderers; ++i)
        {
            GameObject* go = SerializedFileWriter::CreateObject<GameObject>(path, id);
            add(go);
            Transform* transform = SerializedFileWriter::CreateObject<Transform>(path, id);
            add(transform);
            TestRenderer* renderer = SerializedFileWriter::CreateObject<TestRenderer>(path, id);
            add(renderer);
            GameObject::AddComponentInternal(*go, *transform);
            GameObject::AddComponentInternal(*go, *renderer);
            go->SetLayer(i % 32);
            // Positions lie within ±100 and the random quaternion is normalized. The z scale runs
            // from -2 to 2, so mirrored and near-flat renderers occur.
            const Vector3f position(Random(rand, -100, 100), Random(rand, -100, 100), Random(rand, -100, 100));
            const Quaternionf rotation = NormalizeSafe(
                Quaternionf(Random(rand, -1, 1), Random(rand, -1, 1), Random(rand, -1, 1), Random(rand, -1, 1)));
            const Vector3f scale(Random(rand, 0.2f, 3), Random(rand, 0.2f, 3), Random(rand, -2, 2));
            transform->m_LocalPosition = position;
            transform->m_LocalRotation = rotation;
            transform->m_LocalScale = scale;
            // With kChildEvery 10, renderer 9 becomes the child of 8, 19 of 18 and so on. previous
            // is updated on every root and i - 1 is always a root, which matches what parents
            // records.
            const bool child = i % kChildEvery == kChildEvery - 1 && previous != nullptr;
            if (child)
            {
                transform->SetParentInternal(previous);
                // The hierarchy is built by hand, so both the parent link and the parent's child
                // list are set.
                previous->GetChildrenInternal().push_back(transform);
            }
            else
                previous = transform;
            renderer->m_Asset = PPtr<TestBoundsAsset>(assets[i % 2]);
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(PPtr<Material>(material), 0);
            // Lightmap index i % 5 and sorting order i % 7 - 3 (from -3 to 3) vary, so the
            // flattened nodes can be checked for both.
            renderer->SetLightmapIndexIntNoDirty(i % 5, kStaticLightmap);
            renderer->SetSortingOrder(static_cast<std::int16_t>(i % 7 - 3));
            written.positions.push_back(position);
            written.rotations.push_back(rotation);
            written.scales.push_back(scale);
            written.parents.push_back(child ? i - 1 : -1);
            written.assets.push_back(i % 2);
        }
        // Three lights at x = 0, 1 and 2 with intensities 0.5, 1.5 and 2.5: the first directional,
        // the other two point lights.
        for (int l = 0; l < 3; ++l)
        {
            GameObject* go = SerializedFileWriter::CreateObject<GameObject>(path, id);
            add(go);
            Transform* transform = SerializedFileWriter::CreateObject<Transform>(path, id);
            add(transform);
            Light* light = SerializedFileWriter::CreateObject<Light>(path, id);
            add(light);
            light->Reset();
            GameObject::AddComponentInternal(*go, *transform);
            GameObject::AddComponentInternal(*go, *light);
            transform->m_LocalPosition = Vector3f(static_cast<float>(l), 2, 0);
            light->GetWritableLightData().m_Type = l == 0 ? kLightDirectional : kLightPoint;
            light->GetWritableLightData().m_Intensity = 0.5f + static_cast<float>(l);
        }
        // Every game object is marked active before the file is written.
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), all);
        for (Object* go : all)
            static_cast<GameObject*>(go)->MarkActiveRecursively(true);
        EXPECT_TRUE(writer.WriteToFile(path));
        // Everything is unloaded after writing, so the test's objects come only from loading the
        // file.
        UnloadAllObjects();
        return path;
    }

    static std::vector<TestRenderer*> LoadedRenderers() { return plenxtest::LoadedRenderersOf<TestRenderer>(); }

    static void ExpectBoundsAsNumpy(const std::vector<TestRenderer*>& renderers, const char* when)
    {
        // Each renderer's expected local bounds are its asset's bounds, read without loading the
        // asset.
        plenxtest::ExpectRendererBoundsAsNumpy(renderers, when,
                                               [](TestRenderer& renderer) -> const AABB&
                                               { return renderer.GetAssetDontLoad()->m_Bounds; });
    }
};

// The flattening of a hand-made visible list, as culling's extraction does: job forms first
// (in jobs), then the main thread for what the jobs handed back.
struct ExtractionData
{
    RenderNodeQueue* queue;
    const std::vector<TestRenderer*>* visible;
    // Set to 1 at an index whose shared material data the job could not flatten, and the main
    // thread finishes those.
    std::vector<int>* handedBack;
    LightProbeContext context;
    // Counted atomically because the jobs run concurrently.
    std::atomic<int> failures{0};
};
void ExtractOne(void* userData, unsigned index)
{
    ExtractionData& data = *static_cast<ExtractionData*>(userData);
    // Each job uses its own allocator front over the queue's page allocator.
    PerThreadPageAllocator pages(&data.queue->GetPageAllocator());
    TestRenderer& renderer = *(*data.visible)[index];
    // Each job writes only the node and the handedBack entry at its own index, so the jobs touch
    // disjoint entries.
    RenderNode& node = data.queue->GetNode(index);
    BaseRenderer::FlattenCommonData(renderer, renderer.GetTransformInfo(), 0.0f, node);
    BaseRenderer::FlattenProbeData(renderer, renderer.GetTransformInfo(), data.context, node);
    // Common and probe data are flattened first. If the material data fails, the node is left for
    // the main thread.
    if (!BaseRenderer::FlattenSharedMaterialData<true>(renderer, pages, node))
    {
        (*data.handedBack)[index] = 1;
        data.failures.fetch_add(1, std::memory_order_relaxed);
    }
}

TEST_F(LevelTest, TenThousandRenderersFollowTheirTransformsFlattenAndGetTheirNotifications)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    Written written;
    // An empty GI mapping, which this test does not look at.
    const core::string file = WriteLevel("level0", kRendererCount, written, EnlightenSceneMapping());
    PlenxScene* scene = GetSceneManager().LoadScene("Assets/Level.plenx", file, core::string(), PlenxGUID(), 0,
                                                    RuntimeSceneManager::kLoadFirstScene);
    ASSERT_NE(scene, nullptr);
    std::vector<TestRenderer*> renderers = LoadedRenderers();
    ASSERT_EQ(renderers.size(), static_cast<std::size_t>(kRendererCount));
    // Every loaded renderer has a node in the renderer scene.
    EXPECT_EQ(GetRendererScene()->GetNodeCount(), static_cast<std::uint32_t>(kRendererCount));
    for (TestRenderer* renderer : renderers)
        ASSERT_TRUE(renderer->IsInScene());

    // Lights and render settings came with the level.
    EXPECT_EQ(GetLightManager().GetLights(kLightPoint, 0).size(), 2u);
    EXPECT_EQ(GetLightManager().GetLights(kLightDirectional, 0).size(), 1u);
    ASSERT_NE(GetRenderSettingsPtr(), nullptr);
    EXPECT_EQ(GetRenderSettingsPtr()->GetFogMode(), RenderSettings::kFogLinear);
    EXPECT_TRUE(GetDefaultPassContext().m_Keywords.IsEnabled(17)) << "the active scene's fog keyword";

    // Frame 1: the first renderer update gives every renderer its bounds.
    UpdateAllRenderers();
    ExpectBoundsAsNumpy(renderers, "after loading");
    for (TestRenderer* renderer : renderers)
    {
        const TransformInfo& info = renderer->GetTransformInfo();
        // Compared byte for byte, so the previous matrix must be an exact copy, not merely close.
        ASSERT_EQ(std::memcmp(&info.prevWorldMatrix, &info.worldMatrix, sizeof(Matrix4x4f)), 0)
            << "a renderer's first previous matrix is its current one";
    }

    // Frames 2 and 3: some move, the motion-vector frame advances.
    Rand rand(7);
    for (int frame = 2; frame <= 3; ++frame)
    {
        std::vector<Matrix4x4f> before;
        for (TestRenderer* renderer : renderers)
            before.push_back(renderer->GetTransformInfo().worldMatrix);
        std::set<const Transform*> movedTransforms;
        // Frame 2 moves every fifth renderer and frame 3 every sixth (step 3 + frame).
        for (std::size_t i = 0; i < renderers.size(); i += 3 + frame)
        {
            Transform& transform = *renderers[i]->GetGameObject().QueryTransform();
            transform.SetLocalPosition(transform.GetLocalPosition() + Vector3f(Random(rand, -5, 5), 1, 0));
            transform.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), Random(rand, 0, 6)));
            movedTransforms.insert(&transform);
        }
        // A renderer moved with its own transform or its parent's.
        std::vector<bool> moved(renderers.size(), false);
        // Parents are one level deep, so checking a transform and its parent covers every renderer
        // a move reaches.
        for (std::size_t i = 0; i < renderers.size(); ++i)
        {
            const Transform* transform = renderers[i]->GetGameObject().QueryTransform();
            moved[i] = movedTransforms.count(transform) != 0 || movedTransforms.count(transform->GetParent()) != 0;
        }
        // The frame advances before the update. A moved renderer's previous matrix is then its
        // matrix from the frame before, and a still one's equals its current matrix.
        GetRendererUpdateManager().IncrementCurrentFrame();
        UpdateAllRenderers();
        ExpectBoundsAsNumpy(renderers, frame == 2 ? "frame 2" : "frame 3");
        for (std::size_t i = 0; i < renderers.size(); ++i)
        {
            const TransformInfo& info = renderers[i]->GetTransformInfo();
            const Matrix4x4f& expected = moved[i] ? before[i] : info.worldMatrix;
            ASSERT_EQ(std::memcmp(&info.prevWorldMatrix, &expected, sizeof(Matrix4x4f)), 0)
                << "renderer " << i << (moved[i] ? " moved" : " stayed");
        }
    }

    // A hand-made visible list, flattened in jobs and then on the main thread.
    std::vector<TestRenderer*> visible;
    // Every 97th renderer: 0, 97, …, 9991, which makes 104 renderers.
    for (std::size_t i = 0; i < renderers.size(); i += 97)
        visible.push_back(renderers[i]);
    // Pass 0 enables a keyword on the material all visible renderers share, so every job must hand
    // its renderer back. Pass 1 runs with that change already taken up, so no job fails.
    for (int pass = 0; pass < 2; ++pass)
    {
        RenderNodeQueue queue(kMemRenderer);
        queue.AddNodes(static_cast<std::uint32_t>(visible.size()));
        std::vector<int> handedBack(visible.size(), 0);
        ExtractionData data{&queue, &visible, &handedBack, {}, {}};
        // A keyword change leaves the material's hashes to the main thread.
        if (pass == 0)
            static_cast<Material*>(visible[0]->GetMaterial(0))->EnableKeyword("_CHANGED");
        data.context.Init(GetLightmapSettingsPtr(), GetRenderSettingsPtr());
        JobFence fence;
        // Schedules one job per visible renderer and waits for all of them before the main
        // thread's part.
        ScheduleJobForEachInternal(fence, ExtractOne, &data, static_cast<std::uint32_t>(visible.size()), nullptr);
        CompleteFenceInternal(fence);
        if (pass == 0)
            EXPECT_EQ(data.failures.load(), static_cast<int>(visible.size()))
                << "the material's hashes are brought up to date on the main thread first";
        else
            EXPECT_EQ(data.failures.load(), 0);
        PerThreadPageAllocator pages(&queue.GetPageAllocator());
        for (std::size_t i = 0; i < visible.size(); ++i)
            if (handedBack[i] != 0)
            {
                // The source carries index i, so the main thread fills node i, the one the job
                // left.
                const DeprecatedSourceData source = {visible[i], 0.0f, static_cast<std::int32_t>(i), &pages};
                visible[i]->AddAsRenderNode(queue, source);
            }
        for (std::size_t i = 0; i < visible.size(); ++i)
        {
            const RenderNode& node = queue.GetNode(static_cast<std::uint32_t>(i));
            const TestRenderer& renderer = *visible[i];
            // Each node must agree with the renderer scene's box and with the renderer's ID,
            // layer, lightmap index, layering data and single material.
            ASSERT_EQ(node.worldAABB, GetRendererScene()->GetBoundingBox(renderer.GetSceneHandle()));
            ASSERT_EQ(node.instanceID, renderer.GetInstanceID());
            ASSERT_EQ(node.layer, renderer.GetGameObject().GetLayer());
            ASSERT_EQ(node.lightmapIndex[0], renderer.GetLightmapIndexInt(kStaticLightmap));
            ASSERT_EQ(node.layeringData.layerAndOrder, renderer.GetGlobalLayeringData(0).layerAndOrder);
            ASSERT_EQ(node.materialCount, 1);
            ASSERT_EQ(node.materials[0].sharedMaterialData->m_MaterialInstanceID,
                      renderer.GetMaterial(0).GetInstanceID());
        }
    }

    // Visibility: the list is seen in frames 4 and 5, its first half in frame 6 only.
    std::map<int, std::vector<int>> notifications;
    g_Notifications = &notifications;
    // Fills list 1 of the five with the renderers' scene handles, leaves the others empty, and
    // raises the culling-output callback.
    auto see = [](const std::vector<TestRenderer*>& seen)
    {
        std::vector<int> nodes;
        for (TestRenderer* renderer : seen)
            nodes.push_back(renderer->GetSceneHandle());
        IndexList lists[5];
        lists[1].indices = nodes.data();
        lists[1].size = static_cast<int>(nodes.size());
        GlobalCallbacks::Get().afterCullingOutputReady.Invoke(lists, nullptr);
    };
    const std::vector<TestRenderer*> half(visible.begin(),
                                          visible.begin() + static_cast<std::ptrdiff_t>(visible.size() / 2));
    // Each see call is bracketed by NotifyInvisible calls.
    GetRendererScene()->NotifyInvisible();
    see(visible);
    GetRendererScene()->NotifyInvisible();
    see(visible);
    GetRendererScene()->NotifyInvisible();
    see(half);
    GetRendererScene()->NotifyInvisible();
    g_Notifications = nullptr;
    for (std::size_t i = 0; i < visible.size(); ++i)
    {
        // The first half was seen in all three frames and hears only +1. The second half hears +1
        // and then -1 once it drops out in frame 6.
        const std::vector<int> expected = i < half.size() ? std::vector<int>{1} : std::vector<int>{1, -1};
        EXPECT_EQ(notifications[visible[i]->GetInstanceID()], expected) << "visible renderer " << i;
    }
    EXPECT_EQ(notifications.size(), visible.size()) << "nobody else was told anything";

    // The first renderer's bounds asset goes: its renderers are left empty, the others keep
    // theirs.
    const TestBoundsAsset* asset = renderers[0]->GetAssetDontLoad();
    std::vector<bool> usedIt;
    for (TestRenderer* renderer : renderers)
        usedIt.push_back(renderer->GetAssetDontLoad() == asset);
    DestroyObjectHighLevel(const_cast<TestBoundsAsset*>(asset), true);
    UpdateAllRenderers();
    for (std::size_t i = 0; i < renderers.size(); ++i)
    {
        const AABB& box = GetRendererScene()->GetBoundingBox(renderers[i]->GetSceneHandle());
        // Renderers of the destroyed asset get a zero extent, and the others keep a nonzero one.
        ASSERT_EQ(box.m_Extent == Vector3f(0, 0, 0), static_cast<bool>(usedIt[i])) << "renderer " << i;
    }
}

// A small table of systems over renderer IDs from firstID, with atlases and terrains.
EnlightenSceneMapping MakeMapping(int systems, int atlases, int firstID)
{
    EnlightenSceneMapping mapping;
    // record counts renderer records across all systems.
    std::uint32_t record = 0;
    for (int s = 0; s < systems; ++s)
    {
        EnlightenSystemInformation system;
        system.rendererIndex = record;
        // For MakeMapping(4, 2, 10), sizes 1, 2, 3, 1 give renderer indices 0, 1, 3, 6 and seven
        // records in all. The atlas indices are 0, 0, 1, 1 and the hashes 10 to 13.
        system.rendererSize = static_cast<std::uint32_t>(1 + s % 3);
        system.atlasIndex = s * atlases / systems;
        system.inputSystemHash.hashData.u64[0] = static_cast<std::uint64_t>(firstID + s);
        mapping.GetSystemsForWriting().push_back(system);
        for (std::uint32_t r = 0; r < system.rendererSize; ++r, ++record)
        {
            EnlightenRendererInformation info;
            // Renderer IDs step by 2 from firstID, so they run 10, 12, …, 22 for the first table.
            info.renderer = PPtr<Object>(firstID + 2 * static_cast<int>(record));
            info.systemId = s;
            mapping.GetRenderersForWriting().push_back(info);
        }
    }
    for (int a = 0; a < atlases; ++a)
    {
        EnlightenSystemAtlasInformation atlas;
        // The atlases' first systems are 0 and 2 for four systems in two atlases.
        atlas.firstSystemId = a * systems / atlases;
        mapping.GetSystemAtlasesForWriting().push_back(atlas);
    }
    // One terrain entry whose first system is the last one, 3 for four systems.
    EnlightenTerrainChunksInformation terrain{systems - 1, 1, 1};
    mapping.GetTerrainChunksForWriting().push_back(terrain);
    // The remap tables are built only after all four lists are filled.
    mapping.BuildRemapTables();
    return mapping;
}

// Writes the four lists as labeled numbers on one line, the format gi_mapping_peer.py reads.
void WriteTable(std::ostream& out, const EnlightenSceneMapping& mapping)
{
    out << " renderers";
    for (const EnlightenRendererInformation& r : mapping.GetRenderers())
        out << " " << r.systemId;
    out << " systems";
    for (const EnlightenSystemInformation& s : mapping.GetSystems())
        out << " " << s.rendererIndex << " " << s.rendererSize << " " << s.atlasIndex;
    out << " atlases";
    for (const EnlightenSystemAtlasInformation& a : mapping.GetSystemAtlases())
        out << " " << a.firstSystemId;
    out << " terrains";
    for (const EnlightenTerrainChunksInformation& t : mapping.GetTerrainChunks())
        out << " " << t.firstSystemId;
}

TEST_F(LevelTest, ScenesLoadedAndUnloadedLeaveTheGIMappingNumberedAsTheModelSays)
{
    // The three tables start their IDs and hashes at 10, 1000 and 5000, so they do not overlap.
    const EnlightenSceneMapping tables[] = {MakeMapping(4, 2, 10), MakeMapping(3, 2, 1000), MakeMapping(2, 1, 5000)};
    const char* names[] = {"level0", "level1", "level2"};
    std::vector<PlenxScene*> scenes;
    core::string files[3];
    for (int i = 0; i < 3; ++i)
    {
        Written written;
        // Each level holds three renderers.
        files[i] = WriteLevel(names[i], 3, written, tables[i]);
    }
    for (int i = 0; i < 3; ++i)
    {
        const core::string& file = files[i];
        // The first scene loads as the first scene and the other two load additively.
        scenes.push_back(GetSceneManager().LoadScene(
            core::string("Assets/") + names[i] + ".plenx", file, core::string(), PlenxGUID(), i,
            i == 0 ? RuntimeSceneManager::kLoadFirstScene : RuntimeSceneManager::kLoadSceneAdditive));
        ASSERT_NE(scenes.back(), nullptr);
    }
    LightmapSettings* active = GetLightmapSettingsPtr();
    ASSERT_NE(active, nullptr);
    // One scene range per loaded scene's table.
    ASSERT_EQ(active->GetEnlightenSceneMapping().GetSceneRanges().size(), 3u);
    // Scene 1 is unloaded before the merged mapping is written out.
    ASSERT_TRUE(GetSceneManager().UnloadScene(scenes[1]));

    // The math module serves only to find a working Python.
    if (!peertest::PeerPythonHasModule("math"))
        GTEST_SKIP() << "/usr/bin/python3 is not installed (python3)";
    peertest::TempFolder folder;
    std::ofstream out(folder.File("mapping.txt"));
    // Each source table is written under its scene handle, then the steps taken: first, two
    // appends, and the erase of scene 1.
    for (int i = 0; i < 3; ++i)
    {
        out << "table " << scenes[i]->GetHandle();
        WriteTable(out, tables[i]);
        out << "\n";
    }
    out << "first " << scenes[0]->GetHandle() << "\nappend " << scenes[1]->GetHandle() << "\nappend "
        << scenes[2]->GetHandle() << "\nerase " << scenes[1]->GetHandle() << "\nresult";
    const EnlightenSceneMapping& merged = active->GetEnlightenSceneMapping();
    WriteTable(out, merged);
    out << " ranges";
    // Each range is written as scene handle, first index and count.
    for (const SceneRange& range : merged.GetSceneRanges())
        out << " " << range.sceneHandle << " " << range.firstIndex << " " << range.count;
    out << "\n";
    out.close();
    std::string output;
    // The peer must exit 0 and print its agreement, and its output is shown on failure.
    EXPECT_EQ(plenxtest::RunCameraPeer("gi_mapping_peer.py", {folder.File("mapping.txt")}, output), 0) << output;
    EXPECT_NE(output.find("model agrees"), std::string::npos) << output;
    // Hash 5000 is the third table's first system. With scene 1's three systems erased, scene 0's
    // four come first, so that system is renumbered 4.
    Hash128 third;
    third.hashData.u64[0] = 5000;
    EXPECT_EQ(merged.GetSystemIdFromInputSystemHash(third), 4) << "the third scene's first system, renumbered";
}
} // namespace
