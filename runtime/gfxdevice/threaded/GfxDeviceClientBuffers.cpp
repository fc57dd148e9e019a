// Buffers, vertex declarations and draws on the client: buffer records handed out at once,
// mapped writes staged on the calling thread, and draws whose records the render thread (or
// this thread, while it holds the real device) swaps for the back end's objects.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclarationCache.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Bit 0 of the update flags: the data stays the caller's, unchanged, until the command ran.
constexpr GfxUpdateBufferFlags kBufferDataByPointer = 1;

// Frees the staging block of a mapped write, if any, and zeroes offset and size, so a null
// stagingData always means no mapped write is open on the record.
void FreeStaging(ThreadedBuffer& record)
{
    if (record.stagingData != nullptr)
        PLX_FREE(kMemGfxThread, record.stagingData);
    record.stagingData = nullptr;
    record.stagingOffset = 0;
    record.stagingSize = 0;
}
} // namespace

// Accepts any size that fits in 32 bits: 0xFFFFFFFF passes, while 0x100000000 (4 GiB) logs an
// error and returns false.
bool GfxDeviceClient::CheckBulkDataSize(const char* operation, std::uint64_t size)
{
    // A streamed block carries a 32-bit count.
    if (size <= 0xFFFFFFFFu)
        return true;
    ErrorString(Format("GfxDevice: %s got %llu bytes of data, more than one command carries; call refused", operation,
                       static_cast<unsigned long long>(size)));
    return false;
}

// Always logs the stream count, the range count and the stream limit, then returns false so a
// caller can return its result directly.
bool GfxDeviceClient::RefuseDrawStreams(const char* operation, int streamCount, int rangeCount)
{
    ErrorString(Format("GfxDevice: %s got %d vertex streams and %d ranges, max is %d streams; call refused",
                       operation, streamCount, rangeCount, kMaxVertexStreams));
    return false;
}

// Allocates and returns the client record at once; when serializing, the back end's buffer is
// created later by the render thread in stream order. The method returns null only when the
// initial data is too large to stream.
GfxBuffer* GfxDeviceClient::CreateBuffer(const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags)
{
    // The size is checked only when initial data will go through the stream; the direct path and a
    // create with no data skip it.
    if (initData != nullptr && m_Serialize && !CheckBulkDataSize("CreateBuffer", desc.size))
        return nullptr;
    ThreadedBuffer* record = PLX_NEW_ALIGNED(ThreadedBuffer, kMemGfxThread, 16)(desc);
    // Registered before the branch, so records are tracked the same way in both modes.
    OnCreateBuffer(record);
    if (!m_Serialize)
    {
        // On the direct path the record wraps the back end's buffer before it is returned.
        record->inner = m_RealDevice->CreateBuffer(desc, initData, flags);
        return record;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_CreateBuffer);
    WriteValue<ThreadedBuffer*>(record);
    // Tells the reader whether a data block follows the flags.
    WriteBool(initData != nullptr);
    WriteValue<std::int32_t>(static_cast<std::int32_t>(flags));
    if (initData != nullptr)
        WriteBufferData(initData, static_cast<std::size_t>(desc.size), (flags & kBufferDataByPointer) != 0);
    SubmitCommands();
    return record;
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    ThreadedBuffer* record = static_cast<ThreadedBuffer*>(buffer);
    OnDeleteBuffer(record);
    // A mapped write that was never ended is dropped along with its staging block, so none of its
    // bytes reach the device.
    FreeStaging(*record);
    if (m_Serialize)
    {
        // The render thread deletes the back end's buffer, then frees the record.
        MarkNotReplayable();
        WriteCommand(kGfxCmd_DeleteBuffer);
        WriteValue<ThreadedBuffer*>(record);
        SubmitCommands();
        return;
    }
    // m_RealDevice may be null here; the record is freed in either case.
    if (record->inner != nullptr && m_RealDevice != nullptr)
        m_RealDevice->DeleteBuffer(record->inner);
    plx_delete(record, kMemGfxThread);
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    if (buffer == nullptr)
        return;
    ThreadedBuffer* record = static_cast<ThreadedBuffer*>(buffer);
    if (!m_Serialize)
    {
        // A record with no back-end buffer is skipped without any message.
        if (record->inner != nullptr)
            m_RealDevice->UpdateBuffer(record->inner, data, flags);
        return;
    }
    // Without data only the arguments are written, so the size check applies only when bytes will
    // be streamed.
    if (data != nullptr && !CheckBulkDataSize("UpdateBuffer", record->GetDesc().size))
        return;
    MarkNotReplayable();
    WriteCommand(kGfxCmd_UpdateBuffer);
    WriteValue(UpdateBufferArguments{record, static_cast<std::int32_t>(flags), data != nullptr ? 1 : 0});
    // Without data the command rides along with the next submit.
    if (data != nullptr)
        WriteBufferData(data, static_cast<std::size_t>(record->GetDesc().size), (flags & kBufferDataByPointer) != 0);
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, std::size_t offset, std::size_t size)
{
    if (buffer == nullptr)
        return nullptr;
    ThreadedBuffer* record = static_cast<ThreadedBuffer*>(buffer);
    if (!m_Serialize)
        return record->inner != nullptr ? m_RealDevice->BeginBufferWrite(record->inner, offset, size) : nullptr;
    const std::uint64_t bufferSize = record->GetDesc().size;
    // Offset 0 with size 0 means the whole buffer; for example, a 256-byte buffer gives size 256.
    if (offset == 0 && size == 0)
        size = static_cast<std::size_t>(bufferSize);
    // Refused here already: no block of a size the buffer cannot take is made.
    if (offset > bufferSize || size > bufferSize || offset + size > bufferSize)
    {
        // Example: on a 256-byte buffer, offset 200 with size 100 sums to 300, which is over 256,
        // so the call ends here and returns null.
        ErrorString("Illegal offset/size in BeginBufferWrite()");
        return nullptr;
    }
    // A second Begin without an End asserts, then discards the earlier staged bytes; the new block
    // replaces them.
    if (record->stagingData != nullptr)
    {
        AssertString("GfxDevice: BeginBufferWrite on a buffer whose mapped write has not ended");
        FreeStaging(*record);
    }
    // A zero size, possible with a nonzero offset, still allocates one byte, so the caller gets a
    // non-null pointer and stagingData marks the write as open.
    record->stagingData = static_cast<std::uint8_t*>(PLX_MALLOC_ALIGNED(kMemGfxThread, size != 0 ? size : 1, 32));
    record->stagingOffset = offset;
    record->stagingSize = size;
    return record->stagingData;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, std::size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    ThreadedBuffer* record = static_cast<ThreadedBuffer*>(buffer);
    if (record->stagingData == nullptr)
    {
        // A write mapped on the real device directly (or never mapped).
        if (!m_Serialize && record->inner != nullptr)
            m_RealDevice->EndBufferWrite(record->inner, bytesWritten);
        return;
    }
    // Never more than was staged: the rest lies outside the block.
    const std::uint64_t count = std::min<std::uint64_t>(bytesWritten, record->stagingSize);
    // Example: with 64 bytes staged, bytesWritten 100 sends 64. With bytesWritten 0 nothing is
    // sent, but the block is still freed below.
    if (count != 0)
    {
        if (m_Serialize)
        {
            MarkNotReplayable();
            WriteCommand(kGfxCmd_EndBufferWrite);
            WriteValue(BufferWriteArguments{record, record->stagingOffset, count});
            // The bytes are copied into the stream, never passed by pointer, because the staging
            // block is freed straight after.
            WriteBufferData(record->stagingData, static_cast<std::size_t>(count), false);
        }
        else
        {
            // Staged while the render thread held the device, ended after this thread took it.
            GfxDeviceWorker::WriteBufferOnRealDevice(*m_RealDevice, *record, record->stagingOffset, count,
                                                     record->stagingData);
        }
    }
    // Every path that staged a block reaches this line, which closes the write.
    FreeStaging(*record);
}

// Answered on the calling thread from the shared cache, with no command written; returns null when
// no cache exists.
VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsInfo& channels)
{
    ThreadedVertexDeclarationCache* cache = ThreadedVertexDeclarationCache::Get();
    return cache != nullptr ? cache->GetVertexDecl(channels) : nullptr;
}

// Reports 0 when there is no real device.
int GfxDeviceClient::GetDeviceLevel() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDeviceLevel() : 0;
}

// Refused stream or range counts return before anything is written. Without threaded commands, the
// worker's helper draws at once on the real device; otherwise the command, its arguments, the
// stream records aligned to 8 and the range records aligned to 4 are written in that order.
void GfxDeviceClient::DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams,
                                  int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount,
                                  VertexDeclaration* vertexDecl, ShaderChannelMask channels)
{
    if (!CheckDrawStreams("DrawBuffers", vertexStreamCount, drawRangeCount))
        return;
    if (!WritesThreadedCommands())
    {
        GfxDeviceWorker::DrawBuffersOnRealDevice(*m_RealDevice, indexBuffer, indexStride, vertexStreams,
                                                 vertexStreamCount, drawRanges, drawRangeCount, vertexDecl, channels);
        return;
    }
    // Reserved piece by piece as the render thread reads them: both sides must skip the same
    // tail of the ring.
    WriteCommand(kGfxCmd_DrawBuffers);
    // Built in place: a copy from the stack would be read back wider than it was written.
    ::new (m_CommandQueue->GetWriteDataPointer(sizeof(DrawBuffersArguments), 8)) DrawBuffersArguments{
        indexBuffer, indexStride, vertexStreamCount, drawRangeCount, 0, vertexDecl, channels, 0};
    // The reader must take the stream records and then the range records with these same
    // alignments, or every later command is misread.
    WriteRecords(vertexStreams, vertexStreamCount, 8);
    WriteRecords(drawRanges, drawRangeCount, 4);
    SubmitCommands();
}

void GfxDeviceClient::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams,
                                          int vertexStreamCount, VertexDeclaration* vertexDecl,
                                          ShaderChannelMask channels, GfxPrimitiveType topology,
                                          ComputeBufferID argsBuffer, std::uint32_t argsOffset)
{
    // An indirect draw has no ranges, so only the stream count is checked.
    if (!CheckDrawStreams("DrawBuffersIndirect", vertexStreamCount, 0))
        return;
    if (!WritesThreadedCommands())
    {
        GfxDeviceWorker::DrawBuffersIndirectOnRealDevice(*m_RealDevice, indexBuffer, vertexStreams, vertexStreamCount,
                                                         vertexDecl, channels, topology, argsBuffer, argsOffset);
        return;
    }
    WriteCommand(kGfxCmd_DrawBuffersIndirect);
    ::new (m_CommandQueue->GetWriteDataPointer(sizeof(DrawBuffersIndirectArguments), 8)) DrawBuffersIndirectArguments{
        // The arguments buffer is written as its raw m_ID.
        indexBuffer, vertexStreamCount, 0, vertexDecl, channels, topology, argsBuffer.m_ID, argsOffset};
    WriteRecords(vertexStreams, vertexStreamCount, 8);
    SubmitCommands();
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    // ForwardScope decides whether this thread may call the real device now; when it may not, the
    // name is dropped.
    ForwardScope scope(*this, "SetBufferName");
    if (scope.allowed)
        m_RealDevice->SetBufferName(ThreadedBuffer::GetInner(buffer), name);
}

void* GfxDeviceClient::GetNativeBufferPointer(GfxBuffer* buffer)
{
    // A null buffer returns null before any scope is opened.
    if (buffer == nullptr)
        return nullptr;
    ForwardScope scope(*this, "GetNativeBufferPointer");
    return scope.allowed ? m_RealDevice->GetNativeBufferPointer(ThreadedBuffer::GetInner(buffer)) : nullptr;
}
