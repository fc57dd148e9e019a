// Editing a mesh through its setters and getters: the refused calls with their messages
// (nothing changed, nobody told), the accepted ones with their geometry, flags and the
// messages the mesh's users receive; sub-mesh index moves and widths; triangle gathering;
// copies, instances; normals, tangents and areas (against numpy for loaded meshes).
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/graphics/mesh/NormalsAndTangents.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Rand.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>

namespace meshtest
{
namespace
{
// Each test starts from the fixture's quad mesh with one user attached, which records the names of
// the messages the mesh sends it. TearDown destroys the user before the mesh.
class MeshEditingTest : public MeshTest
{
protected:
    // The quad with a user that records the messages it gets.
    void SetUp() override
    {
        MeshTest::SetUp();
        m_Mesh = MakeQuadMesh();
        m_User = MakeUser(*m_Mesh);
        m_Mesh->GetWritableMeshData();
    }
    void TearDown() override
    {
        Destroy(m_User);
        Destroy(m_Mesh);
        MeshTest::TearDown();
    }
    // Copies GetTriangles' output into a std::vector so whole lists can be compared with
    // EXPECT_EQ; a refused read leaves the vector empty.
    static std::vector<std::uint32_t> Triangles(const Mesh& mesh, std::uint32_t submesh)
    {
        dynamic_array<std::uint32_t> out(kMemTempAlloc);
        mesh.GetTriangles(out, submesh);
        return std::vector<std::uint32_t>(out.begin(), out.end());
    }

    Mesh* m_Mesh = nullptr;
    MeshUser* m_User = nullptr;
};

// One refused call. what labels the trace, message is the error text the row expects (some rows
// give only part of it), and call is the call made on the mesh.
struct RefusedCall
{
    const char* what;
    const char* message;
    std::function<void(Mesh&)> call;
};

TEST_F(MeshEditingTest, RefusedCallsLogTheirTextAndChangeNothing)
{
    const std::vector<Vector3f> three(3, Vector3f(1, 1, 1));
    const std::vector<Vector3f> five(5, Vector3f(0, 0, 1));
    const std::uint32_t four[4] = {0, 1, 2, 3};
    const std::uint32_t outside[3] = {0, 1, 4};
    const std::uint8_t bytes[64] = {};
    std::uint8_t sink[64] = {};
    // The quad has 4 vertices and one triangle sub-mesh, and its stream 0 stride is 12. A base
    // vertex of 2 shifts indices 0, 1, 2 to 2, 3, 4, and 4 is not below 4. A destination offset of
    // 5, or 3 vertices starting at offset 2, runs past the 4 vertices. Texture coordinate 2 is
    // reported as uv3. SetVertexData takes data, element size, count, destination offset and
    // stream; GetVertexData takes the same arguments without the offset.
    const RefusedCall calls[] = {
        {"fewer vertices than the triangles use",
         "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the "
         "triangles array.",
         [&](Mesh& m) { m.SetVertices(three.data(), 3); }},
        {"normals of the wrong count",
         "Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&](Mesh& m) { m.SetNormals(five.data(), 5); }},
        {"uv2 of the wrong count", "Mesh.uv3 is out of bounds.",
         [&](Mesh& m) { m.SetUv(2, &five[0].x, 3, 5); }},
        {"indices not a multiple of 3",
         "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.",
         [&](Mesh& m) { EXPECT_FALSE(m.SetIndices(four, 4, 0, kPrimitiveTriangles)); }},
        {"an index outside the vertices",
         "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: 3, "
         "VertexCount: 4",
         [&](Mesh& m) { EXPECT_FALSE(m.SetIndices(outside, 3, 0, kPrimitiveTriangles)); }},
        {"a base vertex pushing an index outside", "IndexCount: 3, VertexCount: 4",
         [&](Mesh& m) { EXPECT_FALSE(m.SetIndices(four, 3, 0, kPrimitiveTriangles, true, 2)); }},
        {"a sub-mesh out of range", "Failed setting triangles. Submesh index is out of bounds.",
         [&](Mesh& m) { EXPECT_FALSE(m.SetIndices(four, 3, 1, kPrimitiveTriangles)); }},
        {"no triangles", "failed setting triangles. triangles is NULL",
         [&](Mesh& m) { EXPECT_FALSE(m.SetIndices(static_cast<const std::uint32_t*>(nullptr), 3, 0,
                                                  kPrimitiveTriangles)); }},
        {"a stream outside 0 to 3", "Invalid stream index in SetVertexData",
         [&](Mesh& m) { m.SetVertexData(bytes, 12, 1, 0, 4); }},
        {"a negative stream", "Invalid stream index in SetVertexData",
         [&](Mesh& m) { m.SetVertexData(bytes, 12, 1, 0, -1); }},
        {"an element size other than the stride",
         "Array in SetVertexData() has wrong element size. Got 24 but expected 12.",
         [&](Mesh& m) { m.SetVertexData(bytes, 24, 1, 0, 0); }},
        {"a destination past the vertices", "Invalid destOffset in SetVertexDataRange()",
         [&](Mesh& m) { m.SetVertexData(bytes, 12, 0, 5, 0); }},
        {"a count past the vertices", "Invalid count in SetVertexDataRange()",
         [&](Mesh& m) { m.SetVertexData(bytes, 12, 3, 2, 0); }},
        {"reading a stream outside 0 to 3", "Invalid stream index in GetVertexData",
         [&](Mesh& m) { m.GetVertexData(sink, 12, 4, 7); }},
        {"reading with the wrong element size", "Array in GetVertexData() has wrong element size. Got 16 but expected 12.",
         [&](Mesh& m) { m.GetVertexData(sink, 16, 4, 0); }},
        {"reading the wrong count", "Array in GetVertexData() has wrong size. Got 3 but expected 4.",
         [&](Mesh& m) { m.GetVertexData(sink, 12, 3, 0); }},
        {"triangles of a sub-mesh out of range", "Failed getting triangles. Submesh index is out of bounds.",
         [&](Mesh& m) { EXPECT_TRUE(Triangles(m, 3).empty()); }},
        {"indices of a sub-mesh out of range", "Failed getting indices. Submesh index is out of bounds.",
         [&](Mesh& m)
         {
             dynamic_array<std::uint32_t> out(kMemTempAlloc);
             EXPECT_FALSE(m.GetIndices(out, 2));
         }},
        {"bounds of a sub-mesh out of range", "Failed setting bounds. Submesh index is out of bounds.",
         [&](Mesh& m) { m.SetBounds(1, AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1))); }},
    };
    // Each row first snapshots the positions, indices, channels, first sub-mesh and flags, then
    // expects its error. VerifyCapturedLogs runs right after the call, so each message is matched
    // against its own row only. After that, the snapshot must be unchanged and the user must have
    // received nothing.
    for (const RefusedCall& row : calls)
    {
        SCOPED_TRACE(row.what);
        const std::vector<Vector3f> positions = Positions(*m_Mesh);
        const std::vector<std::uint32_t> indices = Indices(*m_Mesh);
        const ShaderChannelMask channels = m_Mesh->GetVertexData().GetChannelMask();
        const SubMesh submesh = m_Mesh->GetSubMesh(0);
        const std::uint8_t flags = m_Mesh->GetMeshFlags();
        EXPECT_LOG(kLogTypeError, row.message);
        row.call(*m_Mesh);
        plenxtest::VerifyCapturedLogs();
        EXPECT_EQ(Positions(*m_Mesh), positions);
        EXPECT_EQ(Indices(*m_Mesh), indices);
        EXPECT_EQ(m_Mesh->GetVertexData().GetChannelMask(), channels);
        EXPECT_EQ(m_Mesh->GetSubMeshCount(), 1);
        EXPECT_EQ(m_Mesh->GetSubMesh(0).firstByte, submesh.firstByte);
        EXPECT_EQ(m_Mesh->GetSubMesh(0).indexCount, submesh.indexCount);
        EXPECT_EQ(m_Mesh->GetMeshFlags(), flags);
        EXPECT_TRUE(m_User->received.empty());
    }
    // Silent refusals: a texture coordinate outside 0 to 3 or a dimension outside 1 to 4.
    m_Mesh->SetUv(4, &five[0].x, 2, 4);
    m_Mesh->SetUv(0, &five[0].x, 5, 4);
    EXPECT_FALSE(m_Mesh->GetVertexData().HasChannel(kShaderChannelTexCoord0));
    EXPECT_TRUE(m_User->received.empty());
}

TEST_F(MeshEditingTest, VertexSettersKeepTheirFormatsFlagsAndMessages)
{
    const std::vector<std::string> modified = {"OnDidModifyMesh"};
    const std::vector<std::string> modifiedAndBounds = {"OnDidModifyMesh", "OnDidModifyMeshBounds"};
    const ColorRGBA32 red = {255, 0, 0, 255};
    const std::vector<ColorRGBA32> colors(4, red);
    // Setting colours sends only OnDidModifyMesh and marks the vertices dirty.
    m_Mesh->SetColors(colors.data(), 4);
    EXPECT_EQ(m_User->received, modified);
    EXPECT_NE(m_Mesh->GetMeshFlags() & kMeshVerticesDirty, 0);

    // More vertices: the new colours are white, the bounds are recalculated and told.
    m_User->received.clear();
    // Growing from 4 to 6 vertices keeps the existing colours, gives the two new vertices white,
    // and recalculates the bounds to include x = 4 and y = -2.
    std::vector<Vector3f> six = Positions(*m_Mesh);
    six.push_back(Vector3f(4, 0, 0));
    six.push_back(Vector3f(0, -2, 0));
    m_Mesh->SetVertices(six.data(), 6);
    EXPECT_EQ(m_User->received, modifiedAndBounds);
    EXPECT_EQ(Positions(*m_Mesh), six);
    std::vector<ColorRGBA32> read(6);
    m_Mesh->ExtractColorArray(read.data());
    EXPECT_EQ(read[0].r, 255);
    EXPECT_EQ(read[0].g, 0);
    for (int v = 4; v < 6; ++v)
        EXPECT_TRUE(read[v].r == 255 && read[v].g == 255 && read[v].b == 255 && read[v].a == 255);
    EXPECT_EQ(m_Mesh->GetLocalAABB().GetMax().x, 4.0f);
    EXPECT_EQ(m_Mesh->GetLocalAABB().GetMin().y, -2.0f);

    // The same count again: no bounds recalculation.
    m_User->received.clear();
    six[5] = Vector3f(0, -9, 0);
    // With the vertex count unchanged the bounds are not recalculated, so y = -9 never reaches the
    // AABB.
    m_Mesh->SetVertices(six.data(), 6);
    EXPECT_EQ(m_User->received, modified);
    EXPECT_EQ(m_Mesh->GetLocalAABB().GetMin().y, -2.0f);

    // Texture coordinates of three dimensions; null normals remove the channel.
    m_User->received.clear();
    std::vector<float> uv(18);
    for (std::size_t i = 0; i < uv.size(); ++i)
        uv[i] = static_cast<float>(i);
    // Three components per vertex are stored as floats of dimension 3 and read back unchanged.
    m_Mesh->SetUv(2, uv.data(), 3, 6);
    const ChannelInfo& channel = m_Mesh->GetVertexData().GetChannel(kShaderChannelTexCoord2);
    EXPECT_EQ(channel.format, kVertexFormatFloat);
    EXPECT_EQ(channel.dimension, 3);
    std::vector<float> back(18);
    m_Mesh->ExtractUvArray(2, back.data(), 3);
    EXPECT_EQ(back, uv);
    const std::vector<Vector3f> normals(6, Vector3f(0, 0, 1));
    m_Mesh->SetNormals(normals.data(), 6);
    EXPECT_TRUE(m_Mesh->GetVertexData().HasChannel(kShaderChannelNormal));
    m_Mesh->SetNormals(nullptr, 0);
    EXPECT_FALSE(m_Mesh->GetVertexData().HasChannel(kShaderChannelNormal));
    // There are three messages: one from SetUv and one from each SetNormals call.
    EXPECT_EQ(m_User->received, std::vector<std::string>(3, "OnDidModifyMesh"));

    // A record that a job holds is never written: the setters unshare first.
    SharedMeshData* held = m_Mesh->AcquireSharedMeshData();
    m_Mesh->SetNormals(normals.data(), 6);
    m_Mesh->SetBounds(0, AABB(Vector3f(7, 7, 7), Vector3f(1, 1, 1)));
    EXPECT_FALSE(held->m_VertexData.HasChannel(kShaderChannelNormal));
    EXPECT_NE(held->m_SubMeshes[0].localAABB.m_Center.x, 7.0f);
    EXPECT_EQ(m_Mesh->GetSubMesh(0).localAABB.m_Center.x, 7.0f);
    held->Release();
}

TEST_F(MeshEditingTest, VertexDataOfAStreamIsCopiedInItsOwnLayout)
{
    // Five vertices: positions and colours interleaved in stream 0 (stride 16).
    std::vector<Vector3f> five = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    m_Mesh->SetVertices(five.data(), 5);
    const ColorRGBA32 grey = {9, 9, 9, 9};
    const std::vector<ColorRGBA32> colors(5, grey);
    m_Mesh->SetColors(colors.data(), 5);
    // Positions take 12 bytes and a ColorRGBA32 takes 4, both in stream 0, so each vertex occupies
    // 16 bytes.
    const std::uint32_t stride = m_Mesh->GetVertexData().GetStream(0).stride;
    ASSERT_EQ(stride, 16u);
    m_User->received.clear();
    m_Mesh->ClearSkinCache();

    std::vector<std::uint8_t> all(5 * stride);
    // GetVertexData and SetVertexData work on whole stream elements, so their element size must
    // equal the stride of 16.
    m_Mesh->GetVertexData(all.data(), stride, 5, 0);
    EXPECT_TRUE(m_User->received.empty()) << "reading tells nobody";
    std::vector<std::uint8_t> replacement(3 * stride);
    for (int v = 0; v < 3; ++v)
    {
        const Vector3f p(10.0f + static_cast<float>(v), 1, 1);
        std::memcpy(&replacement[v * stride], &p, 12);
    }
    // Three elements written from offset 2 replace vertices 2, 3 and 4. Vertex 4 gets x = 10 + 2 =
    // 12, and vertex 1 keeps its position.
    m_Mesh->SetVertexData(replacement.data(), stride, 3, 2, 0);
    const std::vector<Vector3f> positions = Positions(*m_Mesh);
    EXPECT_EQ(positions[1], five[1]);
    EXPECT_EQ(positions[2], Vector3f(10, 1, 1));
    EXPECT_EQ(positions[4], Vector3f(12, 1, 1));
    EXPECT_EQ(m_User->received, std::vector<std::string>{"OnDidModifyMesh"});
    EXPECT_NE(m_Mesh->GetMeshFlags() & kMeshVerticesDirty, 0);
}

TEST_F(MeshEditingTest, IndicesMoveWidenNarrowAndGatherAsTriangles)
{
    // Two sub-meshes: setting 6 indices on the first moves the second behind them.
    m_Mesh->SetSubMeshCount(2);
    const std::uint32_t tail[3] = {1, 2, 3};
    ASSERT_TRUE(m_Mesh->SetIndices(tail, 3, 1, kPrimitiveTriangles));
    const std::uint32_t six[6] = {3, 2, 1, 1, 0, 3};
    m_User->received.clear();
    ASSERT_TRUE(m_Mesh->SetIndices(six, 6, 0, kPrimitiveTriangles));
    // Setting indices sends the bounds message first and then the modify message.
    EXPECT_EQ(m_User->received, (std::vector<std::string>{"OnDidModifyMeshBounds", "OnDidModifyMesh"}));
    // With 16-bit indices, 6 indices take 12 bytes, so the second sub-mesh starts at byte 12. Its
    // firstVertex 1 and vertexCount 3 follow from its indices 1, 2, 3.
    EXPECT_EQ(m_Mesh->GetSubMesh(1).firstByte, 12u);
    EXPECT_EQ(Indices(*m_Mesh), (std::vector<std::uint32_t>{3, 2, 1, 1, 0, 3, 1, 2, 3}));
    EXPECT_EQ(m_Mesh->GetSubMesh(1).firstVertex, 1u);
    EXPECT_EQ(m_Mesh->GetSubMesh(1).vertexCount, 3u);
    EXPECT_NE(m_Mesh->GetMeshFlags() & kMeshIndicesDirty, 0);
    // Fewer again: the second follows.
    ASSERT_TRUE(m_Mesh->SetIndices(tail, 3, 0, kPrimitiveTriangles));
    EXPECT_EQ(Indices(*m_Mesh), (std::vector<std::uint32_t>{1, 2, 3, 1, 2, 3}));
    // 3 indices × 2 bytes = 6.
    EXPECT_EQ(m_Mesh->GetSubMesh(1).firstByte, 6u);

    // Four indices are refused as triangles but stored as a quad, gathered as two triangles.
    const std::uint32_t quad[4] = {0, 1, 2, 3};
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 4, 1, kPrimitiveQuads));
    // The quad 0, 1, 2, 3 splits along the 0–2 diagonal into the triangles 0, 1, 2 and 0, 2, 3.
    EXPECT_EQ(Triangles(*m_Mesh, 1), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // That is one triangle in sub-mesh 0 plus the quad's two.
    EXPECT_EQ(m_Mesh->GetPrimitiveCount(), 1u + 2u);
    std::uint32_t triangle[3];
    // Triangle numbers run across sub-meshes: 0 belongs to sub-mesh 0, and 1 and 2 come from the
    // quad. Triangle 2 is therefore 0, 2, 3.
    EXPECT_TRUE(m_Mesh->ExtractTriangle(2, triangle));
    EXPECT_EQ(triangle[2], 3u);
    EXPECT_FALSE(m_Mesh->ExtractTriangle(3, triangle)) << "t equal to the triangle count";

    // Lines gather nothing, with the topology error.
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 2, 1, kPrimitiveLines));
    EXPECT_LOG(kLogTypeError, "Failed getting triangles. Submesh topology is lines or points.");
    EXPECT_TRUE(Triangles(*m_Mesh, 1).empty());

    // Strips: short ones count no primitive; degenerate triangles are not counted.
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 1, 1, kPrimitiveTriangleStrip));
    EXPECT_EQ(m_Mesh->GetPrimitiveCount(), 1u) << "a one-index strip has no triangle";
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 0, 1, kPrimitiveLineStrip));
    EXPECT_EQ(m_Mesh->GetPrimitiveCount(), 1u) << "an empty line strip has no line";
    m_Mesh->SetSubMeshCount(3);
    const std::uint32_t sixTriangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(m_Mesh->SetIndices(sixTriangles, 6, 0, kPrimitiveTriangles));
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 4, 1, kPrimitiveTriangleStrip));
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 4, 2, kPrimitiveQuads));
    // The 4 is 2 from the triangle list plus 2 from the 4-index strip; the quad sub-mesh adds
    // nothing to this count.
    EXPECT_EQ(m_Mesh->CalculateTriangleCount(), 4u);
    const std::uint32_t degenerate[4] = {0, 1, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(degenerate, 4, 1, kPrimitiveTriangleStrip));
    // The strip 0, 1, 1, 2 yields triangles 0, 1, 1 and 1, 1, 2. Both are degenerate, which leaves
    // only the list's 2.
    EXPECT_EQ(m_Mesh->CalculateTriangleCount(), 2u);

    // Cutting to one sub-mesh cuts the buffer at the second's first byte.
    m_Mesh->SetSubMeshCount(1);
    // Sub-mesh 0 keeps its 6 indices; everything from the second sub-mesh's first byte onward is
    // dropped.
    EXPECT_EQ(Indices(*m_Mesh), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));

    // A 32-bit source into 16-bit indices keeps the low bits (unchecked); the other way widens.
    const std::uint32_t wide[3] = {0x10001u, 2u, 0x20003u};
    ASSERT_TRUE(m_Mesh->SetIndicesComplex(wide, 3, 0, kPrimitiveTriangles, kSetIndicesNoValidation));
    // 0x10001 and 0x20003 keep their low 16 bits, 1 and 3; the skipped validation would otherwise
    // have to judge the full values.
    EXPECT_EQ(Indices(*m_Mesh), (std::vector<std::uint32_t>{1, 2, 3}));
    m_Mesh->SetIndexFormat(kIndexFormat32);
    EXPECT_EQ(m_Mesh->GetSubMeshCount(), 1);
    // Changing the index format keeps one sub-mesh but clears its indices.
    EXPECT_TRUE(Indices(*m_Mesh).empty());
    const std::uint16_t narrow[3] = {3, 2, 1};
    ASSERT_TRUE(m_Mesh->SetIndices(narrow, 3, 0, kPrimitiveTriangles));
    EXPECT_EQ(Indices(*m_Mesh), (std::vector<std::uint32_t>{3, 2, 1}));
    m_Mesh->ByteSwapIndices();
    // Byte-swapping the 32-bit index 1 gives 0x01000000 = 16777216.
    EXPECT_EQ(Indices(*m_Mesh)[2], 16777216u);
}

TEST_F(MeshEditingTest, CopiesInstancesTangentsAndAreas)
{
    const std::vector<Vector3f> normals(4, Vector3f(0, 0, 1));
    m_Mesh->SetNormals(normals.data(), 4);
    m_Mesh->RecalculateTangents();
    std::vector<Vector4f> tangents(4);
    m_Mesh->ExtractTangentArray(tangents.data());
    for (const Vector4f& t : tangents)
        EXPECT_TRUE(t.x == 1 && t.y == 0 && t.z == 0 && t.w == 1) << "no texture coordinates";

    Mesh* copy = MakeMesh({{0, 0, 0}}, {0, 0, 0});
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 2, 2));
    // Scaling by 2 moves vertex 2 from (1, 1, 0) to (2, 2, 0), while the normals stay unit length.
    // The bounds and indices are taken from the source unchanged.
    copy->CopyTransformed(*m_Mesh, scale);
    EXPECT_EQ(Positions(*copy)[2], Vector3f(2, 2, 0));
    std::vector<Vector3f> copiedNormals(4);
    copy->ExtractNormalArray(copiedNormals.data());
    EXPECT_NEAR(Magnitude(copiedNormals[1]), 1.0f, 1e-6f);
    EXPECT_EQ(copy->GetLocalAABB(), m_Mesh->GetLocalAABB()) << "the bounds stay the source's";
    EXPECT_EQ(Indices(*copy), Indices(*m_Mesh));

    // The unit quad has area 1, and a uniform scale of 2 multiplies area by 4.
    EXPECT_NEAR(CalculateSurfaceArea(Matrix4x4f::identity, *m_Mesh), 1.0f, 1e-6f);
    EXPECT_NEAR(CalculateSurfaceArea(scale, *m_Mesh), 4.0f, 1e-6f);

    // The owner's instance: copied once, then returned as it is.
    Mesh* instance = Mesh::GetInstantiatedMesh(m_Mesh, *m_User);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), "test mesh Instance");
    EXPECT_EQ(Positions(*instance), Positions(*m_Mesh));
    EXPECT_EQ(Mesh::GetInstantiatedMesh(instance, *m_User), instance);
    Destroy(instance);
    Destroy(copy);
}

// The surface-area and normal computations on arrays, at the edges the geometry has.
TEST(NormalsAndTangents, EdgesOfTheArrayForms)
{
    std::vector<Vector3f> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    std::vector<Vector3f> n(4);
    const std::uint32_t one[3] = {0, 1, 2};
    // Vertices 0, 1, 2 run counterclockwise in the xy plane, so all three get +z. Vertex 3 is in
    // no triangle and keeps its zero.
    CalculateNormals(StrideIterator<Vector3f>(p.data(), 12), one, 4, 1, StrideIterator<Vector3f>(n.data(), 12));
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(n[v], Vector3f(0, 0, 1));
    EXPECT_EQ(n[3], Vector3f(0, 0, 0)) << "unused";
    // A triangle and its mirror image of opposite winding cancel at their shared vertices.
    const std::uint32_t mirrored[6] = {0, 1, 2, 0, 2, 1};
    CalculateNormals(StrideIterator<Vector3f>(p.data(), 12), mirrored, 4, 2, StrideIterator<Vector3f>(n.data(), 12));
    // The two opposite face normals add up to zero at the shared vertices, and a zero sum stays
    // zero.
    EXPECT_EQ(n[0], Vector3f(0, 0, 0));

    std::vector<Vector3f> q = p;
    // Only whole triangles count, so 5 indices hold one triangle, whose legs of 1 give an area of
    // 0.5.
    EXPECT_FLOAT_EQ(CalculateSurfaceArea(Matrix4x4f::identity, one, 5, q.data(), 4), 0.5f) << "5 indices: one";
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 2, 2));
    // The positions are transformed in place, so q is rebuilt from p before each call.
    q = p;
    // A scale of 2 multiplies the area of 0.5 by 4, giving 2.
    EXPECT_FLOAT_EQ(CalculateSurfaceArea(scale, one, 3, q.data(), 4), 2.0f);
    EXPECT_EQ(q[1], Vector3f(2, 0, 0)) << "the positions stay transformed";

    // Mirroring u flips the handedness; equal texture coordinates contribute nothing.
    std::vector<Vector2f> uv = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    const std::vector<Vector3f> up(4, Vector3f(0, 0, 1));
    std::vector<Vector4f> t(4);
    CalculateTangents(StrideIterator<Vector3f>(p.data(), 12), StrideIterator<Vector3f>(const_cast<Vector3f*>(up.data()), 12),
                      StrideIterator<Vector2f>(uv.data(), 8), one, 4, 3, StrideIterator<Vector4f>(t.data(), 16));
    EXPECT_FLOAT_EQ(t[0].w, 1.0f);
    EXPECT_NEAR(t[0].x, 1.0f, 1e-6f);
    for (Vector2f& c : uv)
        c.x = -c.x;
    CalculateTangents(StrideIterator<Vector3f>(p.data(), 12), StrideIterator<Vector3f>(const_cast<Vector3f*>(up.data()), 12),
                      StrideIterator<Vector2f>(uv.data(), 8), one, 4, 3, StrideIterator<Vector4f>(t.data(), 16));
    EXPECT_FLOAT_EQ(t[0].w, -1.0f);
}

// numpy's normals: the area-weighted cross products summed per vertex and normalised (to
// 1e-5); tangents: unit length, orthogonal to the normal, along the summed direction of
// increasing u made orthogonal to the normal, with the handedness of the summed v direction.
const char* const kNormalsPeer = R"PY(
import sys
import numpy as np
lines = open(sys.argv[1]).read().split("\n")
nv, nt = map(int, lines[0].split())
rows = np.array([[float(x) for x in l.split()] for l in lines[1:1 + nv]])
tris = np.array([[int(x) for x in l.split()] for l in lines[1 + nv:1 + nv + nt]])
p, uv, n_engine, t_engine = rows[:, 0:3], rows[:, 3:5], rows[:, 5:8], rows[:, 8:12]
p0, p1, p2 = p[tris[:, 0]], p[tris[:, 1]], p[tris[:, 2]]
face = np.cross(p1 - p0, p2 - p0)
acc = np.zeros((nv, 3))
for k in range(3):
    np.add.at(acc, tris[:, k], face)
length = np.linalg.norm(acc, axis=1, keepdims=True)
normals = np.where(length > 0, acc / np.where(length > 0, length, 1), 0)
bad_n = np.abs(normals - n_engine).max()
e1, e2 = p1 - p0, p2 - p0
d1, d2 = uv[tris[:, 1]] - uv[tris[:, 0]], uv[tris[:, 2]] - uv[tris[:, 0]]
r = d1[:, 0] * d2[:, 1] - d2[:, 0] * d1[:, 1]
sdir = (e1 * d2[:, 1:2] - e2 * d1[:, 1:2]) / r[:, None]
tdir = (e2 * d1[:, 0:1] - e1 * d2[:, 0:1]) / r[:, None]
sacc, tacc = np.zeros((nv, 3)), np.zeros((nv, 3))
for k in range(3):
    np.add.at(sacc, tris[:, k], sdir)
    np.add.at(tacc, tris[:, k], tdir)
ortho = sacc - normals * np.sum(sacc * normals, axis=1, keepdims=True)
ortho /= np.linalg.norm(ortho, axis=1, keepdims=True)
hand = np.where(np.sum(np.cross(normals, ortho) * tacc, axis=1) < 0, -1.0, 1.0)
t = t_engine[:, 0:3]
unit = np.abs(np.linalg.norm(t, axis=1) - 1).max()
orth = np.abs(np.sum(t * n_engine, axis=1)).max()
along = np.sum(t * ortho, axis=1).min()
signs = np.count_nonzero(hand != t_engine[:, 3])
ok_n = bad_n < 1e-5
ok_t = unit < 1e-5 and orth < 1e-4 and along > 0.98 and signs == 0
print("normals", "ok" if ok_n else "bad %g" % bad_n, "tangents", "ok" if ok_t else "bad %g %g %g %d" % (unit, orth, along, signs))
sys.exit(0 if ok_n and ok_t else 1)
)PY";

// Normals and tangents of a loaded-size mesh against numpy's accumulation of the same
// triangles (the tangents' weighting by corner angles and areas is the engine's own; numpy
// checks they are unit length, orthogonal to the normals and in the plane of the uv gradient).
TEST_F(MeshEditingTest, NormalsAndTangentsOfAGridAgreeWithNumpy)
{
    if (!peertest::PeerPythonHasModule("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    // The grid has 24 × 24 = 576 vertices and 23 × 23 cells of two triangles each, 1058 triangles
    // in all. Height comes from a product of sines and cosines plus up to 0.1 of noise from seed
    // 5.
    constexpr int kSide = 24;
    std::vector<Vector3f> positions;
    std::vector<float> uv;
    Rand rand(5);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const float fx = static_cast<float>(x) / (kSide - 1);
            const float fy = static_cast<float>(y) / (kSide - 1);
            positions.push_back(Vector3f(fx * 4, fy * 3, std::sin(fx * 5) * std::cos(fy * 3) + rand.GetFloat() * 0.1f));
            uv.push_back(fx * 2);
            uv.push_back(fy);
        }
    std::vector<std::uint32_t> indices;
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            const std::uint32_t a = static_cast<std::uint32_t>(y * kSide + x);
            // Each cell splits along the diagonal from a to a + kSide + 1, and both halves share
            // the same winding.
            const std::uint32_t quad[6] = {a, a + 1, a + kSide + 1, a, a + kSide + 1, a + kSide};
            indices.insert(indices.end(), quad, quad + 6);
        }
    m_Mesh->SetVertices(positions.data(), static_cast<std::uint32_t>(positions.size()));
    ASSERT_TRUE(m_Mesh->SetIndices(indices.data(), static_cast<std::uint32_t>(indices.size()), 0, kPrimitiveTriangles));
    m_Mesh->SetUv(0, uv.data(), 2, static_cast<std::uint32_t>(positions.size()));
    m_Mesh->RecalculateNormals();
    m_Mesh->RecalculateTangents();
    std::vector<Vector3f> normals(positions.size());
    std::vector<Vector4f> tangents(positions.size());
    m_Mesh->ExtractNormalArray(normals.data());
    m_Mesh->ExtractTangentArray(tangents.data());

    peertest::TempFolder folder;
    std::ofstream out(folder.File("mesh.txt"));
    // The header gives the vertex and triangle counts. Each row then carries position, uv, normal
    // and tangent, and 9 significant digits let every float read back exactly.
    out << std::setprecision(9) << positions.size() << " " << indices.size() / 3 << "\n";
    for (std::size_t v = 0; v < positions.size(); ++v)
        out << positions[v].x << " " << positions[v].y << " " << positions[v].z << " " << uv[2 * v] << " "
            << uv[2 * v + 1] << " " << normals[v].x << " " << normals[v].y << " " << normals[v].z << " "
            << tangents[v].x << " " << tangents[v].y << " " << tangents[v].z << " " << tangents[v].w << "\n";
    for (std::size_t i = 0; i < indices.size(); i += 3)
        out << indices[i] << " " << indices[i + 1] << " " << indices[i + 2] << "\n";
    out.close();
    std::ofstream script(folder.File("peer.py"));
    script << kNormalsPeer;
    script.close();
    const std::string command = std::string(peertest::kPeerPython) + " " + folder.File("peer.py") + " " +
                                folder.File("mesh.txt") + " > " + folder.File("result.txt") + " 2>&1";
    // The script's output goes to a file that is read back, so a failing run shows both its
    // verdict and any Python error.
    const int status = std::system(command.c_str());
    const std::vector<std::uint8_t> result = peertest::ReadWholeFile(folder.File("result.txt"));
    const std::string output(result.begin(), result.end());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("normals ok tangents ok"), std::string::npos) << output;
}
} // namespace
} // namespace meshtest
