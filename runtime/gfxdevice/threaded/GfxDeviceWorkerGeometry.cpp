// The render thread's side of geometry jobs, dynamic batching, GPU skinning, deferred
// releases and the frame data: the real device's geometry-job tasks are driven directly (its
// own fence ids are not used behind a client), and every record is swapped for the back
// end's object.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedGPUSkinPoseBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

// Rebuilds the skinning call for the real device: each buffer argument is a client record, and
// GetInner swaps it for the back end's object. The source stream keeps the client's stride.
// lastThisFrame travels as an integer, and any nonzero value becomes true.
void GfxDeviceWorker::SkinOnGPUOnRealDevice(GfxDevice& device, const SkinOnGPUArguments& arguments)
{
    VertexStreamSource source;
    source.buffer = ThreadedBuffer::GetInner(arguments.source.buffer);
    source.stride = arguments.source.stride;
    device.SkinOnGPU(source, ThreadedBuffer::GetInner(arguments.skinBuffer),
                     ThreadedGPUSkinPoseBuffer::GetInner(arguments.poseBuffer),
                     ThreadedBuffer::GetInner(arguments.destBuffer), arguments.vertexCount, arguments.bonesPerVertex,
                     arguments.channels, arguments.lastThisFrame != 0);
}

// Runs one geometry, batching, skinning, release or frame-data command. Its arguments are read
// from the stream in the order the client wrote them. Every case returns false. An unknown id
// falls to default and reads nothing.
bool GfxDeviceWorker::RunGeometryCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_EndGeometryJobFrame:
        // The frame end and the fences go to the real device's own geometry-job tasks, so the
        // fence ids here are the ones the client wrote.
        device.GetGeometryJobTasks().EndGeometryJobFrame(device);
        break;
    case kGfxCmd_PutGeometryJobFence:
        device.GetGeometryJobTasks().PutGeometryJobFence(device, gfxstream::Read<std::uint32_t>(stream));
        break;
    case kGfxCmd_ScheduleGeometryJobs:
    {
        GeometryJobFunc* function = gfxstream::Read<GeometryJobFunc*>(stream);
        // The instruction block is count × sizeof(GeometryJobInstruction) bytes at 8-byte
        // alignment, read in place; for 3 instructions that is 3 × sizeof(GeometryJobInstruction)
        // bytes. A count of 0 reads nothing and hands the tasks a null pointer.
        const std::uint32_t count = gfxstream::Read<std::uint32_t>(stream);
        // Read in place: the tasks keep nothing of the instructions but their job data.
        const void* instructions =
            count != 0 ? stream.GetReadDataPointer(count * static_cast<std::uint32_t>(sizeof(GeometryJobInstruction)), 8)
                       : nullptr;
        device.GetGeometryJobTasks().ScheduleGeometryJobs(
            device, function, static_cast<const GeometryJobInstruction*>(instructions), count, true);
        break;
    }
    case kGfxCmd_ScheduleDynamicVBOGeometryJobs:
    {
        // The arguments are copied out of the stream, so the chunk is passed as the address of
        // this local copy. It is valid only for the duration of the call.
        ScheduleDynamicVBOGeometryJobsArguments arguments =
            gfxstream::Read<ScheduleDynamicVBOGeometryJobsArguments>(stream);
        device.GetGeometryJobTasks().ScheduleDynamicVBOGeometryJobs(
            device, arguments.jobFunction, arguments.cleanupFunction, arguments.fenceFunction, arguments.jobData,
            arguments.jobCount, static_cast<GfxPrimitiveType>(arguments.topology), &arguments.chunk);
        // The stream is published only after the device has returned from scheduling.
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_BeginDynamicBatching:
    {
        const BeginDynamicBatchingArguments arguments = gfxstream::Read<BeginDynamicBatchingArguments>(stream);
        // The client's vertex declaration is resolved to the device's own through
        // ThreadedVertexDeclaration::Resolve. The vertex and index limits are widened to size_t.
        device.BeginDynamicBatching(arguments.shaderChannels, arguments.batchChannels, arguments.stride,
                                    ThreadedVertexDeclaration::Resolve(device, arguments.declaration),
                                    static_cast<std::size_t>(arguments.maxVertices),
                                    static_cast<std::size_t>(arguments.maxIndices),
                                    static_cast<GfxPrimitiveType>(arguments.topology));
        break;
    }
    case kGfxCmd_DynamicBatchMesh:
    {
        const DynamicBatchMeshArguments arguments = gfxstream::Read<DynamicBatchMeshArguments>(stream);
        device.DynamicBatchMesh(arguments.matrix, arguments.vertices, arguments.firstVertex, arguments.vertexCount,
                                arguments.indices, arguments.indexCount, arguments.flags, arguments.defaultColor);
        // The stream is published only after the mesh has been batched.
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_EndDynamicBatching:
        // The transform type travels as an int32 and is cast back.
        device.EndDynamicBatching(static_cast<TransformType>(gfxstream::Read<std::int32_t>(stream)));
        break;
    case kGfxCmd_AddSetPassStat:
        device.AddSetPassStat();
        break;
    case kGfxCmd_ReleaseSharedMeshData:
        // The release commands pass their pointers to the device unchanged; there is no record
        // behind them to resolve.
        device.ReleaseSharedMeshData(gfxstream::Read<SharedMeshDataBase*>(stream));
        break;
    case kGfxCmd_ReleaseSharedTextureData:
        device.ReleaseSharedTextureData(gfxstream::Read<SharedTextureData*>(stream));
        break;
    case kGfxCmd_ReleaseAsyncCommandHeader:
        device.ReleaseAsyncCommandHeader(gfxstream::Read<GfxDeviceAsyncCommand::Arg*>(stream));
        break;
    case kGfxCmd_CreateGPUSkinPoseBuffer:
        // The new back-end pose buffer is stored in the client record. A later command that names
        // this record resolves to it through GetInner only if this command ran first.
        gfxstream::Read<ThreadedGPUSkinPoseBuffer*>(stream)->inner = device.CreateGPUSkinPoseBuffer();
        break;
    case kGfxCmd_DeleteGPUSkinPoseBuffer:
    {
        ThreadedGPUSkinPoseBuffer* record = gfxstream::Read<ThreadedGPUSkinPoseBuffer*>(stream);
        // The back-end buffer is deleted only if its creation gave one. The record itself is
        // always freed, so no later command may name it.
        if (record->inner != nullptr)
            device.DeleteGPUSkinPoseBuffer(record->inner);
        plx_delete(record, kMemGfxThread);
        break;
    }
    case kGfxCmd_UpdateSkinPoseBuffer:
    {
        // The record arrives as a GPUSkinPoseBuffer pointer and is resolved to the back end's
        // buffer.
        GPUSkinPoseBuffer* record = gfxstream::Read<GPUSkinPoseBuffer*>(stream);
        SkinMeshInfo* skin = gfxstream::Read<SkinMeshInfo*>(stream);
        device.UpdateSkinPoseBuffer(ThreadedGPUSkinPoseBuffer::GetInner(record), skin);
        break;
    }
    case kGfxCmd_SkinOnGPU:
        SkinOnGPUOnRealDevice(device, gfxstream::Read<SkinOnGPUArguments>(stream));
        break;
    case kGfxCmd_UpdateComputeSkinPoseBuffer:
    {
        // The compute path takes a general buffer record, so it resolves through ThreadedBuffer
        // rather than the pose-buffer record.
        GfxBuffer* record = gfxstream::Read<GfxBuffer*>(stream);
        SkinMeshInfo* skin = gfxstream::Read<SkinMeshInfo*>(stream);
        device.UpdateComputeSkinPoseBuffer(ThreadedBuffer::GetInner(record), skin);
        break;
    }
    case kGfxCmd_SetScalableBufferFrameData:
        // The frame data pointer goes to the device as is. The stream is published only after the
        // device has taken it.
        device.SetScalableBufferFrameData(gfxstream::Read<ScalableBufferFrameData*>(stream));
        gfxstream::Publish(stream);
        break;
    default:
        break;
    }
    return false;
}
