// The render thread's side of buffers and draws: buffer records receive the back end's
// buffers, mapped writes reach them after a range check, and draws take the back end's
// buffers and declarations in place of the records.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclaration.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

// Ties the byte counts computed for DrawBuffers to the record size the writer used, so a 3-stream
// draw always reads exactly 48 bytes of stream records.
static_assert(sizeof(VertexStreamSource) == 16, "streams travel as 16-byte records");
// Likewise for ranges: a draw with 2 ranges reads 64 bytes.
static_assert(sizeof(DrawBuffersRange) == 32, "ranges travel as 32-byte records");

namespace
{
// Bit 0 of the update flags selects the by-pointer form when ReadBufferData pulls a create or
// update payload from the stream.
constexpr GfxUpdateBufferFlags kBufferDataByPointer = 1;

// The streams with the back end's buffers, on the stack.
int RealStreams(const VertexStreamSource* streams, int count, VertexStreamSource (&out)[kMaxVertexStreams])
{
    // A count outside 0..kMaxVertexStreams gives -1, and both draw helpers then return before
    // touching the fixed stack array.
    if (count < 0 || count > kMaxVertexStreams)
        return -1;
    for (int i = 0; i < count; ++i)
    {
        // Each stream's record is swapped for the back end's buffer; the stride is copied
        // unchanged.
        out[i].buffer = ThreadedBuffer::GetInner(streams[i].buffer);
        out[i].stride = streams[i].stride;
    }
    // The count comes back as given, so callers pass the original streamCount on.
    return count;
}
} // namespace

// Builds a stack copy of the streams with back-end buffers, resolves the declaration for this
// device, and hands the ranges on as they were read; an invalid stream count drops the draw
// silently.
void GfxDeviceWorker::DrawBuffersOnRealDevice(GfxDevice& device, GfxBuffer* indexBuffer, int indexStride,
                                              const VertexStreamSource* streams, int streamCount,
                                              const DrawBuffersRange* ranges, int rangeCount,
                                              VertexDeclaration* declaration, ShaderChannelMask channels)
{
    VertexStreamSource real[kMaxVertexStreams];
    if (RealStreams(streams, streamCount, real) < 0)
        return;
    device.DrawBuffers(ThreadedBuffer::GetInner(indexBuffer), indexStride, real, streamCount, ranges, rangeCount,
                       ThreadedVertexDeclaration::Resolve(device, declaration), channels);
}

// Same translation as the direct draw, with the index stride and ranges replaced by topology, an
// args buffer and an offset into it.
void GfxDeviceWorker::DrawBuffersIndirectOnRealDevice(GfxDevice& device, GfxBuffer* indexBuffer,
                                                      const VertexStreamSource* streams, int streamCount,
                                                      VertexDeclaration* declaration, ShaderChannelMask channels,
                                                      GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                                      std::uint32_t argsOffset)
{
    VertexStreamSource real[kMaxVertexStreams];
    if (RealStreams(streams, streamCount, real) < 0)
        return;
    device.DrawBuffersIndirect(ThreadedBuffer::GetInner(indexBuffer), real, streamCount,
                               ThreadedVertexDeclaration::Resolve(device, declaration), channels, topology, argsBuffer,
                               argsOffset);
}

// The caller has already consumed the payload from the stream, so every early return here only
// skips the device work and leaves the stream position correct.
void GfxDeviceWorker::WriteBufferOnRealDevice(GfxDevice& device, ThreadedBuffer& record, std::uint64_t offset,
                                              std::uint64_t count, const void* data)
{
    if (record.inner == nullptr)
        return;
    // The bounds come from the back-end buffer's own description, not from the client's request.
    const std::uint64_t size = record.inner->GetDesc().size;
    // Each term is checked alone before the sum, so a huge offset or count cannot wrap the sum
    // back into range; with size 256, offset 200 and count 100 the sum 300 fails.
    if (offset > size || count > size || offset + count > size)
    {
        ErrorString("Illegal offset/size in BeginBufferWrite()");
        return;
    }
    void* mapped = device.BeginBufferWrite(record.inner, static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    // A failed map writes nothing and skips EndBufferWrite.
    if (mapped == nullptr)
        return;
    std::memcpy(mapped, data, static_cast<std::size_t>(count));
    // The byte count is passed to EndBufferWrite as the amount written.
    device.EndBufferWrite(record.inner, static_cast<std::size_t>(count));
}

// Each case must read its fields in exactly the order the client wrote them; unknown commands read
// nothing, and the result is false in every case.
bool GfxDeviceWorker::RunBufferCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    // The data of the three buffer writes is not completed: its bytes go back to the writer
    // at the next publication.
    case kGfxCmd_CreateBuffer:
    {
        // Create reads the record pointer, a has-data flag and the flags, then a payload sized by
        // the record's description.
        ThreadedBuffer* record = gfxstream::Read<ThreadedBuffer*>(stream);
        const bool hasData = gfxstream::ReadBool(stream);
        const auto flags = static_cast<GfxUpdateBufferFlags>(gfxstream::Read<std::int32_t>(stream));
        const void* data = hasData ? gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(record->GetDesc().size),
                                                               (flags & kBufferDataByPointer) != 0)
                                   : nullptr;
        // Later updates, writes and draws reach the back end through this stored pointer.
        record->inner = device.CreateBuffer(record->GetDesc(), data, flags);
        break;
    }
    case kGfxCmd_DeleteBuffer:
    {
        ThreadedBuffer* record = gfxstream::Read<ThreadedBuffer*>(stream);
        // The back-end buffer is deleted only if creation produced one; the record itself is
        // always freed, so this must be the last command naming it.
        if (record->inner != nullptr)
            device.DeleteBuffer(record->inner);
        plx_delete(record, kMemGfxThread);
        break;
    }
    case kGfxCmd_UpdateBuffer:
    {
        const UpdateBufferArguments arguments = gfxstream::Read<UpdateBufferArguments>(stream);
        ThreadedBuffer* record = static_cast<ThreadedBuffer*>(arguments.buffer);
        const auto flags = static_cast<GfxUpdateBufferFlags>(arguments.flags);
        // The payload is consumed even when the record has no back-end buffer, keeping the stream
        // aligned for the next command.
        const void* data = arguments.hasData != 0
                               ? gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(record->GetDesc().size),
                                                           (flags & kBufferDataByPointer) != 0)
                               : nullptr;
        if (record->inner != nullptr)
            device.UpdateBuffer(record->inner, data, flags);
        break;
    }
    case kGfxCmd_EndBufferWrite:
    {
        const BufferWriteArguments arguments = gfxstream::Read<BufferWriteArguments>(stream);
        // The write's payload is sized by its own count, not by the buffer, and is always read by
        // copy.
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(arguments.count), false);
        WriteBufferOnRealDevice(device, *static_cast<ThreadedBuffer*>(arguments.buffer), arguments.offset,
                                arguments.count, data);
        break;
    }
    case kGfxCmd_DrawBuffers:
    {
        const std::uint8_t* in = static_cast<const std::uint8_t*>(stream.GetReadDataPointer(sizeof(DrawBuffersArguments), 8));
        DrawBuffersArguments arguments;
        std::memcpy(&arguments, in, sizeof(arguments));
        // Counts become byte sizes from the asserted record sizes; a zero count reads nothing and
        // passes a null pointer.
        const std::uint32_t streamBytes = static_cast<std::uint32_t>(arguments.streamCount) * sizeof(VertexStreamSource);
        const std::uint32_t rangeBytes = static_cast<std::uint32_t>(arguments.rangeCount) * sizeof(DrawBuffersRange);
        // Stream records are read at 8-byte alignment and ranges at 4, which must match how the
        // writer placed them.
        const void* streams = streamBytes != 0 ? stream.GetReadDataPointer(streamBytes, 8) : nullptr;
        const void* ranges = rangeBytes != 0 ? stream.GetReadDataPointer(rangeBytes, 4) : nullptr;
        DrawBuffersOnRealDevice(device, arguments.indexBuffer, arguments.indexStride,
                                static_cast<const VertexStreamSource*>(streams), arguments.streamCount,
                                static_cast<const DrawBuffersRange*>(ranges), arguments.rangeCount,
                                arguments.declaration, arguments.channels);
        break;
    }
    case kGfxCmd_DrawBuffersIndirect:
    {
        const DrawBuffersIndirectArguments arguments = gfxstream::Read<DrawBuffersIndirectArguments>(stream);
        const std::uint32_t streamBytes = static_cast<std::uint32_t>(arguments.streamCount) * sizeof(VertexStreamSource);
        const void* streams = streamBytes != 0 ? stream.GetReadDataPointer(streamBytes, 8) : nullptr;
        DrawBuffersIndirectOnRealDevice(device, arguments.indexBuffer, static_cast<const VertexStreamSource*>(streams),
                                        arguments.streamCount, arguments.declaration, arguments.channels,
                                        static_cast<GfxPrimitiveType>(arguments.topology),
                                        ComputeBufferID(arguments.argsBuffer), arguments.argsOffset);
        // Publish comes only after the draw, because the stream records are still pointed to
        // inside the stream until then.
        gfxstream::Publish(stream);
        break;
    }
    default:
        break;
    }
    return false;
}
