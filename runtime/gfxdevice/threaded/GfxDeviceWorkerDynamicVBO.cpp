// The render thread's side of the threaded dynamic vertex buffer: a released chunk becomes a
// chunk of the real device's dynamic vertex buffer of exactly the released size, under the
// chunk id and frame the client gave it, filled from the stream; draws name it by that id.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

bool GfxDeviceWorker::RunDynamicVBOCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_DynamicVBOReleaseChunk:
    {
        const DynamicVBOReleaseArguments arguments = gfxstream::Read<DynamicVBOReleaseArguments>(stream);
        DynamicVBOChunkHandle chunk = arguments.chunk;
        bool ok = false;
        if (device.IsValidState())
            ok = device.GetDynamicVBO().GetChunk(arguments.vertexStride, arguments.vertexCount, arguments.indexStride,
                                                 arguments.indexCount, static_cast<GfxPrimitiveType>(arguments.topology),
                                                 &chunk);
        if (!ok)
        {
            chunk.vertexData = nullptr;
            chunk.indexData = nullptr;
        }
        // Without a chunk the bytes are consumed and dropped.
        if (arguments.vertexCount != 0)
            stream.ReadStreamingData(chunk.vertexData, arguments.vertexCount * arguments.vertexStride, 4,
                                     gfxstream::kStreamingChunkSize);
        if (arguments.indexCount != 0)
            stream.ReadStreamingData(chunk.indexData, arguments.indexCount * arguments.indexStride, 4,
                                     gfxstream::kStreamingChunkSize);
        if (ok)
            device.GetDynamicVBO().ReleaseChunk(chunk, arguments.vertexCount, arguments.indexCount);
        break;
    }
    case kGfxCmd_DynamicVBODrawChunk:
    {
        const DynamicVBODrawArguments arguments = gfxstream::Read<DynamicVBODrawArguments>(stream);
        const void* params =
            arguments.paramCount > 0
                ? stream.GetReadDataPointer(static_cast<std::uint32_t>(arguments.paramCount) * sizeof(DynamicVBO::DrawParams), 4)
                : nullptr;
        if (device.IsValidState())
            device.GetDynamicVBO().DrawChunk(arguments.chunk, arguments.wantedChannels, arguments.availableChannels,
                                             ThreadedVertexDeclaration::Resolve(device, arguments.declaration),
                                             static_cast<const DynamicVBO::DrawParams*>(params), arguments.paramCount);
        break;
    }
    case kGfxCmd_SwapDynamicVBOBuffers:
        device.SwapDynamicVBOBuffers(gfxstream::Read<std::uint32_t>(stream));
        break;
    default:
        break;
    }
    return false;
}
