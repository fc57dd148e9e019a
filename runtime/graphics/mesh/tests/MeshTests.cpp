// The mesh asset: its state when new, copy on write of both records, the messages to its
// users, bounds, stream layouts and the channel operations of the current record.
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/gfxdevice/MeshVertexFormat.h"

namespace meshtest
{
namespace
{
// An empty subclass, so these tests group under their own name while sharing the MeshTest fixture.
class MeshAssetTest : public MeshTest
{
};

// An intermediate user that only counts its two callbacks. The mesh's list holds this object's
// node, so the object must stay alive while it is linked.
class CountingIntermediateUser : public MeshIntermediateUser
{
public:
    CountingIntermediateUser() : node(this) {}
    void OnAssetDeleted() override { ++deleted; }
    void OnAssetBoundsChanged() override { ++boundsChanged; }
    ListNode<MeshIntermediateUser> node;
    int deleted = 0;
    int boundsChanged = 0;
};

// Reads a position from any record, not just the mesh's current one, so a held snapshot can still
// be checked after the mesh moved to a copy. The address is the stream-0 offset plus the vertex
// number times the stride, and 12 bytes are read as three floats.
Vector3f PositionOf(const SharedMeshData& data, std::uint32_t vertex)
{
    Vector3f p;
    const VertexData& vertices = data.m_VertexData;
    std::memcpy(&p, vertices.GetDataPtr() + vertices.GetStream(0).offset + vertex * vertices.GetStream(0).stride, 12);
    return p;
}
} // namespace

TEST_F(MeshAssetTest, ANewMeshIsEmptyDirtyAndReadableAndTakesItsIdWhenAwakened)
{
    // A bare mesh from Produce, so the defaults are seen before any builder or awake touches it.
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                     kProduceOnMainThread));
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetIndexFormat(), kIndexFormat16);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetMeshFlags(), kMeshVerticesDirty | kMeshIndicesDirty);
    EXPECT_TRUE(mesh->CanAccessFromScript());
    EXPECT_FALSE(mesh->GetKeepVertices());
    EXPECT_FALSE(mesh->GetKeepIndices());
    EXPECT_EQ(mesh->GetMeshID(), 0u);
    EXPECT_TRUE(mesh->ShouldIgnoreInGarbageDependencyTracking());

    // A second mesh built only to show that two awakened meshes get different IDs.
    Mesh* other = MakeQuadMesh();
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    other->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_NE(mesh->GetMeshID(), 0u);
    EXPECT_NE(other->GetMeshID(), 0u);
    EXPECT_NE(mesh->GetMeshID(), other->GetMeshID());
    const std::uint32_t id = other->GetMeshID();
    // A second awake on the same mesh must not assign a new ID.
    other->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(other->GetMeshID(), id) << "an awake keeps the mesh's id";
    Destroy(mesh);
    Destroy(other);
}

TEST_F(MeshAssetTest, WritersCopyTheCpuRecordOnlyWhileSomeoneElseHoldsIt)
{
    Mesh* mesh = MakeQuadMesh();
    const SharedMeshData* own = &mesh->GetMeshData();
    // With the mesh as the only holder, asking for the writable record does not copy it.
    mesh->GetWritableMeshData();
    EXPECT_EQ(&mesh->GetMeshData(), own) << "an unshared record is changed in place";

    // Acquiring the record raises its count to 2, so the next writable request must copy it.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    EXPECT_EQ(held->GetRefCount(), 2);
    SharedMeshData& writable = mesh->GetWritableMeshData();
    const Vector3f moved(5, 6, 7);
    // Writes through the copy, so the held record can show that it did not change.
    std::memcpy(writable.m_VertexData.GetDataPtr(), &moved, 12);
    EXPECT_NE(&writable, held);
    EXPECT_EQ(writable.GetRefCount(), 1);
    EXPECT_EQ(held->GetRefCount(), 1) << "the copy gave up the mesh's reference on the old record";
    EXPECT_EQ(PositionOf(*held, 0), Vector3f(0, 0, 0)) << "the held snapshot is untouched";
    EXPECT_EQ(PositionOf(writable, 0), moved);
    // The copy carries the index bytes and the sub-mesh list, not just the vertices.
    EXPECT_EQ(writable.m_IndexBuffer.size(), held->m_IndexBuffer.size());
    EXPECT_EQ(std::memcmp(writable.m_IndexBuffer.data(), held->m_IndexBuffer.data(), held->m_IndexBuffer.size()), 0);
    EXPECT_EQ(writable.m_SubMeshes.size(), 1u);
    held->Release(); // frees it: the leak check at the end would see it otherwise
    Destroy(mesh);
}

TEST_F(MeshAssetTest, AJobHoldingOldRecordsKeepsThemWhileTheMeshIsChangedAndUploadedAgain)
{
    Mesh* mesh = MakeQuadMesh();
    // The first upload creates the GPU buffers, which a job then holds along with the CPU record.
    mesh->CreateMesh();
    SharedMeshData* oldData = mesh->AcquireSharedMeshData();
    SharedMeshRenderingData* oldBuffers = mesh->AcquireSharedMeshRenderingData();
    GfxBuffer* oldVertexBuffer = oldBuffers->m_VertexStreams[0].buffer;
    ASSERT_NE(oldVertexBuffer, nullptr);

    Vector3f moved(9, 9, 9);
    std::memcpy(mesh->GetWritableMeshData().m_VertexData.GetDataPtr(), &moved, 12);
    // Marks positions dirty so the next CreateMesh uploads them again.
    mesh->SetChannelsDirty(kShaderChannelMaskVertex, false);
    mesh->CreateMesh();

    EXPECT_EQ(oldBuffers->m_VertexStreams[0].buffer, oldVertexBuffer) << "the job's buffer pointers do not change";
    EXPECT_EQ(PositionOf(*oldData, 0), Vector3f(0, 0, 0));
    GfxBuffer* newVertexBuffer = mesh->GetRenderingData().m_VertexStreams[0].buffer;
    // The upload moved the mesh to a new rendering record instead of rewriting the one the job
    // holds.
    EXPECT_NE(&mesh->GetRenderingData(), oldBuffers);
    ASSERT_NE(newVertexBuffer, nullptr);
    // The recording device keeps each buffer's last bytes. The first float of the new vertex
    // buffer is vertex 0's x, now 9.
    EXPECT_EQ(m_Device->Contents<float>(newVertexBuffer)[0], 9.0f) << "draws after the upload read the new data";
    oldData->Release();
    oldBuffers->Release();
    Destroy(mesh);
}

TEST_F(MeshAssetTest, UsersAreToldOfChangesBoundsAndDeletionAndMayLeaveWhileTold)
{
    Mesh* mesh = MakeQuadMesh();
    MeshUser* first = MakeUser(*mesh);
    MeshUser* second = MakeUser(*mesh);
    // This user lives on the stack and sits in the intermediate list until MainThreadCleanup
    // empties that list. It is checked afterwards to be unlinked before it goes out of scope.
    CountingIntermediateUser oneFrame;
    mesh->GetIntermediateUsers().push_back(oneFrame.node);

    // One dirty mark followed by one bounds recalculation gives each object user exactly two
    // messages in this order. The intermediate user hears only the bounds change.
    mesh->SetChannelsDirty(kShaderChannelMaskNormal, false);
    mesh->RecalculateBounds();
    EXPECT_EQ(first->received, (std::vector<std::string>{"OnDidModifyMesh", "OnDidModifyMeshBounds"}));
    EXPECT_EQ(oneFrame.boundsChanged, 1);

    // Both users remove themselves when told of the deletion, to exercise the loop while its list
    // shrinks.
    first->unlinkOnDelete = true;
    second->unlinkOnDelete = true;
    mesh->MainThreadCleanup();
    EXPECT_EQ(first->received.back(), "OnDidModifyMeshDelete");
    EXPECT_EQ(second->received.back(), "OnDidModifyMeshDelete") << "the loop goes on past a user that left";
    EXPECT_EQ(oneFrame.deleted, 1);
    EXPECT_TRUE(mesh->GetObjectUsers().empty());
    EXPECT_TRUE(mesh->GetIntermediateUsers().empty());
    EXPECT_FALSE(oneFrame.node.IsInList());
    Destroy(mesh);
    // The users are objects of their own and are not destroyed with the mesh.
    Destroy(first);
    Destroy(second);
}

TEST_F(MeshAssetTest, SetChannelsDirtyMarksWhatChangedAndDropsTheBoneBounds)
{
    Mesh* mesh = MakeQuadMesh();
    mesh->CreateMesh();
    // Puts one cached bone box in place so that dropping it can be observed.
    mesh->GetWritableCachedBonesAABB().push_back(MinMaxAABB());
    // CreateMesh above cleared the flags, so marking only normals with false sets only the vertex
    // flag and keeps the bone box.
    mesh->SetChannelsDirty(kShaderChannelMaskNormal, false);
    EXPECT_EQ(mesh->GetMeshFlags(), kMeshVerticesDirty);
    EXPECT_EQ(mesh->GetCachedBonesAABB().size(), 1u) << "only positions and indices invalidate the bone bounds";
    // An empty channel mask with true still sets the index flag, and that is what clears the
    // cached bone boxes.
    mesh->SetChannelsDirty(0, true);
    EXPECT_EQ(mesh->GetMeshFlags(), kMeshVerticesDirty | kMeshIndicesDirty);
    EXPECT_TRUE(mesh->GetCachedBonesAABB().empty());
    Destroy(mesh);
}

TEST_F(MeshAssetTest, SkinOrBlendShapesSplitHotAndColdStreamsAndNewChannelsOfAPlainMeshJoinStreamZero)
{
    Mesh* plain = MakeQuadMesh();
    // Adding channels to a mesh with no skin or blend shapes keeps a single active stream, and the
    // existing positions are carried into the new layout.
    plain->ResizeVertices(4, kShaderChannelMaskVertex | kShaderChannelMaskNormal | (1u << kShaderChannelTexCoord0));
    EXPECT_EQ(plain->GetVertexData().GetStream(0).channelMask, 0x0Bu);
    EXPECT_EQ(plain->GetVertexData().GetActiveStreamCount(), 1);
    EXPECT_EQ(Positions(*plain)[2], Vector3f(1, 1, 0)) << "the positions survive the new layout";

    Mesh* skinned = MakeQuadMesh();
    // Giving the mesh a skin before the resize is what makes the layout split into the two stream
    // masks checked below.
    skinned->GetWritableMeshData().m_Skinning.m_Skin.resize_initialized(4);
    skinned->ResizeVertices(4, kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTangent |
                                   kShaderChannelMaskColor | (1u << kShaderChannelTexCoord0));
    EXPECT_EQ(skinned->GetVertexData().GetStream(0).channelMask, 0x83u);
    EXPECT_EQ(skinned->GetVertexData().GetStream(1).channelMask, 0x0Cu);
    // Same channels, more vertices: the skin array grows with the vertex count, from 4 to 6.
    skinned->ResizeVertices(6, skinned->GetVertexData().GetChannelMask());
    EXPECT_EQ(skinned->GetMeshData().m_Skinning.m_Skin.size(), 6u) << "the skin follows the vertex count";

    Mesh* shaped = MakeQuadMesh();
    // A blend-shape channel alone also causes the split, so colour lands in stream 1.
    shaped->GetWritableBlendShapeData().channels.resize(1);
    shaped->ResizeVertices(4, kShaderChannelMaskVertex | kShaderChannelMaskColor);
    EXPECT_EQ(shaped->GetVertexData().GetStream(1).channelMask, kShaderChannelMaskColor);
    Destroy(plain);
    Destroy(skinned);
    Destroy(shaped);
}

TEST_F(MeshAssetTest, BoundsTakeInBlendShapeDeltasAndEmptySubMeshesHaveNone)
{
    Mesh* mesh = MakeQuadMesh();
    // The delta moves vertex 2 from (1,1,0) to (1,4,-2). Taking the union with the rest of the
    // quad gives a min of (0,0,-2) and a max of (1,4,0).
    BlendShapeVertex delta;
    delta.index = 2;
    delta.vertex = Vector3f(0, 3, -2);
    mesh->GetWritableBlendShapeData().vertices.push_back(delta);
    SharedMeshData& data = mesh->GetWritableMeshData();
    // A second sub-mesh with no indices. Its preset box is replaced with an empty AABB when the
    // bounds are recalculated.
    data.m_SubMeshes.push_back(SubMesh());
    data.m_SubMeshes[1].localAABB = AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetLocalAABB().GetMin(), Vector3f(0, 0, -2));
    EXPECT_EQ(mesh->GetLocalAABB().GetMax(), Vector3f(1, 4, 0));
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.GetMax(), Vector3f(1, 1, 0)) << "sub-meshes see the base positions";
    EXPECT_EQ(mesh->GetSubMesh(1).localAABB, AABB());
    Destroy(mesh);
}

TEST_F(MeshAssetTest, TopologyMaskAndQueries)
{
    Mesh* mesh = MakeQuadMesh();
    SharedMeshData& data = mesh->GetWritableMeshData();
    data.m_SubMeshes.push_back(SubMesh());
    data.m_SubMeshes[1].topology = kPrimitiveLines;
    // Byte 12 is just past the six 16-bit indices (6 × 2 = 12), so this sub-mesh starts outside
    // the buffer.
    data.m_SubMeshes[1].firstByte = 12;
    EXPECT_EQ(mesh->GetTopologyMask(), 0x9u);
    EXPECT_TRUE(mesh->HasTopology(kPrimitiveLines));
    EXPECT_FALSE(mesh->HasTopology(kPrimitivePoints));
    // Only sub-mesh 0's six indices count, because the added sub-mesh adds none.
    EXPECT_EQ(mesh->GetTotalIndexCount(), 6u);
    // Index 2 of sub-mesh 0 is the third quad index, which is 2.
    EXPECT_EQ(mesh->GetSubMeshBuffer16(0)[2], 2);
    EXPECT_EQ(mesh->GetSubMeshBuffer16(1), nullptr) << "a sub-mesh starting past the indices has none";
    // With no sub-meshes, the topology mask is empty and no topology is reported.
    data.m_SubMeshes.clear();
    EXPECT_EQ(mesh->GetTopologyMask(), 0u);
    EXPECT_FALSE(mesh->HasTopology(kPrimitiveTriangles));
    Destroy(mesh);
}

TEST_F(MeshAssetTest, ChannelOperationsOfTheCurrentRecordLeaveTheFlagsAlone)
{
    Mesh* mesh = MakeQuadMesh();
    mesh->CreateMesh();
    // Adds normals in the default float3 format while the positions stay put. The new normals come
    // out as zeros.
    mesh->CreateDefaultFormatChannel(kShaderChannelNormal);
    const VertexData& vertices = mesh->GetVertexData();
    EXPECT_EQ(vertices.GetVertexCount(), 4u);
    EXPECT_EQ(vertices.GetChannel(kShaderChannelNormal).format, kVertexFormatFloat);
    EXPECT_EQ(vertices.GetChannel(kShaderChannelNormal).dimension, 3);
    std::vector<Vector3f> normals(4, Vector3f(1, 1, 1));
    // The buffer is prefilled with ones, so the zeros read back show that the extraction really
    // wrote them.
    mesh->ExtractNormalArray(normals.data());
    EXPECT_EQ(normals[3], Vector3f(0, 0, 0));
    EXPECT_EQ(Positions(*mesh)[1], Vector3f(1, 0, 0));
    EXPECT_EQ(mesh->GetMeshFlags(), 0) << "no flag set";
    mesh->RemoveChannel(kShaderChannelNormal);
    EXPECT_FALSE(mesh->GetVertexData().HasChannel(kShaderChannelNormal));

    mesh->CreateCustomFormatChannel(kShaderChannelColor, kVertexFormatColor, 4);
    VertexData& writable = mesh->GetWritableMeshData().m_VertexData;
    const ChannelInfo& color = writable.GetChannel(kShaderChannelColor);
    // Vertex 0's colour address is the offset of the colour's stream plus the channel's offset
    // within a vertex.
    std::uint8_t* first = writable.GetDataPtr() + writable.GetStream(color.stream).offset + color.offset;
    first[0] = 255;
    first[1] = 51;
    // Converting the colour to float keeps the values: 255 becomes 1.0 and 51 becomes 0.2 (51 /
    // 255).
    mesh->CreateCustomFormatChannel(kShaderChannelColor, kVertexFormatFloat, 4);
    std::vector<ColorRGBAf> colors(4);
    mesh->ExtractColorArray(colors.data());
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kShaderChannelColor).format, kVertexFormatFloat);
    EXPECT_FLOAT_EQ(colors[0].r, 1.0f);
    EXPECT_FLOAT_EQ(colors[0].g, 0.2f);

    // Restores normals and converts the colour back to bytes, so 1.0 and 0.2 return as 255 and 51.
    mesh->CreateDefaultFormatChannel(kShaderChannelNormal);
    std::vector<ColorRGBA32> bytes(4);
    mesh->CreateCustomFormatChannel(kShaderChannelColor, kVertexFormatColor, 4);
    std::fill(normals.begin(), normals.end(), Vector3f(0, 0, 0));
    // Resets normals over all four vertices, then resets the second mask starting at vertex 1 for
    // three vertices. The checks show colours 1 to 3 become white while colour 0 keeps 255, 51.
    mesh->InitChannelsToDefaultValues(0, 4, kShaderChannelMaskNormal);
    mesh->InitChannelsToDefaultValues(1, 3, 0x6);
    mesh->ExtractColorArray(bytes.data());
    EXPECT_EQ(bytes[0], ColorRGBA32(255, 51, 0, 0)) << "vertices before the range keep theirs";
    EXPECT_EQ(bytes[1], ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(bytes[3], ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(mesh->GetMeshFlags(), 0);
    Destroy(mesh);
}

TEST_F(MeshAssetTest, ClearEmptiesTheGeometryAndKeepsTheLayoutWhenAsked)
{
    Mesh* mesh = MakeQuadMesh();
    MeshUser* user = MakeUser(*mesh);
    mesh->CreateMesh();
    // Sets a box before clearing, to show that Clear leaves the bounds alone.
    mesh->SetLocalAABB(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)));
    // With true, the layout survives: the channel mask stays position-only while the counts drop
    // to zero.
    mesh->Clear(true);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetVertexData().GetChannelMask(), kShaderChannelMaskVertex);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 0u);
    EXPECT_EQ(mesh->GetTotalIndexCount(), 0u);
    EXPECT_EQ(mesh->GetLocalAABB().GetCenter(), Vector3f(1, 2, 3)) << "bounds stay until recalculated";
    EXPECT_EQ(mesh->GetMeshFlags(), kMeshVerticesDirty | kMeshIndicesDirty);
    // Clearing sends exactly one modify message to users.
    EXPECT_EQ(user->received, std::vector<std::string>{"OnDidModifyMesh"});
    Mesh* other = MakeQuadMesh();
    // With false, the layout is dropped as well, leaving no channels.
    other->Clear(false);
    EXPECT_EQ(other->GetVertexData().GetChannelMask(), 0u);
    EXPECT_EQ(other->GetVertexCount(), 0u);
    Destroy(mesh);
    Destroy(other);
    Destroy(user);
}
} // namespace meshtest
