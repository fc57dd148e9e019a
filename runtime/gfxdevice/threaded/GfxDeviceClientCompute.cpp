// Compute and null-geometry draws on the client: program and constant-buffer handles point
// at client records whose back-end objects follow in stream order, compute buffers are
// buffer records, and the calls that need an answer wait for the render thread. A call with
// more than 16 constant buffers or resource-list entries is refused: the render thread and
// the direct path hold them in fixed arrays.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/threaded/ClientDeviceCompute.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace
{
// The caller's records in a list of 16 handles, zero for a null record and past the count.
void RealConstantBuffers(std::uint32_t count, const ConstantBufferHandle* buffers,
                         ConstantBufferHandle (&out)[kMaxComputeCallEntries])
{
    // Fills all 16 slots. For example, a count of 3 gives three unwrapped handles and 13 default
    // handles, so the array passed on has no uninitialized slots.
    for (std::uint32_t i = 0; i < kMaxComputeCallEntries; ++i)
        out[i] = i < count ? ClientDeviceConstantBuffer::GetInner(buffers[i]) : ConstantBufferHandle();
}

template <class T>
void WriteEntries(ThreadedStreamBuffer& stream, const T* values, std::uint32_t count)
{
    // Copies the elements byte for byte at 4-byte alignment. A zero count writes nothing, so the
    // reader relies on the count written just before.
    if (count != 0)
        std::memcpy(stream.GetWriteDataPointer(count * static_cast<std::uint32_t>(sizeof(T)), 4), values,
                    count * sizeof(T));
}
} // namespace

bool GfxDeviceClient::CheckComputeEntryCount(const char* operation, std::uint32_t count)
{
    // Up to and including kMaxComputeCallEntries passes; one more is logged and refused.
    if (count <= kMaxComputeCallEntries)
        return true;
    ErrorString(Format("GfxDevice: %s got %d entries, max is 16; call refused", operation, static_cast<int>(count)));
    return false;
}

// ---- Compute buffers --------------------------------------------------------------------

void GfxDeviceClient::SetComputeBufferData(GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset)
{
    if (!m_Serialize)
    {
        // The direct path forwards without a size check; the check below applies only to streamed
        // data.
        m_RealDevice->SetComputeBufferData(ThreadedBuffer::GetInner(buffer), data, size, offset);
        return;
    }
    if (!CheckBulkDataSize("SetComputeBufferData", size))
        return;
    MarkNotReplayable();
    WriteCommand(kGfxCmd_SetComputeBufferData);
    WriteValue<GfxBuffer*>(buffer);
    WriteValue<std::uint64_t>(size);
    WriteValue<std::uint64_t>(offset);
    // The bytes are copied into the stream, so the caller may reuse its memory on return. The
    // command is not submitted here and goes with the next submit.
    WriteBufferData(data, size, false);
}

void GfxDeviceClient::GetComputeBufferData(GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset)
{
    // When the real device can answer now, dest is filled before return with no command written.
    if (RepliesDirectly())
    {
        m_RealDevice->GetComputeBufferData(ThreadedBuffer::GetInner(buffer), dest, size, offset);
        return;
    }
    // When the call may not wait, it returns with dest untouched.
    if (!CanWaitForReply("GetComputeBufferData"))
        return;
    // Held from the write through the wait. The render thread writes straight into dest through
    // the pointer streamed below, which stays valid because this call blocks until the signal.
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_GetComputeBufferData);
    WriteValue<GfxBuffer*>(buffer);
    WriteValue<std::uint64_t>(size);
    WriteValue<std::uint64_t>(offset);
    WriteValue<void*>(dest);
    // Submitted before waiting, since the render thread must see the command before it can signal.
    SubmitCommands();
    WaitForSignal();
}

void GfxDeviceClient::SetComputeBufferCounterValue(GfxBuffer* buffer, std::uint32_t value)
{
    if (!m_Serialize)
    {
        m_RealDevice->SetComputeBufferCounterValue(ThreadedBuffer::GetInner(buffer), value);
        return;
    }
    // Not submitted here; it goes with the next submit.
    WriteCommand(kGfxCmd_SetComputeBufferCounterValue);
    WriteValue<GfxBuffer*>(buffer);
    WriteValue<std::uint32_t>(value);
}

void GfxDeviceClient::CopyComputeBufferCount(GfxBuffer* source, GfxBuffer* destination, std::uint32_t destOffset)
{
    if (!m_Serialize)
    {
        m_RealDevice->CopyComputeBufferCount(ThreadedBuffer::GetInner(source), ThreadedBuffer::GetInner(destination),
                                             destOffset);
        return;
    }
    WriteCommand(kGfxCmd_CopyComputeBufferCount);
    WriteValue<GfxBuffer*>(source);
    WriteValue<GfxBuffer*>(destination);
    WriteValue<std::uint32_t>(destOffset);
}

// ---- Random-write targets -----------------------------------------------------------------

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    // Recorded on the calling thread in both modes, so HasActiveRandomWriteTarget answers without
    // a round trip.
    m_RandomWriteActive = true;
    if (!m_Serialize)
    {
        m_RealDevice->SetRandomWriteTargetTexture(index, texture);
        return;
    }
    WriteCommand(kGfxCmd_SetRandomWriteTargetTexture);
    WriteValue<std::int32_t>(index);
    WriteValue<TextureID>(texture);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_RandomWriteActive = true;
    if (!m_Serialize)
    {
        m_RealDevice->SetRandomWriteTargetBuffer(index, buffer);
        return;
    }
    WriteCommand(kGfxCmd_SetRandomWriteTargetBuffer);
    WriteValue<std::int32_t>(index);
    WriteValue<ComputeBufferID>(buffer);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    // Cleared on the calling thread in both modes, matching the set calls.
    m_RandomWriteActive = false;
    if (!m_Serialize)
    {
        m_RealDevice->ClearRandomWriteTargets();
        return;
    }
    WriteCommand(kGfxCmd_ClearRandomWriteTargets);
}

bool GfxDeviceClient::HasActiveRandomWriteTarget() const
{
    // False on devices reporting no random-write slots, even after a target was set.
    return GetGraphicsCaps().maxRandomWrites > 0 && m_RandomWriteActive;
}

// ---- Programs -----------------------------------------------------------------------------

ComputeProgramHandle GfxDeviceClient::CreateComputeProgram(const std::uint8_t* code, std::size_t codeSize)
{
    // Checked in both modes, because the streaming write below takes a 32-bit size.
    if (!CheckBulkDataSize("CreateComputeProgram", codeSize))
        return ComputeProgramHandle();
    // The handle wraps this client record and is returned before the back end's program exists
    // when serializing.
    ClientDeviceComputeProgram* record = PLX_NEW_ALIGNED(ClientDeviceComputeProgram, kMemGfxThread, 16)();
    if (!m_Serialize)
    {
        record->inner = m_RealDevice->CreateComputeProgram(code, codeSize);
        return ComputeProgramHandle(record);
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_CreateComputeProgram);
    WriteValue<ClientDeviceComputeProgram*>(record);
    WriteValue<std::uint64_t>(codeSize);
    // Streamed in chunks of kStreamingChunkSize after the 64-bit size, so code larger than one
    // chunk can pass. The command is not submitted here.
    m_CommandQueue->WriteStreamingData(code, static_cast<std::uint32_t>(codeSize), 4, gfxstream::kStreamingChunkSize);
    return ComputeProgramHandle(record);
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle& program)
{
    if (!program.IsValid())
        return;
    ClientDeviceComputeProgram* record = static_cast<ClientDeviceComputeProgram*>(program.object);
    // The caller's handle is reset before release in both modes, so its copy can no longer be
    // used.
    program.Reset();
    if (!m_Serialize)
    {
        // On the direct path the back end's program is destroyed first, then the client record is
        // freed.
        m_RealDevice->DestroyComputeProgram(record->inner);
        plx_delete(record, kMemGfxThread);
        return;
    }
    // The record belongs to the render thread from now on.
    MarkNotReplayable();
    WriteCommand(kGfxCmd_DestroyComputeProgram);
    WriteValue<ClientDeviceComputeProgram*>(record);
}

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel,
                                                     ComputeShaderCBArray& constantBuffers,
                                                     ComputeShaderParamArray& uniforms, bool preResolved)
{
    // An invalid program leaves kernel, constantBuffers and uniforms untouched.
    if (!program.IsValid())
        return;
    if (RepliesDirectly())
    {
        m_RealDevice->ResolveComputeProgramResources(ClientDeviceComputeProgram::GetInner(program), kernel,
                                                     constantBuffers, uniforms, preResolved);
        return;
    }
    // When the call may not wait, the outputs stay as they were.
    if (!CanWaitForReply("ResolveComputeProgramResources"))
        return;
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_ResolveComputeProgramResources);
    // Zero-initialized, so every field not set below goes into the stream as zero.
    ResolveComputeProgramArguments arguments = {};
    // The client record is sent, not its inner handle; the render thread receives the record
    // pointer.
    arguments.program = program.object;
    arguments.kernel = &kernel;
    arguments.constantBuffers = &constantBuffers;
    arguments.uniforms = &uniforms;
    arguments.preResolved = preResolved ? 1 : 0;
    // Only the addresses of the outputs are streamed. WaitForSignal below keeps them alive and
    // filled before this method returns.
    WriteValue(arguments);
    SubmitCommands();
    WaitForSignal();
}

void GfxDeviceClient::SetComputeProgram(ComputeProgramHandle program)
{
    // Invalid handles are ignored in both modes.
    if (!program.IsValid())
        return;
    if (!m_Serialize)
    {
        m_RealDevice->SetComputeProgram(ClientDeviceComputeProgram::GetInner(program));
        return;
    }
    // Only the record pointer is written. Its create command precedes it in the stream, so it is
    // read first.
    WriteCommand(kGfxCmd_SetComputeProgram);
    WriteValue<void*>(program.object);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, std::uint32_t threadGroupsX,
                                             std::uint32_t threadGroupsY, std::uint32_t threadGroupsZ)
{
    if (!program.IsValid())
        return;
    // Invalid programs are ignored before either path, as with SetComputeProgram.
    if (!m_Serialize)
    {
        m_RealDevice->DispatchComputeProgram(ClientDeviceComputeProgram::GetInner(program), threadGroupsX,
                                             threadGroupsY, threadGroupsZ);
        return;
    }
    WriteCommand(kGfxCmd_DispatchComputeProgram);
    WriteValue<void*>(program.object);
    WriteValue<std::uint32_t>(threadGroupsX);
    WriteValue<std::uint32_t>(threadGroupsY);
    WriteValue<std::uint32_t>(threadGroupsZ);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer,
                                             std::uint32_t argsOffset)
{
    if (!program.IsValid())
        return;
    if (!m_Serialize)
    {
        m_RealDevice->DispatchComputeProgram(ClientDeviceComputeProgram::GetInner(program), argsBuffer, argsOffset);
        return;
    }
    // The indirect overload uses its own command, carrying the arguments buffer and offset instead
    // of group counts.
    WriteCommand(kGfxCmd_DispatchComputeProgramIndirect);
    WriteValue<void*>(program.object);
    WriteValue<ComputeBufferID>(argsBuffer);
    WriteValue<std::uint32_t>(argsOffset);
}

void GfxDeviceClient::SetTargetQueueType(ComputeQueueType queueType)
{
    if (!m_Serialize)
    {
        m_RealDevice->SetTargetQueueType(queueType);
        return;
    }
    WriteCommand(kGfxCmd_SetTargetQueueType);
    // The queue type is streamed as a 32-bit integer.
    WriteValue<std::int32_t>(static_cast<std::int32_t>(queueType));
}

void GfxDeviceClient::SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& param, std::size_t size,
                                        const void* data)
{
    // Forwarded only when the scope allows this thread to call the real device; otherwise the
    // uniform is dropped.
    ForwardScope scope(*this, "SetComputeUniform");
    if (scope.allowed)
        m_RealDevice->SetComputeUniform(ClientDeviceComputeProgram::GetInner(program), param, size, data);
}

void GfxDeviceClient::SetComputeProgramName(ComputeProgramHandle program, const char* name)
{
    ForwardScope scope(*this, "SetComputeProgramName");
    if (scope.allowed)
        m_RealDevice->SetComputeProgramName(ClientDeviceComputeProgram::GetInner(program), name);
}

// ---- Constant buffers and resources -------------------------------------------------------

void GfxDeviceClient::CreateComputeConstantBuffers(std::uint32_t count, const std::uint32_t* sizes,
                                                   ConstantBufferHandle* outBuffers)
{
    // Over the limit, every one of the caller's count outputs is set to an empty handle, so no
    // slot is left unset.
    if (!CheckComputeEntryCount("CreateComputeConstantBuffers", count))
    {
        for (std::uint32_t i = 0; i < count; ++i)
            outBuffers[i] = ConstantBufferHandle();
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Each record keeps its requested size on the client side.
        ClientDeviceConstantBuffer* record = PLX_NEW_ALIGNED(ClientDeviceConstantBuffer, kMemGfxThread, 16)();
        record->size = sizes[i];
        outBuffers[i] = ConstantBufferHandle(record);
    }
    if (!m_Serialize)
    {
        // Zero-filled 16 slots; count is at most 16 here, so the back end writes within bounds.
        ConstantBufferHandle real[kMaxComputeCallEntries] = {};
        m_RealDevice->CreateComputeConstantBuffers(count, sizes, real);
        for (std::uint32_t i = 0; i < count; ++i)
            static_cast<ClientDeviceConstantBuffer*>(outBuffers[i].object)->inner = real[i];
        return;
    }
    MarkNotReplayable();
    WriteCommand(kGfxCmd_CreateComputeConstantBuffers);
    WriteValue<std::uint32_t>(count);
    // Only record pointers are written; the sizes already sit in the records set above.
    for (std::uint32_t i = 0; i < count; ++i)
        WriteValue<void*>(outBuffers[i].object);
}

void GfxDeviceClient::DestroyComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers)
{
    if (!CheckComputeEntryCount("DestroyComputeConstantBuffers", count))
        return;
    if (!m_Serialize)
    {
        ConstantBufferHandle real[kMaxComputeCallEntries];
        // Unwrapped before the records are freed, because RealConstantBuffers reads each record;
        // reversing the order would read freed memory.
        RealConstantBuffers(count, buffers, real);
        for (std::uint32_t i = 0; i < count; ++i)
            plx_delete(static_cast<ClientDeviceConstantBuffer*>(buffers[i].object), kMemGfxThread);
        m_RealDevice->DestroyComputeConstantBuffers(count, real);
    }
    else
    {
        // The records belong to the render thread from now on.
        MarkNotReplayable();
        WriteCommand(kGfxCmd_DestroyComputeConstantBuffers);
        WriteValue<std::uint32_t>(count);
        for (std::uint32_t i = 0; i < count; ++i)
            WriteValue<void*>(buffers[i].object);
    }
    // The caller's handles are cleared in both modes, including the threaded one where the records
    // still live.
    for (std::uint32_t i = 0; i < count; ++i)
        buffers[i] = ConstantBufferHandle();
}

void GfxDeviceClient::UpdateComputeConstantBuffers(std::uint32_t count, ConstantBufferHandle* buffers,
                                                   std::uint32_t dirtyMask, std::size_t dataSize,
                                                   const std::uint8_t* data, const std::uint32_t* sizes,
                                                   const std::uint32_t* offsets, const int* bindPoints)
{
    // A zero count sends nothing.
    if (count == 0 || !CheckComputeEntryCount("UpdateComputeConstantBuffers", count))
        return;
    // dataSize is checked in both modes, because the streaming write below takes it as 32 bits.
    if (!CheckBulkDataSize("UpdateComputeConstantBuffers", dataSize))
        return;
    if (!m_Serialize)
    {
        ConstantBufferHandle real[kMaxComputeCallEntries];
        RealConstantBuffers(count, buffers, real);
        m_RealDevice->UpdateComputeConstantBuffers(count, real, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
        return;
    }
    WriteCommand(kGfxCmd_UpdateComputeConstantBuffers);
    WriteValue<std::uint32_t>(count);
    WriteValue<std::uint32_t>(dirtyMask);
    // Each entry is written as record pointer, size, offset, then bind point, in that order.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        WriteValue<void*>(buffers[i].object);
        WriteValue<std::uint32_t>(sizes[i]);
        WriteValue<std::uint32_t>(offsets[i]);
        WriteValue<std::int32_t>(bindPoints[i]);
    }
    WriteValue<std::uint64_t>(dataSize);
    // The data block follows its 64-bit size and is streamed in chunks, with no submit here.
    m_CommandQueue->WriteStreamingData(data, static_cast<std::uint32_t>(dataSize), 4, gfxstream::kStreamingChunkSize);
}

void GfxDeviceClient::UpdateComputeResources(std::uint32_t textureCount, const TextureID* textures,
                                             const TextureDimension* textureDims, const int* textureBindPoints,
                                             std::uint32_t samplerCount, const std::uint32_t* samplers,
                                             std::uint32_t inBufferCount, const ComputeBufferID* inBuffers,
                                             const int* inBufferBindPoints,
                                             const ComputeBufferCounter* inBufferCounters,
                                             std::uint32_t outBufferCount, const ComputeBufferID* outBuffers,
                                             const TextureID* outTextures, const TextureDimension* outTextureDims,
                                             const std::uint32_t* outBufferBindPoints,
                                             const ComputeBufferCounter* outBufferCounters)
{
    // The checks short-circuit, so only the first list over the limit is logged before the call is
    // refused.
    if (!CheckComputeEntryCount("UpdateComputeResources", textureCount) ||
        !CheckComputeEntryCount("UpdateComputeResources", samplerCount) ||
        !CheckComputeEntryCount("UpdateComputeResources", inBufferCount) ||
        !CheckComputeEntryCount("UpdateComputeResources", outBufferCount))
        return;
    if (!m_Serialize)
    {
        m_RealDevice->UpdateComputeResources(textureCount, textures, textureDims, textureBindPoints, samplerCount,
                                             samplers, inBufferCount, inBuffers, inBufferBindPoints, inBufferCounters,
                                             outBufferCount, outBuffers, outTextures, outTextureDims,
                                             outBufferBindPoints, outBufferCounters);
        return;
    }
    // Samplers are not gathered here and are streamed from the caller's array as given.
    ComputeResourceLists lists;
    lists.Gather(textureCount, textures, textureDims, textureBindPoints, inBufferCount, inBuffers, inBufferBindPoints, inBufferCounters, outBufferCount, outBuffers, outTextures,
                 outTextureDims, outBufferBindPoints, outBufferCounters);
    WriteCommand(kGfxCmd_UpdateComputeResources);
    ThreadedStreamBuffer& stream = *m_CommandQueue;
    // The four lists are written as count then entries, in the order textures, samplers, input
    // buffers, outputs. A zero count writes only the count.
    WriteValue<std::uint32_t>(textureCount);
    WriteEntries(stream, lists.textures, textureCount);
    WriteValue<std::uint32_t>(samplerCount);
    WriteEntries(stream, samplers, samplerCount);
    WriteValue<std::uint32_t>(inBufferCount);
    WriteEntries(stream, lists.inBuffers, inBufferCount);
    WriteValue<std::uint32_t>(outBufferCount);
    WriteEntries(stream, lists.outputs, outBufferCount);
}

// ---- Null geometry --------------------------------------------------------------------------

void GfxDeviceClient::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    // Draws at once on the direct path; otherwise the three values are streamed without a submit.
    if (!m_Serialize)
    {
        m_RealDevice->DrawNullGeometry(topology, vertexCount, instanceCount);
        return;
    }
    WriteCommand(kGfxCmd_DrawNullGeometry);
    WriteValue<std::int32_t>(topology);
    WriteValue<std::int32_t>(vertexCount);
    WriteValue<std::int32_t>(instanceCount);
}

void GfxDeviceClient::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                               std::uint32_t argsOffset)
{
    if (!m_Serialize)
    {
        m_RealDevice->DrawNullGeometryIndirect(topology, argsBuffer, argsOffset);
        return;
    }
    WriteCommand(kGfxCmd_DrawNullGeometryIndirect);
    WriteValue<std::int32_t>(topology);
    WriteValue<ComputeBufferID>(argsBuffer);
    WriteValue<std::uint32_t>(argsOffset);
}

void GfxDeviceClient::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount,
                                              int instanceCount, int baseVertex)
{
    if (!m_Serialize)
    {
        // The direct path unwraps the index buffer record; the threaded path streams the record
        // pointer itself.
        m_RealDevice->DrawIndexedNullGeometry(topology, ThreadedBuffer::GetInner(indexBuffer), indexCount,
                                              instanceCount, baseVertex);
        return;
    }
    WriteCommand(kGfxCmd_DrawIndexedNullGeometry);
    WriteValue<std::int32_t>(topology);
    WriteValue<GfxBuffer*>(indexBuffer);
    WriteValue<std::int32_t>(indexCount);
    WriteValue<std::int32_t>(instanceCount);
    WriteValue<std::int32_t>(baseVertex);
}

void GfxDeviceClient::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer,
                                                      ComputeBufferID argsBuffer, std::uint32_t argsOffset)
{
    if (!m_Serialize)
    {
        // The index buffer is unwrapped as in DrawIndexedNullGeometry; the arguments buffer and
        // offset pass as given.
        m_RealDevice->DrawIndexedNullGeometryIndirect(topology, ThreadedBuffer::GetInner(indexBuffer), argsBuffer,
                                                      argsOffset);
        return;
    }
    WriteCommand(kGfxCmd_DrawIndexedNullGeometryIndirect);
    WriteValue<std::int32_t>(topology);
    WriteValue<GfxBuffer*>(indexBuffer);
    WriteValue<ComputeBufferID>(argsBuffer);
    WriteValue<std::uint32_t>(argsOffset);
}
