// Mesh renderers and mesh filters in a level written by the project's writer and loaded as the
// player loads a level: local bounds from the shared meshes, world bounds against numpy frame
// after frame, render nodes prepared in jobs (meshes awaiting upload and materials handed to
// the main thread), meshes deleted under their renderers; and one renderer's static-batch
// bounds, its node path and its filter's messages.
#include "runtime/assetbundles/tests/SceneLoadingClassesForTests.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/camera/DrawUtilStandIn.h"
#include "runtime/camera/MeshRenderer.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/camera/tests/RendererBoundsPeer.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/graphics/mesh/MeshFilter.h"
#include "runtime/graphics/mesh/MeshRenderingData.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Rand.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

namespace
{
// Number of game objects in the written level. The meshes alternate by index parity, so half of
// the renderers use each mesh.
constexpr int kRendererCount = 10000;
// Every object whose index is 9 modulo 10 (9, 19, ...) becomes a child of the most recent root
// before it.
constexpr int kChildEvery = 10;

// Scales rand.GetFloat() across the span from low to high; for example, a float of 0.25 with
// -100..100 gives -100 + 200 * 0.25 = -50.
float Random(Rand& rand, float low, float high)
{
    return low + (high - low) * rand.GetFloat();
}

// Two sub-meshes: a triangle pair around the origin and one pushed out along +x, so that
// their bounds differ from each other and from the whole mesh's.
void FillTwoPartMesh(Mesh& mesh, float scale)
{
    // The first four points are a square in the z = 0 plane spanning -1..1. The last four span x
    // 3..5, y 0..1 and z -2..2, so sub-mesh 1 has center (4, 0.5, 0) and extent (1, 0.5, 2) at
    // scale 1.
    const Vector3f positions[8] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                   {3, 0, -2},  {5, 0, -2}, {5, 1, 2}, {3, 1, 2}};
    mesh.SetIsReadable(true);
    // Sized before writing, so that stream 0 has room for all eight positions at its stride.
    mesh.ResizeVertices(8, kShaderChannelMaskVertex);
    SharedMeshData& data = mesh.GetWritableMeshData();
    VertexData& vertices = data.m_VertexData;
    for (int v = 0; v < 8; ++v)
    {
        const Vector3f p = positions[v] * scale;
        // Copies only the 12 bytes of three floats into each vertex, at offset v times the stride
        // of stream 0.
        std::memcpy(vertices.GetDataPtr() + v * vertices.GetStream(0).stride, &p, 12);
    }
    // Two triangles per sub-mesh with 16-bit indices: 6 indices of 2 bytes each are 12 bytes per
    // sub-mesh, which is why firstByte is 12 * s.
    const std::uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    data.m_IndexBuffer.assign(reinterpret_cast<const std::uint8_t*>(indices),
                              reinterpret_cast<const std::uint8_t*>(indices) + sizeof(indices));
    // Each sub-mesh is reset before its range is set. Its bounds are then recalculated from
    // vertices 4*s..4*s+3, so each range must be in place before its own recalculation.
    data.m_SubMeshes.resize_initialized(2);
    for (int s = 0; s < 2; ++s)
    {
        SubMesh& submesh = data.m_SubMeshes[s];
        submesh = SubMesh();
        submesh.firstByte = 12u * static_cast<std::uint32_t>(s);
        submesh.indexCount = 6;
        submesh.firstVertex = 4u * static_cast<std::uint32_t>(s);
        submesh.vertexCount = 4;
        mesh.RecalculateSubmeshBoundsInternal(s);
    }
    // The whole-mesh bounds are computed after the sub-meshes. The vertex channel is left dirty,
    // which the node test checks with IsDirty before adding a node.
    mesh.RecalculateBoundsInternal();
    mesh.SetChannelsDirty(kShaderChannelMaskVertex, true);
}

// Compares the center and extent on each axis within 1e-5, for boxes built as float unions where
// exact equality may not hold.
void ExpectBoxNear(const AABB& a, const AABB& b)
{
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(a.m_Center[k], b.m_Center[k], 1e-5f);
        EXPECT_NEAR(a.m_Extent[k], b.m_Extent[k], 1e-5f);
    }
}

void RegisterMeshRendererClasses()
{
    RegisterClass<Texture>();
    RegisterClass<Texture2D>();
    RegisterClass<Cubemap>();
    RegisterClass<Shader>();
    RegisterClass<Material>();
    RegisterClass<GraphicsSettings>();
    RegisterClass<RenderSettings>();
    RegisterClass<LightmapSettings>();
    RegisterClass<Renderer>();
    RegisterClass<Mesh>();
    RegisterClass<MeshFilter>();
    RegisterClass<MeshRenderer>();
}

// The null device with the ranges of its draws recorded.
class DrawRecordingDevice : public GfxDeviceNull
{
public:
    DrawRecordingDevice() : GfxDeviceNull(kMemGfxDevice) {}
    // Records one Draw per range, so a call with two ranges leaves two entries that share the
    // index buffer and stream count.
    void DrawBuffers(GfxBuffer* indexBuffer, int, const VertexStreamSource*, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration*, ShaderChannelMask) override
    {
        for (int r = 0; r < rangeCount; ++r)
            draws.push_back({indexBuffer, streamCount, ranges[r]});
    }
    struct Draw
    {
        GfxBuffer* indexBuffer;
        int streamCount;
        DrawBuffersRange range;
    };
    std::vector<Draw> draws;
};

// "OnMeshFilterChanged" as the other components of the game object see it.
int g_FilterChanged = 0;
void CountFilterChanged(void*, int, MessageData&)
{
    ++g_FilterChanged;
}

class MeshRendererLevelTest : public plenxtest::DataFolderTest
{
protected:
    void RegisterClasses() override
    {
        plenxtest::RegisterSceneLoadingClassesForTests();
        RegisterMeshRendererClasses();
        plenxtest::LoadModulesForTests();
    }
    // The job system and batch delete are created before the device is set. TearDown undoes these
    // steps in reverse order.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        JobSystem::CreateJobSystem();
        InitializeBatchDelete();
        RegisterLightmapSettingsStandIn();
        ResetGraphicsCaps();
        m_Device = PLX_NEW(GfxDeviceNull, kMemGfxDevice)(kMemGfxDevice);
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        // Only game objects still found under their own instance ID are destroyed, and only roots
        // (no transform, or a transform without a parent). Children are skipped here and left to
        // go with their root.
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        for (Object* object : objects)
            if (Object::IDToPointer(object->GetInstanceID()) == object)
            {
                GameObject* go = static_cast<GameObject*>(object);
                const Transform* transform = go->QueryTransform();
                if (transform == nullptr || transform->GetParent() == nullptr)
                    DestroyObjectHighLevel(go, true);
            }
        // The meshes give their buffers back to the device before it goes.
        objects.clear();
        Object::FindObjectsOfType(TypeOf<Mesh>(), objects);
        for (Object* mesh : objects)
            DestroySingleObject(mesh);
        ReleasePreloadManager();
        ReleaseSceneManager();
        UnregisterLightmapSettingsStandIn();
        CleanupBatchDelete();
        JobSystem::DestroyJobSystem();
        // The device is detached before it is deleted.
        SetGfxDevice(nullptr);
        PLX_DELETE(m_Device, kMemGfxDevice);
        ResetGraphicsCaps();
        DataFolderTest::TearDown();
    }

    // A level of renderers on two shared meshes (every tenth game object the child of the one
    // before it), each with a filter and one material.
    core::string WriteLevel(const char* name, int count)
    {
        // IDs start at 1 and grow by one with each add: the material gets 1 and the meshes 2 and
        // 3. Then each object takes four IDs in the order game object, transform, filter,
        // renderer, so object i's game object gets 4 + 4*i.
        const core::string path = AppendPathName(m_Folder, name);
        SerializedFileWriter writer;
        std::int64_t id = 1;
        auto add = [&](Object* object) { writer.AddObject(*object, id++); };
        Material* material = SerializedFileWriter::CreateObject<Material>(path, id);
        add(material);
        Mesh* meshes[2];
        for (int m = 0; m < 2; ++m)
        {
            meshes[m] = SerializedFileWriter::CreateObject<Mesh>(path, id);
            meshes[m]->SetName(m == 0 ? "small" : "large");
            FillTwoPartMesh(*meshes[m], m == 0 ? 1.0f : 2.5f);
            add(meshes[m]);
        }
        // Seeding with count gives the same level for the same count.
        Rand rand(static_cast<std::uint32_t>(count));
        Transform* previous = nullptr;
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = SerializedFileWriter::CreateObject<GameObject>(path, id);
            add(go);
            Transform* transform = SerializedFileWriter::CreateObject<Transform>(path, id);
            add(transform);
            MeshFilter* filter = SerializedFileWriter::CreateObject<MeshFilter>(path, id);
            add(filter);
            MeshRenderer* renderer = SerializedFileWriter::CreateObject<MeshRenderer>(path, id);
            add(renderer);
            GameObject::AddComponentInternal(*go, *transform);
            GameObject::AddComponentInternal(*go, *filter);
            GameObject::AddComponentInternal(*go, *renderer);
            // Positions fall within ±100 and rotations are normalized random quaternions. The z
            // scale lies in -2..2, so some transforms mirror or nearly flatten their mesh.
            transform->m_LocalPosition =
                Vector3f(Random(rand, -100, 100), Random(rand, -100, 100), Random(rand, -100, 100));
            transform->m_LocalRotation = NormalizeSafe(
                Quaternionf(Random(rand, -1, 1), Random(rand, -1, 1), Random(rand, -1, 1), Random(rand, -1, 1)));
            transform->m_LocalScale = Vector3f(Random(rand, 0.2f, 3), Random(rand, 0.2f, 3), Random(rand, -2, 2));
            // For i = 9, previous is object 8's transform, so 9 becomes its child and previous
            // stays put. Object 10 then becomes the new previous. The null check covers a level
            // whose first parenting index has no earlier root.
            if (i % kChildEvery == kChildEvery - 1 && previous != nullptr)
            {
                transform->SetParentInternal(previous);
                previous->GetChildrenInternal().push_back(transform);
            }
            else
                previous = transform;
            // Even indices get the "small" mesh and odd indices the "large" one.
            filter->SetSharedMesh(PPtr<Mesh>(meshes[i % 2]));
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(PPtr<Material>(material), 0);
        }
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), all);
        // Activation runs after every component is attached, so each object is active with its
        // full set of components.
        for (Object* go : all)
            static_cast<GameObject*>(go)->MarkActiveRecursively(true);
        // The objects are unloaded after writing, so the test reads every object back from the
        // file.
        EXPECT_TRUE(writer.WriteToFile(path));
        UnloadAllObjects();
        return path;
    }

    static std::vector<MeshRenderer*> LoadedRenderers() { return plenxtest::LoadedRenderersOf<MeshRenderer>(); }

    static void ExpectBoundsAsNumpy(const std::vector<MeshRenderer*>& renderers, const char* when)
    {
        plenxtest::ExpectRendererBoundsAsNumpy(renderers, when,
                                               [](MeshRenderer& renderer) -> const AABB&
                                               { return renderer.GetCachedMesh()->GetLocalAABB(); });
    }

    // The nodes of the renderers (each in the scene, the whole scene one list) extracted in
    // the extraction jobs, then on the main thread; the number of renderer nodes.
    static std::uint32_t Extract(RenderNodeQueue& queue, const std::vector<MeshRenderer*>& visible)
    {
        RendererScene& scene = *GetRendererScene();
        // Only the static-renderer kind is filled in; the other kinds are left at their defaults.
        RendererCullData lists[kCullingNodeKindCount];
        lists[kStaticRenderers] =
            RendererCullData{scene.GetStaticBoundingBoxes(), scene.GetStaticSceneNodes(), scene.GetNodeCount()};
        CullingOutput output;
        CreateCullingOutput(lists, output);
        IndexList& list = output.visible[kStaticRenderers];
        // Appends handles directly by bumping list.size, so visible must not exceed the scene's
        // node count.
        for (MeshRenderer* renderer : visible)
            list.indices[list.size++] = renderer->GetSceneHandle();
        EndRenderQueueExtraction(
            BeginRenderQueueExtraction(queue, lists, output, nullptr, 0, kExtractionProbes, nullptr));
        DestroyCullingOutput(output);
        EXPECT_EQ(queue.GetNodeCount(), queue.GetRendererNodeCount()) << "no projector nodes";
        return queue.GetRendererNodeCount();
    }

    GfxDeviceNull* m_Device = nullptr;
};

TEST_F(MeshRendererLevelTest, TenThousandRenderersOnSharedMeshesKeepBoundsMakeNodesAndOutliveTheirMeshes)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    const core::string file = WriteLevel("level0", kRendererCount);
    PlenxScene* scene = GetSceneManager().LoadScene("Assets/Level.plenx", file, core::string(), PlenxGUID(), 0,
                                                    RuntimeSceneManager::kLoadFirstScene);
    ASSERT_NE(scene, nullptr);
    std::vector<MeshRenderer*> renderers = LoadedRenderers();
    ASSERT_EQ(renderers.size(), static_cast<std::size_t>(kRendererCount));
    // Loading hands each filter's mesh to its renderer, and each renderer is expected to be in the
    // renderer scene.
    for (MeshRenderer* renderer : renderers)
    {
        const MeshFilter* filter = renderer->GetGameObject().QueryComponent<MeshFilter>();
        ASSERT_NE(renderer->GetCachedMesh(), nullptr);
        ASSERT_EQ(renderer->GetSharedMesh(), filter->GetSharedMesh()) << "the filter handed its mesh over";
        ASSERT_EQ(renderer->GetCachedMesh(), static_cast<Mesh*>(filter->GetSharedMesh()));
        ASSERT_TRUE(renderer->IsInScene());
    }

    // Computes each renderer's world bounds, which the numpy check compares against the transforms
    // and the local mesh bounds.
    UpdateAllRenderers();
    ExpectBoundsAsNumpy(renderers, "after loading");
    for (MeshRenderer* renderer : renderers)
    {
        const TransformInfo& info = renderer->GetTransformInfo();
        ASSERT_EQ(std::memcmp(&info.prevWorldMatrix, &info.worldMatrix, sizeof(Matrix4x4f)), 0)
            << "a renderer's first previous matrix is its current one";
    }
    Rand rand(11);
    // Frame 2 moves every 4th renderer and frame 3 every 5th. Each moved renderer shifts x by a
    // random ±5 and y by 1, and turns about the y axis.
    for (int frame = 2; frame <= 3; ++frame)
    {
        for (std::size_t i = 0; i < renderers.size(); i += 2 + frame)
        {
            Transform& transform = *renderers[i]->GetGameObject().QueryTransform();
            transform.SetLocalPosition(transform.GetLocalPosition() + Vector3f(Random(rand, -5, 5), 1, 0));
            transform.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), Random(rand, 0, 6)));
        }
        // Advances the update manager's frame before bounds are recomputed for the moved
        // transforms.
        GetRendererUpdateManager().IncrementCurrentFrame();
        UpdateAllRenderers();
        ExpectBoundsAsNumpy(renderers, frame == 2 ? "frame 2" : "frame 3");
    }

    std::vector<MeshRenderer*> visible;
    // Every seventh renderer is visible: indices 0, 7, ..., 9996, which is 1429 renderers.
    for (std::size_t i = 0; i < renderers.size(); i += 7)
        visible.push_back(renderers[i]);
    Mesh* small = nullptr;
    // Two passes check that each extraction takes references on the mesh data and that cleanup
    // returns them, leaving the count at 1 again for the next pass.
    for (int pass = 0; pass < 2; ++pass)
    {
        RenderNodeQueue queue(kMemRenderer);
        ASSERT_EQ(Extract(queue, visible), visible.size()) << "pass " << pass;
        for (std::uint32_t n = 0; n < queue.GetNodeCount(); ++n)
        {
            const RenderNode& node = queue.GetNode(n);
            const MeshRenderer& renderer = *static_cast<const MeshRenderer*>(node.renderer);
            const Mesh& mesh = *renderer.GetCachedMesh();
            const MeshRenderingData& data = *static_cast<const MeshRenderingData*>(node.rendererData);
            ASSERT_EQ(node.meshID, mesh.GetMeshID());
            ASSERT_NE(node.meshID, 0u);
            ASSERT_EQ(node.instanceID, renderer.GetInstanceID());
            ASSERT_EQ(data.m_InstanceID, renderer.GetInstanceID());
            ASSERT_EQ(data.m_SharedMeshData, &mesh.GetMeshData());
            ASSERT_EQ(data.m_AdditionalSharedMeshData, nullptr);
            ASSERT_EQ(node.staticBatchSubMeshCount, 0);
            ASSERT_EQ(node.batchingFlags, 3u) << "dynamic batching and instancing";
            ASSERT_EQ(node.drawCallback, &DrawUtil::DrawMeshRawFromNodeQueue);
            ASSERT_EQ(node.cleanupCallback, &DrawUtil::CleanupDrawMeshRawFromNodeQueue);
            // The node carries the same world box that the renderer scene holds for its handle.
            ASSERT_EQ(node.worldAABB, GetRendererScene()->GetBoundingBox(renderer.GetSceneHandle()));
            // Captures the shared "small" mesh for the reference-count checks and the deletion
            // below.
            if (std::strcmp(mesh.GetName(), "small") == 0)
                small = const_cast<Mesh*>(&mesh);
        }
        ASSERT_NE(small, nullptr);
        EXPECT_GT(small->GetMeshData().GetRefCount(), 1) << "the nodes hold the mesh's records";
        queue.Cleanup();
        EXPECT_EQ(small->GetMeshData().GetRefCount(), 1) << "the clean-up gave them back";
    }

    // A snapshot outlives its mesh: the main thread deletes the mesh while a node holds it.
    RenderNodeQueue held(kMemRenderer);
    ASSERT_EQ(Extract(held, visible), visible.size());
    // Deleting the small mesh empties the cached mesh of every even-indexed renderer, while held
    // still has nodes that use its data.
    DestroySingleObject(small);
    std::size_t emptied = 0;
    for (MeshRenderer* renderer : renderers)
        if (renderer->GetCachedMesh() == nullptr)
        {
            ++emptied;
            AABB local;
            renderer->GetLocalAABB(local);
            ASSERT_EQ(local, AABB::zero);
            // Adding a node by hand needs a per-thread allocator over held's pages. A renderer
            // without a mesh returns -1 and adds no node.
            PerThreadPageAllocator pages(&held.GetPageAllocator());
            const DeprecatedSourceData source = {renderer, 0.0f, 0, &pages};
            ASSERT_EQ(renderer->AddAsRenderNode(held, source), -1);
        }
    // 5000 of the 10000 renderers, namely those on the small mesh.
    EXPECT_EQ(emptied, renderers.size() / 2) << "the renderers of the deleted mesh, and only they";
    held.Cleanup();
    std::size_t withMesh = 0;
    // The visible indices are 7*k; those with even k lost their mesh. That leaves the 714 with odd
    // k out of 1429.
    for (MeshRenderer* renderer : visible)
        withMesh += renderer->GetCachedMesh() != nullptr;
    EXPECT_LT(withMesh, visible.size());
    RenderNodeQueue after(kMemRenderer);
    EXPECT_EQ(Extract(after, visible), withMesh) << "renderers without a mesh make no node";
    // Updating again runs over renderers that now have no mesh.
    UpdateAllRenderers();
}

class MeshRendererTest : public plenxtest::RendererTest
{
protected:
    void RegisterExtraClasses() override { RegisterMeshRendererClasses(); }
    void RegisterMessageCallbacks() override
    {
        // Any renderer component that receives kMeshFilterChanged bumps g_FilterChanged, so the
        // counter counts deliveries to renderers.
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Renderer>(), kMeshFilterChanged, CountFilterChanged,
                                                      nullptr);
    }
    void SetUp() override
    {
        RendererTest::SetUp();
        ResetGraphicsCaps();
        for (std::uint32_t& dimensions : GetGraphicsCaps().vertexFormatDimensions)
            dimensions = 15;
        // The recording device replaces the null device so that the draw test can read back each
        // range it was given.
        m_Device = PLX_NEW(DrawRecordingDevice, kMemGfxDevice)();
        SetGfxDevice(m_Device);
        g_FilterChanged = 0;
    }
    void TearDown() override
    {
        // The fixture is torn down while the device is still set, and the device is detached only
        // after that.
        RendererTest::TearDown();
        SetGfxDevice(nullptr);
        PLX_DELETE(m_Device, kMemGfxDevice);
        ResetGraphicsCaps();
    }
    Mesh* MakeMesh(float scale = 1.0f)
    {
        Mesh* mesh = Make<Mesh>();
        FillTwoPartMesh(*mesh, scale);
        return mesh;
    }
    DrawRecordingDevice* m_Device = nullptr;
};

TEST_F(MeshRendererTest, TheFilterPushesEveryAssignmentAndItsDestructionEmptiesTheRenderer)
{
    MeshFilter* filter = MakeOnGameObject<MeshFilter>();
    GameObject& go = filter->GetGameObject();
    Mesh* mesh = MakeMesh();

    filter->SetSharedMesh(mesh);
    EXPECT_EQ(g_FilterChanged, 0) << "no renderer yet to hear it";
    // Produced, reset, added and awoken by hand. AssignMeshToRenderer then pushes the filter's
    // mesh and sends one message.
    MeshRenderer* renderer = Object::Produce<MeshRenderer>();
    renderer->Reset();
    go.AddComponentInternal(renderer);
    renderer->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    filter->AssignMeshToRenderer();
    EXPECT_EQ(renderer->GetCachedMesh(), mesh) << "a renderer added after the filter is served";
    EXPECT_EQ(g_FilterChanged, 1);
    AABB local;
    renderer->GetLocalAABB(local);
    EXPECT_EQ(local, mesh->GetLocalAABB());

    // The same mesh again still refreshes the renderer and sends the message.
    renderer->SetStaticBatchInfo(1, 1);
    renderer->OnDidDeleteMesh();
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    filter->SetSharedMesh(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_EQ(g_FilterChanged, 2);

    // Static batch ranges: one sub-mesh, then the union of two, with the mesh as batch index.
    renderer->SetStaticBatchInfo(1, 1);
    renderer->UpdateLocalAABB();
    renderer->GetLocalAABB(local);
    EXPECT_EQ(local, mesh->GetSubMesh(1).localAABB);
    EXPECT_EQ(renderer->GetStaticBatchIndex(), mesh->GetInstanceID());
    // Sub-meshes 0 and 1 together span x -1..5, y -1..1 and z -2..2, which gives center (2, 0, 0)
    // and extent (3, 1, 2).
    renderer->SetStaticBatchInfo(0, 2);
    renderer->UpdateLocalAABB();
    renderer->GetLocalAABB(local);
    ExpectBoxNear(local, AABB(Vector3f(2, 0, 0), Vector3f(3, 1, 2)));
    // First sub-mesh 1 with a count of 5 runs past the two sub-meshes, and the whole mesh's box is
    // expected instead.
    renderer->SetStaticBatchInfo(1, 5);
    renderer->UpdateLocalAABB();
    renderer->GetLocalAABB(local);
    EXPECT_EQ(local, mesh->GetLocalAABB()) << "a range past the sub-meshes reads none of them";

    // A mesh edit reaches the renderer through the mesh's message.
    renderer->ResetStaticBatchInfo();
    mesh->SetLocalAABB(AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1)));
    mesh->NotifyObjectUsers(kDidModifyBounds);
    renderer->GetLocalAABB(local);
    EXPECT_EQ(local, AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1)));

    // The instantiated copy replaces the mesh once and keeps the static-batch range.
    renderer->SetStaticBatchInfo(1, 1);
    // The first request creates the copy, hands it to the renderer and keeps the renderer's range
    // of sub-mesh 1, count 1.
    Mesh* instance = filter->GetInstantiatedMesh();
    ASSERT_NE(instance, nullptr);
    Keep(instance);
    EXPECT_NE(instance, mesh);
    EXPECT_STREQ(instance->GetName(), (std::string(mesh->GetName()) + " Instance").c_str());
    EXPECT_EQ(renderer->GetCachedMesh(), instance);
    EXPECT_EQ(renderer->GetStaticBatchInfo().subMeshCount, 1);
    EXPECT_EQ(renderer->GetStaticBatchInfo().firstSubMesh, 1);
    // A second request returns the same instance without another message.
    const int changes = g_FilterChanged;
    EXPECT_EQ(filter->GetInstantiatedMesh(), instance);
    EXPECT_EQ(g_FilterChanged, changes) << "the second request sends nothing";

    // Destroying the filter leaves the renderer with no mesh.
    filter->WillDestroyComponent();
    EXPECT_TRUE(renderer->GetSharedMesh().IsNull());
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    renderer->GetLocalAABB(local);
    EXPECT_EQ(local, AABB::zero);
    PerThreadPageAllocator pages;
    RenderNodeQueue queue(kMemRenderer);
    // The allocator is initialized over this queue's pages, and one node slot is reserved for
    // AddAsRenderNode.
    pages.Initialize(&queue.GetPageAllocator());
    queue.AddNodes(1);
    const DeprecatedSourceData source = {renderer, 0.0f, 0, &pages};
    EXPECT_EQ(renderer->AddAsRenderNode(queue, source), -1);
    // The reserved, unfilled slot is dropped before the queue goes away.
    queue.GetNodeArray().resize_uninitialized(0);
}

TEST_F(MeshRendererTest, NodesDrawTheClampedSubMeshAndAddMotionVectorsOnlyWithAFreeStream)
{
    MeshRenderer* renderer = MakeOnGameObject<MeshRenderer>();
    Mesh* mesh = MakeMesh();
    // A third sub-mesh, so that index 7 of 3 draws the last one.
    SharedMeshData& data = mesh->GetWritableMeshData();
    // The copy of sub-mesh 0 is cut to 3 indices, so a draw of it can be told apart from sub-mesh
    // 0.
    data.m_SubMeshes.push_back(data.m_SubMeshes[0]);
    data.m_SubMeshes[2].indexCount = 3;
    renderer->SetSharedMesh(mesh);
    // The mesh is dirty here, and adding the node is expected to upload it and clear that state.
    ASSERT_TRUE(mesh->IsDirty());

    RenderNodeQueue queue(kMemRenderer);
    PerThreadPageAllocator pages(&queue.GetPageAllocator());
    queue.AddNodes(1);
    const DeprecatedSourceData source = {renderer, 0.0f, 0, &pages};
    // The single reserved slot is filled, so its index is 0.
    ASSERT_EQ(renderer->AddAsRenderNode(queue, source), 0);
    EXPECT_FALSE(mesh->IsDirty()) << "the one-node path uploads first";
    const RenderNode& node = queue.GetNode(0);
    EXPECT_EQ(node.meshID, mesh->GetMeshID());
    const MeshRenderingData& snapshot = *static_cast<const MeshRenderingData*>(node.rendererData);

    MeshBuffers buffers;
    DrawBuffersRange range;
    // Index 7 of 3 sub-meshes gives the last one: 3 indices starting at sub-mesh 0's first byte.
    ASSERT_TRUE(snapshot.ExtractMeshBuffersAndDrawRange(kShaderChannelMaskVertex, 7, buffers, range));
    EXPECT_EQ(range.indexCount, 3u);
    EXPECT_EQ(range.firstIndexByte, data.m_SubMeshes[2].firstByte);
    // Sub-mesh 1 starts 12 bytes in and has 6 indices, with one vertex stream and an index buffer.
    ASSERT_TRUE(snapshot.ExtractMeshBuffersAndDrawRange(kShaderChannelMaskVertex, 1, buffers, range));
    EXPECT_EQ(range.firstIndexByte, 12u);
    EXPECT_EQ(range.indexCount, 6u);
    EXPECT_EQ(buffers.vertexStreamCount, 1);
    EXPECT_NE(buffers.indexBuffer, nullptr);

    // Previous positions take a free stream; with all four bound they add nothing.
    MeshRenderingData motion = snapshot;
    // The address of motion serves as a recognizable buffer pointer for the comparisons that
    // follow.
    GfxBuffer* previous = reinterpret_cast<GfxBuffer*>(&motion);
    motion.m_PreviousPositionsBuffer = previous;
    ASSERT_TRUE(motion.ExtractMeshBuffers(kShaderChannelMaskVertex, buffers, true));
    // With one stream bound, the previous positions take stream 1 with the same stride as stream
    // 0.
    ASSERT_EQ(buffers.vertexStreamCount, 2);
    EXPECT_EQ(buffers.vertexStreams[1].buffer, previous);
    EXPECT_EQ(buffers.vertexStreams[1].stride, buffers.vertexStreams[0].stride);
    // A copy of the shared data with every stream filled from stream 0. The expectation of four
    // streams, none of them the marker, shows no free stream is left for the previous positions.
    SharedMeshRenderingData full(*snapshot.m_SharedMeshRenderingData);
    for (int s = 1; s < kMaxVertexStreams; ++s)
        full.m_VertexStreams[s] = full.m_VertexStreams[0];
    motion.m_SharedMeshRenderingData = &full;
    ASSERT_TRUE(motion.ExtractMeshBuffers(kShaderChannelMaskVertex, buffers, true));
    EXPECT_EQ(buffers.vertexStreamCount, 4);
    for (int s = 0; s < 4; ++s)
        EXPECT_NE(buffers.vertexStreams[s].buffer, previous);

    // The node's callbacks draw through the device: one range per call, each node alone.
    node.drawCallback(queue, 0, kShaderChannelMaskVertex, 7);
    const std::uint32_t nodeIndices[2] = {0, 0};
    const std::int32_t subsets[2] = {0, 1};
    node.drawBatchCallback(queue, RenderMultipleData{nodeIndices, subsets, 2}, kShaderChannelMaskVertex);
    ASSERT_EQ(m_Device->draws.size(), 3u);
    EXPECT_EQ(m_Device->draws[0].range.indexCount, 3u);
    EXPECT_EQ(m_Device->draws[1].range.firstIndexByte, 0u);
    EXPECT_EQ(m_Device->draws[2].range.firstIndexByte, 12u);
    EXPECT_NE(m_Device->draws[2].indexBuffer, nullptr);

    // No GPU data: nothing to draw.
    MeshRenderingData none = snapshot;
    SharedMeshRenderingData empty(kMemGeometry);
    none.m_SharedMeshRenderingData = &empty;
    EXPECT_FALSE(none.ExtractMeshBuffersAndDrawRange(kShaderChannelMaskVertex, 0, buffers, range));
    EXPECT_EQ(buffers.vertexStreamCount, 0);
    // Cleanup runs the node's cleanup callback, which returns the mesh data's reference count to
    // 1.
    queue.Cleanup();
    EXPECT_EQ(mesh->GetMeshData().GetRefCount(), 1) << "the clean-up callback released the snapshot";
}
} // namespace
