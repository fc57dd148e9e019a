// The stored mesh record through every back end: both layouts and the option that forces the
// uncompressed one, the other byte order, records of version 5, baked collision data, mesh
// references, and the stored values a reader refuses.
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/graphics/mesh/CompressedMesh.h"
#include "runtime/interfaces/IPhysics.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"

#include <algorithm>

namespace meshtest
{
namespace
{
// Adds builders, raw-byte views, type-tree helpers and the two read paths to the mesh fixture, for
// tests of the stored form.
class MeshTransferTest : public MeshTest
{
protected:
    // A bare mesh to read into, with no name and no geometry of its own.
    Mesh* NewMesh()
    {
        return static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                  kProduceOnMainThread));
    }
    // A mesh with positions, normals, a texture coordinate set, a skin and two sub-meshes.
    Mesh* MakeRichMesh(bool indices32)
    {
        // Five positions and nine indices start out as one sub-mesh of all nine. The lines below
        // split them into 6 + 3.
        Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 2}}, {0, 1, 2, 0, 2, 3, 4, 1, 0},
                              kPrimitiveTriangles, indices32);
        SharedMeshData& data = mesh->GetWritableMeshData();
        data.m_SubMeshes[0].indexCount = 6;
        data.m_SubMeshes[0].vertexCount = 4;
        SubMesh second;
        // The second sub-mesh begins after six indices: byte 12 for 16-bit indices, byte 24 for
        // 32-bit.
        second.firstByte = 6 * data.GetIndexSize();
        second.indexCount = 3;
        second.vertexCount = 5;
        data.m_SubMeshes.push_back(second);
        // The skin has an entry for every vertex, but only vertex 4 is weighted, to bone 2. A
        // compression test checks that this bone index survives.
        data.m_Skinning.m_Skin.resize_initialized(5);
        data.m_Skinning.m_Skin[4].weight[0] = 1;
        data.m_Skinning.m_Skin[4].boneIndex[0] = 2;
        // The resize runs after the skin exists, so the layout splits and the positions are
        // carried into it.
        mesh->ResizeVertices(5, kShaderChannelMaskVertex | kShaderChannelMaskNormal | (1u << kShaderChannelTexCoord0));
        VertexData& vertices = mesh->GetWritableMeshData().m_VertexData;
        for (std::uint32_t v = 0; v < 5; ++v)
        {
            const float normal[3] = {0, 0, -1};
            // Gives each vertex a distinct coordinate; for example, vertex 2 gets (0.5, 0.5).
            const float uv[2] = {0.25f * v, 1.0f - 0.25f * v};
            const ChannelInfo& n = vertices.GetChannel(kShaderChannelNormal);
            const ChannelInfo& t = vertices.GetChannel(kShaderChannelTexCoord0);
            // Each address is the channel's stream offset plus v times that stream's stride plus
            // the channel's offset within a vertex.
            std::memcpy(vertices.GetDataPtr() + vertices.GetStream(n.stream).offset + v * vertices.GetStream(n.stream).stride + n.offset, normal, 12);
            std::memcpy(vertices.GetDataPtr() + vertices.GetStream(t.stream).offset + v * vertices.GetStream(t.stream).stride + t.offset, uv, 8);
        }
        // Bounds are recalculated once every channel is written.
        mesh->RecalculateBounds();
        return mesh;
    }
    // The whole vertex block, covering every stream, as one byte vector.
    static std::vector<std::uint8_t> VertexBytes(const Mesh& mesh)
    {
        const VertexData& vertices = mesh.GetVertexData();
        return std::vector<std::uint8_t>(vertices.GetDataPtr(), vertices.GetDataPtr() + vertices.GetDataSize());
    }
    static std::vector<std::uint8_t> IndexBytes(const Mesh& mesh)
    {
        const dynamic_array<std::uint8_t>& indices = mesh.GetMeshData().m_IndexBuffer;
        return std::vector<std::uint8_t>(indices.begin(), indices.end());
    }
    // Compares the raw vertex and index bytes, the index format, the skin, each sub-mesh's range
    // and box, and the mesh box. A failed ASSERT here returns only from this helper.
    static void ExpectSameGeometry(const Mesh& a, const Mesh& b)
    {
        EXPECT_EQ(VertexBytes(a), VertexBytes(b));
        EXPECT_EQ(IndexBytes(a), IndexBytes(b));
        EXPECT_EQ(a.GetIndexFormat(), b.GetIndexFormat());
        ASSERT_EQ(a.GetMeshData().m_Skinning.m_Skin.size(), b.GetMeshData().m_Skinning.m_Skin.size());
        // Compares the skins as 32 bytes per entry.
        EXPECT_EQ(std::memcmp(a.GetMeshData().m_Skinning.m_Skin.data(), b.GetMeshData().m_Skinning.m_Skin.data(),
                              32 * a.GetMeshData().m_Skinning.m_Skin.size()),
                  0);
        ASSERT_EQ(a.GetSubMeshCount(), b.GetSubMeshCount());
        for (int i = 0; i < a.GetSubMeshCount(); ++i)
        {
            EXPECT_EQ(a.GetSubMesh(i).firstByte, b.GetSubMesh(i).firstByte);
            EXPECT_EQ(a.GetSubMesh(i).indexCount, b.GetSubMesh(i).indexCount);
            EXPECT_EQ(a.GetSubMesh(i).localAABB, b.GetSubMesh(i).localAABB);
        }
        EXPECT_EQ(a.GetLocalAABB(), b.GetLocalAABB());
    }
    // The tree describes the fields written under the given flags. It changes with the compression
    // level and with kInMemoryCopy, as the tests check.
    static TypeTree TreeOf(const Object& object, TransferInstructionFlags flags = kNoTransferInstructionFlags)
    {
        TypeTree tree;
        GenerateTypeTree(object, tree, flags);
        return tree;
    }
    // Looks only at the root's direct children.
    static bool HasField(const TypeTree& tree, const char* name)
    {
        for (TypeTreeIterator c = tree.Root().Children(); !c.IsNull(); c = c.Next())
            if (std::strcmp(c.Name(), name) == 0)
                return true;
        return false;
    }
    // Reads the bytes as laid out by the given tree rather than by the object's own current
    // layout, so the tree can differ from what the object would write.
    static void ReadSafe(Object& object, const TypeTree& tree, const std::vector<std::uint8_t>& bytes,
                         TransferInstructionFlags flags = kNoTransferInstructionFlags)
    {
        dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
        MemoryCacheReader cacher(buffer);
        SafeBinaryRead reader;
        reader.Init(tree.Root(), 0, static_cast<long long>(buffer.size()), flags).InitRead(cacher, 0, buffer.size());
        object.VirtualRedirectTransfer(reader);
        // Closes the cached reader once the transfer is done.
        reader.GetCachedReader().End();
    }
    static void ReadStreamed(Object& object, const std::vector<std::uint8_t>& bytes,
                             TransferInstructionFlags flags = kNoTransferInstructionFlags)
    {
        dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
        // The streamed read follows the object's own field order with no tree.
        ReadObjectFromVector(object, buffer, flags);
    }
};

// A physics module that hands out tokens for baked bytes and counts what comes back.
class FakePhysics : public IPhysics
{
public:
    void CapsuleColliderSetHeight(Plenx::Component&, float) override {}
    // Records each call's convex flag along with a copy of its bytes. It returns 0x1000 plus the
    // call count as a pointer value for tests to compare, so the first call gives 0x1001 and the
    // second 0x1002.
    PhysicsMesh* CreateNxMeshFromNxStream(bool convex, const void* data, std::uint32_t size) override
    {
        calls.push_back({convex, std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                                             static_cast<const std::uint8_t*>(data) + size)});
        return reinterpret_cast<PhysicsMesh*>(static_cast<std::uintptr_t>(0x1000 + calls.size()));
    }
    // Cooking returns null here, so only the baked bytes produce physics meshes.
    PhysicsMesh* CookNxMesh(Mesh&, bool) override { return nullptr; }
    // Keeps released values in order, so a test can tell which meshes were handed back.
    void ReleaseNxMesh(PhysicsMesh* mesh) override { released.push_back(mesh); }

    struct Call
    {
        bool convex;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Call> calls;
    std::vector<PhysicsMesh*> released;
};
} // namespace

TEST_F(MeshTransferTest, TheUncompressedLayoutRoundTripsByteForByteThroughBothReaders)
{
    // Runs the same round trip for both index widths.
    for (bool indices32 : {false, true})
    {
        Mesh* mesh = MakeRichMesh(indices32);
        const TypeTree tree = TreeOf(*mesh);
        EXPECT_TRUE(HasField(tree, "m_IndexFormat"));
        EXPECT_TRUE(HasField(tree, "m_CompressedMesh"));
        EXPECT_EQ(tree.Root().GetNode().m_Version, 8);
        // Writes the bytes once, then reads them with both readers, so any difference comes from
        // the reader.
        const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh);
        Mesh* streamed = NewMesh();
        ReadStreamed(*streamed, bytes);
        ExpectSameGeometry(*mesh, *streamed);
        Mesh* safe = NewMesh();
        ReadSafe(*safe, tree, bytes);
        ExpectSameGeometry(*mesh, *safe);
        // The second stream's mask is checked apart from the bytes, since equal bytes alone do not
        // show the same layout.
        EXPECT_EQ(safe->GetVertexData().GetStream(1).channelMask, mesh->GetVertexData().GetStream(1).channelMask);
        Destroy(mesh);
        Destroy(streamed);
        Destroy(safe);
    }
}

TEST_F(MeshTransferTest, TheCompressedLayoutHoldsThePackedFormAndEmptyFields)
{
    Mesh* mesh = MakeRichMesh(false);
    // The size of the uncompressed record, kept to compare against the packed one.
    const std::size_t uncompressed = serializetest::WriteStreamedObject(*mesh).size();
    // After this, the tree has no index-format field but still names the index buffer, which the
    // test name says is stored empty.
    mesh->SetMeshCompression(kMeshCompressionMed);
    const TypeTree tree = TreeOf(*mesh);
    EXPECT_FALSE(HasField(tree, "m_IndexFormat"));
    EXPECT_TRUE(HasField(tree, "m_IndexBuffer"));
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh);
    // The packed form must be smaller than the uncompressed record.
    EXPECT_LT(bytes.size(), uncompressed);
    for (int reader = 0; reader < 2; ++reader)
    {
        Mesh* read = NewMesh();
        if (reader == 0)
            ReadStreamed(*read, bytes);
        else
            ReadSafe(*read, tree, bytes);
        EXPECT_EQ(read->GetMeshCompression(), kMeshCompressionMed);
        EXPECT_EQ(IndexBytes(*read), IndexBytes(*mesh));
        ASSERT_EQ(read->GetVertexCount(), 5u);
        const std::vector<Vector3f> positions = Positions(*read);
        for (std::uint32_t v = 0; v < 5; ++v)
            EXPECT_NEAR(Magnitude(positions[v] - Positions(*mesh)[v]), 0, 1e-3f);
        EXPECT_EQ(read->GetMeshData().m_Skinning.m_Skin[4].boneIndex[0], 2);
        EXPECT_EQ(read->GetSubMeshCount(), 2);
        Destroy(read);
    }
    // Unless the transfer is an in-memory copy: then the uncompressed layout, the level kept.
    const std::vector<std::uint8_t> copy = serializetest::WriteStreamedObject(*mesh, kInMemoryCopy);
    // With kInMemoryCopy, the tree goes back to the uncompressed layout, while the level read back
    // stays Med.
    EXPECT_TRUE(HasField(TreeOf(*mesh, kInMemoryCopy), "m_IndexFormat"));
    Mesh* copied = NewMesh();
    ReadStreamed(*copied, copy, kInMemoryCopy);
    ExpectSameGeometry(*mesh, *copied);
    EXPECT_EQ(copied->GetMeshCompression(), kMeshCompressionMed);
    Destroy(mesh);
    Destroy(copied);
}

TEST_F(MeshTransferTest, AMeshOf32BitIndicesIsWrittenUncompressedWithLevelZero)
{
    Mesh* mesh = MakeRichMesh(true);
    // A high level is set, but 32-bit indices still make the writer use the uncompressed layout.
    mesh->SetMeshCompression(kMeshCompressionHigh);
    const TypeTree tree = TreeOf(*mesh);
    EXPECT_TRUE(HasField(tree, "m_IndexFormat"));
    Mesh* read = NewMesh();
    ReadSafe(*read, tree, serializetest::WriteStreamedObject(*mesh));
    ExpectSameGeometry(*mesh, *read);
    // The level read back is Off, not the High that was set.
    EXPECT_EQ(read->GetMeshCompression(), kMeshCompressionOff);
    Destroy(mesh);
    Destroy(read);
}

TEST_F(MeshTransferTest, TheOtherByteOrderSwapsIndicesByTheirWidthAndVerticesByComponent)
{
    for (bool indices32 : {false, true})
        for (MeshCompression level : {kMeshCompressionOff, kMeshCompressionLow})
        {
            // 32-bit indices with compression are skipped, because the previous test shows they
            // are written uncompressed anyway.
            if (indices32 && level != kMeshCompressionOff)
                continue;
            Mesh* mesh = MakeRichMesh(indices32);
            mesh->SetMeshCompression(level);
            const TypeTree tree = TreeOf(*mesh);
            // What a writer of the other byte order stores: raw payloads swapped by the mesh,
            // every other value along the tree.
            std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh, kSwapByteOrder);
            bytes = serializetest::SwapStreamByTree(tree, std::move(bytes));
            Mesh* read = NewMesh();
            // Reading with kSwapByteOrder must undo both the mesh's own swap of raw payloads and
            // the tree swap.
            ReadSafe(*read, tree, bytes, kSwapByteOrder);
            if (level == kMeshCompressionOff)
                ExpectSameGeometry(*mesh, *read);
            else
            {
                EXPECT_EQ(IndexBytes(*read), IndexBytes(*mesh));
                // The compressed layout is lossy, so only vertex 2's y, which is 1, is checked
                // approximately.
                EXPECT_NEAR(Positions(*read)[2].y, 1.0f, 1e-4f);
            }
            Destroy(mesh);
            Destroy(read);
        }
}

namespace
{
// A colour stored as one 32-bit field under the type name ColorRGBA at version 2, so a tree swap
// turns its four bytes as a single value.
struct StoredColor
{
    std::uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba");
    }
};

// A record named Mesh at version 5 that holds separate arrays. Their transfer order fixes the byte
// order of the stored form.
struct StoredVersion5
{
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<BoneWeights4> skin;
    std::vector<StoredColor> colors;
    static const char* GetTypeString() { return "Mesh"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(5);
        transfer.Transfer(skin, "m_Skin");
        transfer.Transfer(vertices, "m_Vertices");
        transfer.Transfer(normals, "m_Normals");
        transfer.Transfer(colors, "m_Colors");
    }
};
} // namespace

TEST_F(MeshTransferTest, RecordsOfVersion5FillTheChannelsTheirArraysName)
{
    StoredVersion5 stored;
    // Four positions but only two normals, to show how a short array is handled.
    stored.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
    stored.normals = {{0, 0, 1}, {0, 1, 0}};
    Mesh* mesh = NewMesh();
    serializetest::ReadSafeFromStoredForm(*mesh, stored);
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    EXPECT_EQ(mesh->GetVertexData().GetChannelMask(), kShaderChannelMaskVertex | kShaderChannelMaskNormal);
    EXPECT_EQ(Positions(*mesh)[2], Vector3f(7, 8, 9));
    std::vector<Vector3f> normals(4);
    mesh->ExtractNormalArray(normals.data());
    EXPECT_EQ(normals[1], Vector3f(0, 1, 0));
    EXPECT_EQ(normals[3], Vector3f(0, 0, 0)) << "past the array's end the resize's zeros stay";

    StoredVersion5 skinned;
    skinned.vertices = {{0, 0, 0}, {1, 0, 0}};
    skinned.normals = {{0, 0, 1}, {0, 0, 1}};
    skinned.skin.resize(2);
    // The check below expects vertex 1's bytes as 5, 6, 7, 8, so the low byte of 0x08070605 comes
    // first.
    skinned.colors = {StoredColor{0x04030201u}, StoredColor{0x08070605u}};
    for (TransferInstructionFlags flags : {kNoTransferInstructionFlags, kSwapByteOrder})
    {
        Mesh* read = NewMesh();
        if (flags == kNoTransferInstructionFlags)
            serializetest::ReadSafeFromStoredForm(*read, skinned);
        else
        {
            // A file of the other byte order: every value swapped, the colours' bytes as stored.
            const TypeTree tree = serializetest::GenerateTree(skinned);
            StoredVersion5 big = skinned;
            // Swapping rgba in advance cancels the tree swap for the colours, so their bytes reach
            // the reader in native order while every other value arrives swapped.
            for (StoredColor& c : big.colors)
                SwapEndianBytes(c.rgba);
            ReadSafe(*read, tree, serializetest::SwapStreamByTree(tree, serializetest::WriteStreamed(big)), flags);
        }
        EXPECT_EQ(read->GetVertexData().GetStream(0).channelMask, kShaderChannelMaskVertex | kShaderChannelMaskNormal);
        // The stored skin makes the read mesh split colour into the second stream.
        EXPECT_EQ(read->GetVertexData().GetStream(1).channelMask, kShaderChannelMaskColor) << "hot and cold split";
        std::vector<ColorRGBA32> colors(2);
        read->ExtractColorArray(colors.data());
        EXPECT_EQ(colors[1], ColorRGBA32(5, 6, 7, 8)) << "the four bytes keep their stored order";
        EXPECT_EQ(Positions(*read)[1], Vector3f(1, 0, 0));
        Destroy(read);
    }

    StoredVersion5 empty;
    Mesh* none = NewMesh();
    // A record with all arrays empty gives a mesh with no vertices.
    serializetest::ReadSafeFromStoredForm(*none, empty);
    EXPECT_EQ(none->GetVertexCount(), 0u);
    Destroy(mesh);
    Destroy(none);
}

namespace
{
// A compressed record without its packed form.
struct CompressedWithoutPackedForm
{
    // The value 2 reads back as kMeshCompressionMed, as the check below shows.
    std::uint8_t compression = 2;
    static const char* GetTypeString() { return "Mesh"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Version 8 names the compression level but carries no packed geometry.
        transfer.SetVersion(8);
        transfer.Transfer(compression, "m_MeshCompression");
    }
};
} // namespace

TEST_F(MeshTransferTest, ACompressedRecordWithoutItsPackedFormLeavesTheGeometry)
{
    Mesh* mesh = MakeQuadMesh();
    CompressedWithoutPackedForm stored;
    // Reads into a quad that already has geometry, so the check below can show that it stays.
    serializetest::ReadSafeFromStoredForm(*mesh, stored);
    EXPECT_EQ(mesh->GetMeshCompression(), kMeshCompressionMed);
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    EXPECT_EQ(Indices(*mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    Destroy(mesh);
}

TEST_F(MeshTransferTest, BakedCollisionBytesGoToThePhysicsModuleWhichAloneReleasesThem)
{
    FakePhysics physics;
    // The current module is saved and restored at the end so later tests keep it.
    IPhysics* previous = GetIPhysics();
    SetIPhysics(&physics);
    Mesh* mesh = MakeQuadMesh();
    // A plain quad, whose baked arrays are both empty.
    std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh);
    Mesh* plain = NewMesh();
    ReadStreamed(*plain, bytes);
    EXPECT_TRUE(physics.calls.empty()) << "empty baked arrays call nothing";

    // The record's last fields are the two baked arrays: give them bytes.
    bytes.resize(bytes.size() - 8);
    // Cutting 8 bytes removes the two 4-byte counts of the empty arrays. Each array is rewritten
    // as a 32-bit length plus its bytes padded to four: 3 bytes plus one pad, then 2 bytes plus
    // two pads.
    serializetest::Append32(bytes, 3);
    bytes.insert(bytes.end(), {1, 2, 3, 0});
    serializetest::Append32(bytes, 2);
    bytes.insert(bytes.end(), {4, 5, 0, 0});
    Mesh* baked = NewMesh();
    ReadStreamed(*baked, bytes);
    // The two calls come in record order, the convex array first.
    ASSERT_EQ(physics.calls.size(), 2u);
    EXPECT_TRUE(physics.calls[0].convex);
    EXPECT_EQ(physics.calls[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(physics.calls[1].convex);
    EXPECT_EQ(physics.calls[1].bytes, (std::vector<std::uint8_t>{4, 5}));
    // The convex mesh is the value from the first call, 0x1001.
    EXPECT_EQ(baked->GetCollisionMesh().GetCookedConvexMesh(), reinterpret_cast<PhysicsMesh*>(0x1001));
    // Read again into the same mesh: the earlier cooked meshes go back to the module.
    ReadStreamed(*baked, bytes);
    // Reading again releases both earlier meshes, 0x1001 first, while the new read makes two more
    // calls.
    EXPECT_EQ(physics.released.size(), 2u);
    EXPECT_EQ(physics.released[0], reinterpret_cast<PhysicsMesh*>(0x1001));
    // The list is cleared so the next count covers only what Destroy hands back.
    physics.released.clear();
    Destroy(baked);
    EXPECT_EQ(physics.released.size(), 2u) << "the clean-up hands the last ones back";
    Destroy(mesh);
    Destroy(plain);
    // Restores the module that was installed before the test.
    SetIPhysics(previous);
}

TEST_F(MeshTransferTest, MeshReferencesAndReferencesOfAnotherClass)
{
    Mesh* mesh = MakeQuadMesh();
    MeshFilter* filter = static_cast<MeshFilter*>(Object::Produce(TypeOf<MeshFilter>(), TypeOf<MeshFilter>(), 0,
                                                                   kMemBaseObject, kProduceOnMainThread));
    filter->SetSharedMesh(mesh);
    const TypeTree tree = TreeOf(*filter);
    // The reference's stored type string is "PPtr<Mesh>".
    EXPECT_STREQ(PPtr<Mesh>::GetTypeString(), "PPtr<Mesh>");
    std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*filter);
    // Without file references the file ID is the instance ID and the path ID is 0.
    std::int32_t fileID;
    std::int64_t pathID;
    // The reference is the record's last 12 bytes: a 4-byte file ID, then an 8-byte path ID.
    std::memcpy(&fileID, bytes.data() + bytes.size() - 12, 4);
    std::memcpy(&pathID, bytes.data() + bytes.size() - 8, 8);
    EXPECT_EQ(fileID, mesh->GetInstanceID());
    EXPECT_EQ(pathID, 0);
    // Overwrites the path ID with 77 to show that the reader resolves the reference without it.
    pathID = 77;
    std::memcpy(bytes.data() + bytes.size() - 8, &pathID, 8);
    MeshFilter* read = static_cast<MeshFilter*>(Object::Produce(TypeOf<MeshFilter>(), TypeOf<MeshFilter>(), 0,
                                                                 kMemBaseObject, kProduceOnMainThread));
    ReadSafe(*read, tree, bytes);
    EXPECT_EQ(static_cast<Mesh*>(read->GetSharedMesh()), mesh) << "the path ID is ignored";

    // A Mesh reference holding the filter's own ID, which names an object of another class. It is
    // logged as an error and resolves to null.
    read->SetSharedMesh(PPtr<Mesh>(filter->GetInstanceID()));
    EXPECT_LOG(kLogTypeError, "A reference to a Mesh names object");
    EXPECT_EQ(static_cast<Mesh*>(read->GetSharedMesh()), nullptr);
    Destroy(mesh);
    Destroy(filter);
    Destroy(read);
}

TEST_F(MeshTransferTest, StoredGeometryThatNamesWhatItLacksIsRefusedAtAwake)
{
    struct Case
    {
        const char* what;
        void (*damage)(SharedMeshData&, BlendShapeData&);
        const char* error;
    };
    // Each case damages one field of a valid quad and gives the exact error it must produce. For
    // example, indexCount 7 reaches 14 bytes of a 12-byte buffer (7 × 2 against 6 × 2), and
    // firstByte 1 falls inside the first 2-byte index.
    const Case cases[] = {
        {"sub-mesh past the indices", [](SharedMeshData& d, BlendShapeData&) { d.m_SubMeshes[0].indexCount = 7; },
         "sub-mesh 0 reaches index bytes 0 to 14 of 12"},
        {"first byte inside an index", [](SharedMeshData& d, BlendShapeData&) { d.m_SubMeshes[0].firstByte = 1; },
         "sub-mesh 0 reaches index bytes 1"},
        {"base vertex past the vertices", [](SharedMeshData& d, BlendShapeData&) { d.m_SubMeshes[0].baseVertex = 2; },
         "sub-mesh 0 names vertices 0 to 4 past base vertex 2 of 4"},
        {"index past the vertices",
         [](SharedMeshData& d, BlendShapeData&) {
             // Byte 4 is the first byte of the third 16-bit index, so that index reads as 9 and
             // the expected error reports 9.
             d.m_IndexBuffer[4] = 9;
             d.m_SubMeshes[0].vertexCount = 0;
         },
         "sub-mesh 0 has index 9 with base vertex 0, past its 4 vertices"},
        {"unknown topology", [](SharedMeshData& d, BlendShapeData&) { d.m_SubMeshes[0].topology = GfxPrimitiveType(9); },
         "sub-mesh 0 has topology 9"},
        {"index format", [](SharedMeshData& d, BlendShapeData&) { d.m_IndexFormat = IndexFormat(3); }, "index format 3"},
        {"skin of other length", [](SharedMeshData& d, BlendShapeData&) { d.m_Skinning.m_Skin.resize_initialized(3); },
         "3 bone weights for 4 vertices"},
        {"blend shape past the vertices",
         [](SharedMeshData&, BlendShapeData& s) {
             // Valid vertex numbers for the quad are 0 to 3, so index 4 is one past the end.
             s.vertices.resize_initialized(1);
             s.vertices[0].index = 4;
         },
         "blend-shape vertex 0 moves vertex 4 of 4"},
        {"blend shape frame past its deltas",
         [](SharedMeshData&, BlendShapeData& s) {
             // A frame claims two deltas while the delta array is empty.
             s.shapes.resize_initialized(1);
             s.shapes[0].vertexCount = 2;
             s.fullWeights.resize_initialized(1);
         },
         "blend-shape frame 0 reaches deltas 0 to 2 of 0"},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = MakeQuadMesh();
        // The damage goes into the record before writing, so the writer stores the inconsistent
        // values as they are.
        c.damage(mesh->GetWritableMeshData(), mesh->GetWritableBlendShapeData());
        // Stored and read back, as a game file holds it.
        const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh);
        Mesh* read = NewMesh();
        ReadStreamed(*read, bytes);
        // The error text begins with the mesh's name, then gives the case's detail.
        EXPECT_LOG(kLogTypeError, (std::string("Mesh 'test mesh' refused: ") + c.error).c_str());
        read->AwakeFromLoad(kDidLoadFromDisk);
        // A refused mesh is emptied: no vertices, no indices, no blend-shape vertices and an empty
        // box.
        EXPECT_EQ(read->GetVertexCount(), 0u) << c.what;
        EXPECT_EQ(read->GetTotalIndexCount(), 0u) << c.what;
        EXPECT_TRUE(read->GetBlendShapeData().vertices.empty()) << c.what;
        EXPECT_EQ(read->GetLocalAABB(), AABB()) << c.what;
        Destroy(mesh);
        Destroy(read);
    }
}

TEST_F(MeshTransferTest, ACompressionLevelAboveThreeIsRefused)
{
    Mesh* mesh = MakeQuadMesh();
    mesh->SetMeshCompression(kMeshCompressionLow);
    std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh);
    // The level is the first of the four bytes after the root bone's hash; find it by the
    // layout: name, sub-meshes, four blend-shape arrays, bind poses, bone hashes, root hash.
    const std::size_t level = 4 + 12 /* "test mesh" padded */ + 4 + 48 + 16 + 4 + 4 + 4;
    // The low level is stored as 1, which confirms that the offset lands on the level.
    ASSERT_EQ(bytes[level], 1);
    // 7 is outside the accepted range of 0 to 3.
    bytes[level] = 7;
    Mesh* read = NewMesh();
    EXPECT_LOG(kLogTypeError, "Mesh 'test mesh' refused: compression level 7 (0 to 3)");
    ReadStreamed(*read, bytes);
    // Refusal leaves the level at Off and the mesh without vertices.
    EXPECT_EQ(read->GetMeshCompression(), kMeshCompressionOff);
    EXPECT_EQ(read->GetVertexCount(), 0u);
    Destroy(mesh);
    Destroy(read);
}

// Records damaged anywhere, read by both readers, awakened and uploaded: refused or read
// without reaching outside their bytes or the mesh's buffers (the sanitizer builds watch).
TEST_F(MeshTransferTest, DamagedRecordsNeverReadOutsideTheirBuffers)
{
    for (MeshCompression level : {kMeshCompressionOff, kMeshCompressionMed})
    {
        // Adds one blend-shape delta and a one-delta frame with its weight to the rich mesh, so
        // the blend-shape fields are also in the bytes being damaged.
        Mesh* mesh = MakeRichMesh(false);
        BlendShapeVertex delta;
        delta.index = 3;
        mesh->GetWritableBlendShapeData().vertices.push_back(delta);
        BlendShape shape;
        shape.vertexCount = 1;
        mesh->GetWritableBlendShapeData().shapes.push_back(shape);
        mesh->GetWritableBlendShapeData().fullWeights.push_back(1);
        mesh->SetMeshCompression(level);
        const TypeTree tree = TreeOf(*mesh);
        const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*mesh);
        // The loop runs up to and including bytes.size(). In that last round no byte is flipped
        // and the cut keeps the full length, so the intact record is also read.
        for (std::size_t at = 0; at <= bytes.size(); ++at)
            for (int form = 0; form < 3; ++form)
            {
                std::vector<std::uint8_t> damaged = bytes;
                if (form == 2)
                    damaged.resize(at); // cut short
                else if (at < damaged.size())
                    damaged[at] ^= form == 0 ? 0xFF : static_cast<std::uint8_t>(1u << (at % 8));
                Mesh* read = NewMesh();
                // Only form 1 uses the tree reader; forms 0 and 2 use the streamed read.
                if (form == 1)
                    ReadSafe(*read, tree, damaged);
                else
                    ReadStreamed(*read, damaged);
                // Awake, bounds and buffer setup each run on whatever the damaged read produced.
                read->AwakeFromLoad(kDidLoadFromDisk);
                read->RecalculateBounds();
                MeshBuffers buffers;
                (void)read->GetMeshBuffers(buffers, kShaderChannelMaskVertex);
                Destroy(read);
            }
        Destroy(mesh);
    }
    // Every error or assert logged by the loop is declared expected, so logged refusals do not
    // fail the test.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}
} // namespace meshtest

namespace meshtest
{
TEST_F(MeshTransferTest, AFilterSavedUnderTheOlderFieldNameLoadsItsMesh)
{
    Mesh* mesh = MakeQuadMesh();
    MeshFilter* filter = static_cast<MeshFilter*>(Object::Produce(TypeOf<MeshFilter>(), TypeOf<MeshFilter>(), 0,
                                                                   kMemBaseObject, kProduceOnMainThread));
    filter->SetSharedMesh(mesh);
    TypeTree tree = TreeOf(*filter);
    bool renamed = false;
    // Renames the field in the tree only. The bytes are still written under the current field
    // name, and the reader is told the field is m_LodMesh.
    for (TypeTreeIterator c = tree.Root().Children(); !c.IsNull(); c = c.Next())
        if (std::strcmp(c.Name(), "m_Mesh") == 0)
        {
            tree.AssignNameString(c, "m_LodMesh");
            renamed = true;
        }
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(HasField(tree, "m_LodMesh"));
    // The bytes come from the unchanged filter, so only the tree differs from a normal read.
    const std::vector<std::uint8_t> bytes = serializetest::WriteStreamedObject(*filter);
    MeshFilter* read = static_cast<MeshFilter*>(Object::Produce(TypeOf<MeshFilter>(), TypeOf<MeshFilter>(), 0,
                                                                 kMemBaseObject, kProduceOnMainThread));
    ReadSafe(*read, tree, bytes);
    // The field read under the older name resolves to the same mesh.
    EXPECT_EQ(static_cast<Mesh*>(read->GetSharedMesh()), mesh);
    Destroy(read);
    Destroy(mesh);
    Destroy(filter);
}
} // namespace meshtest
