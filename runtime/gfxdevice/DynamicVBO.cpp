/*
 * Hands out per-frame chunks of dynamic vertex and index memory, converts quads to triangles where
 * the device lacks native quads, and draws chunks as one or more ranges. A handle names a chunk by
 * frame and chunk id. GetChunk reuses a handle still valid this frame and otherwise allocates a
 * new id; it then reserves memory and marks the chunk in use. ReleaseChunk trims the chunk to what
 * was written and, for emulated quads, writes the triangle indices; DrawChunk then submits the
 * chunk. Instances built on the main thread use the main-thread frame and chunk counters, others
 * the render-thread ones, which SwapBuffers advances.
 */
#include "runtime/gfxdevice/DynamicVBO.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GeometryJobTasks.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Format.h"

#include <algorithm>

// Main-thread counters, advanced by NextFrame; the render-thread pair below is advanced by
// SwapBuffers.
std::atomic<std::uint32_t> DynamicVBO::s_FrameIndex{0};
std::atomic<std::uint32_t> DynamicVBO::s_CurrentChunkId{0};
std::atomic<std::uint32_t> DynamicVBO::s_RenderThreadFrameIndex{0};
std::atomic<std::uint32_t> DynamicVBO::s_CurrentRenderThreadChunkId{0};

namespace
{
// Geometry jobs writing into a chunk finish (and release it) before the next chunk is handed
// out or drawn.
void FinishDynamicVBOGeometryJobs()
{
    if (GfxDevice* realDevice = GetUncheckedRealGfxDevice())
        realDevice->GetGeometryJobTasks().PutDynamicVBOGeometryJobFence(*realDevice);
}

// Draw ranges of this many parameter sets live on the stack.
constexpr int kStackDrawRanges = 62;
} // namespace

// Each quad a,b,c,d becomes triangles a,b,c and a,c,d; with no quad indices, the vertices are
// taken in order. A count of 10 gives two quads: twelve indices are written and 8 is returned, the
// leftover two dropped.
std::uint32_t TranslateQuadIndexBufferToTriangleList(std::uint16_t* output, const std::uint16_t* quads,
                                                     std::uint32_t count)
{
    const std::uint32_t quadCount = count / 4;
    for (std::uint32_t q = 0; q < quadCount; ++q)
    {
        std::uint16_t a, b, c, d;
        if (quads != nullptr)
        {
            a = quads[4 * q];
            b = quads[4 * q + 1];
            c = quads[4 * q + 2];
            d = quads[4 * q + 3];
        }
        else
        {
            // Sequential indices wrap past 65535 in 16 bits; GetChunk refuses larger quad chunks.
            a = static_cast<std::uint16_t>(4 * q);
            b = static_cast<std::uint16_t>(a + 1);
            c = static_cast<std::uint16_t>(a + 2);
            d = static_cast<std::uint16_t>(a + 3);
        }
        std::uint16_t* out = output + 6 * q;
        out[0] = a;
        out[1] = b;
        out[2] = c;
        out[3] = a;
        out[4] = c;
        out[5] = d;
    }
    return quadCount * 4;
}

DynamicVBO::DynamicVBO()
    : m_QuadIndices(kMemTempAlloc), m_UsesRenderThreadCounters(!Thread::CurrentThreadIsMainThread())
{
}

DynamicVBO::~DynamicVBO() = default;

std::uint32_t DynamicVBO::NextFrame()
{
    s_CurrentChunkId.store(0, std::memory_order_relaxed);
    // Returns the frame index before the increment; chunk ids restart at 0 for the new frame.
    return s_FrameIndex.fetch_add(1, std::memory_order_acq_rel);
}

std::uint32_t DynamicVBO::GetCurrentFrame()
{
    return s_FrameIndex.load(std::memory_order_acquire) & kFrameMask;
}

std::uint32_t DynamicVBO::GetCurrentFrameOfCounters() const
{
    return (m_UsesRenderThreadCounters ? s_RenderThreadFrameIndex : s_FrameIndex).load(std::memory_order_acquire) &
           kFrameMask;
}

bool DynamicVBO::IsHandleValid(const DynamicVBOChunkHandle& handle) const
{
    // A handle from an earlier frame, or one with an all-ones chunk id, is stale.
    return handle.chunkId != 0xFFFFFFFFu && (handle.frameIndex & kFrameMask) == GetCurrentFrameOfCounters();
}

DynamicVBOChunkHandle DynamicVBO::AllocateHandle()
{
    DynamicVBOChunkHandle handle;
    if (m_UsesRenderThreadCounters)
    {
        handle.chunkId = s_CurrentRenderThreadChunkId.fetch_add(1, std::memory_order_relaxed);
        handle.frameIndex = GetCurrentFrameOfCounters() | kRenderThreadFrameBit;
    }
    else
    {
        handle.chunkId = s_CurrentChunkId.fetch_add(1, std::memory_order_relaxed);
        handle.frameIndex = GetCurrentFrameOfCounters();
    }
    return handle;
}

void DynamicVBO::PrepareHandle(DynamicVBOChunkHandle& handle)
{
    // A handle still valid this frame keeps its chunk id, so the same chunk is reused.
    if (!IsHandleValid(handle))
        handle = AllocateHandle();
    handle.vertexData = nullptr;
    handle.indexData = nullptr;
}

bool DynamicVBO::EmulatesQuads(GfxPrimitiveType primitive) const
{
    return primitive == kPrimitiveQuads && !GetGraphicsCaps().hasNativeQuad;
}

bool DynamicVBO::GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                          std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle)
{
    FinishDynamicVBOGeometryJobs();
    DynamicVBOChunkHandle& handle = *outHandle;
    PrepareHandle(handle);
    // Cleared first, so a refused chunk cannot be released.
    m_ChunkInUse = false;

    DynamicVBOChunk* chunk = HandleToChunk(handle, true);
    if (chunk == nullptr)
        return false;
    chunk->indexed = maxIndices > 0;
    chunk->vertexStride = vertexStride;
    chunk->indexStride = indexStride;
    chunk->vertexCount = maxVertices;
    chunk->indexCount = maxIndices;
    chunk->primitiveType = primitive;

    // Sizes are computed in 64 bits and refused above 0xFFFFFFFF bytes; for example, 88 bytes
    // times 768 vertices is 67584.
    const std::uint64_t vertexBytes = static_cast<std::uint64_t>(vertexStride) * maxVertices;
    std::uint64_t indexBytes = static_cast<std::uint64_t>(indexStride) * maxIndices;
    bool ok = vertexBytes <= 0xFFFFFFFFu && indexBytes <= 0xFFFFFFFFu;
    const bool emulateQuads = EmulatesQuads(primitive);
    if (ok && emulateQuads)
    {
        // More than 65536 vertices would need indices beyond 16 bits.
        if (maxVertices > kMaxQuadChunkVertices)
        {
            ErrorString(Format("Quad chunk of %d vertices exceeds 65536 (16-bit indices); chunk refused",
                               static_cast<int>(std::min<std::uint32_t>(maxVertices, 0x7FFFFFFFu))));
            ok = false;
        }
        else if (indexStride != 2)
            ok = false;
        else
        {
            // The caller's quads wait on the side; triangle indices are written at the release.
            m_QuadIndices.resize_uninitialized(maxIndices);
            handle.indexData = m_QuadIndices.data();
            // No device index memory is taken now; FillQuadIndexBuffer allocates it at release.
            indexBytes = 0;
        }
    }
    if (ok && vertexBytes != 0)
    {
        handle.vertexData = AllocateVB(static_cast<std::size_t>(vertexBytes), handle);
        ok = handle.vertexData != nullptr;
    }
    if (ok && indexBytes != 0)
    {
        handle.indexData = static_cast<std::uint16_t*>(AllocateIB(static_cast<std::size_t>(indexBytes), handle));
        ok = handle.indexData != nullptr;
    }
    if (!ok)
    {
        ReleaseChunkInternal(handle, 0, 0);
        // Nothing of a refused chunk is released or drawn later.
        chunk = HandleToChunk(handle, false);
        chunk->vertexCount = 0;
        chunk->indexCount = 0;
        handle.vertexData = nullptr;
        handle.indexData = nullptr;
        return false;
    }
    m_ChunkInUse = true;
    return true;
}

void DynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount, std::uint32_t indexCount)
{
    // Only a chunk handed out by a successful GetChunk and still of this frame is released, and
    // only once.
    if (!m_ChunkInUse || !IsHandleValid(handle))
        return;
    DynamicVBOChunk* chunk = HandleToChunk(handle, false);
    if (chunk == nullptr)
        return;
    m_ChunkInUse = false;
    // Never more than was reserved: the rest lies outside the mapped range.
    chunk->vertexCount = std::min(vertexCount, chunk->vertexCount);
    chunk->indexCount = std::min(indexCount, chunk->indexCount);
    if (EmulatesQuads(chunk->primitiveType))
    {
        FillQuadIndexBuffer(handle);
        // Staged quad indices are dropped once converted.
        m_QuadIndices.resize_uninitialized(0);
        chunk = HandleToChunk(handle, false);
    }
    ReleaseChunkInternal(handle, chunk->vertexCount, chunk->indexCount);
}

void DynamicVBO::FillQuadIndexBuffer(DynamicVBOChunkHandle& handle)
{
    DynamicVBOChunk* chunk = HandleToChunk(handle, false);
    // Indexed chunks convert their staged quad indices; other chunks convert their vertices in
    // order.
    const std::uint32_t count = chunk->indexed ? chunk->indexCount : chunk->vertexCount;
    if (count == 0)
        return;
    const bool useQuadIndices = chunk->indexed;
    std::uint32_t triangleIndices = 0;
    if (count >= 4)
    {
        // Each whole quad takes six 16-bit indices, 12 bytes; a count of 10 gives 24 bytes and 12
        // indices.
        const std::size_t bytes = static_cast<std::size_t>(count / 4) * 12;
        auto* out = static_cast<std::uint16_t*>(AllocateIB(bytes, handle));
        chunk = HandleToChunk(handle, false);
        // Without index space the chunk draws nothing rather than unconverted quads.
        if (out != nullptr)
        {
            TranslateQuadIndexBufferToTriangleList(out, useQuadIndices ? m_QuadIndices.data() : nullptr, count);
            triangleIndices = count / 4 * 6;
        }
    }
    // The chunk becomes an indexed triangle list either way. With fewer than four indices or
    // vertices, its index count is 0, and DrawChunk then skips it.
    chunk->indexed = true;
    chunk->primitiveType = kPrimitiveTriangles;
    chunk->indexCount = triangleIndices;
}

void DynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                           ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                           const DrawParams* params, int paramCount)
{
    FinishDynamicVBOGeometryJobs();
    if (!IsHandleValid(handle))
        return;
    const DynamicVBOChunk* chunk = HandleToChunk(handle, false);
    // Empty chunks, and indexed chunks with no indices, draw nothing.
    if (chunk == nullptr || chunk->vertexCount == 0 || (chunk->indexed && chunk->indexCount == 0))
        return;
    DrawParams whole;
    // Without ranges, the whole chunk is drawn as one range from offset 0.
    if (params == nullptr || paramCount <= 0)
    {
        whole = {chunk->vertexStride, 0, chunk->vertexCount, chunk->indexStride, 0, chunk->indexCount};
        params = &whole;
        paramCount = 1;
    }

    // Left unconstructed: every range used is assigned below, and a chunk draws few.
    union StackRanges
    {
        StackRanges() {}
        DrawBuffersRange ranges[kStackDrawRanges];
    } stack;
    dynamic_array<DrawBuffersRange> heapRanges(kMemTempAlloc);
    DrawBuffersRange* ranges = stack.ranges;
    // More than 62 ranges go on a temporary heap array.
    if (paramCount > kStackDrawRanges)
    {
        heapRanges.resize_initialized(static_cast<std::size_t>(paramCount));
        ranges = heapRanges.data();
    }
    for (int i = 0; i < paramCount; ++i)
    {
        DrawBuffersRange& range = ranges[i];
        range = DrawBuffersRange();
        range.topology = chunk->primitiveType;
        range.vertexCount = params[i].vertexCount;
        // Indexed ranges take indexOffset as a byte offset and vertexOffset as the base vertex;
        // unindexed ranges use vertexOffset as the first vertex.
        if (chunk->indexed)
        {
            range.firstIndexByte = params[i].indexOffset;
            range.indexCount = params[i].indexCount;
            range.baseVertex = params[i].vertexOffset;
        }
        else
            range.firstVertex = params[i].vertexOffset;
    }
    // Strides come from the first range only, and all ranges share them.
    DrawChunkInternal(handle, wantedChannels, availableChannels, vertexDecl, ranges, paramCount,
                      params[0].vertexStride, params[0].indexStride);
}

void DynamicVBO::SwapBuffers(std::uint32_t frameNumber)
{
    // The render-thread frame becomes frameNumber + 1 and its chunk ids restart at 0, so earlier
    // render-thread handles turn stale.
    s_CurrentRenderThreadChunkId.store(0, std::memory_order_relaxed);
    s_RenderThreadFrameIndex.store(frameNumber + 1, std::memory_order_release);
}
