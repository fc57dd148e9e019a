#pragma once
// The dynamic vertex buffer over device buffers, of the OpenGL and null devices and the
// render-thread client. Mode kGfxBufferModeDynamic gives every chunk a buffer of its exact
// size (the next buffer of the list each time); kGfxBufferModeStreamingRanges packs the
// chunks of a frame into few large buffers (power-of-two sizes, at least the minimum, never
// shrunk), vertex data starting at a multiple of its stride so base vertices stay whole.
// Buffers persist across frames and are reused from the start after each swap.
//
// Chunk records live in process-wide arrays: one per parity of the main thread's frame (so
// the main thread fills frame f + 1 while the render thread still draws frame f) and one for
// chunks counted by the render thread. Thread that runs device commands only.

#include "runtime/gfxdevice/DynamicVBO.h"

class GfxBuffer;
class GfxDevice;

struct GenericDynamicVBOChunk : DynamicVBOChunk
{
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    std::uint32_t vertexByteOffset = 0;
    std::uint32_t indexByteOffset = 0;
};

class GenericDynamicVBO : public DynamicVBO
{
public:
    GenericDynamicVBO(GfxDevice& device, GfxBufferMode bufferMode, std::uint32_t minVertexBufferSize,
                      std::uint32_t minIndexBufferSize);
    ~GenericDynamicVBO() override;

    bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                  std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle) override;
    using DynamicVBO::GetChunk;
    void SwapBuffers(std::uint32_t frameNumber) override;
    DynamicVBOChunk* HandleToChunk(const DynamicVBOChunkHandle& handle, bool create) override;

    GfxBufferMode GetBufferMode() const { return m_BufferMode; }
    std::size_t GetVertexBufferCount() const { return m_Vertices.buffers.size(); }
    std::size_t GetIndexBufferCount() const { return m_Indices.buffers.size(); }

protected:
    void* AllocateVB(std::size_t bytes, DynamicVBOChunkHandle& handle) override;
    void* AllocateIB(std::size_t bytes, DynamicVBOChunkHandle& handle) override;
    void DrawChunkInternal(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                           ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                           DrawBuffersRange* ranges, int rangeCount, std::uint32_t vertexStride,
                           std::uint32_t indexStride) override;
    void ReleaseChunkInternal(const DynamicVBOChunkHandle& handle, std::uint32_t vertexCount,
                              std::uint32_t indexCount) override;

private:
    struct Cursor
    {
        dynamic_array<GfxBuffer*> buffers;
        std::uint32_t offset = 0;
        std::int64_t current = -1;
        std::uint32_t minSize = 0;
        GfxBufferTarget target = 0;
    };
    void* Allocate(Cursor& cursor, std::size_t bytes, std::uint32_t stride, GfxBuffer*& recordBuffer);
    bool EnsureBuffer(Cursor& cursor, std::size_t index, std::uint64_t bytes);

    GfxDevice& m_Device;
    GfxBufferMode m_BufferMode;
    Cursor m_Vertices;
    Cursor m_Indices;
};
