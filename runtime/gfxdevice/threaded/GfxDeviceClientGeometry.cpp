// Geometry jobs, dynamic batching, GPU skinning, deferred releases, the set-pass statistic,
// the scalable-buffer frame data and the dynamic vertex buffer's frame swap on the client.
// They move work and data ownership to the render thread in stream order: buffers are
// mapped, filled and unmapped there exactly between the commands that use them, and shared
// data loses its reference only after every earlier command that reads it.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/SkinMeshInfo.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedDynamicVBO.h"
#include "runtime/gfxdevice/threaded/ThreadedGPUSkinPoseBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

// Fails the build if GeometryJobInstruction changes size, since the instructions are copied into
// the stream as raw bytes, sizeof(GeometryJobInstruction) each.
static_assert(sizeof(GeometryJobInstruction) == 48, "instructions travel as 48-byte records");

// ---- Geometry jobs ----------------------------------------------------------------------

void GfxDeviceClient::ScheduleGeometryJobsInternal(GeometryJobFunc* jobFunction,
                                                   const GeometryJobInstruction* instructions,
                                                   std::uint32_t instructionCount)
{
    // When no threaded commands are written, the jobs are scheduled on the real device's job tasks
    // at once, with the same function and instruction array.
    if (!WritesThreadedCommands())
    {
        m_RealDevice->GetGeometryJobTasks().ScheduleGeometryJobs(*m_RealDevice, jobFunction, instructions,
                                                                 instructionCount, true);
        return;
    }
    // The stream carries the function pointer, then the count, then the instructions inline, so a
    // reader learns from the count how many 48-byte records follow.
    MarkNotReplayable();
    WriteCommand(kGfxCmd_ScheduleGeometryJobs);
    WriteValue<GeometryJobFunc*>(jobFunction);
    WriteValue<std::uint32_t>(instructionCount);
    // A zero count writes only the function and the count, with no payload.
    if (instructionCount != 0)
    {
        // The payload size is count times the record size, in 32 bits; for 10 instructions that is
        // 480 bytes.
        const std::uint32_t bytes = instructionCount * static_cast<std::uint32_t>(sizeof(GeometryJobInstruction));
        // Reserves the bytes in the stream at 8-byte alignment and copies the instructions there,
        // so the caller's array is no longer read after this call returns.
        std::memcpy(m_CommandQueue->GetWriteDataPointer(bytes, 8), static_cast<const void*>(instructions), bytes);
    }
    SubmitCommands();
}

void GfxDeviceClient::ScheduleDynamicVBOGeometryJobsInternal(DynamicVBOGeometryJobFunc* jobFunction,
                                                             DynamicVBOGeometryJobCleanupFunc* cleanupFunction,
                                                             DynamicVBOGeometryJobFenceFunc* fenceFunction,
                                                             DynamicVBOGeometryJobData* jobData,
                                                             std::uint32_t jobCount, GfxPrimitiveType topology,
                                                             DynamicVBOChunkHandle* outChunk)
{
    // Without threaded commands the real device's job tasks schedule the jobs and fill outChunk
    // themselves.
    if (!WritesThreadedCommands())
    {
        m_RealDevice->GetGeometryJobTasks().ScheduleDynamicVBOGeometryJobs(
            *m_RealDevice, jobFunction, cleanupFunction, fenceFunction, jobData, jobCount, topology, outChunk);
        return;
    }
    // The chunk's identity now, so that the caller's draws of it can follow at once.
    const DynamicVBOChunkHandle chunk = GetDynamicVBO().AllocateHandle();
    // A null outChunk still allocates a handle and schedules the jobs; the caller just cannot
    // refer to the chunk.
    if (outChunk != nullptr)
        *outChunk = chunk;
    MarkNotReplayable();
    WriteCommand(kGfxCmd_ScheduleDynamicVBOGeometryJobs);
    // Every argument, the client-allocated chunk handle included, goes as one record, so the
    // render thread schedules the jobs against the handle the caller already holds.
    ScheduleDynamicVBOGeometryJobsArguments arguments;
    arguments.jobFunction = jobFunction;
    arguments.cleanupFunction = cleanupFunction;
    arguments.fenceFunction = fenceFunction;
    arguments.jobCount = jobCount;
    arguments.jobData = jobData;
    arguments.topology = topology;
    arguments.chunk = chunk;
    WriteValue(arguments);
    SubmitCommands();
}

void GfxDeviceClient::PutGeometryJobFence(UniqueSmallID fenceID)
{
    // Unknown or already destroyed fence IDs return here without a command, so putting the same
    // fence twice has no effect the second time.
    UniqueIDGenerator& ids = GetGeometryJobIDGenerator();
    if (!ids.Exists(fenceID))
        return;
    // The ID is destroyed on this thread before anything reaches the real device, so later Exists
    // checks fail at once whatever the render thread has reached.
    ids.DestroyID(fenceID);
    // Only the index bits that kIndexMask keeps are passed on, on both paths.
    const std::uint32_t slot = fenceID & UniqueIDGenerator::kIndexMask;
    if (!WritesThreadedCommands())
    {
        m_RealDevice->GetGeometryJobTasks().PutGeometryJobFence(*m_RealDevice, slot);
        return;
    }
    MarkNotReplayable();
    // The fence command is written without SubmitCommands, so it reaches the render thread with
    // the next submitted command.
    WriteCommand(kGfxCmd_PutGeometryJobFence);
    WriteValue<std::uint32_t>(slot);
}

void GfxDeviceClient::EndGeometryJobFrame()
{
    // Every fence ID is dropped first on both paths, so a PutGeometryJobFence for an ID from this
    // frame is ignored afterwards.
    GetGeometryJobIDGenerator().DestroyAllIndices();
    if (!WritesThreadedCommands())
    {
        // Only this path tolerates a null real device; with none the frame end has nothing to
        // forward.
        if (m_RealDevice != nullptr)
            m_RealDevice->GetGeometryJobTasks().EndGeometryJobFrame(*m_RealDevice);
        return;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_EndGeometryJobFrame);
    SubmitCommands();
}

// ---- Dynamic batching and the set-pass statistic ---------------------------------------

bool GfxDeviceClient::BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask batchChannels,
                                           std::uint32_t stride, VertexDeclaration* vertexDecl,
                                           std::size_t maxVertices, std::size_t maxIndices,
                                           GfxPrimitiveType topology)
{
    // The direct path resolves the client's declaration to the real device's one and returns the
    // real device's answer.
    if (!WritesThreadedCommands())
        return m_RealDevice->BeginDynamicBatching(shaderChannels, batchChannels, stride,
                                                  ThreadedVertexDeclaration::Resolve(*m_RealDevice, vertexDecl),
                                                  maxVertices, maxIndices, topology);
    // The threaded path writes the client declaration pointer as it is and returns true without
    // learning whether the real device could begin batching; nothing is submitted yet.
    WriteCommand(kGfxCmd_BeginDynamicBatching);
    BeginDynamicBatchingArguments arguments;
    arguments.shaderChannels = shaderChannels;
    arguments.batchChannels = batchChannels;
    arguments.stride = stride;
    arguments.declaration = vertexDecl;
    arguments.maxVertices = maxVertices;
    arguments.maxIndices = maxIndices;
    arguments.topology = topology;
    WriteValue(arguments);
    return true;
}

void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& matrix, const VertexBufferData& vertices,
                                       std::uint32_t firstVertex, std::uint32_t vertexCount,
                                       const std::uint16_t* indices, std::uint32_t indexCount,
                                       GfxTransformVerticesFlags flags, std::uint32_t defaultColor)
{
    // Direct path: the real device batches the mesh now, reading the caller's vertices and indices
    // during the call.
    if (!WritesThreadedCommands())
    {
        m_RealDevice->DynamicBatchMesh(matrix, vertices, firstVertex, vertexCount, indices, indexCount, flags,
                                       defaultColor);
        return;
    }
    // The mesh's bytes are read when the render thread runs it: a replay could find them gone.
    MarkNotReplayable();
    WriteCommand(kGfxCmd_DynamicBatchMesh);
    // The index pointer is stored, not the indices, so the index memory must still hold them when
    // the render thread runs the command.
    DynamicBatchMeshArguments arguments;
    arguments.matrix = matrix;
    arguments.vertices = vertices;
    arguments.firstVertex = firstVertex;
    arguments.vertexCount = vertexCount;
    arguments.indices = indices;
    arguments.indexCount = indexCount;
    arguments.flags = flags;
    arguments.defaultColor = defaultColor;
    WriteValue(arguments);
    SubmitCommands();
}

void GfxDeviceClient::EndDynamicBatching(TransformType transformType)
{
    if (!WritesThreadedCommands())
    {
        m_RealDevice->EndDynamicBatching(transformType);
        return;
    }
    // The transform type goes as a 32-bit integer and the submit lets the batched meshes be drawn.
    WriteCommand(kGfxCmd_EndDynamicBatching);
    WriteValue<std::int32_t>(transformType);
    SubmitCommands();
}

void GfxDeviceClient::AddSetPassStat()
{
    if (!WritesThreadedCommands())
    {
        m_RealDevice->AddSetPassStat();
        return;
    }
    // Written without a submit, so the statistic is counted when a later command is submitted.
    WriteCommand(kGfxCmd_AddSetPassStat);
}

// ---- Deferred releases ------------------------------------------------------------------

void GfxDeviceClient::ReleaseSharedMeshData(SharedMeshDataBase* data)
{
    // A null pointer returns before any branch, so neither the real device nor the stream ever
    // sees one.
    if (data == nullptr)
        return;
    if (!WritesThreadedCommands())
    {
        m_RealDevice->ReleaseSharedMeshData(data);
        return;
    }
    // A replay would drop the reference once more.
    MarkNotReplayable();
    // Only the pointer travels; the reference is dropped on the render thread after every earlier
    // command that reads the data.
    WriteCommand(kGfxCmd_ReleaseSharedMeshData);
    WriteValue<SharedMeshDataBase*>(data);
}

void GfxDeviceClient::ReleaseSharedTextureData(SharedTextureData* data)
{
    if (data == nullptr)
        return;
    if (!WritesThreadedCommands())
    {
        m_RealDevice->ReleaseSharedTextureData(data);
        return;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_ReleaseSharedTextureData);
    WriteValue<SharedTextureData*>(data);
}

void GfxDeviceClient::ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header)
{
    // Like the two releases above: null is ignored and the threaded path passes only the pointer.
    if (header == nullptr)
        return;
    if (!WritesThreadedCommands())
    {
        m_RealDevice->ReleaseAsyncCommandHeader(header);
        return;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_ReleaseAsyncCommandHeader);
    WriteValue<GfxDeviceAsyncCommand::Arg*>(header);
}

// ---- GPU skinning -----------------------------------------------------------------------

GPUSkinPoseBuffer* GfxDeviceClient::CreateGPUSkinPoseBuffer()
{
    // The wrapper record is allocated on this thread on both paths, so the caller gets a pointer
    // at once.
    ThreadedGPUSkinPoseBuffer* record = PLX_NEW_ALIGNED(ThreadedGPUSkinPoseBuffer, kMemGfxThread, 16)();
    if (!WritesThreadedCommands())
    {
        // Direct path: the inner buffer is created now and stored in the record.
        record->inner = m_RealDevice->CreateGPUSkinPoseBuffer();
        return record;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_CreateGPUSkinPoseBuffer);
    // Threaded path: the record goes in the stream and its inner buffer is filled in when the
    // render thread runs the command.
    WriteValue<ThreadedGPUSkinPoseBuffer*>(record);
    SubmitCommands();
    return record;
}

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    if (poseBuffer == nullptr)
        return;
    // The cast holds only for buffers returned by CreateGPUSkinPoseBuffer, which always returns a
    // ThreadedGPUSkinPoseBuffer.
    ThreadedGPUSkinPoseBuffer* record = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (!WritesThreadedCommands())
    {
        // The inner buffer may be null if the real device's creation gave none; the record is
        // freed either way.
        if (record->inner != nullptr)
            m_RealDevice->DeleteGPUSkinPoseBuffer(record->inner);
        plx_delete(record, kMemGfxThread);
        return;
    }
    MarkNotReplayable();
    // Threaded path: only the record pointer is written, and nothing is freed on this thread.
    WriteCommand(kGfxCmd_DeleteGPUSkinPoseBuffer);
    WriteValue<ThreadedGPUSkinPoseBuffer*>(record);
    SubmitCommands();
}

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, SkinMeshInfo* skin)
{
    // Answered on this thread at once, whatever the render thread has reached.
    if (poseBuffer != nullptr && skin != nullptr)
        poseBuffer->m_BoneCount = skin->boneCount;
    if (!WritesThreadedCommands())
    {
        // The real device gets the unwrapped inner buffer; the threaded path below sends the
        // wrapper.
        m_RealDevice->UpdateSkinPoseBuffer(ThreadedGPUSkinPoseBuffer::GetInner(poseBuffer), skin);
        return;
    }
    // The info is released by the real device: a replay would use it again.
    MarkNotReplayable();
    WriteCommand(kGfxCmd_UpdateSkinPoseBuffer);
    WriteValue<GPUSkinPoseBuffer*>(poseBuffer);
    WriteValue<SkinMeshInfo*>(skin);
    SubmitCommands();
}

void GfxDeviceClient::SkinOnGPU(const VertexStreamSource& source, GfxBuffer* skinBuffer,
                                GPUSkinPoseBuffer* poseBuffer, GfxBuffer* destBuffer, int vertexCount,
                                int bonesPerVertex, ShaderChannelMask channels, bool lastThisFrame)
{
    // The arguments are gathered before the branch so that both paths hand the same record to
    // GfxDeviceWorker::SkinOnGPUOnRealDevice.
    SkinOnGPUArguments arguments;
    arguments.source = source;
    arguments.skinBuffer = skinBuffer;
    arguments.poseBuffer = poseBuffer;
    arguments.destBuffer = destBuffer;
    arguments.vertexCount = vertexCount;
    arguments.bonesPerVertex = bonesPerVertex;
    arguments.channels = channels;
    // The flag is stored as 1 or 0.
    arguments.lastThisFrame = lastThisFrame ? 1 : 0;
    if (!WritesThreadedCommands())
    {
        GfxDeviceWorker::SkinOnGPUOnRealDevice(*m_RealDevice, arguments);
        return;
    }
    WriteCommand(kGfxCmd_SkinOnGPU);
    WriteValue(arguments);
    SubmitCommands();
}

void GfxDeviceClient::UpdateComputeSkinPoseBuffer(GfxBuffer* poseBuffer, SkinMeshInfo* skin)
{
    if (!WritesThreadedCommands())
    {
        // ThreadedBuffer::GetInner gives the real device its own buffer; the stream gets the
        // client wrapper and the info pointer.
        m_RealDevice->UpdateComputeSkinPoseBuffer(ThreadedBuffer::GetInner(poseBuffer), skin);
        return;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_UpdateComputeSkinPoseBuffer);
    WriteValue<GfxBuffer*>(poseBuffer);
    WriteValue<SkinMeshInfo*>(skin);
    SubmitCommands();
}

// ---- Frame data ---------------------------------------------------------------------------

void GfxDeviceClient::SetScalableBufferFrameData(ScalableBufferFrameData* frameData)
{
    // Tests m_Serialize rather than WritesThreadedCommands, and the stream path writes the pointer
    // without a submit or MarkNotReplayable.
    if (!m_Serialize)
    {
        m_RealDevice->SetScalableBufferFrameData(frameData);
        return;
    }
    WriteCommand(kGfxCmd_SetScalableBufferFrameData);
    WriteValue<ScalableBufferFrameData*>(frameData);
}

void GfxDeviceClient::SwapDynamicVBOBuffers(std::uint32_t frameNumber)
{
    if (!WritesThreadedCommands())
    {
        m_RealDevice->SwapDynamicVBOBuffers(frameNumber);
        return;
    }
    // The frame number travels as 32 bits and is submitted at once, so the swap follows every draw
    // written for the frame before it.
    MarkNotReplayable();
    WriteCommand(kGfxCmd_SwapDynamicVBOBuffers);
    WriteValue<std::uint32_t>(frameNumber);
    SubmitCommands();
}
