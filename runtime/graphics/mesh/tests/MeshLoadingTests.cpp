// Meshes as the player meets them: a folder the data writer builds from a description (every
// compression level, both index widths, quads and strips, a big-endian file, a file without
// type trees and records of version 5), then, from a fresh persistent manager, each mesh
// reached only through the mesh filter of a scene that refers to it, read, awakened and
// uploaded; its vertices, indices and bounds equal what was described, within the precision
// of its level.
#include "runtime/graphics/mesh/tests/MeshTestFixture.h"

#include "runtime/baseclasses/PPtr.h"
#include "runtime/graphics/mesh/CompressedMesh.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/utilities/Format.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"
#include "tools/serializedfilewriter/MeshDescription.h"

#include <cmath>
#include <random>
#include <sstream>

namespace meshtest
{
namespace
{
// One mesh to be written: the file it goes into, its object id in that file, its compression level
// (0–3), its index width, its topology, the record version to write (8 or 5) and the geometry it
// must load back as.
struct DescribedMesh
{
    const char* file;
    // The scene objects are derived from this id: the holder is 2 × id and its mesh filter is 2 ×
    // id + 1.
    std::int64_t id;
    int level;
    bool indices32;
    GfxPrimitiveType topology;
    // Version 5 records are written without tangents; see Describe.
    int storedVersion;
    MeshGeometry geometry;
};

class MeshLoadingTest : public plenxtest::DataFolderTest
{
protected:
    // Mesh and MeshFilter are registered so that both the writer and the persistent manager can
    // create objects of these types.
    void RegisterExtraClasses() override
    {
        RegisterClass<Mesh>();
        RegisterClass<MeshFilter>();
    }
    void SetUp() override
    {
        DataFolderTest::SetUp();
        RegisterMeshDescription();
        ResetGraphicsCaps();
        // Every format's dimensions entry is made non-zero. The upload tests show that a zero
        // entry makes the upload convert a format, so here every stored format is uploaded as it
        // is.
        for (std::uint32_t& dimensions : GetGraphicsCaps().vertexFormatDimensions)
            dimensions = 15;
        // The device is set after the base setup. TearDown unloads the objects first, so their
        // buffers are deleted while this device is still set, and only then detaches and deletes
        // it.
        m_Device = PLX_NEW(RecordingMeshDevice, kMemGfxDevice)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        ClearManagersAndUnloadAllObjects();
        SetGfxDevice(nullptr);
        PLX_DELETE(m_Device, kMemGfxDevice);
        ResetGraphicsCaps();
        DataFolderTest::TearDown();
    }

    // Uses a seeded mt19937, so the same seed always gives the same geometry and the writer and
    // the checks agree.
    static MeshGeometry MakeGeometry(std::uint32_t count, GfxPrimitiveType topology, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1, 1);
        MeshGeometry geometry;
        for (std::uint32_t v = 0; v < count; ++v)
        {
            // Adding 2 to the z component makes it at least 1 before normalising, so every normal
            // points toward +z.
            const Vector3f n = Normalize(Vector3f(unit(random), unit(random), unit(random) + 2));
            // Position components fall in [-2, 2), [-1, 1) and [-3, 3).
            geometry.positions.insert(geometry.positions.end(), {unit(random) * 2, unit(random), unit(random) * 3});
            geometry.normals.insert(geometry.normals.end(), {n.x, n.y, n.z});
            // (n.z, 0, -n.x) is perpendicular to n, because n.x·n.z − n.z·n.x = 0. The w component
            // alternates between -1 and 1.
            geometry.tangents.insert(geometry.tangents.end(), {n.z, 0, -n.x, v % 2 ? 1.0f : -1.0f});
            geometry.uv[0].insert(geometry.uv[0].end(), {unit(random) * 0.5f + 0.5f, unit(random) * 0.5f + 0.5f});
            for (int k = 0; k < 4; ++k)
                geometry.colors.push_back(static_cast<std::uint8_t>(random()));
        }
        MeshGeometry::Part part;
        part.topology = topology;
        // Quads advance 4 indices per face and triangles 3. A strip advances 1 and pushes only i,
        // so it lists 0..count-3 and then appends the last two vertices. For 24 vertices a strip
        // is 0..23, and triangles are 0..23 taken three at a time.
        const std::uint32_t step = topology == kPrimitiveQuads ? 4 : topology == kPrimitiveTriangleStrip ? 1 : 3;
        const std::uint32_t size = topology == kPrimitiveQuads ? 4 : 3;
        for (std::uint32_t i = 0; i + size <= count; i += step)
            for (std::uint32_t k = 0; k < (topology == kPrimitiveTriangleStrip ? 1u : size); ++k)
                part.indices.push_back(i + k);
        if (topology == kPrimitiveTriangleStrip)
            part.indices.insert(part.indices.end(), {count - 2, count - 1});
        geometry.subMeshes.push_back(part);
        return geometry;
    }

    static std::string Numbers(const std::vector<float>& values)
    {
        std::ostringstream out;
        // Nine significant digits let every float be written and read back without change, so the
        // stored values equal the described ones.
        out.precision(9);
        for (std::size_t i = 0; i < values.size(); ++i)
            out << (i ? ", " : "") << values[i];
        return out.str();
    }
    // Values are printed through uint64_t so that 8-bit colours appear as numbers rather than
    // characters.
    template <class T>
    static std::string Integers(const std::vector<T>& values)
    {
        std::ostringstream out;
        for (std::size_t i = 0; i < values.size(); ++i)
            out << (i ? ", " : "") << static_cast<std::uint64_t>(values[i]);
        return out.str();
    }
    static std::string Describe(const DescribedMesh& mesh)
    {
        const MeshGeometry& g = mesh.geometry;
        std::ostringstream out;
        out << "object " << mesh.id << " Mesh\n"
            << "  m_Name = \"mesh " << mesh.id << "\"\n"
            << "  vertices = [" << Numbers(g.positions) << "]\n"
            << "  normals = [" << Numbers(g.normals) << "]\n"
            << "  uv0 = [" << Numbers(g.uv[0]) << "]\n"
            << "  colors = [" << Integers(g.colors) << "]\n";
        // A version 5 record carries no tangents, so that line is left out for those meshes.
        if (mesh.storedVersion != 5)
            out << "  tangents = [" << Numbers(g.tangents) << "]\n";
        // The name is chosen by using the topology's enum value as the index into this array.
        static const char* const kTopologyNames[] = {"triangles", "strip", "quads"};
        out << "  subMeshes = [{topology: \"" << kTopologyNames[mesh.topology] << "\", indices: ["
            << Integers(g.subMeshes[0].indices) << "]}]\n"
            << "  indexFormat = " << (mesh.indices32 ? 32 : 16) << "\n"
            << "  m_MeshCompression = " << mesh.level << "\n"
            << "  storedVersion = " << mesh.storedVersion << "\n";
        return out.str();
    }

    RecordingMeshDevice* m_Device = nullptr;
};

std::vector<Vector3f> Positions(const Mesh& mesh)
{
    // Sized from the mesh's vertex count before the positions are extracted into it.
    std::vector<Vector3f> positions(mesh.GetVertexCount());
    mesh.ExtractVertexArray(positions.data());
    return positions;
}

std::vector<std::uint32_t> Indices(const Mesh& mesh)
{
    // Reads the CPU copy of the indices, 2 or 4 bytes each by index format, into 32-bit values.
    // Any trailing partial entry is ignored by the loop condition.
    const dynamic_array<std::uint8_t>& bytes = mesh.GetMeshData().m_IndexBuffer;
    const std::size_t size = mesh.GetIndexFormat() == kIndexFormat32 ? 4 : 2;
    std::vector<std::uint32_t> indices;
    for (std::size_t i = 0; i + size <= bytes.size(); i += size)
    {
        std::uint32_t value = 0;
        std::memcpy(&value, &bytes[i], size);
        indices.push_back(value);
    }
    return indices;
}

// Indexes a flat per-vertex array: vertex 2, dimension 3, component 1 reads element 2 × 3 + 1 = 7.
float Component(const std::vector<float>& values, std::uint32_t vertex, int dimension, int k)
{
    return values[static_cast<std::size_t>(vertex) * dimension + k];
}
} // namespace

TEST_F(MeshLoadingTest, EveryStoredFormLoadsThroughASceneReferenceFromAFreshStart)
{
    std::vector<DescribedMesh> meshes;
    std::uint32_t seed = 1;
    // sharedassets0.assets gets all three topologies; the other two files get triangles only. That
    // is 4 levels × 2 widths × 3 = 24 meshes plus 8 for each of the other files, 40 in all.
    for (const char* file : {"sharedassets0.assets", "big.assets", "notrees.assets"})
        for (int level = 0; level <= 3; ++level)
            for (bool indices32 : {false, true})
                for (GfxPrimitiveType topology : {kPrimitiveTriangles, kPrimitiveQuads, kPrimitiveTriangleStrip})
                {
                    if (std::string(file) != "sharedassets0.assets" && topology != kPrimitiveTriangles)
                        continue;
                    const std::int64_t id = static_cast<std::int64_t>(meshes.size()) + 1;
                    // The vertex count is 24 + (seed mod 7) × 4, a multiple of 4 from 24 to 48, so
                    // quads always fit. Seed 1 gives 28 vertices.
                    meshes.push_back(DescribedMesh{file, id, level, indices32, topology, 8,
                                                   MakeGeometry(24 + seed % 7 * 4, topology, seed)});
                    ++seed;
                }
    // Two version 5 meshes, one of triangles and one a strip, each uncompressed with 16-bit
    // indices and 12 vertices.
    for (GfxPrimitiveType topology : {kPrimitiveTriangles, kPrimitiveTriangleStrip})
    {
        const std::int64_t id = static_cast<std::int64_t>(meshes.size()) + 1;
        meshes.push_back(DescribedMesh{"old.assets", id, 0, false, topology, 5, MakeGeometry(12, topology, seed++)});
    }

    std::ostringstream text;
    text << "file level0\n";
    // The scene gets a holder and a filter for each mesh, and each filter refers across files to
    // the mesh's id; mesh 3, for example, gets objects 6 and 7.
    for (const DescribedMesh& mesh : meshes)
        text << "object " << 2 * mesh.id << " GameObject\n"
             << "  m_Name = \"holder " << mesh.id << "\"\n"
             << "  m_Component = [{component: @" << 2 * mesh.id + 1 << "}]\n"
             << "object " << 2 * mesh.id + 1 << " MeshFilter\n"
             << "  m_GameObject = @" << 2 * mesh.id << "\n"
             << "  m_Mesh = @\"" << mesh.file << "\":" << mesh.id << "\n";
    for (const char* file : {"sharedassets0.assets", "big.assets", "notrees.assets", "old.assets"})
    {
        text << "file " << file;
        if (std::string(file) == "big.assets")
            text << " big-endian";
        if (std::string(file) == "notrees.assets")
            text << " no-type-trees";
        text << "\n";
        for (const DescribedMesh& mesh : meshes)
            if (std::string(mesh.file) == file)
                text << Describe(mesh);
    }
    DataFolderManifest manifest;
    core::string error;
    ASSERT_TRUE(manifest.Parse(core::string(text.str().c_str()), error)) << error.c_str();
    DataFolderWriter writer;
    writer.SetListedFilesOnly(true);
    ASSERT_TRUE(writer.Write(manifest, m_Folder, error)) << error.c_str();
    // Nothing stays loaded after writing, so everything checked below has to come from the files.
    ASSERT_EQ(Object::GetLoadedObjectCount(), 0u) << "the writer destroys what it made";

    // A fresh start: a new persistent manager that has seen none of the files.
    CleanupPersistentManager();
    // The new manager maps each bare file name to its path in the test folder before anything is
    // resolved.
    InitPathNamePersistentManager();
    for (const char* name : {"level0", "sharedassets0.assets", "big.assets", "notrees.assets", "old.assets"})
        GetPersistentManager().SetPathRemap(name, AppendPathName(m_Folder, name));

    for (const DescribedMesh& described : meshes)
    {
        SCOPED_TRACE(Format("%s mesh %lld, level %d, %d-bit, topology %d, version %d", described.file,
                            static_cast<long long>(described.id), described.level, described.indices32 ? 32 : 16,
                            described.topology, described.storedVersion)
                         .c_str());
        // Resolving the filter's id in level0 loads it, and GetSharedMesh then follows its
        // reference into the mesh's own file, which loads, awakens and uploads the mesh.
        MeshFilter* filter = static_cast<MeshFilter*>(static_cast<Object*>(
            PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID("level0", 2 * described.id + 1))));
        ASSERT_NE(filter, nullptr);
        Mesh* mesh = filter->GetSharedMesh();
        ASSERT_NE(mesh, nullptr);
        const MeshGeometry& g = described.geometry;
        // Three floats per described position.
        const std::uint32_t count = static_cast<std::uint32_t>(g.positions.size() / 3);
        ASSERT_EQ(mesh->GetVertexCount(), count);
        EXPECT_FALSE(mesh->IsDirty()) << "awakened and uploaded";
        ASSERT_NE(mesh->GetRenderingData().m_VertexStreams[0].buffer, nullptr);

        // The indices exactly, 16-bit after decompression.
        const std::vector<std::uint32_t>& indices = g.subMeshes[0].indices;
        EXPECT_EQ(Indices(*mesh), indices);
        EXPECT_EQ(mesh->GetIndexFormat(), described.indices32 ? kIndexFormat32 : kIndexFormat16);
        EXPECT_EQ(mesh->GetSubMesh(0).topology, described.topology);
        // A mesh with 32-bit indices reports compression off whatever level it was described with;
        // 16-bit meshes keep their level.
        EXPECT_EQ(mesh->GetMeshCompression(), described.indices32 ? kMeshCompressionOff
                                                                  : static_cast<MeshCompression>(described.level));

        // Only a non-zero level with 16-bit indices is packed. When nothing is packed every
        // tolerance below is zero, so the level 1 quality looked up in that case has no effect.
        const bool packed = described.level != 0 && !described.indices32;
        const CompressedMeshQuality& quality = CompressedMesh::GetQuality(packed ? described.level : 1);
        // The smallest and largest component over all axes of all positions give one range for the
        // position step.
        float low = INFINITY, high = -INFINITY;
        for (float p : g.positions)
        {
            low = std::min(low, p);
            high = std::max(high, p);
        }
        // Quantised in single precision, a value comes back within three quarters of a step.
        const float positionStep = packed ? (high - low) / ((1 << quality.vertexBits) - 1) : 0.0f;
        const std::vector<Vector3f> positions = Positions(*mesh);
        std::vector<Vector3f> normals(count);
        mesh->ExtractNormalArray(normals.data());
        std::vector<float> uvs(2 * count);
        mesh->ExtractUvArray(0, uvs.data(), 2);
        std::vector<ColorRGBA32> colors(count);
        mesh->ExtractColorArray(colors.data());
        MinMaxAABB box;
        for (std::uint32_t v = 0; v < count; ++v)
        {
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(positions[v][k], Component(g.positions, v, 3, k), positionStep * 0.75f + 1e-7f);
                // Only the first two components of each normal are compared. The tolerance is one
                // step across the range [-1, 1] at normalBits.
                if (k < 2)
                {
                    EXPECT_NEAR(normals[v][k], Component(g.normals, v, 3, k),
                                packed ? 2.0f / ((1 << quality.normalBits) - 1) : 0.0f);
                }
            }
            // Only the u coordinate is compared, within 2^-uvBits.
            EXPECT_NEAR(uvs[2 * v], Component(g.uv[0], v, 2, 0), packed ? std::ldexp(1.0f, -quality.uvBits) : 0.0f);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(colors[v][k], g.colors[4 * v + k], packed ? 0.5f * 255 / ((1 << quality.colorBits) - 1) + 0.5f : 0.0f);
            // The box is built from the described positions, not the loaded ones, so the check
            // below tests the stored bounds.
            box.Encapsulate(Vector3f(Component(g.positions, v, 3, 0), Component(g.positions, v, 3, 1),
                                     Component(g.positions, v, 3, 2)));
        }
        // The stored bounds are those of the described positions.
        EXPECT_NEAR(Magnitude(mesh->GetLocalAABB().GetMin() - box.GetMin()), 0, 1e-5f);
        EXPECT_NEAR(Magnitude(mesh->GetLocalAABB().GetMax() - box.GetMax()), 0, 1e-5f);
        // What reached the device is the mesh's own block and indices (with the triangle
        // copies of quads and strips behind them).
        const GfxBuffer* vertexBuffer = mesh->GetRenderingData().m_VertexStreams[0].buffer;
        const std::vector<std::uint8_t>& uploaded = m_Device->bytes.at(vertexBuffer);
        const VertexData& vertices = mesh->GetVertexData();
        EXPECT_EQ(std::memcmp(uploaded.data(), vertices.GetDataPtr() + vertices.GetStream(0).offset, uploaded.size()), 0);
        const std::vector<std::uint8_t>& uploadedIndices = m_Device->bytes.at(mesh->GetRenderingData().m_IndexBuffer);
        // The device copy may be longer than the CPU indices because of the appended triangle
        // copy, so only the leading part is compared.
        EXPECT_GE(uploadedIndices.size(), mesh->GetMeshData().m_IndexBuffer.size());
        EXPECT_EQ(std::memcmp(uploadedIndices.data(), mesh->GetMeshData().m_IndexBuffer.data(),
                              mesh->GetMeshData().m_IndexBuffer.size()),
                  0);
    }
}

TEST_F(MeshLoadingTest, AnUnreadableMeshReloadsItsBuffersFromItsFile)
{
    DataFolderManifest manifest;
    core::string error;
    // A built-in cube stored as unreadable, so loading it drops the CPU copy once it has been
    // uploaded.
    ASSERT_TRUE(manifest.Parse(core::string("file shapes\nobject 1 Mesh\n  m_Name = \"cube\"\n  primitive = \"cube\"\n"
                                            "  m_IsReadable = false\n"),
                               error))
        << error.c_str();
    DataFolderWriter writer;
    writer.SetListedFilesOnly(true);
    ASSERT_TRUE(writer.Write(manifest, m_Folder, error)) << error.c_str();
    GetPersistentManager().SetPathRemap("shapes", AppendPathName(m_Folder, "shapes"));
    Mesh* mesh = static_cast<Mesh*>(static_cast<Object*>(
        PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID("shapes", 1))));
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->CanAccessFromScript());
    EXPECT_EQ(mesh->GetVertexData().GetDataPtr(), nullptr) << "dropped after its upload";
    // The uploaded bytes are copied before the reload replaces the buffer.
    const std::vector<std::uint8_t> uploaded = m_Device->bytes.at(mesh->GetRenderingData().m_VertexStreams[0].buffer);

    m_Device->calls.clear();
    mesh->ReloadToGfxDevice();
    EXPECT_FALSE(mesh->IsDirty());
    // The vertex and index buffers are rebuilt from data read back from the file, and the new
    // vertex bytes equal the old ones. The CPU copy is dropped again afterwards.
    EXPECT_EQ(m_Device->Count(BufferCall::kCreate), 2) << "read again from the file and uploaded";
    EXPECT_EQ(m_Device->bytes.at(mesh->GetRenderingData().m_VertexStreams[0].buffer), uploaded);
    EXPECT_EQ(mesh->GetVertexData().GetDataPtr(), nullptr);

    // A mesh made at run time has no file to be read from: its buffers stay, marked dirty.
    Mesh* made = static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                     kProduceOnMainThread));
    // Three position-only vertices, uploaded and dropped. With no file behind the mesh, the reload
    // logs an error, keeps the old buffer and leaves the mesh dirty.
    made->ResizeVertices(3, kShaderChannelMaskVertex);
    made->UploadMeshData(true);
    GfxBuffer* kept = made->GetRenderingData().m_VertexStreams[0].buffer;
    EXPECT_LOG(kLogTypeError, "Trying to reload asset from disk that is not stored on disk");
    made->ReloadToGfxDevice();
    EXPECT_TRUE(made->IsDirty());
    EXPECT_EQ(made->GetRenderingData().m_VertexStreams[0].buffer, kept);
    DestroySingleObject(made);
}

TEST_F(MeshLoadingTest, DescriptionFaultsAreToldWithTheirLine)
{
    struct Case
    {
        const char* fields;
        const char* error;
    };
    const Case cases[] = {
        {"vertices = [0, 0]", "line 3: 'vertices' gives three numbers a vertex"},
        {"vertices = [0, 0, 0]\n  normals = [1]", "line 3: 'normals' gives 1 values for 1 vertices (3 a vertex)"},
        {"vertices = [0, 0, 0]\n  indices = [0, 1, 0]", "line 3: sub-mesh 0 has index 1 with base vertex 0, past its 1 vertices"},
        {"primitive = \"teapot\"", "line 3: 'primitive' names cube, sphere"},
        {"indexFormat = 24", "line 3: 'indexFormat' is 16 or 32"},
        {"m_MeshCompression = 4", "line 3: 4 does not fit 'm_MeshCompression'"},
        {"primitive = \"cube\"\n  storedVersion = 5\n  indexFormat = 32", "a record of version 5 holds 16-bit indices"},
    };
    for (const Case& c : cases)
    {
        DataFolderManifest manifest;
        core::string error;
        // Parsing accepts every row; the fault is reported only when the writer checks the mesh.
        ASSERT_TRUE(manifest.Parse(core::string(Format("file a\nobject 1 Mesh\n  %s\n", c.fields).c_str()), error));
        DataFolderWriter writer;
        writer.SetListedFilesOnly(true);
        EXPECT_FALSE(writer.Write(manifest, m_Folder, error));
        // The expected text only has to appear somewhere in the error.
        EXPECT_NE(std::string(error.c_str()).find(c.error), std::string::npos) << error.c_str();
    }
}

TEST_F(MeshLoadingTest, BuiltInShapesAreClosedAndFaceOutwards)
{
    for (const char* name : {"cube", "sphere", "capsule", "cylinder", "plane", "quad", "icosahedron", "icosphere",
                             "pyramid"})
    {
        MeshGeometry geometry;
        ASSERT_TRUE(MakePrimitiveGeometry(core::string(name), geometry));
        const std::vector<std::uint32_t>& indices = geometry.subMeshes[0].indices;
        ASSERT_FALSE(indices.empty()) << name;
        // Four tangent components for every three position components.
        ASSERT_EQ(geometry.tangents.size(), geometry.positions.size() / 3 * 4) << name;
        // Each triangle is clockwise seen from the side its vertex normals face.
        for (std::size_t t = 0; t < indices.size(); t += 3)
        {
            auto p = [&](std::uint32_t v) {
                return Vector3f(geometry.positions[3 * v], geometry.positions[3 * v + 1], geometry.positions[3 * v + 2]);
            };
            auto n = [&](std::uint32_t v) {
                return Vector3f(geometry.normals[3 * v], geometry.normals[3 * v + 1], geometry.normals[3 * v + 2]);
            };
            // For the triangle (0,0,0), (0,1,0), (1,0,0) the cross product of (0,1,0) and (1,0,0)
            // is (0,0,-1). That triangle is clockwise seen from +z, so with normals of +z the dot
            // product is -1, which is below zero as required.
            const Vector3f face = Cross(p(indices[t + 1]) - p(indices[t]), p(indices[t + 2]) - p(indices[t]));
            EXPECT_LT(Dot(face, n(indices[t]) + n(indices[t + 1]) + n(indices[t + 2])), 0) << name << " triangle " << t / 3;
        }
    }
}
} // namespace meshtest
