/*
 * Hands out per-frame chunks of transient vertex and index memory. DynamicVBO keeps one
 * ChunkRecord per chunk id for the current frame, and GenericDynamicVBO backs each chunk with
 * device buffers it creates already mapped for writing. A caller gets a chunk, fills the returned
 * pointers, releases it with the counts it actually wrote, then draws it; handles stamped in an
 * earlier frame are rejected. The frame index and the chunk-id counter are process-wide atomics,
 * so NextFrame restarts chunk numbering for every DynamicVBO at once. GetChunk and DrawChunk first
 * put the real device's dynamic-VBO geometry job fence.
 */
#include "runtime/gfxdevice/MeshServicesStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GeometryJobTasks.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstring>
#include <new>

// ---- Dynamic vertex buffer ---------------------------------------------------------

namespace
{
// Process-wide frame counter; it is compared only after masking with kFrameMask.
std::atomic<std::uint32_t> s_FrameIndex{0};
// Next chunk id to hand out this frame. NextFrame resets it to 0, so ids double as indices into
// m_Records.
std::atomic<std::uint32_t> s_CurrentChunkId{0};
constexpr std::uint32_t kFrameMask = 0x7FFFFFFFu;

// Puts the dynamic-VBO geometry job fence on the real device, when one exists, before chunks are
// handed out or drawn.
void FinishDynamicVBOGeometryJobs()
{
    if (GfxDevice* realDevice = GetUncheckedRealGfxDevice())
        realDevice->GetGeometryJobTasks().PutDynamicVBOGeometryJobFence(*realDevice);
}
} // namespace

DynamicVBO::DynamicVBO() : m_Records(kMemRenderer)
{
}

DynamicVBO::~DynamicVBO() = default;

// Returns the frame index from before the increment. Resetting the chunk id first means the next
// frame's first GetChunk gets id 0, and handles stamped earlier stop validating because their
// frameIndex no longer matches.
std::uint32_t DynamicVBO::NextFrame()
{
    s_CurrentChunkId.store(0, std::memory_order_relaxed);
    return s_FrameIndex.fetch_add(1, std::memory_order_acq_rel);
}

std::uint32_t DynamicVBO::GetCurrentFrame()
{
    return s_FrameIndex.load(std::memory_order_acquire) & kFrameMask;
}

bool DynamicVBO::IsHandleValid(const DynamicVBOChunkHandle& handle) const
{
    // A handle is live only when its chunk id is not all ones and it was stamped in the current
    // frame. For example, a handle from frame 5 checked in frame 6 is rejected.
    return handle.chunkId != 0xFFFFFFFFu && (handle.frameIndex & kFrameMask) == GetCurrentFrame();
}

DynamicVBO::ChunkRecord* DynamicVBO::FindRecord(const DynamicVBOChunkHandle& handle)
{
    // Also rejects the handle when this instance's records belong to another frame, meaning no
    // GetChunk has run on it yet this frame, or when the id lies past this instance's table.
    if (!IsHandleValid(handle) || m_RecordsFrame != GetCurrentFrame() || handle.chunkId >= m_Records.size())
        return nullptr;
    return &m_Records[handle.chunkId];
}

bool DynamicVBO::GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                          std::uint32_t maxIndices, GfxPrimitiveType topology, DynamicVBOChunkHandle* outHandle)
{
    FinishDynamicVBOGeometryJobs();

    DynamicVBOChunkHandle& handle = *outHandle;
    const std::uint32_t frame = GetCurrentFrame();
    // A handle still valid this frame keeps its chunk id, so refilling it reuses the same record.
    // Otherwise a fresh id is taken from the shared counter.
    if (!IsHandleValid(handle))
    {
        handle.chunkId = s_CurrentChunkId.fetch_add(1, std::memory_order_relaxed);
        handle.frameIndex = frame;
    }
    handle.vertexData = nullptr;
    handle.indexData = nullptr;

    // The first GetChunk of a new frame discards every record of the previous frame.
    if (m_RecordsFrame != frame)
    {
        m_Records.clear();
        m_RecordsFrame = frame;
    }
    // Ids come from a counter shared by all instances, so the table can have gaps. For example, id
    // 3 on an empty table grows it to 4 default records.
    if (handle.chunkId >= m_Records.size())
        m_Records.resize_initialized(handle.chunkId + 1, ChunkRecord(), kDoubleOnResize);

    ChunkRecord& record = m_Records[handle.chunkId];
    record.vertexStride = vertexStride;
    record.indexStride = indexStride;
    record.vertexCount = maxVertices;
    record.indexCount = maxIndices;
    record.topology = topology;
    // A request with no indices is drawn non-indexed.
    record.indexed = maxIndices > 0;
    // On failure the counts are zeroed so DrawChunk skips the chunk, and the pointers are cleared
    // so the caller writes nothing.
    if (!GetChunkImpl(record, handle))
    {
        handle.vertexData = nullptr;
        handle.indexData = nullptr;
        record.vertexCount = 0;
        record.indexCount = 0;
        return false;
    }
    return true;
}

void DynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount)
{
    ChunkRecord* record = FindRecord(handle);
    if (record == nullptr)
        return;
    // The counts actually written replace the maxima given to GetChunk, and DrawChunk uses these.
    record->vertexCount = vertexCount;
    record->indexCount = indexCount;
    ReleaseChunkImpl(handle, *record);
}

void DynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                           ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                           const DrawParams* params, int paramCount)
{
    FinishDynamicVBOGeometryJobs();
    ChunkRecord* record = FindRecord(handle);
    // Nothing is drawn for an unknown handle, an empty chunk, or an indexed chunk with no indices
    // written.
    if (record == nullptr || record->vertexCount == 0 || (record->indexed && record->indexCount == 0))
        return;
    // Without explicit params, the whole chunk is drawn once from offset 0 with the released
    // counts.
    if (params == nullptr || paramCount <= 0)
    {
        const DrawParams whole = {record->vertexStride, 0, record->vertexCount,
                                  record->indexStride,  0, record->indexCount};
        DrawChunkImpl(handle, *record, wantedChannels, availableChannels, vertexDecl, whole);
        return;
    }
    // Each DrawParams entry issues its own draw over the same chunk.
    for (int i = 0; i < paramCount; ++i)
        DrawChunkImpl(handle, *record, wantedChannels, availableChannels, vertexDecl, params[i]);
}

// The two trailing size arguments are ignored.
GenericDynamicVBO::GenericDynamicVBO(GfxDevice& device, GfxBufferMode bufferMode, std::uint32_t,
                                     std::uint32_t)
    : m_Device(device), m_BufferMode(bufferMode), m_Buffers(kMemRenderer)
{
}

GenericDynamicVBO::~GenericDynamicVBO()
{
    DeleteAllBuffers();
}

void GenericDynamicVBO::DeleteChunkBuffers(ChunkBuffers& buffers)
{
    if (buffers.vertexBuffer != nullptr)
        m_Device.DeleteBuffer(buffers.vertexBuffer);
    if (buffers.indexBuffer != nullptr)
        m_Device.DeleteBuffer(buffers.indexBuffer);
    buffers.vertexBuffer = nullptr;
    buffers.indexBuffer = nullptr;
}

void GenericDynamicVBO::DeleteAllBuffers()
{
    for (ChunkBuffers& buffers : m_Buffers)
        DeleteChunkBuffers(buffers);
    m_Buffers.clear();
}

// Every chunk's buffers are deleted at the swap, whatever the argument, so nothing carries over
// from one frame to the next.
void GenericDynamicVBO::SwapBuffers(std::uint32_t)
{
    DeleteAllBuffers();
}

// Linear search over one entry per chunk filled since the last swap.
GenericDynamicVBO::ChunkBuffers* GenericDynamicVBO::FindBuffers(std::uint32_t chunkId)
{
    for (ChunkBuffers& buffers : m_Buffers)
        if (buffers.chunkId == chunkId)
            return &buffers;
    return nullptr;
}

void* GenericDynamicVBO::CreateMappedBuffer(GfxBufferTarget target, std::uint32_t stride, std::uint64_t bytes,
                                            GfxBuffer*& outBuffer)
{
    GfxBufferDesc desc;
    desc.size = bytes;
    desc.target = target;
    desc.mode = m_BufferMode;
    desc.stride = stride;
    outBuffer = m_Device.CreateBuffer(desc, nullptr, 0);
    // Returns a write pointer over the whole buffer, or null when creation or mapping fails.
    // outBuffer is set either way, so the caller can delete it.
    return outBuffer != nullptr ? m_Device.BeginBufferWrite(outBuffer, 0, static_cast<std::size_t>(bytes)) : nullptr;
}

bool GenericDynamicVBO::GetChunkImpl(const ChunkRecord& request, DynamicVBOChunkHandle& handle)
{
    // The deleted entry is overwritten by the last one and the list shrinks by one, so the list's
    // order is not kept.
    if (ChunkBuffers* previous = FindBuffers(handle.chunkId))
    {
        // A refilled handle gets fresh space: the old buffers go.
        DeleteChunkBuffers(*previous);
        *previous = m_Buffers.back();
        m_Buffers.pop_back();
    }

    ChunkBuffers buffers = {handle.chunkId, nullptr, nullptr};
    // Sizes are computed in 64 bits so stride times count cannot wrap. For example, stride 32 with
    // 1,000,000 vertices gives 32,000,000 bytes.
    const std::uint64_t vertexBytes = static_cast<std::uint64_t>(request.vertexStride) * request.vertexCount;
    const std::uint64_t indexBytes = static_cast<std::uint64_t>(request.indexStride) * request.indexCount;
    bool ok = true;
    // A side with zero bytes gets no buffer and leaves its pointer null.
    if (vertexBytes != 0)
    {
        handle.vertexData = CreateMappedBuffer(kGfxBufferTargetVertex, request.vertexStride, vertexBytes, buffers.vertexBuffer);
        ok = handle.vertexData != nullptr;
    }
    if (ok && indexBytes != 0)
    {
        handle.indexData = static_cast<std::uint16_t*>(
            CreateMappedBuffer(kGfxBufferTargetIndex, request.indexStride, indexBytes, buffers.indexBuffer));
        ok = handle.indexData != nullptr;
    }
    // If either mapping failed, both buffers are deleted and no entry is kept, so a failed chunk
    // has nothing to release or draw.
    if (!ok)
    {
        DeleteChunkBuffers(buffers);
        return false;
    }
    m_Buffers.push_back(buffers);
    return true;
}

void GenericDynamicVBO::ReleaseChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record)
{
    ChunkBuffers* buffers = FindBuffers(handle.chunkId);
    if (buffers == nullptr)
        return;
    // Each write ends with the byte count actually written, taken from the record's released
    // counts.
    if (buffers->vertexBuffer != nullptr)
        m_Device.EndBufferWrite(buffers->vertexBuffer, static_cast<std::size_t>(record.vertexCount) * record.vertexStride);
    if (buffers->indexBuffer != nullptr)
        m_Device.EndBufferWrite(buffers->indexBuffer, static_cast<std::size_t>(record.indexCount) * record.indexStride);
}

void GenericDynamicVBO::DrawChunkImpl(const DynamicVBOChunkHandle& handle, const ChunkRecord& record,
                                      ShaderChannelMask wantedChannels, ShaderChannelMask,
                                      VertexDeclaration* vertexDecl, const DrawParams& params)
{
    ChunkBuffers* buffers = FindBuffers(handle.chunkId);
    // A zero stride is skipped because it divides the vertex offset below.
    if (buffers == nullptr || params.vertexStride == 0)
        return;
    DrawBuffersRange range;
    range.topology = record.topology;
    range.vertexCount = params.vertexCount;
    if (record.indexed)
    {
        range.firstIndexByte = params.indexOffset;
        range.indexCount = params.indexCount;
        // vertexOffset is in bytes and becomes a vertex number. For example, offset 96 with stride
        // 24 starts at vertex 4, used as the base vertex when indexed and as the first vertex
        // otherwise.
        range.baseVertex = params.vertexOffset / params.vertexStride;
    }
    else
        range.firstVertex = params.vertexOffset / params.vertexStride;
    const VertexStreamSource stream = {buffers->vertexBuffer, params.vertexStride};
    // One vertex stream is bound; the index buffer is null for a non-indexed chunk.
    m_Device.DrawBuffers(buffers->indexBuffer, static_cast<int>(params.indexStride), &stream, 1, &range, 1, vertexDecl,
                         wantedChannels);
}
