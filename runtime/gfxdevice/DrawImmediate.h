#pragma once
// Immediate-mode drawing: a primitive is begun, normal, colour and texture coordinates are
// set, vertices are emitted and the primitive is ended. The vertices go straight into chunks
// of the device's dynamic vertex buffer; a chunk is drawn when it fills or the primitive
// ends, and a triangle strip goes on across chunks. Used only on the thread that owns the
// device; every device owns one.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/DynamicVBO.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"

#include <cstdint>

class GfxDevice;

class DrawImmediate
{
public:
    // The vertex as written to the buffer: position, normal, colour, four texture coordinates.
    struct ImmediateVert
    {
        float position[3];
        float normal[3];
        float color[4];
        float texCoords[4][3];
    };
    static_assert(sizeof(ImmediateVert) == 88, "an immediate vertex is 88 bytes");

    // Bit 0: draw without checking that a vertex program is set.
    enum DrawFlags : std::uint32_t
    {
        kDrawFlagNone = 0,
        kDrawFlagSkipShaderCheck = 1,
    };

    static constexpr std::uint32_t kChunkVertexCount = 768;
    static constexpr ShaderChannelMask kAllImmediateChannels = 127;

    explicit DrawImmediate(GfxDevice& device);
    ~DrawImmediate();
    DrawImmediate(const DrawImmediate&) = delete;
    DrawImmediate& operator=(const DrawImmediate&) = delete;

    // Builds the vertex format again.
    void Create();

    // Ignored while a primitive is open. A channel mask of all ones means every channel.
    void Begin(GfxPrimitiveType type, ShaderChannelMask channels, std::uint32_t flags);
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    void TexCoordAll(float x, float y, float z);
    // A unit outside 0 to 3 is ignored.
    void TexCoord(int unit, float x, float y, float z);
    // Sets the position and appends the current vertex; ignored without a chunk.
    void Vertex(float x, float y, float z);
    void End();
    // Back to a zero vertex with a white colour.
    void Invalidate();
    // A new chunk for the open primitive; true when it was had.
    bool BeginBuffer();

    bool IsOpen() const { return m_WritePtr != nullptr; }
    const ImmediateVert& GetCurrentVertex() const { return m_Current; }

private:
    void FlushBuffer();
    static std::uint32_t PrimitiveCount(GfxPrimitiveType type, std::uint32_t vertexCount);

    GfxDevice& m_Device;
    ShaderChannelMask m_Channels = kAllImmediateChannels;
    MeshVertexFormat* m_VertexFormat = nullptr;
    ImmediateVert* m_WritePtr = nullptr;
    DynamicVBOChunkHandle m_Chunk;
    ImmediateVert m_Current;
    ImmediateVert m_Saved;
    GfxPrimitiveType m_Type = kPrimitiveTriangles;
    std::uint32_t m_VertexCount = 0;
    std::uint32_t m_Flags = 0;
};
