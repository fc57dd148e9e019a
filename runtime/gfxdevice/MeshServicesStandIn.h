#pragma once
// Stand-in for the rest of the meshes' vocabulary that the graphics device interface is
// written in: the per-frame dynamic vertex buffer and shared mesh data. The vertex layouts
// (VertexChannelsInfo.h), the mesh vertex formats (MeshVertexFormat.h) and the skinning
// record (SkinMeshInfo.h) are the device's own now. The mesh asset
// above the device is the meshes' own (runtime/graphics/mesh/MeshesStandIn.h). Replaced when
// meshes land; the callers keep these names.
//
// The dynamic vertex buffer here keeps the frame and handle protocol of the real one (ids
// from a frame-scoped counter, handles valid only in their frame, pending geometry jobs
// finished before a chunk is handed out or drawn) but makes one exact-size device buffer
// per chunk and neither packs chunks nor converts quads.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/jobs/JobFence.h"

#include <atomic>
#include <cstdint>

class GfxDevice;
class Matrix4x4f;

// ---- Dynamic vertex buffer ---------------------------------------------------------

// One chunk of per-frame vertex and index space. A default handle names no chunk.
struct DynamicVBOChunkHandle
{
    void* vertexData = nullptr;
    std::uint16_t* indexData = nullptr;
    std::uint32_t chunkId = 0xFFFFFFFFu;
    std::uint32_t frameIndex = 0xFFFFFFFFu;
};

class DynamicVBO
{
public:
    // One draw of part of a chunk.
    struct DrawParams
    {
        std::uint32_t vertexStride;
        std::uint32_t vertexOffset; // bytes from the chunk's first vertex
        std::uint32_t vertexCount;
        std::uint32_t indexStride;
        std::uint32_t indexOffset;  // bytes from the chunk's first index
        std::uint32_t indexCount;
    };

    DynamicVBO();
    virtual ~DynamicVBO();
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // Main-thread chunk counter to 0, frame number + 1; returns the number before.
    static std::uint32_t NextFrame();
    static std::uint32_t GetCurrentFrame();

    // Finishes the real device's pending dynamic-buffer geometry job, then reserves space for
    // at most maxVertices of the stride and maxIndices of the index stride. False (pointers
    // null) when the space cannot be had.
    bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                  std::uint32_t maxIndices, GfxPrimitiveType topology, DynamicVBOChunkHandle* outHandle);
    bool GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t maxIndices,
                  GfxPrimitiveType topology, DynamicVBOChunkHandle* outHandle)
    {
        return GetChunk(vertexStride, maxVertices, 2, maxIndices, topology, outHandle);
    }
    // Commits the counts really written.
    void ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount);
    // Finishes pending geometry jobs, then draws the chunk (null params or 0: all of it).
    void DrawChunk(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                   ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl, const DrawParams* params,
                   int paramCount);
    // The frame boundary on the device's thread.
    virtual void SwapBuffers(std::uint32_t frameNumber) {}

    bool IsHandleValid(const DynamicVBOChunkHandle& handle) const;

protected:
    struct ChunkRecord
    {
        std::uint32_t vertexStride = 0;
        std::uint32_t indexStride = 0;
        std::uint32_t vertexCount = 0;
        std::uint32_t indexCount = 0;
        GfxPrimitiveType topology = kPrimitiveTriangles;
        bool indexed = false;
    };

    virtual bool GetChunkImpl(const ChunkRecord& request, DynamicVBOChunkHandle& handle) = 0;
    virtual void ReleaseChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record) = 0;
    virtual void DrawChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record,
                               ShaderChannelMask wantedChannels, ShaderChannelMask availableChannels,
                               VertexDeclaration* vertexDecl, const DrawParams& params) = 0;

    ChunkRecord* FindRecord(const DynamicVBOChunkHandle& handle);

private:
    dynamic_array<ChunkRecord> m_Records;
    std::uint32_t m_RecordsFrame = 0xFFFFFFFFu;
};

// The portable dynamic vertex buffer over device buffers.
class GenericDynamicVBO : public DynamicVBO
{
public:
    GenericDynamicVBO(GfxDevice& device, GfxBufferMode bufferMode, std::uint32_t minVertexBufferSize,
                      std::uint32_t minIndexBufferSize);
    ~GenericDynamicVBO() override;

    void SwapBuffers(std::uint32_t frameNumber) override;

protected:
    bool GetChunkImpl(const ChunkRecord& request, DynamicVBOChunkHandle& handle) override;
    void ReleaseChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record) override;
    void DrawChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record,
                       ShaderChannelMask wantedChannels, ShaderChannelMask availableChannels,
                       VertexDeclaration* vertexDecl, const DrawParams& params) override;

private:
    struct ChunkBuffers
    {
        std::uint32_t chunkId;
        GfxBuffer* vertexBuffer;
        GfxBuffer* indexBuffer;
    };
    void DeleteChunkBuffers(ChunkBuffers& buffers);
    void DeleteAllBuffers();
    ChunkBuffers* FindBuffers(std::uint32_t chunkId);
    // A new buffer of the size, mapped whole; null when either step fails (the buffer, if
    // made, is in outBuffer).
    void* CreateMappedBuffer(GfxBufferTarget target, std::uint32_t stride, std::uint64_t bytes, GfxBuffer*& outBuffer);

    GfxDevice& m_Device;
    GfxBufferMode m_BufferMode;
    dynamic_array<ChunkBuffers> m_Buffers;
};

// ---- Mesh data --------------------------------------------------------

// Reference-counted mesh data shared by renderers and the device; the last release frees it
// under its own label.
struct SharedMeshData
{
    std::atomic<std::int32_t> refCount{1};
    MemLabelId label = kMemVertexData;

    virtual ~SharedMeshData() = default;
};

// The vertex source of a batched mesh.
struct VertexBufferData;
