#pragma once
// The render-thread client's dynamic vertex buffer. The caller writes a chunk into plain
// memory on its own thread; the release sends exactly the bytes written through the command
// stream, and the render thread only then takes a chunk of the real device's dynamic vertex
// buffer of that size under the same chunk id, fills it and releases it; draws name it by
// the same id. Handles come from the main thread's chunk counter and frame, which the frame
// swap (sent before the frame's chunks) gives the render thread too.
//
// While the client does not serialize (the non-threaded mode, or while the calling thread
// holds the real device) every operation goes to the real device's own dynamic vertex buffer
// at once. Thread that owns the client; one chunk open at a time.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/DynamicVBO.h"

#include <cstdint>

class GfxDeviceClient;

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);
    ~ThreadedDynamicVBO() override;

    bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                  std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle) override;
    using DynamicVBO::GetChunk;
    // Counts above what GetChunk staged are clamped to it.
    void ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount) override;
    void DrawChunk(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                   ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl, const DrawParams* params,
                   int paramCount) override;

    std::uint32_t GetReleasedVertexCount() const { return m_ReleasedVertexCount; }

protected:
    // Never reached: the chunk operations above are complete.
    void* AllocateVB(std::size_t, DynamicVBOChunkHandle&) override { return nullptr; }
    void* AllocateIB(std::size_t, DynamicVBOChunkHandle&) override { return nullptr; }
    void DrawChunkInternal(const DynamicVBOChunkHandle&, ShaderChannelMask, ShaderChannelMask, VertexDeclaration*,
                           DrawBuffersRange*, int, std::uint32_t, std::uint32_t) override
    {
    }
    void ReleaseChunkInternal(const DynamicVBOChunkHandle&, std::uint32_t, std::uint32_t) override {}

private:
    // The real device's dynamic vertex buffer, for the direct path.
    DynamicVBO& GetRealVBO() const;

    GfxDeviceClient& m_Client;
    dynamic_array<std::uint8_t, 32> m_VertexStaging;
    dynamic_array<std::uint8_t, 32> m_IndexStaging;
    std::uint32_t m_ReleasedVertexCount = 0;
    std::uint32_t m_ReleasedIndexCount = 0;
    std::uint32_t m_VertexStride = 0;
    std::uint32_t m_IndexStride = 0;
    GfxPrimitiveType m_Topology = kPrimitiveTriangles;
    // What the open chunk staged: the most a release can send.
    std::uint32_t m_StagedVertexCount = 0;
    std::uint32_t m_StagedIndexCount = 0;
    bool m_ChunkValid = false;
};
