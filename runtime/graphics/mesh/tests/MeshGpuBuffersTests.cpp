// The mesh's uploads on a device that records its buffer calls: what CreateMesh creates,
// updates and deletes, the triangle copies of quads and strips and their draw ranges, the CPU
// copies dropped after an upload, the buffers handed to a draw, and the faults of the
// upload path that must not change a record a job holds or lose buffers.
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/gfxdevice/VertexBufferData.h"

#include <limits>

namespace meshtest
{
namespace
{
// An empty subclass of MeshTest, so these tests form their own group while using the same fixture,
// including the recording device m_Device whose calls, contents and names the tests inspect.
class MeshUploadTest : public MeshTest
{
};
} // namespace

TEST_F(MeshUploadTest, AbnormalBoundsAreLoggedAndTheMeshClearedWithoutAnUpload)
{
    Mesh* mesh = MakeQuadMesh();
    // The box is given as a centre and extent: centre (inf, 0, 0) with extent (1, 1, 1) gives min
    // (inf, -1, -1) and max (inf, 1, 1), which are the bounds the expected log quotes.
    mesh->SetLocalAABB(AABB(Vector3f(std::numeric_limits<float>::infinity(), 0, 0), Vector3f(1, 1, 1)));
    // The expected error must be registered before CreateMesh logs it, and the text must match
    // character for character, including its spelling.
    EXPECT_LOG(kLogTypeError, "Mesh 'test mesh': abnormal mesh bounds - most likely it has some invalid vertices "
                              "(+/-inifinity or NANs) due to errors exporting.\nMesh bounds min=(inf, -1.00, -1.00), "
                              "max=(inf, 1.00, 1.00). Please make sure the mesh is exported without any errors.");
    // Abnormal bounds stop the upload before any buffer call, and the mesh is emptied: no
    // vertices, no indices and a default box.
    mesh->CreateMesh();
    EXPECT_TRUE(m_Device->calls.empty());
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetTotalIndexCount(), 0u);
    EXPECT_EQ(mesh->GetLocalAABB(), AABB());
    Destroy(mesh);
}

TEST_F(MeshUploadTest, BuffersAreDescribedFromTheMeshAndNamedAfterIt)
{
    Mesh* mesh = MakeQuadMesh();
    mesh->SetBufferFlag(true);
    mesh->CreateMesh();
    // Exactly two calls, vertices first and indices second, so the indexes used below stay valid.
    ASSERT_EQ(m_Device->calls.size(), 2u);
    const BufferCall& vertices = m_Device->calls[0];
    const BufferCall& indices = m_Device->calls[1];
    // Four quad vertices with only the position channel, three floats each: 4 × 12 = 48 bytes.
    EXPECT_EQ(vertices.desc.size, 48u);
    EXPECT_EQ(vertices.desc.target, kGfxBufferTargetVertex);
    EXPECT_EQ(vertices.desc.mode, kGfxBufferModeImmutable);
    EXPECT_EQ(vertices.desc.stride, 12u);
    EXPECT_EQ(vertices.desc.internalUse, 1u);
    EXPECT_EQ(vertices.flags, 1u) << "the record's own bytes, kept alive by its reference";
    // Six 16-bit indices, 6 × 2 = 12 bytes, describing the two triangles 0,1,2 and 0,2,3 that make
    // up the quad.
    EXPECT_EQ(indices.desc.size, 12u);
    EXPECT_EQ(indices.desc.target, kGfxBufferTargetIndex);
    EXPECT_EQ(indices.desc.stride, 2u);
    EXPECT_EQ(m_Device->Contents<std::uint16_t>(indices.buffer), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m_Device->names[vertices.buffer], "test mesh");
    EXPECT_EQ(m_Device->names[indices.buffer], "test mesh");
    EXPECT_EQ(m_Device->releasedMeshData, 1);
    EXPECT_FALSE(mesh->IsDirty());
    // Only the position channel is described, because MakeQuadMesh supplies no other channels.
    EXPECT_EQ(mesh->GetRenderingData().m_VertexFormat->GetAvailableChannels(), kShaderChannelMaskVertex);
    Destroy(mesh);
    // Both the vertex and index buffers are deleted when the mesh is destroyed, not before.
    EXPECT_EQ(m_Device->Count(BufferCall::kDelete), 2) << "the mesh's clean-up deletes its buffers";
}

TEST_F(MeshUploadTest, QuadsAndStripsGetTriangleCopiesBehindTheirIndices)
{
    // A single quad whose own index list is the four corners in order.
    Mesh* quads = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, kPrimitiveQuads);
    quads->CreateMesh();
    const GfxBuffer* quadIndices = quads->GetRenderingData().m_IndexBuffer;
    // The original four quad indices come first, and the six-index triangle copy follows them in
    // the same buffer.
    EXPECT_EQ(m_Device->Contents<std::uint16_t>(quadIndices), (std::vector<std::uint16_t>{0, 1, 2, 3, 0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m_Device->calls.back().flags, 0u) << "the converted copy is temporary: the device copies it";
    DrawBuffersRange plain = quads->GetSubMeshDrawBuffersRange(0, false);
    EXPECT_EQ(plain.topology, kPrimitiveTriangles);
    // For a draw without tessellation the triangle copy is used; it starts after the four 2-byte
    // quad indices, 4 × 2 = 8 bytes in.
    EXPECT_EQ(plain.firstIndexByte, 8u);
    EXPECT_EQ(plain.indexCount, 6u);
    // With tessellation the quads are drawn from their own indices at offset 0, so the bool
    // selects which of the two ranges is returned.
    DrawBuffersRange tessellated = quads->GetSubMeshDrawBuffersRange(0, true);
    EXPECT_EQ(tessellated.topology, kPrimitiveQuads);
    EXPECT_EQ(tessellated.firstIndexByte, 0u);
    EXPECT_EQ(tessellated.indexCount, 4u);
    EXPECT_EQ(quads->GetTotalIndexCount(), 4u) << "the mesh's own indices are unchanged";

    // The final argument makes the indices 32 bits wide, as the uint32_t read below shows.
    Mesh* strip = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}, {0, 1, 2, 3, 4}, kPrimitiveTriangleStrip,
                           true);
    strip->CreateMesh();
    EXPECT_EQ(m_Device->Contents<std::uint32_t>(strip->GetRenderingData().m_IndexBuffer),
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0, 1, 2, 2, 1, 3, 2, 3, 4}));
    // For strips the choice is reversed: a plain draw uses the strip itself, and the tessellated
    // draw uses the triangle copy.
    EXPECT_EQ(strip->GetSubMeshDrawBuffersRange(0, false).topology, kPrimitiveTriangleStrip);
    const DrawBuffersRange converted = strip->GetSubMeshDrawBuffersRange(0, true);
    EXPECT_EQ(converted.topology, kPrimitiveTriangles);
    // The triangle copy starts after five 4-byte indices: 5 × 4 = 20 bytes.
    EXPECT_EQ(converted.firstIndexByte, 20u);
    EXPECT_EQ(converted.indexCount, 9u);

    // The strip 0,1,1,2 gives the triangles (0,1,1) and (1,1,2). Both repeat a vertex, so they are
    // skipped and no triangle copy is produced.
    Mesh* degenerate = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 1, 2}, kPrimitiveTriangleStrip);
    degenerate->CreateMesh();
    EXPECT_EQ(degenerate->GetSubMesh(0).m_ConvertedIndexCount, 0u);
    EXPECT_EQ(m_Device->Contents<std::uint16_t>(degenerate->GetRenderingData().m_IndexBuffer).size(), 4u)
        << "skipped triangles add nothing";
    Destroy(quads);
    Destroy(strip);
    Destroy(degenerate);
}

TEST_F(MeshUploadTest, OnlyDynamicMeshesUpdateTheirBuffersInPlace)
{
    Mesh* mesh = MakeQuadMesh();
    // A first upload creates two buffers; only the vertex channel is then marked dirty.
    mesh->CreateMesh();
    mesh->SetChannelsDirty(kShaderChannelMaskVertex, false);
    mesh->CreateMesh();
    EXPECT_EQ(m_Device->Count(BufferCall::kUpdate), 0);
    // The counts cover both uploads: two creations the first time, then one new vertex buffer
    // replacing the deleted one. The index buffer is untouched because only vertices were dirty.
    EXPECT_EQ(m_Device->Count(BufferCall::kDelete), 1) << "a static mesh gets a new vertex buffer";
    EXPECT_EQ(m_Device->Count(BufferCall::kCreate), 3);

    // Marking the mesh dynamic sets both dirty flags, so the next CreateMesh rebuilds both buffers
    // in dynamic mode.
    mesh->MarkDynamic();
    EXPECT_EQ(mesh->GetMeshFlags() & (kMeshVerticesDirty | kMeshIndicesDirty), kMeshVerticesDirty | kMeshIndicesDirty);
    mesh->CreateMesh();
    GfxBuffer* dynamicBuffer = mesh->GetRenderingData().m_VertexStreams[0].buffer;
    EXPECT_EQ(dynamicBuffer->GetDesc().mode, kGfxBufferModeDynamic);
    EXPECT_EQ(mesh->GetRenderingData().m_IndexBuffer->GetDesc().mode, kGfxBufferModeDynamic);
    // Calls are cleared here, so the counts below cover only the in-place update and the resize.
    m_Device->calls.clear();
    Vector3f moved(3, 3, 3);
    // Overwrites the first vertex's three position floats with 3, so the first float in the device
    // copy shows whether new bytes arrived.
    std::memcpy(mesh->GetWritableMeshData().m_VertexData.GetDataPtr(), &moved, 12);
    mesh->SetChannelsDirty(kShaderChannelMaskVertex, true);
    mesh->CreateMesh();
    EXPECT_EQ(m_Device->Count(BufferCall::kCreate), 0);
    // Both buffers receive an update and neither is recreated, so the vertex buffer pointer is
    // unchanged.
    EXPECT_EQ(m_Device->Count(BufferCall::kUpdate), 2) << "vertices and indices in place";
    EXPECT_EQ(mesh->GetRenderingData().m_VertexStreams[0].buffer, dynamicBuffer);
    EXPECT_EQ(m_Device->Contents<float>(dynamicBuffer)[0], 3.0f);

    // Five vertices need 5 × 12 = 60 bytes instead of 48, so the count includes one fresh creation
    // since the clear.
    mesh->ResizeVertices(5, kShaderChannelMaskVertex);
    mesh->CreateMesh();
    EXPECT_EQ(m_Device->Count(BufferCall::kCreate), 1) << "another size cannot be updated in place";
    Destroy(mesh);
}

TEST_F(MeshUploadTest, UploadingAnUnreadableMeshDropsWhatItNeedsNoLonger)
{
    struct Case
    {
        bool keepVertices;
        bool keepIndices;
        bool skin;
        bool verticesKept;
        bool indicesKept;
    };
    // Each row gives the keep flags and whether skin data is present, then whether vertices and
    // indices are expected to survive. Skin data keeps both even though neither keep flag is set.
    const Case cases[] = {
        {false, false, false, false, false},
        {true, false, false, true, false},
        {false, true, false, false, true},
        {false, false, true, true, true},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = MakeQuadMesh();
        mesh->SetKeepVertices(c.keepVertices);
        mesh->SetKeepIndices(c.keepIndices);
        if (c.skin)
            mesh->GetWritableMeshData().m_Skinning.m_Skin.resize_initialized(4);
        // Uploading with true makes the mesh unreadable from script and drops the CPU copies not
        // kept by a flag or by skin data.
        mesh->UploadMeshData(true);
        EXPECT_FALSE(mesh->CanAccessFromScript());
        EXPECT_EQ(mesh->GetVertexData().GetDataPtr() != nullptr, c.verticesKept) << c.keepVertices << c.skin;
        EXPECT_EQ(mesh->GetTotalIndexCount() != 0, c.indicesKept) << c.keepIndices << c.skin;
        // Dropping removes only the bytes. The counts and the channel layout stay, so the mesh can
        // still describe itself.
        EXPECT_EQ(mesh->GetVertexCount(), 4u) << "the count and layout stay";
        EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 6u);
        VertexBufferData description;
        mesh->GetVertexBufferData(description);
        EXPECT_EQ(description.vertexCount, 4u);
        EXPECT_EQ(description.channels[kShaderChannelVertex].dimension, 3);
        // The description still carries the layout, but its buffer pointer is null once the vertex
        // bytes are gone.
        EXPECT_EQ(description.buffer != nullptr, c.verticesKept);
        MeshBuffers buffers;
        // Drawing uses the device buffers, so it works whether or not the CPU copies survived.
        EXPECT_TRUE(mesh->GetMeshBuffers(buffers, kShaderChannelMaskVertex)) << "it still draws from the device";
        EXPECT_EQ(buffers.vertexStreamCount, 1);
        EXPECT_NE(buffers.indexBuffer, nullptr);
        Destroy(mesh);
    }
}

TEST_F(MeshUploadTest, ADroppedMeshMadeDirtyAgainKeepsItsBuffers)
{
    Mesh* mesh = MakeQuadMesh();
    mesh->UploadMeshData(true);
    GfxBuffer* vertices = mesh->GetRenderingData().m_VertexStreams[0].buffer;
    GfxBuffer* indices = mesh->GetRenderingData().m_IndexBuffer;
    m_Device->calls.clear();
    // MarkDynamic makes the mesh dirty again, but the CPU data is already gone.
    mesh->MarkDynamic();
    mesh->CreateMesh();
    // With no CPU data there is nothing to rebuild from, so CreateMesh leaves the device buffers
    // as they were and only clears the dirty state.
    EXPECT_TRUE(m_Device->calls.empty()) << "nothing to upload from, nothing unloaded";
    EXPECT_EQ(mesh->GetRenderingData().m_VertexStreams[0].buffer, vertices);
    EXPECT_EQ(mesh->GetRenderingData().m_IndexBuffer, indices);
    EXPECT_FALSE(mesh->IsDirty());
    Destroy(mesh);
}

TEST_F(MeshUploadTest, ConversionsOfTheUploadNeverChangeARecordAJobHolds)
{
    Mesh* mesh = MakeQuadMesh();
    // Adds a colour channel in its default format, which is the one the device will be unable to
    // read below.
    mesh->CreateDefaultFormatChannel(kShaderChannelColor);
    mesh->GetWritableMeshData().m_Skinning.m_CachedBoneWeights1.resize_initialized(4);
    // Taking a reference marks this record as in use elsewhere, so the upload may not change it in
    // place.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    const std::uint8_t* heldBlock = held->m_VertexData.GetDataPtr();
    // A device that cannot read 8-bit colours: the upload converts them to floats.
    GetGraphicsCaps().vertexFormatDimensions[kVertexFormatColor] = 0;
    // The colour conversion lands in a record separate from held: afterwards held shows the old
    // format and the mesh shows the new one.
    mesh->UploadMeshData(false);
    EXPECT_EQ(held->m_VertexData.GetChannel(kShaderChannelColor).format, kVertexFormatColor);
    EXPECT_EQ(held->m_VertexData.GetDataPtr(), heldBlock) << "the held block is neither moved nor freed";
    // The cached bone weights survive in the held record even though the mesh's own record loses
    // them.
    EXPECT_EQ(held->m_Skinning.m_CachedBoneWeights1.size(), 4u) << "the held skin caches stay";
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kShaderChannelColor).format, kVertexFormatFloat);
    EXPECT_TRUE(mesh->GetMeshData().m_Skinning.m_CachedBoneWeights1.empty());
    // 12 bytes of position plus four 4-byte float colour components: 12 + 16 = 28.
    EXPECT_EQ(mesh->GetRenderingData().m_VertexStreams[0].stride, 28u);
    // The acquired reference is released before Destroy.
    held->Release();
    Destroy(mesh);
}

TEST_F(MeshUploadTest, WithoutADeviceNothingIsUploadedOrDropped)
{
    Mesh* mesh = MakeQuadMesh();
    // With no device, UploadMeshData returns without uploading, so the mesh stays dirty and keeps
    // both its vertices and its indices.
    SetGfxDevice(nullptr);
    mesh->UploadMeshData(true);
    EXPECT_TRUE(mesh->IsDirty());
    EXPECT_NE(mesh->GetVertexData().GetDataPtr(), nullptr);
    EXPECT_EQ(mesh->GetTotalIndexCount(), 6u);
    // The recording device is restored before Destroy, so the mesh is destroyed with the fixture's
    // device in place.
    SetGfxDevice(m_Device);
    Destroy(mesh);
}

TEST_F(MeshUploadTest, AppendOnlyAddsTheStreamsBehindThoseGiven)
{
    Mesh* mesh = MakeQuadMesh();
    Mesh* extra = MakeQuadMesh();
    extra->CreateDefaultFormatChannel(kShaderChannelNormal);
    extra->CreateMesh();
    MeshBuffers buffers;
    // mesh never had CreateMesh called on it, yet GetMeshBuffers still returns its buffers. The
    // extra mesh's stream is added after the mesh's own.
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, kShaderChannelMaskVertex, extra));
    EXPECT_EQ(buffers.vertexStreamCount, 2) << "the additional mesh's stream follows";
    EXPECT_EQ(buffers.vertexStreams[1].buffer, extra->GetRenderingData().m_VertexStreams[0].buffer);
    GfxBuffer* index = buffers.indexBuffer;
    VertexDeclaration* declaration = buffers.vertexDecl;
    // The final true appends: the mesh's stream is added after the two already in buffers, and the
    // index buffer and declaration from the first call are kept.
    ASSERT_TRUE(mesh->GetMeshBuffers(buffers, kShaderChannelMaskVertex, nullptr, true));
    EXPECT_EQ(buffers.vertexStreamCount, 3);
    EXPECT_EQ(buffers.vertexStreams[2].buffer, mesh->GetRenderingData().m_VertexStreams[0].buffer);
    EXPECT_EQ(buffers.indexBuffer, index);
    EXPECT_EQ(buffers.vertexDecl, declaration);

    // A mesh produced directly, with no vertices at all.
    Mesh* empty = static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                      kProduceOnMainThread));
    // The call fails and also resets buffers, which the earlier calls had filled.
    EXPECT_FALSE(empty->GetMeshBuffers(buffers, kShaderChannelMaskVertex));
    EXPECT_EQ(buffers.vertexStreamCount, 0);
    EXPECT_EQ(buffers.indexBuffer, nullptr);
    Destroy(mesh);
    Destroy(extra);
    Destroy(empty);
}

TEST_F(MeshUploadTest, DynamicBatchingTakesSmall16BitSubMeshesFromTheirFirstVertex)
{
    struct Case
    {
        std::uint32_t vertexCount;
        std::uint32_t baseVertex;
        bool indices32;
        bool suitable;
    };
    // Each row holds the second sub-mesh's vertex count and base vertex, whether indices are
    // 32-bit, and the expected result: 300 vertices passes, 301 fails, and a non-zero base vertex
    // or 32-bit indices also fail.
    const Case cases[] = {{300, 0, false, true}, {301, 0, false, false}, {10, 1, false, false}, {10, 0, true, false}};
    for (const Case& c : cases)
    {
        Mesh* mesh = MakeQuadMesh();
        SharedMeshData& data = mesh->GetWritableMeshData();
        // The copied first sub-mesh (four vertices, base 0) is always within the limits, so the
        // altered second sub-mesh decides the result.
        data.m_SubMeshes.push_back(data.m_SubMeshes[0]);
        data.m_SubMeshes[1].vertexCount = c.vertexCount;
        data.m_SubMeshes[1].baseVertex = c.baseVertex;
        data.m_IndexFormat = c.indices32 ? kIndexFormat32 : kIndexFormat16;
        EXPECT_EQ(mesh->IsSuitableSizeForDynamicBatching(), c.suitable) << c.vertexCount << " " << c.baseVertex;
        data.m_SubMeshes.clear();
        // With no sub-meshes only the index width matters.
        EXPECT_EQ(mesh->IsSuitableSizeForDynamicBatching(), !c.indices32);
        // The index format is set back to 16-bit before Destroy.
        data.m_IndexFormat = kIndexFormat16;
        Destroy(mesh);
    }
}

TEST_F(MeshUploadTest, ReloadingAReadableMeshRebuildsEveryBuffer)
{
    Mesh* mesh = MakeQuadMesh();
    mesh->CreateMesh();
    // A skin source buffer created directly on the device and attached in slot 0, so the reload
    // can be seen to delete it.
    GfxBuffer* skin = m_Device->CreateBuffer(GfxBufferDesc(), nullptr, 0);
    mesh->SetGpuSkinSourceBuffer(0, skin);
    m_Device->calls.clear();
    mesh->ReloadToGfxDevice();
    EXPECT_FALSE(mesh->IsDirty());
    EXPECT_EQ(m_Device->Count(BufferCall::kCreate), 2);
    // The two creations rebuild the vertex and index buffers from the still readable data. The
    // three deletions are the two old buffers plus the skin source buffer, whose slot is then
    // emptied.
    EXPECT_EQ(m_Device->Count(BufferCall::kDelete), 3) << "old vertex and index buffers and the skin source buffer";
    EXPECT_EQ(mesh->GetGpuSkinSourceBuffer(0), nullptr);
    m_Device->calls.clear();
    // With every skin slot already empty, invalidating them makes no device call.
    mesh->InvalidateGpuSkinSourceBuffers();
    EXPECT_TRUE(m_Device->calls.empty());
    Destroy(mesh);
}
} // namespace meshtest
