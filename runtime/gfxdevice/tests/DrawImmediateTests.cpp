/*
 * DrawImmediate collects vertices one by one into chunks taken from the device's dynamic VBO and
 * draws each chunk with the topology given to Begin. The RecordingDevice's TestDynamicVBO logs
 * every chunk request, release and draw, so these tests read back vertex counts, the stride and
 * the raw vertex bytes. Begin opens a primitive, Vertex appends a vertex carrying the current
 * attribute state, and End releases the chunk, drawing it only when the shader check and the
 * vertex count allow.
 */
#include "runtime/gfxdevice/DrawImmediate.h"

#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using gfxtest::GfxDeviceTest;
using gfxtest::RecordingDevice;
using gfxtest::TestDynamicVBO;

// Copies the vertex out of the bytes rather than casting, so the buffer need not be aligned for
// the struct.
float VertexX(const TestDynamicVBO::Draw& draw, std::size_t index)
{
    DrawImmediate::ImmediateVert vertex;
    std::memcpy(&vertex, draw.vertices.data() + index * sizeof(vertex), sizeof(vertex));
    return vertex.position[0];
}

// Vertex i gets x = i, so each position shows its emission order.
void EmitVertices(DrawImmediate& drawer, int count)
{
    for (int i = 1; i <= count; ++i)
        drawer.Vertex(static_cast<float>(i), 0, 0);
}

TEST_F(GfxDeviceTest, StripsGoOnAcrossChunksWithTheirLastTwoVertices)
{
    RecordingDevice device;
    DrawImmediate drawer(device);
    drawer.Begin(kPrimitiveTriangleStrip, kShaderChannelMaskAll, 0);
    EmitVertices(drawer, 770);
    drawer.End();

    const TestDynamicVBO& vbo = device.GetTestVBO();
    ASSERT_EQ(vbo.draws.size(), 2u);
    EXPECT_EQ(vbo.lastVertexStride, 88u);
    // A chunk holds 768 vertices of 88 bytes each. The second chunk starts by repeating vertices
    // 767 and 768 so the strip continues, then adds 769 and 770: four vertices.
    EXPECT_EQ(vbo.draws[0].vertexCount, 768u);
    EXPECT_EQ(vbo.draws[0].topology, kPrimitiveTriangleStrip);
    EXPECT_EQ(vbo.draws[1].vertexCount, 4u);
    EXPECT_EQ(VertexX(vbo.draws[1], 0), 767.0f);
    EXPECT_EQ(VertexX(vbo.draws[1], 1), 768.0f);
    EXPECT_EQ(VertexX(vbo.draws[1], 3), 770.0f);
}

TEST_F(GfxDeviceTest, AFullChunkOfTrianglesDrawsAtOnceAndTheNextVertexStartsAnother)
{
    RecordingDevice device;
    DrawImmediate drawer(device);
    drawer.Begin(kPrimitiveTriangles, kShaderChannelMaskAll, 0);
    EmitVertices(drawer, 768);
    const TestDynamicVBO& vbo = device.GetTestVBO();
    ASSERT_EQ(vbo.draws.size(), 1u);
    EXPECT_EQ(vbo.draws[0].vertexCount, 768u);
    drawer.Vertex(769, 0, 0);
    // The second chunk is requested only when the 769th vertex arrives.
    EXPECT_EQ(vbo.chunksRequested, 2);
    drawer.End();
    // One vertex makes no triangle: the chunk is released but not drawn.
    EXPECT_EQ(vbo.draws.size(), 1u);
    ASSERT_EQ(vbo.releases.size(), 2u);
    EXPECT_EQ(vbo.releases[1].vertexCount, 1u);
}

TEST_F(GfxDeviceTest, VerticesCarryTheCurrentAttributesAndBeginKeepsAnOpenPrimitive)
{
    RecordingDevice device;
    DrawImmediate drawer(device);
    drawer.Color(0.5f, 0, 0, 1); // reset by Begin
    drawer.Begin(kPrimitiveLines, kShaderChannelMaskAll, 0);
    EXPECT_EQ(drawer.GetCurrentVertex().color[0], 1.0f);
    drawer.Normal(0, 1, 0);
    // TexCoordAll sets every unit and TexCoord(2) then overrides unit 2. Units 4 and -1 are
    // ignored, so unit 3 keeps 0.75.
    drawer.TexCoordAll(0.25f, 0.5f, 0.75f);
    drawer.TexCoord(2, 9, 9, 9);
    drawer.TexCoord(4, 7, 7, 7); // no fifth unit
    drawer.TexCoord(-1, 7, 7, 7);
    drawer.Begin(kPrimitivePoints, kShaderChannelMaskAll, 0); // ignored while open
    drawer.Vertex(1, 2, 3);
    drawer.Vertex(4, 5, 6);
    drawer.End();

    const TestDynamicVBO& vbo = device.GetTestVBO();
    ASSERT_EQ(vbo.draws.size(), 1u);
    EXPECT_EQ(vbo.draws[0].topology, kPrimitiveLines);
    DrawImmediate::ImmediateVert vertex;
    // Skips one vertex stride to read the second vertex.
    std::memcpy(&vertex, vbo.draws[0].vertices.data() + sizeof(vertex), sizeof(vertex));
    EXPECT_EQ(vertex.position[2], 6.0f);
    EXPECT_EQ(vertex.normal[1], 1.0f);
    EXPECT_EQ(vertex.color[0], 1.0f);
    EXPECT_EQ(vertex.texCoords[0][1], 0.5f);
    EXPECT_EQ(vertex.texCoords[2][0], 9.0f);
    EXPECT_EQ(vertex.texCoords[3][2], 0.75f);
}

TEST_F(GfxDeviceTest, ImmediateDrawsNeedASetPass)
{
    RecordingDevice device;
    // With no active shader, End logs an error and releases the chunk without drawing it; the skip
    // flag bypasses that check.
    device.shaderActive = false;
    DrawImmediate drawer(device);
    drawer.Begin(kPrimitiveTriangles, kShaderChannelMaskAll, 0);
    EmitVertices(drawer, 3);
    EXPECT_LOG(kLogTypeError, "GL.End requires material.SetPass before!");
    drawer.End();
    EXPECT_TRUE(device.GetTestVBO().draws.empty());
    EXPECT_EQ(device.GetTestVBO().releases.size(), 1u) << "the vertices are released and discarded";

    drawer.Begin(kPrimitiveTriangles, kShaderChannelMaskAll, DrawImmediate::kDrawFlagSkipShaderCheck);
    EmitVertices(drawer, 3);
    drawer.End();
    EXPECT_EQ(device.GetTestVBO().draws.size(), 1u);
}

TEST_F(GfxDeviceTest, WithoutAChunkImmediateDrawingIsIgnoredUntilTheNextBegin)
{
    RecordingDevice device;
    DrawImmediate drawer(device);
    // When the chunk request fails, Begin leaves the drawer closed. Vertex and End then do nothing
    // and release nothing, until the next Begin requests a chunk again.
    device.GetTestVBO().failNextChunks = 1;
    drawer.Begin(kPrimitiveTriangles, kShaderChannelMaskAll, 0);
    EXPECT_FALSE(drawer.IsOpen());
    EmitVertices(drawer, 3);
    drawer.End();
    EXPECT_TRUE(device.GetTestVBO().draws.empty());
    EXPECT_TRUE(device.GetTestVBO().releases.empty());

    drawer.Begin(kPrimitiveTriangles, kShaderChannelMaskAll, 0);
    EXPECT_TRUE(drawer.IsOpen());
    EmitVertices(drawer, 3);
    drawer.End();
    EXPECT_EQ(device.GetTestVBO().draws.size(), 1u);
}
} // namespace
