// Per-frame dynamic geometry on Mesa: chunks of both buffer modes (a buffer per chunk, and
// chunks packed into shared buffers at base vertices) written through mapped GL buffers,
// drawn with a small program of this test's own and read back, against a numpy
// rasterisation of the same triangles. Quads reach GL as the triangles the dynamic buffer
// makes of them, since a core context has no quads.
#include "runtime/gfxdevice/GenericDynamicVBO.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"
#include "runtime/gfxdevice/opengles/tests/NumpyRaster.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Position in the first two floats, the red value in the third; a flat varying keeps each
// triangle one colour so that a pixel names the chunk that drew it.
const char* kVertexSource = "#version 330 core\n"
                            "layout(location = 0) in vec2 position;\n"
                            "layout(location = 1) in float red;\n"
                            "flat out float v_Red;\n"
                            "void main() { v_Red = red; gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* kFragmentSource = "#version 330 core\n"
                              "flat in float v_Red;\n"
                              "out vec4 color;\n"
                              "void main() { color = vec4(v_Red, 0.0, 0.0, 1.0); }\n";

GLuint BuildProgram(ApiGLES& api)
{
    GLuint vs = api.CreateShader(gl::kVertexShaderStage, kVertexSource);
    GLuint fs = api.CreateShader(gl::kFragmentShaderStage, kFragmentSource);
    GLuint program = 0;
    if (api.CheckShader(vs, false, 0) && api.CheckShader(fs, false, 0))
    {
        program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api.LinkProgram(program);
        if (api.CheckProgram(program))
            api.DetachShaders(program, vs, 0, 0, 0, fs);
        else
            program = 0;
    }
    api.DeleteShader(vs);
    api.DeleteShader(fs);
    return program;
}

// A device buffer that is a GL buffer.
class GLTestBuffer : public GfxBuffer
{
public:
    GLTestBuffer(const GfxBufferDesc& desc, GLuint name) : GfxBuffer(desc), m_Name(name) {}
    GLuint m_Name;
    gl::BufferTarget m_Target = gl::kArrayBuffer;
    bool m_Mapped = false;
};

// The least device the dynamic vertex buffer needs to reach GL: buffers made, mapped for the
// chunk's range and drawn through ApiGLES with this test's vertex layout; all else is the
// null device's.
class GLBufferDevice : public GfxDeviceNull
{
public:
    explicit GLBufferDevice(ApiGLES& api) : GfxDeviceNull(kMemGfxDevice), m_Api(api) {}

    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags) override
    {
        const gl::BufferTarget target =
            (desc.target & kGfxBufferTargetIndex) != 0 ? gl::kElementArrayBuffer : gl::kArrayBuffer;
        const GLuint name = m_Api.CreateBuffer(target, static_cast<GLsizeiptr>(desc.size), initData, GL_STREAM_DRAW);
        if (name == 0)
            return nullptr;
        auto* buffer = new GLTestBuffer(desc, name);
        buffer->m_Target = target;
        OnCreateBuffer(buffer);
        ++createdBuffers;
        return buffer;
    }
    void* BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size) override
    {
        auto* glBuffer = static_cast<GLTestBuffer*>(buffer);
        if (glBuffer == nullptr || size == 0)
            return nullptr;
        void* data = m_Api.MapBuffer(glBuffer->m_Name, glBuffer->m_Target, static_cast<GLintptr>(offset),
                                     static_cast<GLsizeiptr>(size), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        glBuffer->m_Mapped = data != nullptr;
        return data;
    }
    void EndBufferWrite(GfxBuffer* buffer, std::size_t) override
    {
        auto* glBuffer = static_cast<GLTestBuffer*>(buffer);
        if (glBuffer != nullptr && glBuffer->m_Mapped)
            m_Api.UnmapBuffer(glBuffer->m_Name, glBuffer->m_Target);
        if (glBuffer != nullptr)
            glBuffer->m_Mapped = false;
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        auto* glBuffer = static_cast<GLTestBuffer*>(buffer);
        if (glBuffer == nullptr)
            return;
        OnDeleteBuffer(glBuffer);
        m_Api.DeleteBuffer(glBuffer->m_Name);
        delete glBuffer;
    }
    void DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams,
                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration*,
                     ShaderChannelMask) override
    {
        ASSERT_EQ(vertexStreamCount, 1) << "the test's channels need no default stream";
        const auto* vertices = static_cast<const GLTestBuffer*>(vertexStreams[0].buffer);
        const GLuint stride = vertexStreams[0].stride;
        ASSERT_TRUE(m_Api.SetVertexArrayAttrib(0, vertices->m_Name, kVertexFormatFloat, 2, stride, nullptr));
        ASSERT_TRUE(m_Api.SetVertexArrayAttrib(1, vertices->m_Name, kVertexFormatFloat, 1, stride,
                                               reinterpret_cast<const void*>(std::uintptr_t{8})));
        for (int i = 0; i < drawRangeCount; ++i)
        {
            const DrawBuffersRange& range = drawRanges[i];
            if (indexBuffer != nullptr)
            {
                m_Api.BindElementArrayBuffer(static_cast<const GLTestBuffer*>(indexBuffer)->m_Name);
                m_Api.DrawElements(range.topology, reinterpret_cast<const void*>(std::uintptr_t{range.firstIndexByte}),
                                   static_cast<GLsizei>(range.indexCount), static_cast<GLint>(range.baseVertex), 1,
                                   indexStride);
            }
            else
                m_Api.DrawArrays(range.topology, static_cast<GLint>(range.firstVertex),
                                 static_cast<GLsizei>(range.vertexCount), 1);
        }
        ++draws;
    }

    int createdBuffers = 0;
    int draws = 0;

private:
    ApiGLES& m_Api;
};

// A triangle's corners and its red value.
using Triangle = gltest::RasterTriangle;

// One chunk's geometry: its vertices (x, y, red, then padding to the stride), its indices
// (none: drawn in order) and the triangles GL must end up with.
struct ChunkGeometry
{
    GfxPrimitiveType primitive;
    std::uint32_t stride;
    std::vector<float> points; // x, y pairs
    std::vector<std::uint16_t> indices;
    float red;

    std::vector<Triangle> Triangles() const
    {
        std::vector<std::uint16_t> order = indices;
        if (order.empty())
            for (std::size_t i = 0; i < points.size() / 2; ++i)
                order.push_back(static_cast<std::uint16_t>(i));
        std::vector<std::uint16_t> corners;
        if (primitive == kPrimitiveQuads)
            for (std::size_t q = 0; q + 3 < order.size(); q += 4)
                corners.insert(corners.end(),
                               {order[q], order[q + 1], order[q + 2], order[q], order[q + 2], order[q + 3]});
        else if (primitive == kPrimitiveTriangleStrip)
            for (std::size_t t = 0; t + 2 < order.size(); ++t)
                corners.insert(corners.end(), {order[t], order[t + 1], order[t + 2]});
        else
            corners = order;
        std::vector<Triangle> out;
        for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        {
            Triangle triangle{};
            for (int k = 0; k < 3; ++k)
            {
                triangle.xy[k * 2] = points[corners[t + k] * 2u];
                triangle.xy[k * 2 + 1] = points[corners[t + k] * 2u + 1];
            }
            triangle.value = red;
            out.push_back(triangle);
        }
        return out;
    }
};

// The frame's chunks; shift moves every shape so that a later frame cannot pass on what an
// earlier one left in the buffers or on screen.
std::vector<ChunkGeometry> FrameChunks(float shift, float redBase)
{
    return {
        // Indexed triangles.
        {kPrimitiveTriangles,
         12,
         {-0.9f + shift, -0.9f, -0.1f + shift, -0.8f, -0.5f + shift, -0.1f, -0.95f + shift, -0.3f},
         {0, 1, 2, 0, 2, 3},
         redBase},
        // A strip of a wider stride, so that packed vertex data must be realigned.
        {kPrimitiveTriangleStrip,
         20,
         {0.1f, -0.9f + shift, 0.9f, -0.85f + shift, 0.2f, -0.2f + shift, 0.8f, -0.1f + shift},
         {},
         redBase + 0.1f},
        // Two quads without indices and a trailing partial quad that is ignored.
        {kPrimitiveQuads,
         12,
         {-0.9f, 0.1f + shift, -0.3f,  0.15f + shift, -0.35f, 0.6f + shift, -0.85f, 0.5f + shift, -0.6f, 0.55f + shift,
          -0.1f, 0.6f + shift, -0.15f, 0.95f + shift, -0.55f, 0.9f + shift, 0.0f,   0.0f,         0.9f,  0.9f},
         {},
         redBase + 0.2f},
        // A quad through the caller's indices, over part of the strip: the later draw wins.
        {kPrimitiveQuads,
         12,
         {0.9f - shift, 0.9f, 0.2f - shift, 0.85f, 0.25f - shift, -0.4f, 0.85f - shift, 0.2f},
         {3, 2, 1, 0},
         redBase + 0.3f},
    };
}

class DynamicVBOGLES : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        std::string reason;
        if (!gltest::NumpyRasterAvailable(reason))
            GTEST_SKIP() << reason;
        m_Program = BuildProgram(*m_Api);
        ASSERT_NE(m_Program, 0u);
        m_Api->glViewport(0, 0, gltest::kSurfaceSize, gltest::kSurfaceSize);
        m_Api->SetCullMode(kCullOff);
        m_Api->Disable(gl::kDepthTest);
        m_Api->BindProgram(m_Program, false);
    }
    void TearDown() override
    {
        if (m_Api != nullptr && m_Program != 0)
            m_Api->DeleteProgram(m_Program);
        GLTest::TearDown();
    }

    GLuint m_Program = 0;
};
} // namespace

TEST_F(DynamicVBOGLES, ChunksOfBothModesDrawAsNumpyRasterisesThemOverTwoFrames)
{
    ASSERT_FALSE(GetGraphicsCaps().hasNativeQuad) << "a core context draws no quads";
    for (GfxBufferMode mode : {kGfxBufferModeDynamic, kGfxBufferModeStreamingRanges})
    {
        SCOPED_TRACE(mode);
        GLBufferDevice device(*m_Api);
        {
            GenericDynamicVBO vbo(device, mode, mode == kGfxBufferModeStreamingRanges ? 1024 : 0,
                                  mode == kGfxBufferModeStreamingRanges ? 256 : 0);
            for (int frame = 0; frame < 2; ++frame)
            {
                SCOPED_TRACE(frame);
                m_Api->Clear(GL_COLOR_BUFFER_BIT, ColorRGBAf(0, 0, 0, 1), false, 1.0f, 0);
                const std::vector<ChunkGeometry> chunks = FrameChunks(frame * 0.05f, 0.3f + frame * 0.2f);
                std::vector<DynamicVBOChunkHandle> handles(chunks.size());
                std::vector<Triangle> triangles;
                for (std::size_t c = 0; c < chunks.size(); ++c)
                {
                    const ChunkGeometry& chunk = chunks[c];
                    const auto vertexCount = static_cast<std::uint32_t>(chunk.points.size() / 2);
                    const auto indexCount = static_cast<std::uint32_t>(chunk.indices.size());
                    // More reserved than written, as callers that build geometry on the fly do.
                    ASSERT_TRUE(vbo.GetChunk(chunk.stride, vertexCount + 2, indexCount + (indexCount > 0 ? 3 : 0),
                                             chunk.primitive, &handles[c]));
                    auto* bytes = static_cast<std::uint8_t*>(handles[c].vertexData);
                    for (std::uint32_t v = 0; v < vertexCount; ++v)
                    {
                        const float vertex[3] = {chunk.points[v * 2], chunk.points[v * 2 + 1], chunk.red};
                        std::memset(bytes + v * chunk.stride, 0xCD, chunk.stride);
                        std::memcpy(bytes + v * chunk.stride, vertex, sizeof(vertex));
                    }
                    if (indexCount > 0)
                        std::memcpy(handles[c].indexData, chunk.indices.data(), indexCount * 2);
                    vbo.ReleaseChunk(handles[c], vertexCount, indexCount);
                    const std::vector<Triangle> chunkTriangles = chunk.Triangles();
                    triangles.insert(triangles.end(), chunkTriangles.begin(), chunkTriangles.end());
                }
                // Drawn after every chunk is written, so that packed chunks share their buffers.
                for (const DynamicVBOChunkHandle& handle : handles)
                    vbo.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
                ASSERT_EQ(device.draws, static_cast<int>(chunks.size()) * (frame + 1));

                std::vector<std::uint8_t> pixels(gltest::kSurfaceSize * gltest::kSurfaceSize * 4);
                m_Api->glReadPixels(0, 0, gltest::kSurfaceSize, gltest::kSurfaceSize, GL_RGBA, GL_UNSIGNED_BYTE,
                                    pixels.data());
                std::vector<int> expected;
                std::string error;
                ASSERT_TRUE(gltest::NumpyRasterise(gltest::kSurfaceSize, gltest::kSurfaceSize, triangles, expected, error))
                    << error;
                const gltest::RasterComparison result = gltest::CompareRed(pixels, gltest::kSurfaceSize, expected);
                EXPECT_EQ(result.mismatches, 0) << result.first;
                EXPECT_GT(result.covered, 600) << "every shape covers pixels away from its edges";
                EXPECT_GT(result.compared, 2000);
                if (mode == kGfxBufferModeStreamingRanges)
                {
                    EXPECT_EQ(vbo.GetVertexBufferCount(), 1u) << "the frame's chunks share one vertex buffer";
                }
                vbo.SwapBuffers(DynamicVBO::NextFrame());
            }
            EXPECT_FALSE(vbo.IsHandleValid(DynamicVBOChunkHandle()));
        }
        EXPECT_GT(device.createdBuffers, 0);
    }
}
