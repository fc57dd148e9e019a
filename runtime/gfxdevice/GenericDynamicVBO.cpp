/*
 * Implements the per-frame dynamic buffer on device GfxBuffers, with one cursor over a list of
 * buffers for vertices and one for indices. GetChunk makes the chunk's record in shared static
 * arrays, AllocateVB and AllocateIB begin writes into a buffer the cursor picks,
 * ReleaseChunkInternal records where the chunk starts and ends the writes, and DrawChunkInternal
 * turns byte offsets into vertex numbers for DrawBuffers. Streaming-ranges mode packs chunks into
 * one buffer until they no longer fit; other modes give each allocation the next buffer of the
 * list, sized exactly.
 */
#include "runtime/gfxdevice/GenericDynamicVBO.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"

#include <algorithm>

namespace
{
// Main-thread records live in the array of their frame's parity; SwapBuffers empties the array of
// the parity it is given, and also the render-thread array.
dynamic_array<GenericDynamicVBOChunk> s_ChunkArray[2] = {dynamic_array<GenericDynamicVBOChunk>(kMemRenderer),
                                                         dynamic_array<GenericDynamicVBOChunk>(kMemRenderer)};
dynamic_array<GenericDynamicVBOChunk> s_RenderThreadChunkArray(kMemRenderer);
// The arrays are shared; the last buffer gone frees them.
int s_GenericDynamicVBOCount = 0;
constexpr std::size_t kReservedChunks = 64;

// E.g. 3000 gives 4096; 0 and 1 give 1.
std::uint64_t NextPowerOfTwo64(std::uint64_t value)
{
    std::uint64_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

// E.g. frameIndex 7 without the top bit uses s_ChunkArray[1].
dynamic_array<GenericDynamicVBOChunk>& ChunkArrayOf(const DynamicVBOChunkHandle& handle)
{
    if ((handle.frameIndex & DynamicVBO::kRenderThreadFrameBit) != 0)
        return s_RenderThreadChunkArray;
    return s_ChunkArray[handle.frameIndex & 1];
}

std::uint32_t CeilDiv(std::uint64_t value, std::uint32_t divisor)
{
    return static_cast<std::uint32_t>((value + divisor - 1) / divisor);
}
} // namespace

GenericDynamicVBO::GenericDynamicVBO(GfxDevice& device, GfxBufferMode bufferMode, std::uint32_t minVertexBufferSize,
                                     std::uint32_t minIndexBufferSize)
    : m_Device(device), m_BufferMode(bufferMode)
{
    m_Vertices.buffers.set_memory_label(kMemDefault);
    m_Indices.buffers.set_memory_label(kMemDefault);
    m_Vertices.buffers.reserve(8);
    m_Indices.buffers.reserve(8);
    m_Vertices.minSize = minVertexBufferSize;
    m_Indices.minSize = minIndexBufferSize;
    m_Vertices.target = kGfxBufferTargetVertex;
    m_Indices.target = kGfxBufferTargetIndex;
    // The first live instance reserves the shared record arrays; the last one gone empties them.
    if (s_GenericDynamicVBOCount++ == 0)
    {
        s_ChunkArray[0].reserve(kReservedChunks);
        s_ChunkArray[1].reserve(kReservedChunks);
        s_RenderThreadChunkArray.reserve(kReservedChunks);
    }
}

GenericDynamicVBO::~GenericDynamicVBO()
{
    for (Cursor* cursor : {&m_Vertices, &m_Indices})
        for (GfxBuffer* buffer : cursor->buffers)
            if (buffer != nullptr)
                m_Device.DeleteBuffer(buffer);
    if (--s_GenericDynamicVBOCount == 0)
    {
        s_ChunkArray[0].clear();
        s_ChunkArray[1].clear();
        s_RenderThreadChunkArray.clear();
    }
}

bool GenericDynamicVBO::GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                                 std::uint32_t maxIndices, GfxPrimitiveType primitive,
                                 DynamicVBOChunkHandle* outHandle)
{
    // A refilled record must not keep the buffers of its earlier contents.
    PrepareHandle(*outHandle);
    // Made here with create set, as AllocateVB and AllocateIB look records up without it and
    // return null for a handle that has none.
    if (auto* chunk = static_cast<GenericDynamicVBOChunk*>(HandleToChunk(*outHandle, true)))
    {
        chunk->vertexBuffer = nullptr;
        chunk->indexBuffer = nullptr;
    }
    return DynamicVBO::GetChunk(vertexStride, maxVertices, indexStride, maxIndices, primitive, outHandle);
}

DynamicVBOChunk* GenericDynamicVBO::HandleToChunk(const DynamicVBOChunkHandle& handle, bool create)
{
    if (handle.chunkId == 0xFFFFFFFFu)
        return nullptr;
    dynamic_array<GenericDynamicVBOChunk>& chunks = ChunkArrayOf(handle);
    // A look-up past the end gives null; create grows the array, at least doubling its capacity:
    // id 70 at capacity 64 reserves 128 and resizes to 71 default records.
    if (handle.chunkId >= chunks.size())
    {
        if (!create)
            return nullptr;
        const std::size_t needed = static_cast<std::size_t>(handle.chunkId) + 1;
        if (needed > chunks.capacity())
            chunks.reserve(std::max(needed, chunks.capacity() * 2));
        chunks.resize_initialized(needed, GenericDynamicVBOChunk());
    }
    return &chunks[handle.chunkId];
}

void GenericDynamicVBO::SwapBuffers(std::uint32_t frameNumber)
{
    DynamicVBO::SwapBuffers(frameNumber);
    s_ChunkArray[frameNumber & 1].resize_uninitialized(0);
    s_RenderThreadChunkArray.resize_uninitialized(0);
    for (Cursor* cursor : {&m_Vertices, &m_Indices})
    {
        // A used cursor restarts at buffer 0, offset 0, so streaming-ranges mode writes over
        // buffer 0 from its start; a cursor that never allocated stays at -1.
        if (cursor->current != -1)
            cursor->current = 0;
        cursor->offset = 0;
    }
}

// Returns whether the buffer at index holds at least bytes. Streaming-ranges mode rounds sizes up
// to a power of two: 3000 bytes makes 4096, 4000 then reuses it and 5000 replaces it with 8192;
// other modes replace any buffer of another size.
bool GenericDynamicVBO::EnsureBuffer(Cursor& cursor, std::size_t index, std::uint64_t bytes)
{
    const bool exact = m_BufferMode != kGfxBufferModeStreamingRanges;
    const std::uint64_t size = exact ? bytes : NextPowerOfTwo64(bytes);
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = cursor.target;
    desc.mode = m_BufferMode;
    desc.internalUse = 1;
    if (index < cursor.buffers.size())
    {
        GfxBuffer*& buffer = cursor.buffers[index];
        if (buffer != nullptr && (buffer->GetDesc().size < bytes || (exact && buffer->GetDesc().size != bytes)))
        {
            m_Device.DeleteBuffer(buffer);
            buffer = nullptr;
        }
        if (buffer == nullptr)
            buffer = m_Device.CreateBuffer(desc, nullptr, 0);
        return buffer != nullptr && buffer->GetDesc().size >= bytes;
    }
    // Indices only ever grow by one.
    GfxBuffer* buffer = m_Device.CreateBuffer(desc, nullptr, 0);
    // A failed creation stays in the list as null, which the next call for that index tries to
    // create again.
    cursor.buffers.push_back(buffer);
    return buffer != nullptr && buffer->GetDesc().size >= bytes;
}

// In streaming-ranges mode the chunk goes into the current buffer at the cursor's offset rounded
// up to the stride (100 with stride 24 becomes 120), moving on when it would not fit; otherwise,
// or before any buffer, it goes into the next buffer at offset 0.
void* GenericDynamicVBO::Allocate(Cursor& cursor, std::size_t bytes, std::uint32_t stride, GfxBuffer*& recordBuffer)
{
    recordBuffer = nullptr;
    std::int64_t index = cursor.current + 1;
    std::uint64_t offset = 0;
    if (m_BufferMode == kGfxBufferModeStreamingRanges && cursor.current >= 0)
    {
        index = cursor.current;
        offset = cursor.offset;
        if (stride != 0)
            offset = (offset + stride - 1) / stride * stride;
        const GfxBuffer* buffer = static_cast<std::size_t>(index) < cursor.buffers.size()
                                      ? cursor.buffers[static_cast<std::size_t>(index)]
                                      : nullptr;
        // A chunk that would fill the buffer exactly moves on as well.
        if (buffer == nullptr || offset + bytes >= buffer->GetDesc().size)
        {
            ++index;
            offset = 0;
        }
    }
    // Keeps the index at most one past the list, so EnsureBuffer appends at most one buffer.
    if (static_cast<std::size_t>(index) > cursor.buffers.size())
        index = static_cast<std::int64_t>(cursor.buffers.size());
    if (!EnsureBuffer(cursor, static_cast<std::size_t>(index), std::max<std::uint64_t>(bytes, cursor.minSize)))
        return nullptr;
    // The offset stays this chunk's start until ReleaseChunkInternal adds the written bytes, so a
    // chunk must be released before the next allocation from the same cursor.
    cursor.current = index;
    cursor.offset = static_cast<std::uint32_t>(offset);
    GfxBuffer* buffer = cursor.buffers[static_cast<std::size_t>(index)];
    void* data = m_Device.BeginBufferWrite(buffer, static_cast<std::size_t>(offset), bytes);
    // Set only when the write began, so release ends only begun writes and drawing skips a chunk
    // whose vertex write failed.
    if (data != nullptr)
        recordBuffer = buffer;
    return data;
}

// Null when GetChunk made no record for the handle; the chunk's stride aligns the offset.
void* GenericDynamicVBO::AllocateVB(std::size_t bytes, DynamicVBOChunkHandle& handle)
{
    auto* chunk = static_cast<GenericDynamicVBOChunk*>(HandleToChunk(handle, false));
    return chunk != nullptr ? Allocate(m_Vertices, bytes, chunk->vertexStride, chunk->vertexBuffer) : nullptr;
}

void* GenericDynamicVBO::AllocateIB(std::size_t bytes, DynamicVBOChunkHandle& handle)
{
    auto* chunk = static_cast<GenericDynamicVBOChunk*>(HandleToChunk(handle, false));
    return chunk != nullptr ? Allocate(m_Indices, bytes, chunk->indexStride, chunk->indexBuffer) : nullptr;
}

void GenericDynamicVBO::ReleaseChunkInternal(const DynamicVBOChunkHandle& handle, std::uint32_t vertexCount,
                                             std::uint32_t indexCount)
{
    auto* chunk = static_cast<GenericDynamicVBOChunk*>(HandleToChunk(handle, false));
    if (chunk == nullptr)
        return;
    const std::uint32_t vertexBytes = vertexCount * chunk->vertexStride;
    const std::uint32_t indexBytes = indexCount * chunk->indexStride;
    // Read before they advance: they are where this chunk's writes began.
    chunk->vertexByteOffset = m_Vertices.offset;
    chunk->indexByteOffset = m_Indices.offset;
    // Only the written bytes are consumed; the next chunk starts right after them. The index
    // write began last, so it ends first: a device that binds a buffer to end its write
    // then binds each buffer once per chunk, the vertex buffer staying bound for the next.
    if (chunk->indexBuffer != nullptr)
    {
        m_Indices.offset += indexBytes;
        m_Device.EndBufferWrite(chunk->indexBuffer, indexBytes);
    }
    if (chunk->vertexBuffer != nullptr)
    {
        m_Vertices.offset += vertexBytes;
        m_Device.EndBufferWrite(chunk->vertexBuffer, vertexBytes);
    }
}

// Changes the caller's ranges in place, from byte offsets within the chunk to positions in the
// shared buffers.
void GenericDynamicVBO::DrawChunkInternal(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                                          ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                                          DrawBuffersRange* ranges, int rangeCount, std::uint32_t vertexStride,
                                          std::uint32_t indexStride)
{
    const auto* chunk = static_cast<const GenericDynamicVBOChunk*>(HandleToChunk(handle, false));
    // A chunk without a vertex write, or a zero stride that the divisions below cannot take, draws
    // nothing.
    if (chunk == nullptr || chunk->vertexBuffer == nullptr || vertexStride == 0)
        return;
    MeshBuffers buffers;
    buffers.vertexStreamCount = 1;
    buffers.vertexStreams[0] = VertexStreamSource{chunk->vertexBuffer, vertexStride};
    buffers.vertexDecl = vertexDecl;
    std::uint64_t vertexCountForDefaults = 0;
    for (int i = 0; i < rangeCount; ++i)
    {
        DrawBuffersRange& range = ranges[i];
        if (chunk->indexed)
        {
            // E.g. a chunk at vertex byte 240 with stride 24 and a range baseVertex of 48 bytes
            // gives vertex 12; indices only get the byte offset added.
            range.firstIndexByte += chunk->indexByteOffset;
            range.baseVertex = CeilDiv(static_cast<std::uint64_t>(range.baseVertex) + chunk->vertexByteOffset, vertexStride);
        }
        else
            range.firstVertex = CeilDiv(static_cast<std::uint64_t>(range.firstVertex) + chunk->vertexByteOffset, vertexStride);
        // The furthest vertex any range reaches sizes the default streams added for wanted
        // channels.
        vertexCountForDefaults = std::max<std::uint64_t>(
            vertexCountForDefaults, static_cast<std::uint64_t>(range.baseVertex) + range.firstVertex + range.vertexCount);
    }
    AddDefaultStreamsToMeshBuffers(m_Device, buffers, static_cast<std::uint32_t>(vertexCountForDefaults),
                                   wantedChannels, availableChannels);
    // The index buffer is passed only for indexed chunks.
    m_Device.DrawBuffers(chunk->indexed ? chunk->indexBuffer : nullptr, static_cast<int>(indexStride),
                         buffers.vertexStreams, buffers.vertexStreamCount, ranges, rangeCount, vertexDecl,
                         wantedChannels);
}
