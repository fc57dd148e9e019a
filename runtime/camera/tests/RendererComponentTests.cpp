// The renderer component: its stored form, sorting, materials and static batches, scene
// membership with its game object, and custom properties.
#include "runtime/camera/Renderer.h"

#include "runtime/baseclasses/TagManager.h"
#include "runtime/camera/tests/RendererTestFixture.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/TransformHierarchyChangeDispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace
{
using plenxtest::RendererTest;

// The tag manager's sorting layers as stored: "Default" (ID 0) after a layer "Back".
struct StoredSortingLayers
{
    // Transfer writes version 2 and then the layer list in the order it was pushed, so
    // ReadSafeFromStoredForm sees Back before Default.
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    static const char* GetTypeString() { return "TagManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    }
};

TEST_F(RendererTest, TheStoredFieldsComeInOrderWithTheirTypesAndFlags)
{
    // meta holds the expected flags with both alignment bits masked out, while alignsAfter says
    // whether either alignment bit is set, so a change in padding shows up apart from a change in
    // the other flags.
    struct Field
    {
        const char* name;
        const char* type;
        std::uint32_t meta;
        bool alignsAfter;
    };
    const Field kFields[] = {
        {"m_GameObject", "PPtr<GameObject>", 0x41, false},
        {"m_Enabled", "bool", 1, false},
        {"m_CastShadows", "UInt8", 0, false},
        {"m_ReceiveShadows", "UInt8", 0x100, false},
        {"m_DynamicOccludee", "UInt8", 0x100, false},
        {"m_MotionVectors", "UInt8", 0, false},
        {"m_LightProbeUsage", "UInt8", 0, false},
        {"m_ReflectionProbeUsage", "UInt8", 0, true},
        {"m_LightmapIndex", "UInt16", 0x800001, false},
        {"m_LightmapIndexDynamic", "UInt16", 0x800001, false},
        {"m_LightmapTilingOffset", "Vector4f", 0x800001, false},
        {"m_LightmapTilingOffsetDynamic", "Vector4f", 0x800001, false},
        {"m_Materials", "vector", 0, true},
        {"m_StaticBatchInfo", "StaticBatchInfo", 1, false},
        {"m_StaticBatchRoot", "PPtr<Transform>", 1, false},
        {"m_ProbeAnchor", "PPtr<Transform>", 0, false},
        {"m_LightProbeVolumeOverride", "PPtr<GameObject>", 0, false},
        {"m_SortingLayerID", "int", 0x800001, false},
        {"m_SortingLayer", "SInt16", 1, false},
        {"m_SortingOrder", "SInt16", 1, true},
        {"m_Asset", "PPtr<TestBoundsAsset>", 0, false},
    };
    TestRenderer* renderer = Make<TestRenderer>();
    TypeTree tree(kMemTempAlloc);
    GenerateTypeTree(*renderer, tree);
    EXPECT_STREQ(tree.Root().Type(), "TestRenderer");
    std::size_t index = 0;
    // Each child of the root is compared with the next expected field; the ASSERT stops at an
    // extra field before it would index past the table, and the check after the loop catches a
    // missing one.
    for (TypeTreeIterator field = tree.Root().Children(); !field.IsNull(); field = field.Next(), ++index)
    {
        ASSERT_LT(index, std::size(kFields)) << "an extra field " << field.Name();
        SCOPED_TRACE(kFields[index].name);
        EXPECT_STREQ(field.Name(), kFields[index].name);
        EXPECT_STREQ(field.Type(), kFields[index].type);
        const std::uint32_t alignment = kAlignAfterMeta | kChildAlignsMeta;
        EXPECT_EQ(field.GetNode().m_MetaFlag & ~alignment, kFields[index].meta);
        EXPECT_EQ((field.GetNode().m_MetaFlag & alignment) != 0, kFields[index].alignsAfter);
        if (std::strcmp(field.Name(), "m_StaticBatchInfo") == 0)
        {
            EXPECT_STREQ(field.Children().Name(), "firstSubMesh");
            EXPECT_STREQ(field.Children().Type(), "UInt16");
            EXPECT_STREQ(field.Children().Next().Name(), "subMeshCount");
        }
    }
    EXPECT_EQ(index, std::size(kFields));
}

TEST_F(RendererTest, TwoBitFieldsAreStoredAsBytesAndReadBackMaskedInEitherByteOrder)
{
    TestRenderer* written = Make<TestRenderer>();
    written->SetShadowCastingMode(kShadowCastingShadowsOnly);
    written->SetLightProbeUsage(kLightProbeUsageProxyVolume);
    written->SetLightmapIndexIntNoDirty(0x1234, kStaticLightmap);
    written->SetSortingOrder(-2);
    written->SetMaterialCount(2);
    std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*written);
    // After the game object (12 bytes) and "m_Enabled": the six flag bytes, then padding.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes[13], 3) << "m_CastShadows";
    EXPECT_EQ(bytes[16], 1) << "m_MotionVectors";
    EXPECT_EQ(bytes[17], 2) << "m_LightProbeUsage";
    EXPECT_EQ(bytes[19], 0) << "padding";
    // The lightmap index is stored low byte first from byte 20, so 0x1234 sits as 0x34 and then
    // 0x12.
    EXPECT_EQ(bytes[20] | (bytes[21] << 8), 0x1234) << "m_LightmapIndex";

    // Damaged bytes: the other bits of each field are dropped.
    bytes[13] = 0xFE;
    // Only the low bits survive the read: 0xFE in m_CastShadows keeps 2, which reads back as
    // two-sided; the low bit of 0xF0 in m_ReceiveShadows is 0, so false; and 0xFD in
    // m_ReflectionProbeUsage keeps 1.
    bytes[14] = 0xF0;
    bytes[18] = 0xFD;
    TestRenderer* read = Make<TestRenderer>();
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    ReadObjectFromVector(*read, buffer);
    EXPECT_EQ(read->GetShadowCastingMode(), kShadowCastingTwoSided);
    EXPECT_FALSE(read->GetReceiveShadows());
    EXPECT_EQ(read->GetReflectionProbeUsage(), 1);
    EXPECT_EQ(read->GetLightProbeUsage(), kLightProbeUsageProxyVolume);
    EXPECT_EQ(read->GetRendererType(), kRendererMesh) << "no stored byte reaches the type bits";
    EXPECT_EQ(read->GetSortingOrder(), -2);
    EXPECT_EQ(read->GetMaterialCount(), 2);

    // The same data stored big-endian, through the safe reader.
    TypeTree tree(kMemTempAlloc);
    // The same type tree is used both to swap the stream and to describe it to the safe reader, so
    // the two agree on where each field lies.
    GenerateTypeTree(*written, tree);
    const std::vector<std::uint8_t> original = serializetest::WriteStreamedObject(*written);
    const std::vector<std::uint8_t> swapped = serializetest::SwapStreamByTree(tree, original);
    TestRenderer* big = Make<TestRenderer>();
    // The count is set to 0 first, so a count of 2 afterwards can only have come from the swapped
    // stream.
    big->SetMaterialCount(0);
    dynamic_array<std::uint8_t> swappedBuffer(swapped.begin(), swapped.end());
    MemoryCacheReader cacher(swappedBuffer);
    SafeBinaryRead reader;
    reader.Init(tree.Root(), 0, static_cast<long long>(swappedBuffer.size()), kSwapByteOrder)
        .InitRead(cacher, 0, swappedBuffer.size());
    big->VirtualRedirectTransfer(reader);
    reader.GetCachedReader().End();
    EXPECT_EQ(big->GetLightmapIndexInt(kStaticLightmap), 0x1234);
    EXPECT_EQ(big->GetSortingOrder(), -2);
    EXPECT_EQ(big->GetShadowCastingMode(), kShadowCastingShadowsOnly);
    EXPECT_EQ(big->GetMaterialCount(), 2);
}

TEST_F(RendererTest, SortingLayersAndOrdersPackIntoOneUnsignedKey)
{
    TagManager* tags = Make<TagManager>();
    StoredSortingLayers stored;
    SortingLayerEntry back;
    back.name = "Back";
    back.uniqueID = 77;
    SortingLayerEntry fallback;
    fallback.name = "Default";
    fallback.uniqueID = 0;
    stored.m_SortingLayers.push_back(back);
    stored.m_SortingLayers.push_back(fallback);
    serializetest::ReadSafeFromStoredForm(*tags, stored);
    // Registering the tag manager lets the renderer look up sorting layer IDs and names through
    // it.
    SetManagerPtrInContext(ManagerContext::kTagManager, tags);

    TestRenderer* renderer = Make<TestRenderer>();
    struct Case
    {
        std::int16_t order;
        std::uint32_t key;
    };
    // The low 16 bits hold the order plus 32768 and the high 16 bits hold the layer plus 0x8000:
    // order -32768 on the default layer gives 0x80000000, 32767 gives 0x8000FFFF, and 0 gives
    // 0x80008000.
    for (const Case& c : {Case{-32768, 0x80000000u}, Case{32767, 0x8000FFFFu}, Case{0, 0x80008000u}})
    {
        renderer->SetSortingOrder(c.order);
        EXPECT_EQ(renderer->GetGlobalLayeringData(0).layerAndOrder, c.key);
    }
    renderer->SetSortingLayerID(77);
    EXPECT_EQ(renderer->GetSortingLayer(), -1) << "listed before the default layer";
    // Layer -1 and order 0 give 0x7FFF in the high half and 0x8000 in the low half.
    EXPECT_EQ(renderer->GetGlobalLayeringData(0).layerAndOrder, 0x7FFF8000u);
    EXPECT_EQ(renderer->GetSortingLayerName(), "Back");
    EXPECT_EQ(renderer->GetSortingLayerID(), 77);

    // The expected error is registered before the call that logs it; an ID that no layer carries
    // leaves the sorting layer as it was.
    EXPECT_LOG(kLogTypeError, "Invalid layer id. Please use the unique id of the layer (which is not the same as its "
                              "index in the list).");
    renderer->SetSortingLayerID(1);
    EXPECT_EQ(renderer->GetSortingLayer(), -1) << "an unknown ID changes nothing";

    // The order it already has recomputes nothing.
    GlobalLayeringData marker = renderer->GetGlobalLayeringData(0);
    // A marker key is written directly; if SetSortingOrder(0) recomputed the key it would
    // overwrite 0x12345678, so the marker surviving shows that setting the current order is
    // skipped.
    marker.layerAndOrder = 0x12345678u;
    renderer->SetGlobalLayeringData(marker, 0);
    renderer->SetSortingOrder(0);
    EXPECT_EQ(renderer->GetGlobalLayeringData(0).layerAndOrder, 0x12345678u);
}

TEST_F(RendererTest, MaterialCountsClampTheStaticBatchAndSubsetsStayInsideIt)
{
    TestRenderer* renderer = Make<TestRenderer>();
    renderer->SetMaterialCount(3);
    // With three materials the batch starts at sub-mesh 10 and covers 2; lowering the material
    // count to 1 cuts subMeshCount to 1.
    renderer->SetStaticBatchInfo(10, 2);
    renderer->SetMaterialCount(1);
    EXPECT_EQ(renderer->GetStaticBatchInfo().subMeshCount, 1);
    renderer->SetStaticBatchInfo(10, 3);
    // Slot 5 maps to 10 plus the last covered offset, 3 - 1 = 2, which gives 12.
    EXPECT_EQ(renderer->GetSubsetIndex(5), 12) << "a batch clamps the slot to its last sub-mesh";
    renderer->CheckConsistency();
    EXPECT_EQ(renderer->GetStaticBatchInfo().subMeshCount, 1) << "and never covers more slots than materials";
    renderer->ResetStaticBatchInfo();
    // With a count of 0 no clamp applies, so slot 5 maps to 10 + 5 = 15.
    renderer->SetStaticBatchInfo(10, 0);
    EXPECT_EQ(renderer->GetSubsetIndex(5), 15);

    Material* shared = Make<Material>();
    renderer->SetMaterial(PPtr<Material>(shared), 0);
    // The first call replaces the shared material in slot 0 with a new instance and stores it
    // there; a second call returns that same instance.
    Material* own = renderer->GetAndAssignInstantiatedMaterial(0, false);
    Keep(own);
    EXPECT_NE(own, shared);
    EXPECT_EQ(renderer->GetMaterial(0).GetInstanceID(), own->GetInstanceID());
    EXPECT_EQ(renderer->GetAndAssignInstantiatedMaterial(0, false), own) << "made once";
    // Asking for slot 2 while only one material is set grows the list to three and puts the new
    // instance in slot 2.
    Material* extra = Keep(renderer->GetAndAssignInstantiatedMaterial(2, false));
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterial(2).GetInstanceID(), extra->GetInstanceID());
}

TEST_F(RendererTest, ARendererIsInTheSceneWhileEnabledRenderableAndOnAnActiveGameObject)
{
    TestRenderer* renderer = MakeOnGameObject<TestRenderer>();
    GameObject& go = renderer->GetGameObject();
    EXPECT_TRUE(renderer->IsInScene());
    // Being in the scene needs all three conditions from the test name, so each one is turned off
    // in turn and then restored.
    renderer->SetIsRenderable(false);
    EXPECT_FALSE(renderer->IsInScene());
    renderer->SetIsRenderable(true);
    go.Deactivate(kDeactivateNormal);
    EXPECT_FALSE(renderer->IsInScene());
    go.Activate();
    EXPECT_TRUE(renderer->IsInScene());

    // Shadow settings and the layer reach the node.
    renderer->SetShadowCastingMode(kShadowCastingShadowsOnly);
    renderer->SetIsDynamicOccludee(false);
    go.SetLayer(9);
    const SceneNode& node = Scene().GetRendererNode(renderer->GetSceneHandle());
    EXPECT_EQ(node.GetShadowCastingMode(), 3u);
    EXPECT_EQ(node.dynamicOccludee, 0);
    EXPECT_EQ(node.layer, 9u);

    // Two renderers on one game object: the parent-hierarchy interest is set once and goes
    // with the second.
    TestRenderer* second = Object::Produce<TestRenderer>();
    second->Reset();
    go.AddComponentInternal(second);
    second->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_TRUE(second->IsInScene());
    const TransformAccess access = go.QueryTransform()->GetTransformAccess();
    EXPECT_TRUE(TransformHierarchyChangeDispatch::GetSystemInterested(access, Renderer::kSystemParentHierarchy));
    // The interest stays while either renderer is enabled; only disabling the second, the last one
    // left in the scene, clears it.
    renderer->SetEnabled(false);
    EXPECT_TRUE(TransformHierarchyChangeDispatch::GetSystemInterested(access, Renderer::kSystemParentHierarchy));
    second->SetEnabled(false);
    EXPECT_FALSE(TransformHierarchyChangeDispatch::GetSystemInterested(access, Renderer::kSystemParentHierarchy));
}

TEST_F(RendererTest, CustomPropertiesAreCopiedOnlyWhenShared)
{
    TestRenderer* renderer = Make<TestRenderer>();
    ShaderPropertySheet* own = renderer->GetCustomPropertiesRememberToUpdateHash();
    // A fresh sheet has one reference, the renderer's, so the getter hands back the same sheet
    // without copying it.
    EXPECT_EQ(own->GetRefCount(), 1);
    EXPECT_EQ(renderer->GetCustomPropertiesRememberToUpdateHash(), own) << "not shared: the same sheet";

    ShaderPropertySheet other(kMemTempAlloc);
    other.SetFloat(Quellform::FastPropertyName("_Tint"), 0.5f);
    other.ComputeHash();
    // Copying replaces the renderer's properties, which is checked through the hash computed on
    // the source sheet.
    renderer->CopyCustomPropertiesFrom(other);
    EXPECT_EQ(renderer->GetCustomPropertiesPtr()->GetHash(), other.GetHash());

    // A second reference makes the sheet shared, so the getter copies it and drops its own
    // reference, which leaves the count at 1; the test's Release then frees its own hold.
    own->AddRef();
    ShaderPropertySheet* copy = renderer->GetCustomPropertiesRememberToUpdateHash();
    EXPECT_NE(copy, own);
    EXPECT_EQ(own->GetRefCount(), 1) << "the renderer let go of the shared sheet";
    EXPECT_EQ(copy->GetHash(), other.GetHash());
    own->Release();
    renderer->ClearCustomProperties();
    EXPECT_EQ(renderer->GetCustomPropertiesPtr(), nullptr);
}
} // namespace
