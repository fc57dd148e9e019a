// The renderer base: its state after construction, lightmap indices, sorting groups, and
// flattening into render nodes in the job and main-thread forms.
#include "runtime/camera/BaseRenderer.h"

#include "runtime/allocator/PerThreadPageAllocator.h"
#include "runtime/camera/RenderNodeQueue.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/shaders/SharedMaterialData.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using plenxtest::RendererTest;

// A renderer that is no component: the intermediate kind.
class IntermediateTestRenderer : public BaseRenderer
{
public:
    IntermediateTestRenderer() : BaseRenderer(kRendererIntermediate)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.prevWorldMatrix.SetIdentity();
        m_TransformInfo.worldAABB = AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
        m_TransformInfo.localAABB = m_TransformInfo.worldAABB;
        m_TransformInfo.transformType = 0;
    }
    int GetLayer() const override { return 4; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
};

// One node of a queue, flattened by hand with a page allocator of its own.
struct NodeScratch
{
    RenderNodeQueue queue{kMemRenderer};
    PerThreadPageAllocator pages;
    RenderNode* node = nullptr;

    NodeScratch()
    {
        pages.Initialize(&queue.GetPageAllocator());
        node = &queue.GetNode(queue.AddNodes(1));
        std::memset(static_cast<void*>(node), 0, sizeof(RenderNode));
    }
};

// The flags are kRendererMesh plus bits 6, 8, 10, 14, 16 and 18. Bits 16 and 17 hold the light
// probe usage (see the probe test), so a fresh renderer reads usage 1 there, the value the
// blend-probes rows expect.
TEST_F(RendererTest, ARendererStartsWithTheDefaultsOfItsBaseAndOfAComponent)
{
    TestRenderer* renderer = Make<TestRenderer>();
    const std::uint32_t expected =
        kRendererMesh | (1u << 6) | (1u << 8) | (1u << 10) | (1u << 14) | (1u << 16) | (1u << 18);
    EXPECT_EQ(renderer->GetRendererFlags(), expected);
    // The low 16 bits carry the sorting order offset by 0x8000, so the default order 0 gives
    // 0x8000. The common-flattening test sets order -3 and reads 0x7FFD.
    EXPECT_EQ(renderer->GetGlobalLayeringData(0).layerAndOrder, 0x80008000u);
    EXPECT_EQ(renderer->GetGlobalLayeringData(0).sortingGroupIDAndOrder, 0xFFFFF000u);
    EXPECT_EQ(renderer->GetLightmapIndexInt(kStaticLightmap), -1);
    EXPECT_EQ(renderer->GetLightmapST(kDynamicLightmap), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(renderer->GetLightProbeIndex(), -1);
    EXPECT_FALSE(renderer->IsInScene());

    // The order is masked to 12 bits, so 0x1234 & 0xFFF reads back as 0x234. The group ID written
    // before it reads back unchanged.
    renderer->SetSortingGroupID(5, 0);
    renderer->SetSortingGroupOrder(0x1234, 0);
    EXPECT_EQ(renderer->GetSortingGroupOrder(0), 0x234u) << "only 12 bits of the order are kept";
    EXPECT_EQ(renderer->GetSortingGroupID(0), 5u);
}

TEST_F(RendererTest, LightmapIndicesOutsideSixteenBitsAreStoredAsNone)
{
    struct Case
    {
        int stored;
        int readBack;
        bool logs;
    };
    // Each row gives the value written, the value read back and whether an error is logged. 65535
    // reads back as -1 without a log, and so do 70000 and -2, but those two also log.
    const Case cases[] = {{-1, -1, false},    {0, 0, false},     {65534, 65534, false},
                          {65535, -1, false}, {70000, -1, true}, {-2, -1, true}};
    TestRenderer* renderer = Make<TestRenderer>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // The index is reset to 5 before each case. A bad value that were skipped would read back
        // 5, so reading -1 shows the bad value really was stored as none.
        renderer->SetLightmapIndexIntNoDirty(5, kDynamicLightmap);
        if (c.logs)
            EXPECT_LOG(kLogTypeError, "Lightmap index must be less than 65535");
        renderer->SetLightmapIndexIntNoDirty(c.stored, kDynamicLightmap);
        EXPECT_EQ(renderer->GetLightmapIndexInt(kDynamicLightmap), c.readBack);
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(RendererTest, CommonFlatteningCopiesTheBlockAndTakesAReferenceOnTheCustomProperties)
{
    // The renderer sits at (3,4,5) with asset bounds centred at the origin. The node's world
    // bounds are therefore the asset bounds moved to (3,4,5), with the second vector unchanged.
    TestRenderer* renderer = MakeOnGameObject<TestRenderer>(Vector3f(3, 4, 5));
    renderer->GetGameObject().SetLayer(7);
    renderer->SetAsset(MakeAsset(AABB(Vector3f(0, 0, 0), Vector3f(1, 2, 3))));
    // The static lightmap index lands in lightmapIndex[0].
    renderer->SetLightmapIndexIntNoDirty(12, kStaticLightmap);
    // A sorting order of -3 gives -3 + 0x8000 = 0x7FFD in the low half of layerAndOrder.
    renderer->SetSortingOrder(-3);
    ShaderPropertySheet* properties = renderer->GetCustomPropertiesRememberToUpdateHash();
    properties->SetFloat(Quellform::FastPropertyName("_Glow"), 2.5f);
    // The hash is computed before flattening, so the node's copied hash and layout hash match the
    // sheet's current ones.
    properties->ComputeHash();
    const TransformInfo& info = renderer->GetTransformInfoAndUpdateSlow();

    NodeScratch scratch;
    BaseRenderer::FlattenCommonData(*renderer, info, 0.25f, *scratch.node);
    const RenderNode& node = *scratch.node;
    EXPECT_EQ(node.worldAABB, AABB(Vector3f(3, 4, 5), Vector3f(1, 2, 3)));
    EXPECT_EQ(node.lightmapIndex[0], 12);
    EXPECT_EQ(node.layeringData.layerAndOrder, 0x80007FFDu);
    EXPECT_EQ(node.rendererFlags, renderer->GetRendererFlags());
    EXPECT_EQ(node.customProperties, properties);
    // The count is 2: one reference is the renderer's and one is the node's.
    EXPECT_EQ(properties->GetRefCount(), 2) << "the node holds its own reference";
    EXPECT_EQ(node.customPropertiesHash, properties->GetHash());
    EXPECT_EQ(node.customPropertiesLayoutHash, properties->GetLayoutHash());
    EXPECT_EQ(node.layer, 7u);
    EXPECT_EQ(node.instanceID, renderer->GetInstanceID());
    EXPECT_EQ(node.lodFade, 0.25f);
    EXPECT_EQ(node.reflectionProbeIndex[0], -1);
    EXPECT_EQ(node.renderer, renderer);

    // The renderer changes its sheet now: the node keeps the one it referenced.
    renderer->GetCustomPropertiesRememberToUpdateHash()->SetFloat(Quellform::FastPropertyName("_Glow"), 1.0f);
    EXPECT_NE(renderer->GetCustomPropertiesPtr(), properties) << "a shared sheet is copied before a write";
    EXPECT_EQ(properties->GetFloatValue(0), 2.5f);
    // Cleanup gives back the node's references before the scratch queue is destroyed.
    scratch.queue.Cleanup();

    // The intermediate renderer has no game object. Its node gets instance ID 0, LOD mask 0, the
    // layer from its GetLayer override (4), and no custom properties with hash 0.
    IntermediateTestRenderer intermediate;
    NodeScratch second;
    BaseRenderer::FlattenCommonData(intermediate, intermediate.GetTransformInfo(), 0.0f, *second.node);
    EXPECT_EQ(second.node->instanceID, 0);
    EXPECT_EQ(second.node->lodMask, 0);
    EXPECT_EQ(second.node->layer, 4u);
    EXPECT_EQ(second.node->customProperties, nullptr);
    EXPECT_EQ(second.node->customPropertiesHash, 0u);
}

TEST_F(RendererTest, MaterialFlatteningInBothFormsAndTheJobFormsFailuresLeaveNoReference)
{
    Material* fallback = Make<Material>();
    // Empty material slots fall back to this default.
    Material::SetDefault(fallback);
    Material* material = Make<Material>();
    material->SetCustomRenderQueue(3000);
    TestRenderer* renderer = MakeOnGameObject<TestRenderer>();

    {
        NodeScratch scratch;
        // With no material slots, both forms succeed, leave the count at 0 and leave the material
        // pointer null.
        for (const bool job : {false, true})
        {
            EXPECT_TRUE(job ? BaseRenderer::FlattenSharedMaterialData<true>(*renderer, scratch.pages, *scratch.node)
                            : BaseRenderer::FlattenSharedMaterialData<false>(*renderer, scratch.pages, *scratch.node));
            EXPECT_EQ(scratch.node->materialCount, 0);
            EXPECT_EQ(scratch.node->materials, nullptr);
        }
    }

    // Two slots are used: slot 0 holds the material and slot 1 stays empty.
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(PPtr<Material>(material), 0);
    {
        // The job form needs shared data whose hashes are up to date: a keyword change leaves
        // them to the main thread.
        material->EnableKeyword("_CHANGED");
        NodeScratch scratch;
        EXPECT_FALSE(BaseRenderer::FlattenSharedMaterialData<true>(*renderer, scratch.pages, *scratch.node));
        EXPECT_EQ(scratch.node->materialCount, 0);
    }
    // The main-thread form runs first in this loop. The job form is then expected to succeed even
    // after the keyword change above.
    for (const bool job : {false, true})
    {
        SCOPED_TRACE(job ? "job form" : "main-thread form");
        NodeScratch scratch;
        const bool done = job ? BaseRenderer::FlattenSharedMaterialData<true>(*renderer, scratch.pages, *scratch.node)
                              : BaseRenderer::FlattenSharedMaterialData<false>(*renderer, scratch.pages, *scratch.node);
        ASSERT_TRUE(done);
        ASSERT_EQ(scratch.node->materialCount, 2);
        const RenderNodeMaterial* slots = scratch.node->materials;
        // The material slots come from the page allocator aligned to 16 bytes.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slots) % 16, 0u);
        EXPECT_EQ(slots[0].sharedMaterialData->m_MaterialInstanceID, material->GetInstanceID());
        EXPECT_EQ(slots[0].customRenderQueue, 3000);
        EXPECT_EQ(slots[1].sharedMaterialData->m_MaterialInstanceID, fallback->GetInstanceID())
            << "an empty slot draws with the default material";
        // A slot without a custom render queue reads -1, while the material set to 3000 keeps it.
        EXPECT_EQ(slots[1].customRenderQueue, -1);
        // The shared data holds one reference from the material and one from the node.
        EXPECT_EQ(slots[0].sharedMaterialData->GetRefCount(), 2);
    }

    // A slot naming a material that is not loaded fails the whole node in a job; the reference
    // taken for slot 0 is given back.
    SharedMaterialData* data = material->AcquireSharedMaterialData();
    const int before = data->GetRefCount();
    // The instance ID 123456 names no loaded object.
    renderer->SetMaterial(PPtr<Material>(123456), 1);
    NodeScratch scratch;
    EXPECT_FALSE(BaseRenderer::FlattenSharedMaterialData<true>(*renderer, scratch.pages, *scratch.node));
    // The count is unchanged because the reference taken for slot 0 was released when slot 1
    // failed.
    EXPECT_EQ(data->GetRefCount(), before);
    EXPECT_EQ(scratch.node->materialCount, 0);
    data->Release();
}

TEST_F(RendererTest, ProbeFlatteningByLightProbeUsage)
{
    TestRenderer* renderer = MakeOnGameObject<TestRenderer>(Vector3f(1, 0, 0));
    renderer->SetAsset(MakeAsset(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
    const TransformInfo& info = renderer->GetTransformInfoAndUpdateSlow();
    LightProbeContext context;
    context.Init(nullptr, nullptr);

    struct Case
    {
        LightProbeUsage usage;
        bool explicitProbe;
        // Rows with BlendProbes or ProxyVolume and no explicit probe set the index to -1. Off and
        // CustomProvided leave the 77 sentinel. An explicit probe 9 puts 9 there.
        std::int32_t expectedTetrahedron; // 77: untouched
        // The usage value is read from bits 16–17 of the node's flags: Off gives 0, BlendProbes
        // and ProxyVolume give 1, and CustomProvided gives 3.
        std::uint32_t expectedUsage;
    };
    const Case cases[] = {
        {kLightProbeUsageBlendProbes, false, -1, 1}, {kLightProbeUsageProxyVolume, false, -1, 1},
        {kLightProbeUsageOff, false, 77, 0},         {kLightProbeUsageCustomProvided, false, 77, 3},
        {kLightProbeUsageBlendProbes, true, 9, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.usage));
        renderer->SetLightProbeUsage(c.usage);
        renderer->SetExplicitLightProbeIndex(c.explicitProbe ? 9 : -1);
        NodeScratch scratch;
        // Common data is flattened first, so the sentinel written after it shows only what the
        // probe flattening changes.
        BaseRenderer::FlattenCommonData(*renderer, info, 0.0f, *scratch.node);
        scratch.node->lightProbeCoords.tetIndex = 77;
        BaseRenderer::FlattenProbeData(*renderer, info, context, *scratch.node);
        EXPECT_EQ(scratch.node->lightProbeCoords.tetIndex, c.expectedTetrahedron);
        EXPECT_EQ((scratch.node->rendererFlags >> 16) & 3u, c.expectedUsage);
        EXPECT_EQ(scratch.node->lightProbeProxyVolumeHandle, -1);
        EXPECT_EQ(scratch.node->reflectionProbeIndex[0], -1);
        // With no reflection probes found, the index stays -1 and the probe bounds are the
        // renderer's world bounds.
        EXPECT_EQ(scratch.node->reflectionProbeBounds, info.worldAABB);
        EXPECT_EQ(renderer->GetLightProbeIndex(), c.explicitProbe ? 9 : -1)
            << "an explicit probe index is never overwritten";
    }
}

TEST_F(RendererTest, TheDefaultNodeHasNoDrawCallbacksAndTheQueueGivesBackItsReferences)
{
    Material* material = Make<Material>();
    TestRenderer* renderer = MakeOnGameObject<TestRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(PPtr<Material>(material), 0);
    RenderNodeQueue queue(kMemRenderer);
    PerThreadPageAllocator pages(&queue.GetPageAllocator());
    const std::uint32_t index = queue.AddNodes(1);
    // The fields are the renderer, LOD fade 0, the node index already added, and the page
    // allocator for material slots.
    const DeprecatedSourceData source = {renderer, 0.0f, static_cast<std::int32_t>(index), &pages};
    // The call returns the node index it filled.
    EXPECT_EQ(renderer->AddAsRenderNode(queue, source), static_cast<std::int32_t>(index));
    const RenderNode& node = queue.GetNode(index);
    EXPECT_EQ(node.drawCallback, nullptr);
    EXPECT_EQ(node.cleanupCallback, nullptr);
    EXPECT_EQ(node.rendererData, nullptr);
    EXPECT_EQ(node.batchKey, 0);
    SharedMaterialData* data = node.materials[0].sharedMaterialData;
    EXPECT_EQ(data->GetRefCount(), 2);
    queue.Cleanup();
    // Cleanup releases the node's material reference, leaving only the material's own.
    EXPECT_EQ(data->GetRefCount(), 1);
}

// Records what the culling callback received, so the test can check which list ran and with what
// arguments.
struct CullingCall
{
    int calls = 0;
    BaseRenderer* renderer = nullptr;
    std::size_t count = 0;
    Matrix4x4f matrix;
};
// Counts each call and keeps the first renderer, the renderer count and the matrix from the last
// call.
void RecordCulling(void* userData, BaseRenderer** renderers, std::size_t count, const ScriptableCullingParameters&,
                   const Matrix4x4f& matrix)
{
    CullingCall& call = *static_cast<CullingCall*>(userData);
    ++call.calls;
    call.renderer = renderers[0];
    call.count = count;
    call.matrix = matrix;
}

TEST_F(RendererTest, TheCullingCallbackRunsTheListOfTheRenderersTypeAlone)
{
    TestRenderer* renderer = Make<TestRenderer>();
    CullingCall mine, other;
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // Callbacks are registered per renderer type. The line list stands in for a type that must not
    // be called.
    ASSERT_TRUE(callbacks.rendererCullingOutputReady[kRendererMesh].Register(RecordCulling, &mine));
    ASSERT_TRUE(callbacks.rendererCullingOutputReady[kRendererLine].Register(RecordCulling, &other));
    renderer->RendererCullingCallback();
    // Both entries are removed before the checks, so the global lists are left as they were found.
    callbacks.rendererCullingOutputReady[kRendererMesh].Unregister(RecordCulling, &mine);
    callbacks.rendererCullingOutputReady[kRendererLine].Unregister(RecordCulling, &other);
    EXPECT_EQ(mine.calls, 1);
    EXPECT_EQ(mine.renderer, renderer);
    EXPECT_EQ(mine.count, 1u);
    Matrix4x4f identity;
    identity.SetIdentity();
    // The matrices are compared bytewise, because an exact identity is expected.
    EXPECT_EQ(std::memcmp(&mine.matrix, &identity, sizeof(Matrix4x4f)), 0) << "without a camera: the identity";
    EXPECT_EQ(other.calls, 0);
}

void FillerCulling(void*, IndexList*, RendererCullData*) {}

TEST_F(RendererTest, ASceneMadeWhenTheCullingListIsFullReportsTheRefusedRegistration)
{
    CallbackArray2<IndexList*, RendererCullData*>& list = GlobalCallbacks::Get().afterCullingOutputReady;
    const unsigned before = list.GetNumRegistered();
    // The vector is sized to kMaxCallback so every filler has its own distinct user-data address.
    std::vector<int> fillers(kMaxCallback);
    // This loop fills the list to kMaxCallback, so the next registration, made by the scene, is
    // refused.
    for (unsigned i = before; i < kMaxCallback; ++i)
        ASSERT_TRUE(list.Register(FillerCulling, &fillers[i]));
    EXPECT_LOG(kLogTypeError, "Callback registration failed. Increase kMaxCallback.");
    {
        // The scene is constructed and destroyed inside this block.
        RendererScene extra;
    }
    // The extra scene's clean-up took the first entry of the function: the global scene's.
    for (unsigned i = before; i < kMaxCallback; ++i)
        list.Unregister(FillerCulling, &fillers[i]);
    // If the extra scene's clean-up removed the global scene's entry, it is registered again so
    // later tests see the list as before.
    if (!list.IsRegistered(RendererScene::SceneAfterCullingOutputReady))
    {
        ASSERT_TRUE(list.Register(RendererScene::SceneAfterCullingOutputReady));
    }
    // The list ends with the same number of entries it started with.
    EXPECT_EQ(list.GetNumRegistered(), before);
}
} // namespace
