// The render thread's side of compute and null-geometry draws: program and constant-buffer
// records receive the back end's handles in stream order, and every record reaching the real
// device is swapped for them. Lists are read into fixed arrays of 16, the most a client
// sends.
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/threaded/ClientDeviceCompute.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

namespace
{
// The client's program record travels as a raw pointer.
ClientDeviceComputeProgram* ReadProgram(ThreadedStreamBuffer& stream)
{
    return static_cast<ClientDeviceComputeProgram*>(gfxstream::Read<void*>(stream));
}

ComputeProgramHandle InnerOf(const ClientDeviceComputeProgram* program)
{
    // A null record becomes a default handle, so setting or dispatching with no program still
    // reaches the device.
    return program != nullptr ? program->inner : ComputeProgramHandle();
}

// A list's count, at most the fixed arrays' size (the client refuses more).
std::uint32_t ReadCount(ThreadedStreamBuffer& stream)
{
    // A count above 16 is reported through AssertMsg; callers use the count to index their
    // 16-entry arrays.
    const std::uint32_t count = gfxstream::Read<std::uint32_t>(stream);
    AssertMsg(count <= kMaxComputeCallEntries, "GfxDevice: a compute list longer than 16 reached the render thread");
    return count;
}

template <class T>
void ReadEntries(ThreadedStreamBuffer& stream, T* out, std::uint32_t count)
{
    // Copies count*sizeof(T) bytes from a 4-aligned stream region; with count 0 no stream bytes
    // are touched. For example, three 12-byte entries take 36 bytes.
    if (count != 0)
        std::memcpy(static_cast<void*>(out), stream.GetReadDataPointer(count * static_cast<std::uint32_t>(sizeof(T)), 4),
                    count * sizeof(T));
}

// Reads four lists in fixed order (textures, samplers, input buffers, outputs), each a count
// followed by packed entries, then splits the packed entries into the parallel arrays the device
// call takes.
void RunUpdateComputeResources(GfxDevice& device, ThreadedStreamBuffer& stream)
{
    ComputeResourceLists lists;
    const std::uint32_t textureCount = ReadCount(stream);
    ReadEntries(stream, lists.textures, textureCount);
    // Samplers travel as plain 32-bit values, so they are read straight into the array the device
    // gets.
    std::uint32_t samplers[kMaxComputeCallEntries] = {};
    const std::uint32_t samplerCount = ReadCount(stream);
    ReadEntries(stream, samplers, samplerCount);
    const std::uint32_t inCount = ReadCount(stream);
    ReadEntries(stream, lists.inBuffers, inCount);
    const std::uint32_t outCount = ReadCount(stream);
    ReadEntries(stream, lists.outputs, outCount);

    // Only the first textureCount slots are filled; the device is given the count, so later slots
    // are not read.
    TextureID textures[kMaxComputeCallEntries];
    TextureDimension textureDims[kMaxComputeCallEntries] = {};
    int textureBindPoints[kMaxComputeCallEntries] = {};
    for (std::uint32_t i = 0; i < textureCount; ++i)
    {
        textures[i] = lists.textures[i].texture;
        textureDims[i] = static_cast<TextureDimension>(lists.textures[i].dimension);
        textureBindPoints[i] = lists.textures[i].bindPoint;
    }
    ComputeBufferID inBuffers[kMaxComputeCallEntries];
    int inBindPoints[kMaxComputeCallEntries] = {};
    // Each input buffer's counter travels beside its id and bind point and is passed through
    // unchanged.
    ComputeBufferCounter inCounters[kMaxComputeCallEntries];
    for (std::uint32_t i = 0; i < inCount; ++i)
    {
        inBuffers[i] = lists.inBuffers[i].buffer;
        inBindPoints[i] = lists.inBuffers[i].bindPoint;
        inCounters[i] = lists.inBuffers[i].counter;
    }
    ComputeBufferID outBuffers[kMaxComputeCallEntries];
    TextureID outTextures[kMaxComputeCallEntries];
    TextureDimension outDims[kMaxComputeCallEntries] = {};
    std::uint32_t outBindPoints[kMaxComputeCallEntries] = {};
    ComputeBufferCounter outCounters[kMaxComputeCallEntries];
    // An output entry carries both a buffer and a texture with its dimension; both are forwarded
    // at the same index.
    for (std::uint32_t i = 0; i < outCount; ++i)
    {
        outBuffers[i] = lists.outputs[i].buffer;
        outTextures[i] = lists.outputs[i].texture;
        outDims[i] = static_cast<TextureDimension>(lists.outputs[i].dimension);
        outBindPoints[i] = lists.outputs[i].bindPoint;
        outCounters[i] = lists.outputs[i].counter;
    }
    device.UpdateComputeResources(textureCount, textures, textureDims, textureBindPoints, samplerCount, samplers,
                                  inCount, inBuffers, inBindPoints, inCounters, outCount, outBuffers, outTextures,
                                  outDims, outBindPoints, outCounters);
}
} // namespace

// Each device call whose arguments include a stream read contains at most one such read, because
// C++ leaves argument evaluation order unspecified; earlier fields are read in their own
// statements so the order matches the writer.
bool GfxDeviceWorker::RunComputeCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_SetComputeBufferData:
    {
        // The wire order is buffer, size, offset, then the payload.
        GfxBuffer* buffer = gfxstream::Read<GfxBuffer*>(stream);
        const std::uint64_t size = gfxstream::Read<std::uint64_t>(stream);
        const std::uint64_t offset = gfxstream::Read<std::uint64_t>(stream);
        // Not completed: the bytes go back to the writer at the next publication.
        const void* data = gfxstream::ReadBufferData(stream, m_Scratch, static_cast<std::size_t>(size), false);
        device.SetComputeBufferData(ThreadedBuffer::GetInner(buffer), data, static_cast<std::size_t>(size),
                                    static_cast<std::size_t>(offset));
        break;
    }
    case kGfxCmd_GetComputeBufferData:
    {
        GfxBuffer* buffer = gfxstream::Read<GfxBuffer*>(stream);
        const std::uint64_t size = gfxstream::Read<std::uint64_t>(stream);
        const std::uint64_t offset = gfxstream::Read<std::uint64_t>(stream);
        // The destination is memory owned by the client, which the device fills directly.
        void* destination = gfxstream::Read<void*>(stream);
        device.GetComputeBufferData(ThreadedBuffer::GetInner(buffer), destination, static_cast<std::size_t>(size),
                                    static_cast<std::size_t>(offset));
        // Signal runs only after the device call has written the destination.
        Signal();
        break;
    }
    case kGfxCmd_SetComputeBufferCounterValue:
    {
        GfxBuffer* buffer = gfxstream::Read<GfxBuffer*>(stream);
        // The buffer is read first in its own statement, and the counter value is the only read
        // inside the call.
        device.SetComputeBufferCounterValue(ThreadedBuffer::GetInner(buffer), gfxstream::Read<std::uint32_t>(stream));
        break;
    }
    case kGfxCmd_CopyComputeBufferCount:
    {
        GfxBuffer* source = gfxstream::Read<GfxBuffer*>(stream);
        GfxBuffer* destination = gfxstream::Read<GfxBuffer*>(stream);
        device.CopyComputeBufferCount(ThreadedBuffer::GetInner(source), ThreadedBuffer::GetInner(destination),
                                      gfxstream::Read<std::uint32_t>(stream));
        break;
    }
    case kGfxCmd_SetRandomWriteTargetTexture:
    {
        // The index is read before the target so the two reads keep stream order.
        const std::int32_t index = gfxstream::Read<std::int32_t>(stream);
        device.SetRandomWriteTargetTexture(index, gfxstream::Read<TextureID>(stream));
        break;
    }
    case kGfxCmd_SetRandomWriteTargetBuffer:
    {
        const std::int32_t index = gfxstream::Read<std::int32_t>(stream);
        device.SetRandomWriteTargetBuffer(index, gfxstream::Read<ComputeBufferID>(stream));
        break;
    }
    case kGfxCmd_ClearRandomWriteTargets:
        device.ClearRandomWriteTargets();
        break;
    case kGfxCmd_CreateComputeProgram:
    {
        ClientDeviceComputeProgram* program = ReadProgram(stream);
        const std::uint64_t size = gfxstream::Read<std::uint64_t>(stream);
        // m_Scratch is resized to the program's byte size; the size is narrowed to 32 bits for the
        // chunked read.
        m_Scratch.resize_uninitialized(static_cast<std::size_t>(size));
        stream.ReadStreamingData(m_Scratch.data(), static_cast<std::uint32_t>(size), 4, gfxstream::kStreamingChunkSize);
        // Later set, resolve and dispatch commands find the program through this handle.
        program->inner = device.CreateComputeProgram(m_Scratch.data(), static_cast<std::size_t>(size));
        break;
    }
    case kGfxCmd_DestroyComputeProgram:
    {
        ClientDeviceComputeProgram* program = ReadProgram(stream);
        // The record is freed right after its handle is destroyed, so no later command may name
        // it.
        device.DestroyComputeProgram(program->inner);
        plx_delete(program, kMemGfxThread);
        break;
    }
    case kGfxCmd_ResolveComputeProgramResources:
    {
        const ResolveComputeProgramArguments arguments = gfxstream::Read<ResolveComputeProgramArguments>(stream);
        // The kernel, constant-buffer and parameter arrays are client objects that the device
        // resolves in place.
        device.ResolveComputeProgramResources(InnerOf(static_cast<ClientDeviceComputeProgram*>(arguments.program)),
                                              *static_cast<ComputeShaderKernel*>(arguments.kernel),
                                              *static_cast<ComputeShaderCBArray*>(arguments.constantBuffers),
                                              *static_cast<ComputeShaderParamArray*>(arguments.uniforms),
                                              arguments.preResolved != 0);
        // Signal follows the resolve so that waiters see the arrays filled.
        Signal();
        break;
    }
    case kGfxCmd_CreateComputeConstantBuffers:
    {
        const std::uint32_t count = ReadCount(stream);
        ClientDeviceConstantBuffer* records[kMaxComputeCallEntries] = {};
        std::uint32_t sizes[kMaxComputeCallEntries] = {};
        ConstantBufferHandle handles[kMaxComputeCallEntries] = {};
        // Record pointers follow the count one after another; each size is taken from the record,
        // not the stream.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            records[i] = static_cast<ClientDeviceConstantBuffer*>(gfxstream::Read<void*>(stream));
            sizes[i] = records[i]->size;
        }
        device.CreateComputeConstantBuffers(count, sizes, handles);
        // Handles return in the same order as the records, so handles[i] belongs to records[i].
        // With count 2, the device fills two handles and each is stored in its own record.
        for (std::uint32_t i = 0; i < count; ++i)
            records[i]->inner = handles[i];
        break;
    }
    case kGfxCmd_DestroyComputeConstantBuffers:
    {
        const std::uint32_t count = ReadCount(stream);
        ConstantBufferHandle handles[kMaxComputeCallEntries] = {};
        for (std::uint32_t i = 0; i < count; ++i)
        {
            ClientDeviceConstantBuffer* record = static_cast<ClientDeviceConstantBuffer*>(gfxstream::Read<void*>(stream));
            // A null entry leaves a default handle at its index, and the full count is still
            // passed to the device.
            if (record == nullptr)
                continue;
            handles[i] = record->inner;
            // Each record is freed here, after its handle has been copied out.
            plx_delete(record, kMemGfxThread);
        }
        device.DestroyComputeConstantBuffers(count, handles);
        break;
    }
    case kGfxCmd_UpdateComputeConstantBuffers:
    {
        const std::uint32_t count = ReadCount(stream);
        // The dirty mask is read before the entries and passed to the device untouched.
        const std::uint32_t dirtyMask = gfxstream::Read<std::uint32_t>(stream);
        ConstantBufferHandle handles[kMaxComputeCallEntries] = {};
        std::uint32_t sizes[kMaxComputeCallEntries] = {};
        std::uint32_t offsets[kMaxComputeCallEntries] = {};
        int bindPoints[kMaxComputeCallEntries] = {};
        // Each entry reads record, size, offset and bind point in that order; a null record gives
        // a default handle.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            ClientDeviceConstantBuffer* record = static_cast<ClientDeviceConstantBuffer*>(gfxstream::Read<void*>(stream));
            handles[i] = record != nullptr ? record->inner : ConstantBufferHandle();
            sizes[i] = gfxstream::Read<std::uint32_t>(stream);
            offsets[i] = gfxstream::Read<std::uint32_t>(stream);
            bindPoints[i] = gfxstream::Read<std::int32_t>(stream);
        }
        const std::uint64_t dataSize = gfxstream::Read<std::uint64_t>(stream);
        // All entries' bytes follow as one block sized by dataSize; m_Scratch holds it until the
        // device call returns.
        m_Scratch.resize_uninitialized(static_cast<std::size_t>(dataSize));
        stream.ReadStreamingData(m_Scratch.data(), static_cast<std::uint32_t>(dataSize), 4,
                                 gfxstream::kStreamingChunkSize);
        device.UpdateComputeConstantBuffers(count, handles, dirtyMask, static_cast<std::size_t>(dataSize),
                                            m_Scratch.data(), sizes, offsets, bindPoints);
        break;
    }
    case kGfxCmd_SetComputeProgram:
        device.SetComputeProgram(InnerOf(ReadProgram(stream)));
        break;
    case kGfxCmd_UpdateComputeResources:
        RunUpdateComputeResources(device, stream);
        break;
    case kGfxCmd_DispatchComputeProgram:
    {
        // Dispatch reads the program, then the x, y and z group counts.
        const ComputeProgramHandle program = InnerOf(ReadProgram(stream));
        const std::uint32_t x = gfxstream::Read<std::uint32_t>(stream);
        const std::uint32_t y = gfxstream::Read<std::uint32_t>(stream);
        const std::uint32_t z = gfxstream::Read<std::uint32_t>(stream);
        device.DispatchComputeProgram(program, x, y, z);
        break;
    }
    case kGfxCmd_DispatchComputeProgramIndirect:
    {
        const ComputeProgramHandle program = InnerOf(ReadProgram(stream));
        // The indirect form reads an args buffer id, then the offset inside the call.
        const ComputeBufferID args = gfxstream::Read<ComputeBufferID>(stream);
        device.DispatchComputeProgram(program, args, gfxstream::Read<std::uint32_t>(stream));
        break;
    }
    case kGfxCmd_SetTargetQueueType:
        // The queue type travels as a 32-bit integer.
        device.SetTargetQueueType(static_cast<ComputeQueueType>(gfxstream::Read<std::int32_t>(stream)));
        break;
    case kGfxCmd_DrawNullGeometry:
    {
        const auto topology = static_cast<GfxPrimitiveType>(gfxstream::Read<std::int32_t>(stream));
        // After the topology comes the vertex count, and the third integer is read inside the
        // call.
        const std::int32_t vertices = gfxstream::Read<std::int32_t>(stream);
        device.DrawNullGeometry(topology, vertices, gfxstream::Read<std::int32_t>(stream));
        break;
    }
    case kGfxCmd_DrawNullGeometryIndirect:
    {
        const auto topology = static_cast<GfxPrimitiveType>(gfxstream::Read<std::int32_t>(stream));
        const ComputeBufferID args = gfxstream::Read<ComputeBufferID>(stream);
        device.DrawNullGeometryIndirect(topology, args, gfxstream::Read<std::uint32_t>(stream));
        break;
    }
    case kGfxCmd_DrawIndexedNullGeometry:
    {
        const auto topology = static_cast<GfxPrimitiveType>(gfxstream::Read<std::int32_t>(stream));
        GfxBuffer* indexBuffer = gfxstream::Read<GfxBuffer*>(stream);
        // The indexed form reads the index buffer, index count and instance count, and its last
        // integer is read inside the call.
        const std::int32_t indexCount = gfxstream::Read<std::int32_t>(stream);
        const std::int32_t instanceCount = gfxstream::Read<std::int32_t>(stream);
        device.DrawIndexedNullGeometry(topology, ThreadedBuffer::GetInner(indexBuffer), indexCount, instanceCount,
                                       gfxstream::Read<std::int32_t>(stream));
        break;
    }
    case kGfxCmd_DrawIndexedNullGeometryIndirect:
    {
        const auto topology = static_cast<GfxPrimitiveType>(gfxstream::Read<std::int32_t>(stream));
        GfxBuffer* indexBuffer = gfxstream::Read<GfxBuffer*>(stream);
        // The index buffer record is swapped for the back end's buffer, just like the draws in the
        // buffer commands.
        const ComputeBufferID args = gfxstream::Read<ComputeBufferID>(stream);
        device.DrawIndexedNullGeometryIndirect(topology, ThreadedBuffer::GetInner(indexBuffer), args,
                                               gfxstream::Read<std::uint32_t>(stream));
        break;
    }
    default:
        break;
    }
    // Every compute command returns false.
    return false;
}
