// Meshes on Mesa: meshes built by the data writer's geometry, stored and read back as a game
// file holds them, awakened (which uploads them through the OpenGL device), then drawn from
// the buffers and ranges the mesh hands out with a program of this test's own, and read back
// against numpy's rasterisation: vertices in two streams (offsets and strides), the triangle
// copies of quads and strips, a base vertex, a default stream for a channel the mesh lacks, a
// compressed record; and a mesh changed and uploaded again while a job holds its old records.
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/gfxdevice/opengles/BufferGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"
#include "runtime/gfxdevice/opengles/tests/NumpyRaster.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/graphics/mesh/MeshVertexFormatManager.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "tools/serializedfilewriter/MeshDescription.h"

#include <cstring>

namespace
{
constexpr int kWidth = gldevice::kWindowWidth;
constexpr int kHeight = gldevice::kWindowHeight;

const char* kVertexSource = "#version 330 core\n"
                            "layout(location = 0) in vec3 position;\n"
                            "layout(location = 1) in vec4 color;\n"
                            "flat out float v_Red;\n"
                            "void main() { v_Red = color.r; gl_Position = vec4(position.xy, 0.0, 1.0); }\n";
const char* kFragmentSource = "#version 330 core\n"
                              "flat in float v_Red;\n"
                              "out vec4 color;\n"
                              "void main() { color = vec4(v_Red, 0.0, 0.0, 1.0); }\n";

// A rectangle of the 3 x 2 grid the test draws into, as four corners (x, y, 0).
std::vector<float> Cell(int column, int row, float shift = 0)
{
    const float x0 = -0.9f + column * 0.62f + shift, x1 = x0 + 0.5f;
    const float y0 = -0.85f + row * 0.9f, y1 = y0 + 0.75f;
    return {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
}

std::vector<std::uint8_t> Red(float red, std::size_t vertices)
{
    std::vector<std::uint8_t> colors;
    for (std::size_t v = 0; v < vertices; ++v)
        colors.insert(colors.end(), {static_cast<std::uint8_t>(red * 255 + 0.5f), 0, 0, 255});
    return colors;
}

class MeshGLESTest : public GLDeviceTest
{
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        if (IsSkipped())
            return;
        std::string reason;
        if (!gltest::NumpyRasterAvailable(reason))
            GTEST_SKIP() << reason;
        plenxtest::RegisterObjectModelClassesForTests();
        RegisterClass<Mesh>();
        plenxtest::RegisterRequestedFakeEngineClasses();
        TypeManager::Get().InitializeAllTypes();
        MessageHandler::Get().Initialize(TypeOf<Object>());
        InitializeAsyncReadManager();
        TypeManager::Get().CallInitializeTypes();
        TypeManager::Get().CallPostInitializeTypes();
        MessageHandler::Get().ResolveCallbacks();
        m_ObjectModel = true;

        ApiGLES& api = Real().GetApi();
        GLuint vs = api.CreateShader(gl::kVertexShaderStage, kVertexSource);
        GLuint fs = api.CreateShader(gl::kFragmentShaderStage, kFragmentSource);
        ASSERT_TRUE(api.CheckShader(vs, false, 0) && api.CheckShader(fs, false, 0));
        m_Program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api.LinkProgram(m_Program);
        ASSERT_TRUE(api.CheckProgram(m_Program));
        api.DetachShaders(m_Program, vs, 0, 0, 0, fs);
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        m_Target = MakeColor(kWidth, kHeight, kRTFormatARGB32);
        Bind(m_Target);
    }
    void TearDown() override
    {
        for (Mesh* mesh : m_Meshes)
            DestroySingleObject(mesh);
        m_Meshes.clear();
        if (m_Program != 0)
            Real().GetApi().DeleteProgram(m_Program);
        if (m_ObjectModel)
        {
            MessageHandler::Get().Cleanup();
            TypeManager::Get().CleanupAllTypes();
            CleanupAsyncReadManager();
        }
        GLDeviceTest::TearDown();
    }

    // A mesh of the geometry as a game file brings it: stored, read into a new mesh and
    // awakened, which uploads it through the device.
    Mesh* Load(const MeshGeometry& geometry, MeshCompression level = kMeshCompressionOff)
    {
        auto produce = [] {
            return static_cast<Mesh*>(Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), 0, kMemBaseObject,
                                                      kProduceOnMainThread));
        };
        Mesh* written = produce();
        core::string error;
        EXPECT_TRUE(BuildMeshGeometry(*written, geometry, error)) << error.c_str();
        written->SetMeshCompression(level);
        dynamic_array<std::uint8_t> bytes;
        WriteObjectToVector(*written, bytes);
        DestroySingleObject(written);
        Mesh* mesh = produce();
        ReadObjectFromVector(*mesh, bytes);
        mesh->AwakeFromLoad(kDidLoadFromDisk);
        m_Meshes.push_back(mesh);
        return mesh;
    }

    static GLuint NameOf(GfxBuffer* buffer)
    {
        return buffer != nullptr ? static_cast<BufferGLES*>(buffer)->GetGLName() : 0;
    }

    // Draws every sub-mesh from what the mesh hands out for the program's two channels.
    void Draw(Mesh& mesh)
    {
        ApiGLES& api = Real().GetApi();
        const ShaderChannelMask wanted = kShaderChannelMaskVertex | kShaderChannelMaskColor;
        MeshBuffers buffers;
        ASSERT_TRUE(mesh.GetMeshBuffers(buffers, wanted));
        const VertexChannelsInfo declaration =
            mesh.GetRenderingData().m_VertexFormat->BuildDeclarationChannels(wanted, nullptr, false);
        const int channels[2] = {kShaderChannelVertex, kShaderChannelColor};
        for (GLuint location = 0; location < 2; ++location)
        {
            const ChannelInfo& channel = declaration.channels[channels[location]];
            ASSERT_TRUE(channel.IsValid()) << location;
            ASSERT_LT(channel.stream, buffers.vertexStreamCount);
            const VertexStreamSource& stream = buffers.vertexStreams[channel.stream];
            ASSERT_TRUE(api.SetVertexArrayAttrib(location, NameOf(stream.buffer), channel.format, channel.dimension,
                                                 stream.stride, reinterpret_cast<const void*>(std::uintptr_t{channel.offset})));
        }
        api.BindElementArrayBuffer(NameOf(buffers.indexBuffer));
        const int indexSize = mesh.GetIndexFormat() == kIndexFormat32 ? 4 : 2;
        for (int s = 0; s < mesh.GetSubMeshCount(); ++s)
        {
            const DrawBuffersRange range = mesh.GetSubMeshDrawBuffersRange(s, false);
            api.DrawElements(range.topology, reinterpret_cast<const void*>(std::uintptr_t{range.firstIndexByte}),
                             static_cast<GLsizei>(range.indexCount), static_cast<GLint>(range.baseVertex), 1, indexSize);
        }
    }

    // Clears the target through the device, then binds it and the program for the draws.
    void Clear()
    {
        Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        Real().GetFramebuffer().Prepare();
        ApiGLES& api = Real().GetApi();
        api.BindProgram(m_Program, false);
        api.SetCullMode(kCullOff);
        api.Disable(gl::kDepthTest);
    }

    void ExpectPixels(const std::vector<gltest::RasterTriangle>& triangles, int minimumCovered)
    {
        std::vector<int> expected;
        std::string error;
        ASSERT_TRUE(gltest::NumpyRasterise(kWidth, kHeight, triangles, expected, error)) << error;
        const gltest::RasterComparison result = gltest::CompareRed(ReadRGBA8(kWidth, kHeight), kWidth, expected);
        EXPECT_EQ(result.mismatches, 0) << result.first;
        EXPECT_GT(result.covered, minimumCovered);
    }

    // The two triangles of a cell (corners 0 1 2 and 0 2 3) filled with one value.
    static void AddCell(std::vector<gltest::RasterTriangle>& triangles, const std::vector<float>& corners, float value)
    {
        const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& tri : order)
        {
            gltest::RasterTriangle triangle{};
            for (int k = 0; k < 3; ++k)
            {
                triangle.xy[2 * k] = corners[3 * tri[k]];
                triangle.xy[2 * k + 1] = corners[3 * tri[k] + 1];
            }
            triangle.value = value;
            triangles.push_back(triangle);
        }
    }

    bool m_ObjectModel = false;
    GLuint m_Program = 0;
    RenderSurfaceHandle m_Target;
    std::vector<Mesh*> m_Meshes;
};
} // namespace

TEST_F(MeshGLESTest, LoadedMeshesDrawAsNumpyRasterisesThem)
{
    std::vector<gltest::RasterTriangle> triangles;
    auto quad = [](GfxPrimitiveType topology, std::vector<std::uint32_t> indices) {
        MeshGeometry::Part part;
        part.topology = topology;
        part.indices = std::move(indices);
        return part;
    };

    // Positions and normals in one stream, colours in another: offsets and strides of both.
    MeshGeometry streams;
    streams.positions = Cell(0, 0);
    streams.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    streams.colors = Red(0.2f, 4);
    streams.subMeshes = {quad(kPrimitiveTriangles, {0, 1, 2, 0, 2, 3})};
    streams.streams = {{kShaderChannelMaskVertex | kShaderChannelMaskNormal, kShaderChannelMaskColor, 0, 0}};
    AddCell(triangles, streams.positions, 0.2f);

    // Quads through their triangle copy, with 32-bit indices.
    MeshGeometry quads;
    quads.positions = Cell(1, 0);
    quads.colors = Red(0.4f, 4);
    quads.subMeshes = {quad(kPrimitiveQuads, {0, 1, 2, 3})};
    quads.indices32 = true;
    AddCell(triangles, quads.positions, 0.4f);

    // A strip: 0 1 3 and 3 1 2 cover the cell.
    MeshGeometry strip;
    strip.positions = Cell(2, 0);
    strip.colors = Red(0.6f, 4);
    strip.subMeshes = {quad(kPrimitiveTriangleStrip, {0, 1, 3, 2})};
    AddCell(triangles, strip.positions, 0.6f);

    // Indices of the second four vertices through a base vertex; the first four are not drawn.
    MeshGeometry based;
    based.positions = Cell(1, 1, 0.1f);
    const std::vector<float> drawn = Cell(0, 1);
    based.positions.insert(based.positions.end(), drawn.begin(), drawn.end());
    based.colors = Red(0.1f, 4);
    const std::vector<std::uint8_t> second = Red(0.8f, 4);
    based.colors.insert(based.colors.end(), second.begin(), second.end());
    MeshGeometry::Part part = quad(kPrimitiveTriangles, {0, 1, 2, 0, 2, 3});
    part.baseVertex = 4;
    based.subMeshes = {part};
    AddCell(triangles, drawn, 0.8f);

    // No colours: the program's colour comes from the device's default stream (white).
    MeshGeometry bare;
    bare.positions = Cell(1, 1);
    bare.subMeshes = {quad(kPrimitiveTriangles, {0, 1, 2, 0, 2, 3})};
    AddCell(triangles, bare.positions, 1.0f);

    // A compressed record: positions quantised, the one colour kept exactly.
    MeshGeometry packed;
    packed.positions = Cell(2, 1);
    packed.colors = Red(0.5f, 4);
    packed.subMeshes = {quad(kPrimitiveTriangles, {0, 1, 2, 0, 2, 3})};
    AddCell(triangles, packed.positions, 128.0f / 255.0f);

    Clear();
    for (Mesh* mesh : {Load(streams), Load(quads), Load(strip), Load(based), Load(bare), Load(packed, kMeshCompressionLow)})
    {
        EXPECT_FALSE(mesh->IsDirty());
        Draw(*mesh);
    }
    EXPECT_EQ(m_Meshes[0]->GetRenderingData().m_VertexStreams[1].stride, 4u);
    EXPECT_EQ(m_Meshes[0]->GetRenderingData().m_VertexStreams[0].stride, 24u);
    ExpectPixels(triangles, 800);
}

TEST_F(MeshGLESTest, AMeshChangedWhileAJobHoldsItsRecordsDrawsTheNewDataAndTheJobKeepsTheOld)
{
    MeshGeometry geometry;
    geometry.positions = Cell(0, 0);
    geometry.colors = Red(0.7f, 4);
    MeshGeometry::Part part;
    part.indices = {0, 1, 2, 0, 2, 3};
    geometry.subMeshes = {part};
    Mesh* mesh = Load(geometry);
    Clear();
    Draw(*mesh);

    // A render job takes its snapshot; the main thread moves the mesh and uploads it again.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    SharedMeshRenderingData* heldBuffers = mesh->AcquireSharedMeshRenderingData();
    const std::vector<float> moved = Cell(2, 1);
    VertexData& vertices = mesh->GetWritableMeshData().m_VertexData;
    for (std::uint32_t v = 0; v < 4; ++v)
        std::memcpy(vertices.GetDataPtr() + v * vertices.GetStream(0).stride, &moved[3 * v], 12);
    mesh->SetChannelsDirty(kShaderChannelMaskVertex, false);
    mesh->CreateMesh(); // as render-node preparation does for a dirty mesh
    Clear();
    Draw(*mesh);
    EXPECT_FALSE(mesh->IsDirty());

    std::vector<gltest::RasterTriangle> triangles;
    AddCell(triangles, moved, 0.7f);
    ExpectPixels(triangles, 150);
    float first[3];
    std::memcpy(first, held->m_VertexData.GetDataPtr(), 12);
    EXPECT_EQ(first[0], Cell(0, 0)[0]) << "the job's snapshot is intact";
    EXPECT_NE(heldBuffers, &mesh->GetRenderingData());
    held->Release();
    heldBuffers->Release();
}

// A mesh edited through its setters: more vertices, colours, two sub-meshes (the second with
// a base vertex and as a quad), then uploaded as render-node preparation does and drawn.
TEST_F(MeshGLESTest, AMeshEditedThroughItsSettersDrawsAsNumpyRasterisesIt)
{
    MeshGeometry geometry;
    geometry.positions = Cell(0, 0);
    geometry.colors = Red(0.2f, 4);
    MeshGeometry::Part part;
    part.indices = {0, 1, 2, 0, 2, 3};
    geometry.subMeshes = {part};
    Mesh* mesh = Load(geometry);

    std::vector<float> corners = Cell(1, 0);
    const std::vector<float> second = Cell(2, 1);
    corners.insert(corners.end(), second.begin(), second.end());
    mesh->SetVertices(reinterpret_cast<const Vector3f*>(corners.data()), 8);
    std::vector<ColorRGBA32> colors(8);
    for (int v = 0; v < 8; ++v)
        colors[v] = ColorRGBA32{static_cast<std::uint8_t>(v < 4 ? 102 : 204), 0, 0, 255};
    mesh->SetColors(colors.data(), 8);
    mesh->SetSubMeshCount(2);
    const std::uint16_t cell[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetIndices(cell, 6, 0, kPrimitiveTriangles));
    const std::uint16_t quad[4] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh->SetIndices(quad, 4, 1, kPrimitiveQuads, true, 4));
    ASSERT_TRUE(mesh->IsDirty());
    mesh->CreateMesh();
    Clear();
    Draw(*mesh);

    std::vector<gltest::RasterTriangle> triangles;
    AddCell(triangles, Cell(1, 0), 0.4f);
    AddCell(triangles, second, 0.8f);
    ExpectPixels(triangles, 300);
}
