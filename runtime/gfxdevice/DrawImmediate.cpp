/*
 * Implements immediate-mode drawing on one device's dynamic vertex buffer. Begin takes a chunk of
 * 768 vertex slots. Normal, Color and TexCoord edit a current vertex, and each Vertex copies that
 * vertex into the chunk. A full chunk, or End, flushes the chunk: it is released and the whole
 * primitives it holds are drawn. A strip carries its last two vertices into the next chunk, so no
 * triangle is lost. The vertex format describing the 88-byte layout is owned here and rebuilt by
 * Create.
 */
#include "runtime/gfxdevice/DrawImmediate.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/logging/LogAssert.h"

#include <cstring>

namespace
{
VertexChannelsInfo MakeImmediateChannels()
{
    VertexChannelsInfo info;
    // Every channel is float data at its offset in ImmediateVert: position at 0, normal at 12,
    // colour at 24. Colour is four floats (16 bytes), so texture coordinates start at 40 and step
    // by 12.
    auto set = [&info](ShaderChannel channel, std::uint8_t offset, std::uint8_t dimension) {
        info.channels[channel] = VertexChannelsInfo::Channel{0, offset, kVertexFormatFloat, dimension};
    };
    set(kShaderChannelVertex, 0, 3);
    set(kShaderChannelNormal, 12, 3);
    set(kShaderChannelColor, 24, 4);
    set(kShaderChannelTexCoord0, 40, 3);
    set(kShaderChannelTexCoord1, 52, 3);
    set(kShaderChannelTexCoord2, 64, 3);
    set(kShaderChannelTexCoord3, 76, 3);
    return info;
}

// Immediate drawing runs on the back end, whose declarations it asks for directly.
constexpr std::uint32_t kImmediateVertexFormatID = 1;
} // namespace

DrawImmediate::DrawImmediate(GfxDevice& device) : m_Device(device)
{
    Create();
    Invalidate();
    m_Saved = m_Current;
}

DrawImmediate::~DrawImmediate()
{
    PLX_DELETE(m_VertexFormat, m_Device.GetMemoryLabel());
}

void DrawImmediate::Create()
{
    // Deleting first lets Create be called again without leaking the old format.
    PLX_DELETE(m_VertexFormat, m_Device.GetMemoryLabel());
    m_VertexFormat = PLX_NEW(MeshVertexFormat, m_Device.GetMemoryLabel())(kImmediateVertexFormatID, MakeImmediateChannels(), true);
}

void DrawImmediate::Invalidate()
{
    std::memset(&m_Current, 0, sizeof(m_Current));
    for (float& channel : m_Current.color)
        channel = 1.0f;
}

bool DrawImmediate::BeginBuffer()
{
    DynamicVBO& vbo = m_Device.GetDynamicVBO();
    if (vbo.GetChunk(sizeof(ImmediateVert), kChunkVertexCount, 0, m_Type, &m_Chunk))
        m_WritePtr = static_cast<ImmediateVert*>(m_Chunk.vertexData);
    else
        m_WritePtr = nullptr;
    m_VertexCount = 0;
    return m_WritePtr != nullptr;
}

void DrawImmediate::Begin(GfxPrimitiveType type, ShaderChannelMask channels, std::uint32_t flags)
{
    if (m_WritePtr != nullptr)
        return;
    m_Type = type;
    // An all-ones mask is narrowed to the seven channels the immediate vertex holds (mask 127).
    m_Channels = channels == kShaderChannelMaskAll ? kAllImmediateChannels : channels;
    m_Flags = flags;
    BeginBuffer();
    // The current vertex is reset after the chunk is taken, so attributes set before Begin do not
    // carry into the primitive.
    Invalidate();
}

void DrawImmediate::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void DrawImmediate::Color(float r, float g, float b, float a)
{
    m_Current.color[0] = r;
    m_Current.color[1] = g;
    m_Current.color[2] = b;
    m_Current.color[3] = a;
}

void DrawImmediate::TexCoordAll(float x, float y, float z)
{
    for (float* texCoord : m_Current.texCoords)
    {
        texCoord[0] = x;
        texCoord[1] = y;
        texCoord[2] = z;
    }
}

void DrawImmediate::TexCoord(int unit, float x, float y, float z)
{
    if (unit < 0 || unit > 3)
        return;
    m_Current.texCoords[unit][0] = x;
    m_Current.texCoords[unit][1] = y;
    m_Current.texCoords[unit][2] = z;
}

void DrawImmediate::Vertex(float x, float y, float z)
{
    if (m_WritePtr == nullptr)
        return;
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    *m_WritePtr++ = m_Current;
    ++m_VertexCount;

    const bool strip = m_Type == kPrimitiveTriangleStrip;
    // Once 767 vertices are written, the second-to-last strip vertex is kept, so the next chunk
    // can start from it and the 768th.
    if (m_VertexCount == kChunkVertexCount - 1 && strip)
        m_Saved = m_Current;
    if (m_VertexCount < kChunkVertexCount)
        return;

    FlushBuffer();
    // 768 vertices hold whole triangles, quads and lines; a strip goes on with its last two
    // vertices, a line strip is cut at the chunk border.
    if (BeginBuffer() && strip)
    {
        *m_WritePtr++ = m_Saved;
        *m_WritePtr++ = m_Current;
        // The full chunk drew 766 triangles, an even number. So triangle 0 of the new chunk, built
        // from the two carried vertices and the next one, keeps the strip's winding parity.
        m_VertexCount = 2;
    }
}

void DrawImmediate::End()
{
    if (m_WritePtr != nullptr)
        FlushBuffer();
}

std::uint32_t DrawImmediate::PrimitiveCount(GfxPrimitiveType type, std::uint32_t vertexCount)
{
    switch (type)
    {
    case kPrimitiveTriangles:
        return vertexCount / 3;
    case kPrimitiveTriangleStrip:
        return vertexCount > 2 ? vertexCount - 2 : 0;
    case kPrimitiveQuads:
        return vertexCount / 4;
    case kPrimitiveLines:
        return vertexCount / 2;
    case kPrimitiveLineStrip:
        return vertexCount > 1 ? vertexCount - 1 : 0;
    default:
        // Any other type counts one primitive per vertex.
        return vertexCount;
    }
}

void DrawImmediate::FlushBuffer()
{
    if (m_WritePtr == nullptr)
        return;
    const std::uint32_t primitives = PrimitiveCount(m_Type, m_VertexCount);
    bool shaderSet = true;
    if ((m_Flags & kDrawFlagSkipShaderCheck) == 0 && !m_Device.IsShaderActive(kShaderVertex))
    {
        // The chunk is still released below; only the draw is skipped.
        ErrorString("GL.End requires material.SetPass before!");
        shaderSet = false;
    }
    VertexDeclaration* declaration = m_VertexFormat->GetVertexDeclaration(m_Channels, nullptr, false);
    DynamicVBO& vbo = m_Device.GetDynamicVBO();
    vbo.ReleaseChunk(m_Chunk, m_VertexCount, 0);
    // A count of 0 primitives, such as 2 vertices of a triangle list, releases the chunk without
    // drawing it.
    if (primitives > 0 && shaderSet)
        vbo.DrawChunk(m_Chunk, m_Channels, m_VertexFormat->GetAvailableChannels(), declaration, nullptr, 0);
    m_Chunk = DynamicVBOChunkHandle();
    // Clearing the write pointer closes the primitive, so Begin may open another.
    m_WritePtr = nullptr;
    m_VertexCount = 0;
}
