/*
 * Stands in for the dynamic vertex buffer while the client serializes, and forwards every call to
 * the real device's buffer otherwise. GetChunk records the strides and topology and hands the
 * caller pointers into two staging arrays. ReleaseChunk clamps the counts to what was staged,
 * sends the written bytes with a release command and clears the staging. DrawChunk then sends a
 * draw that names the same handle, using the count kept from the release. The calls must come in
 * that order, one chunk at a time, because each reads the members the previous one set.
 */
#include "runtime/gfxdevice/threaded/ThreadedDynamicVBO.h"

#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
// Stages one block of the chunk; false when it cannot be had. Sizes past what a stream
// count can carry are refused.
bool Stage(dynamic_array<std::uint8_t, 32>& staging, std::uint32_t stride, std::uint32_t count, void*& out)
{
    // The size is computed in 64 bits: a stride of 64 with 0x8000000 elements is 2^33 bytes, which
    // is refused rather than wrapped.
    const std::uint64_t bytes = static_cast<std::uint64_t>(stride) * count;
    if (bytes > 0xFFFFFFFFu)
        return false;
    staging.resize_uninitialized(static_cast<std::size_t>(bytes));
    out = staging.data();
    // A zero-byte block succeeds even without a pointer.
    return out != nullptr || bytes == 0;
}
} // namespace

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client)
    : m_Client(client), m_VertexStaging(kMemTempAlloc), m_IndexStaging(kMemTempAlloc)
{
    // Whichever thread made it, handles count with the main thread's chunks and frames.
    m_UsesRenderThreadCounters = false;
}

ThreadedDynamicVBO::~ThreadedDynamicVBO() = default;

DynamicVBO& ThreadedDynamicVBO::GetRealVBO() const
{
    return m_Client.GetRealDevice()->GetDynamicVBO();
}

bool ThreadedDynamicVBO::GetChunk(std::uint32_t vertexStride, std::uint32_t maxVertices, std::uint32_t indexStride,
                                  std::uint32_t maxIndices, GfxPrimitiveType primitive, DynamicVBOChunkHandle* outHandle)
{
    // Without serialization the real device's buffer does all the work, and no staging state is
    // touched.
    if (!m_Client.IsSerializing())
        return GetRealVBO().GetChunk(vertexStride, maxVertices, indexStride, maxIndices, primitive, outHandle);
    m_VertexStride = vertexStride;
    m_IndexStride = indexStride;
    m_Topology = primitive;
    *outHandle = AllocateHandle();
    bool ok = true;
    // The staged counts are reset first, so a failed stage leaves nothing that a release could
    // send.
    m_StagedVertexCount = 0;
    m_StagedIndexCount = 0;
    if (maxVertices != 0)
    {
        void* data = nullptr;
        // A failed vertex stage still lets the indices be staged, but the call then returns false.
        ok = Stage(m_VertexStaging, vertexStride, maxVertices, data);
        outHandle->vertexData = ok ? data : nullptr;
        m_StagedVertexCount = ok ? maxVertices : 0;
    }
    if (maxIndices != 0)
    {
        void* data = nullptr;
        const bool indexOk = Stage(m_IndexStaging, indexStride, maxIndices, data);
        outHandle->indexData = indexOk ? static_cast<std::uint16_t*>(data) : nullptr;
        m_StagedIndexCount = indexOk ? maxIndices : 0;
        ok = ok && indexOk;
    }
    m_ChunkValid = ok;
    return ok;
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunkHandle& handle, std::uint32_t vertexCount,
                                      std::uint32_t indexCount)
{
    if (!m_Client.IsSerializing())
    {
        GetRealVBO().ReleaseChunk(handle, vertexCount, indexCount);
        return;
    }
    // Never more than was staged: the rest lies outside the staging blocks.
    vertexCount = std::min(vertexCount, m_StagedVertexCount);
    indexCount = std::min(indexCount, m_StagedIndexCount);
    // The clamped counts are kept for a later DrawChunk that comes without draw params.
    m_ReleasedVertexCount = vertexCount;
    m_ReleasedIndexCount = indexCount;
    m_ChunkValid = false;
    // The release is sent only when it has vertices, and only with indices unless no index staging
    // exists. A chunk that staged 6 indices but is released with 0 is dropped, and so is one
    // released with 0 vertices.
    if (vertexCount != 0 && (indexCount != 0 || m_IndexStaging.empty()))
    {
        // A chunk lives for one frame: a recording replayed later would name a stale one.
        m_Client.MarkNotReplayable();
        ThreadedStreamBuffer& stream = *m_Client.GetCommandQueue();
        gfxstream::Write<std::int32_t>(stream, kGfxCmd_DynamicVBOReleaseChunk);
        DynamicVBOReleaseArguments arguments;
        arguments.vertexStride = m_VertexStride;
        arguments.indexStride = m_IndexStride;
        arguments.vertexCount = vertexCount;
        arguments.indexCount = indexCount;
        arguments.topology = static_cast<std::uint32_t>(m_Topology);
        arguments.chunk = handle;
        gfxstream::Write(stream, arguments);
        // The byte counts fit 32 bits, because the counts are clamped to what was staged and Stage
        // refused anything above 0xFFFFFFFF bytes.
        stream.WriteStreamingData(m_VertexStaging.data(), vertexCount * m_VertexStride, 4, gfxstream::kStreamingChunkSize);
        if (indexCount != 0)
            stream.WriteStreamingData(m_IndexStaging.data(), indexCount * m_IndexStride, 4, gfxstream::kStreamingChunkSize);
        gfxstream::Submit(stream);
    }
    // Emptying the staging and zeroing the staged counts means a second release without a new
    // GetChunk clamps to zero and sends nothing.
    m_VertexStaging.clear();
    m_IndexStaging.clear();
    m_StagedVertexCount = 0;
    m_StagedIndexCount = 0;
}

void ThreadedDynamicVBO::DrawChunk(const DynamicVBOChunkHandle& handle, ShaderChannelMask wantedChannels,
                                   ShaderChannelMask availableChannels, VertexDeclaration* vertexDecl,
                                   const DrawParams* params, int paramCount)
{
    if (!m_Client.IsSerializing())
    {
        // The direct path resolves the declaration record to the back end's own declaration before
        // the real draw.
        GfxDevice& real = *m_Client.GetRealDevice();
        GetRealVBO().DrawChunk(handle, wantedChannels, availableChannels,
                               ThreadedVertexDeclaration::Resolve(real, vertexDecl), params, paramCount);
        return;
    }
    m_Client.BeforeDrawCall();
    const bool ranged = params != nullptr && paramCount > 0;
    // With draw params, the first param's vertex count decides; otherwise it is the count kept
    // from the last release.
    const std::uint32_t vertexCount = ranged ? params[0].vertexCount : m_ReleasedVertexCount;
    // With zero vertices no draw is sent, as for a chunk released empty.
    if (vertexCount == 0)
        return;
    m_Client.MarkNotReplayable();
    ThreadedStreamBuffer& stream = *m_Client.GetCommandQueue();
    gfxstream::Write<std::int32_t>(stream, kGfxCmd_DynamicVBODrawChunk);
    DynamicVBODrawArguments arguments;
    arguments.wantedChannels = wantedChannels;
    arguments.availableChannels = availableChannels;
    arguments.declaration = vertexDecl;
    arguments.chunk = handle;
    arguments.paramCount = ranged ? paramCount : 0;
    gfxstream::Write(stream, arguments);
    if (ranged)
    {
        // paramCount draw params are copied into the stream right after the arguments.
        const std::uint32_t bytes = static_cast<std::uint32_t>(paramCount) * sizeof(DrawParams);
        std::memcpy(stream.GetWriteDataPointer(bytes, 4), params, bytes);
    }
    gfxstream::Submit(stream);
}
