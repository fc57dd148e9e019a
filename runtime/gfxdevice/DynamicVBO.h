#pragma once
// Per-frame vertex and index space for geometry rebuilt every frame (immediate drawing, GUI
// and utility quads, sprites, particles, trails). A caller asks for a chunk of at most N
// vertices and M indices, writes through the handle's pointers, releases it with the counts
// it really wrote and draws it as often as it likes within the same frame: a handle is valid
// only in the frame it was made in.
//
// Two sets of counters number frames and chunks: the main thread's (advanced by NextFrame)
// and the render thread's (advanced by SwapBuffers on the thread that runs device
// commands); a buffer made off the main thread counts with the latter, and its handles
// carry the top bit of frameIndex. Chunk ids are handed out atomically, so geometry jobs
// and the render-thread client may take handles while the main thread does; chunk records
// and buffers are touched only on the thread that runs device commands.
//
// Quads are drawn as indexed triangles on devices without native quads: the caller's quad
// indices are kept on the side and converted when the chunk is released.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// One chunk of per-frame vertex and index space; a default handle names no chunk.
struct DynamicVBOChunkHandle
{
    void* vertexData = nullptr;
    std::uint16_t* indexData = nullptr;
    std::uint32_t chunkId = 0xFFFFFFFFu;
    std::uint32_t frameIndex = 0xFFFFFFFFu;
};

// What every chunk record begins with. Counts are the reserved maxima until the release,
// then the written counts.
struct DynamicVBOChunk
{
    bool indexed = false;
    std::uint32_t vertexStride = 0;
    std::uint32_t indexStride = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    GfxPrimitiveType primitiveType = static_cast<GfxPrimitiveType>(-1);
};

// Writes (a, b, c, a, c, d) per whole quad (quads null: the quads 4k..4k+3); a trailing
// partial quad is ignored. Returns the input indices used (0 for fewer than 4).
std::uint32_t TranslateQuadIndexBufferToTriangleList(std::uint16_t* output, const std::uint16_t* quads,
                                                     std::uint32_t count);

class DynamicVBO
{
public:
    // One draw of part of a chunk; offsets are bytes from the chunk's first vertex and index.
    struct DrawParams
    {
        std::uint32_t vertexStride;
        std::uint32_t vertexOffset;
        std::uint32_t vertexCount;
        std::uint32_t indexStride;
        std::uint32_t indexOffset;
        std::uint32_t indexCount;
    };

    static constexpr std::uint32_t kRenderThreadFrameBit = 0x80000000u;
    static constexpr std::uint32_t kFrameMask = 0x7FFFFFFFu;
    // Quads emulated with 16-bit indices can reach no further vertex.
    static constexpr std::uint32_t kMaxQuadChunkVertices = 65536;

    DynamicVBO();
    virtual ~DynamicVBO();
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // Main thread, once per frame: chunk counter to 0, frame + 1; returns the frame before.
    static std::uint32_t NextFrame();
    // The main thread's current frame.
    static std::uint32_t GetCurrentFrame();

    // Finishes pending dynamic-buffer geometry jobs, then reserves space; false (pointers
    // null) when it cannot be had. A handle of the current frame keeps its id, so its record
    // is refilled.
    virtual bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                          std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle);
    bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t maxIndices,
                  GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle)
    {
        return GetChunk(vertexStride, maxVertices, 2, maxIndices, primitive, outHandle);
    }
    // Commits the counts written, at most the reserved ones; a stale handle or a chunk that
    // was not had is ignored.
    virtual void ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount);
    // Draws the released chunk (params null or paramCount 0: all of it); a stale handle
    // draws nothing.
    virtual void DrawChunk(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                           ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                           const DrawParams* params, int paramCount);
    // The frame boundary, on the thread that runs device commands.
    virtual void SwapBuffers(std::uint32_t frameNumber);
    // The record of a handle; null when it has none (create: made for the current frame).
    virtual DynamicVBOChunk* HandleToChunk(const DynamicVBOChunkHandle& handle, bool create) { return nullptr; }

    bool IsHandleValid(const DynamicVBOChunkHandle& handle) const;
    // A fresh handle of this buffer's current frame.
    DynamicVBOChunkHandle AllocateHandle();

protected:
    // Writable space of that many bytes for the handle's chunk; null on failure.
    virtual void* AllocateVB(std::size_t bytes, DynamicVBOChunkHandle& handle) = 0;
    virtual void* AllocateIB(std::size_t bytes, DynamicVBOChunkHandle& handle) = 0;
    // Ranges still carry byte offsets from the chunk's start in their vertex fields.
    virtual void DrawChunkInternal(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                                   ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                                   DrawBuffersRange* ranges, int rangeCount, std::uint32_t vertexStride,
                                   std::uint32_t indexStride) = 0;
    // Ends the writes and consumes the written bytes.
    virtual void ReleaseChunkInternal(const DynamicVBOChunkHandle& handle, std::uint32_t vertexCount,
                                      std::uint32_t indexCount) = 0;

    std::uint32_t GetCurrentFrameOfCounters() const;
    // Gives a handle of another frame (or none) a fresh id; pointers null.
    void PrepareHandle(DynamicVBOChunkHandle& handle);
    void FillQuadIndexBuffer(DynamicVBOChunkHandle& handle);
    bool EmulatesQuads(GfxPrimitiveType primitive) const;

    static std::atomic<std::uint32_t> s_FrameIndex;
    static std::atomic<std::uint32_t> s_CurrentChunkId;
    static std::atomic<std::uint32_t> s_RenderThreadFrameIndex;
    static std::atomic<std::uint32_t> s_CurrentRenderThreadChunkId;

    dynamic_array<std::uint16_t> m_QuadIndices;
    bool m_ChunkInUse = false;
    bool m_UsesRenderThreadCounters;
};
