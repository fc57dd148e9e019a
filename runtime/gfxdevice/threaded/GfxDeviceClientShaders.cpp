// The shader side of the client: per-stage textures and samplers, property sheets, shader
// passes with their prepared values, GPU programs and constant buffers.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/gfxdevice/threaded/GfxCreateGpuProgramQueue.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

namespace
{
// The part of a job fence that names the work; the job-set field is the scheduling thread's.
struct StreamedJobFence
{
    // UnmapConstantBuffers copies this as the first 16 bytes of its 24-byte header, with the
    // buffer count at offset 16.
    JobGroup* group;
    std::uint32_t tag;
    // This field is always written as zero.
    std::uint32_t unused;
};
static_assert(sizeof(StreamedJobFence) == 16);
// UpdateConstantBuffer, AdjustInstancingConstantBufferBindings and UnmapConstantBuffers copy keys
// into the stream as raw bytes and size their entries at 8.
static_assert(sizeof(CbKey) == 8, "keys travel as 8-byte entries");
} // namespace

void GfxDeviceClient::SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures)
{
    // The direct path is taken when this thread may use the real device. Otherwise the parameter
    // array is copied into the stream, so the caller may reuse it as soon as this returns.
    if (!m_Serialize)
    {
        m_RealDevice->SetTextures(shaderType, count, textures);
        return;
    }
    WriteCommand(kGfxCmd_SetTextures);
    WriteValue<std::uint32_t>(static_cast<std::uint32_t>(shaderType));
    WriteValue<std::int32_t>(count);
    // A count of 3 reserves 3 * sizeof(GfxTextureParam) bytes aligned to 4, while zero or a
    // negative count writes only the header. Nothing is submitted here.
    if (count > 0)
        std::memcpy(m_CommandQueue->GetWriteDataPointer(static_cast<std::uint32_t>(count) * sizeof(GfxTextureParam), 4),
                    static_cast<const void*>(textures), static_cast<std::size_t>(count) * sizeof(GfxTextureParam));
}

void GfxDeviceClient::SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers)
{
    if (!m_Serialize)
    {
        m_RealDevice->SetSamplers(shaderType, count, samplers);
        return;
    }
    WriteCommand(kGfxCmd_SetSamplers);
    WriteValue<std::uint32_t>(static_cast<std::uint32_t>(shaderType));
    WriteValue<std::int32_t>(count);
    if (count > 0)
        std::memcpy(m_CommandQueue->GetWriteDataPointer(static_cast<std::uint32_t>(count) * sizeof(GfxSamplerParam), 4),
                    samplers, static_cast<std::size_t>(count) * sizeof(GfxSamplerParam));
}

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    // An empty sheet sends no command at all on either path.
    if (properties.GetPropertyCount() == 0)
        return;
    if (!m_Serialize)
    {
        m_RealDevice->SetShaderPropertiesCopied(properties);
        return;
    }
    // The size goes first as a 64-bit value. The sheet then serializes straight into the reserved
    // stream bytes, with no buffer in between.
    const std::size_t size = properties.GetSerializeSize();
    WriteCommand(kGfxCmd_SetShaderPropertiesCopied);
    WriteValue<std::uint64_t>(size);
    properties.SerializeTo(static_cast<std::uint8_t*>(m_CommandQueue->GetWriteDataPointer(static_cast<std::uint32_t>(size), 4)));
}

void GfxDeviceClient::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    if (properties.GetPropertyCount() == 0)
        return;
    if (!m_Serialize)
    {
        m_RealDevice->SetShaderPropertiesShared(properties);
        return;
    }
    WriteCommand(kGfxCmd_SetShaderPropertiesShared);
    // Only the pointer travels, so the sheet is shared with the render thread rather than copied.
    WriteValue<const ShaderPropertySheet*>(&properties);
    // The render thread drops this reference once it has used the sheet.
    const_cast<ShaderPropertySheet&>(properties).AddRef();
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source,
                                              CreateGpuProgramOutput& output)
{
    // The program is created on the spot when the client is not threaded, when this is called on
    // the render thread itself, or when there is no worker.
    if (!m_Threaded || IsRealGfxDeviceThread() || m_Worker == nullptr)
        return m_RealDevice->CreateGpuProgram(type, source, output);
    GpuProgram* result = nullptr;
    // The queued command is given result, which is read only after the wait below.
    GfxCreateGpuProgramQueue::Command* command = m_Worker->GetProgramQueue().Enqueue(type, source, output, result);
    // Into the stream the render thread reads even while a list is being recorded.
    ThreadedStreamBuffer* previous = m_CommandQueue;
    m_CommandQueue = m_MainStream;
    WriteCommand(kGfxCmd_CreateGpuProgram);
    SubmitCommands();
    // The previous stream is restored before waiting, so later commands from this thread go where
    // they were headed.
    m_CommandQueue = previous;
    // This blocks until the command is signalled as done. Only then is result read, and the
    // command is then destroyed on this thread.
    command->done.WaitForSignal();
    GfxCreateGpuProgramQueue::DestroyCommand(command);
    return result;
}

void GfxDeviceClient::SetShadersMainThread(const Quellform::SubPrograms& subPrograms,
                                           const ShaderPropertySheet* localProperties,
                                           const ShaderPropertySheet* globalProperties)
{
    DisplayListContext& context = *m_CurrentContext;
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* parameters[kShaderTypeCount] = {};
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        // Every stage starts inactive, so a stage without a usable program stays off.
        context.shaderActive[stage] = false;
        const Quellform::SubProgram* subProgram = subPrograms.programs[stage];
        // Either lookup hook may be unset, and then no stage gets a program.
        if (subProgram == nullptr || Quellform::g_GetSubProgramGpuProgram == nullptr ||
            Quellform::g_GetSubProgramParameters == nullptr)
            continue;
        GpuProgram* program = Quellform::g_GetSubProgramGpuProgram(subProgram);
        const GpuProgramParameters* params = Quellform::g_GetSubProgramParameters(subProgram);
        if (program == nullptr || params == nullptr)
            continue;
        programs[stage] = program;
        parameters[stage] = params;
    }
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        if (programs[stage] == nullptr)
            continue;
        // A program counts for its own stage when its implementation type equals the stage index.
        // A combined program turns on both the vertex and fragment stages.
        if (programs[stage]->m_ImplType == stage)
            context.shaderActive[stage] = true;
        if (programs[stage]->m_ImplType == kGpuProgramImplCombined)
            context.shaderActive[kShaderVertex] = context.shaderActive[kShaderFragment] = true;
    }
    context.shadersSet = true;

    if (!m_Serialize)
    {
        // The direct path leaves preparing and binding to the helper on the real device.
        GraphicsHelper::SetShaders(*m_RealDevice, subPrograms, localProperties, globalProperties);
        return;
    }
    // While a list is recorded, every value that may differ at a replay gets a patch record
    // with its offset in the recording.
    GfxPatchInfo* patches = m_CurrentContext == &m_RecordingContext ? &context.patchInfo : nullptr;
    WriteCommand(kGfxCmd_SetShaders);
    // All program pointers come first, then all parameter pointers, null slots included. From this
    // block the render thread learns which stages have prepared values after it.
    std::uint8_t* block = static_cast<std::uint8_t*>(m_CommandQueue->GetWriteDataPointer(sizeof(programs) + sizeof(parameters), 8));
    std::memcpy(block, programs, sizeof(programs));
    std::memcpy(block + sizeof(programs), parameters, sizeof(parameters));
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        if (programs[stage] == nullptr)
            continue;
        // Each stage with a program writes its maximum prepared size as 32 bits, then a reserved
        // region of that size.
        const std::uint32_t size = parameters[stage]->GetMaxPreparedSize();
        WriteValue<std::uint32_t>(size);
        // PrepareValues is given the offset of the reserved region, so patch records refer to
        // positions in the stream rather than in the scratch block.
        const std::uint32_t at = m_CommandQueue->ReserveWrite(size, 4);
        // Prepared in a block of this thread's that stays in its cache, then copied in one go:
        // the preparation's many small stores into ring lines the render thread read last cost
        // more than the copy. Patches count from the values' place in the stream all the same.
        m_PrepareScratch.resize_uninitialized(size);
        bool missingTextures = false;
        const std::uint8_t* end = parameters[stage]->PrepareValues(localProperties, globalProperties,
                                                                   m_PrepareScratch.data(), at, patches, &missingTextures);
        const std::size_t prepared = static_cast<std::size_t>(end - m_PrepareScratch.data());
        Assert(prepared <= size);
        // This finds the region reserved above again by its offset.
        std::uint8_t* values = static_cast<std::uint8_t*>(m_CommandQueue->GetWriteData(at));
        std::memcpy(values, m_PrepareScratch.data(), prepared);
        // The maximum leaves room for every buffer's largest record: what is left over is
        // zeroed, so that the stream holds no stale bytes.
        std::memset(values + prepared, 0, size - prepared);
        // A missing texture marks the current context as unsupported, even when that context is a
        // list being recorded.
        if (missingTextures)
            context.unsupported = true;
    }
    // One submission covers all stages.
    SubmitCommands();
}

bool GfxDeviceClient::IsShaderActive(ShaderType type) const
{
    // The unsigned compare also turns away negative values.
    if (static_cast<unsigned>(type) >= static_cast<unsigned>(kShaderTypeCount))
        return false;
    // These flags are set by SetShadersMainThread on the current context.
    return m_CurrentContext->shaderActive[type];
}

void GfxDeviceClient::DestroySubProgram(Quellform::SubProgram* subProgram)
{
    if (!m_Serialize)
    {
        m_RealDevice->DestroySubProgram(subProgram);
        return;
    }
    // The current context is marked unsupported before the destroy command goes into its stream.
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_DestroySubProgram);
    WriteValue<Quellform::SubProgram*>(subProgram);
}

void GfxDeviceClient::DestroyGpuProgram(const GpuProgram* program)
{
    // Unlike the other commands, this tests m_Threaded rather than m_Serialize. The real device is
    // called directly when the client is not threaded or when called on the render thread.
    if (!m_Threaded || IsRealGfxDeviceThread())
    {
        m_RealDevice->DestroyGpuProgram(program);
        return;
    }
    m_CurrentContext->unsupported = true;
    WriteCommand(kGfxCmd_DestroyGpuProgram);
    WriteValue<const GpuProgram*>(program);
}

void GfxDeviceClient::UpdateConstantBuffer(CbKey key, const void* data, std::size_t size)
{
    if (!m_Serialize)
    {
        m_RealDevice->UpdateConstantBuffer(key, data, size);
        return;
    }
    // Null data sends a zero size and no payload.
    const std::uint64_t count = data != nullptr ? size : 0;
    WriteCommand(kGfxCmd_UpdateConstantBuffer);
    // The header is 16 bytes aligned to 8: the key's 8 bytes, then the size. A size of 64 gives
    // the header followed by 64 data bytes.
    std::uint64_t header[2];
    std::memcpy(&header[0], &key, sizeof(std::uint64_t));
    header[1] = count;
    std::memcpy(m_CommandQueue->GetWriteDataPointer(sizeof(header), 8), header, sizeof(header));
    if (count != 0)
        std::memcpy(m_CommandQueue->GetWriteDataPointer(static_cast<std::uint32_t>(count), 4), data, count);
}

void GfxDeviceClient::AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacementKeys,
                                                             std::size_t count, std::uint32_t instanceCount)
{
    if (!m_Serialize)
    {
        m_RealDevice->AdjustInstancingConstantBufferBindings(keys, replacementKeys, count, instanceCount);
        return;
    }
    WriteCommand(kGfxCmd_AdjustInstancingConstantBufferBindings);
    // The count comes first, then the keys and the replacement keys as two arrays of count * 8
    // bytes each, then the instance count. Two keys add 32 bytes.
    WriteValue<std::uint64_t>(count);
    const std::uint32_t bytes = static_cast<std::uint32_t>(count * sizeof(CbKey));
    if (count != 0)
    {
        std::memcpy(m_CommandQueue->GetWriteDataPointer(bytes, 8), keys, bytes);
        std::memcpy(m_CommandQueue->GetWriteDataPointer(bytes, 8), replacementKeys, bytes);
    }
    WriteValue<std::uint32_t>(instanceCount);
}

void GfxDeviceClient::MapConstantBuffers(void** outData, const CbKey* keys, std::size_t* sizes, std::size_t count)
{
    if (!m_Serialize)
    {
        m_RealDevice->MapConstantBuffers(outData, keys, sizes, count);
        return;
    }
    // When serialized, each buffer gets a temporary 16-byte-aligned block from the temp job
    // allocator for the caller to fill, and UnmapConstantBuffers later sends these pointers on.
    for (std::size_t i = 0; i < count; ++i)
        outData[i] = PLX_MALLOC_ALIGNED(kMemTempJobAlloc, sizes[i], 16);
}

void GfxDeviceClient::UnmapConstantBuffers(JobFence& fence, void** data, const CbKey* keys, std::size_t* sizes,
                                           std::size_t count)
{
    if (!m_Serialize)
    {
        m_RealDevice->UnmapConstantBuffers(fence, data, keys, sizes, count);
        return;
    }
    WriteCommand(kGfxCmd_UnmapConstantBuffers);
    // The 24-byte header holds the fence's group and tag in 16 bytes, then the count as 64 bits.
    std::uint8_t* header = static_cast<std::uint8_t*>(m_CommandQueue->GetWriteDataPointer(24, 8));
    const StreamedJobFence streamed = {fence.group, fence.tag, 0};
    const std::uint64_t count64 = count;
    std::memcpy(header, &streamed, sizeof(streamed));
    std::memcpy(header + 16, &count64, sizeof(count64));
    if (count != 0)
    {
        // Three arrays follow, each count * 8 bytes: the data pointers, the keys, and the sizes
        // widened one by one to 64 bits. Three buffers add 72 bytes.
        const std::uint32_t bytes = static_cast<std::uint32_t>(count * 8);
        std::memcpy(m_CommandQueue->GetWriteDataPointer(bytes, 8), data, bytes);
        std::memcpy(m_CommandQueue->GetWriteDataPointer(bytes, 8), keys, bytes);
        std::uint64_t* outSizes = static_cast<std::uint64_t*>(m_CommandQueue->GetWriteDataPointer(bytes, 8));
        for (std::size_t i = 0; i < count; ++i)
            outSizes[i] = sizes[i];
    }
    // The render thread completes the fence from here on.
    ClearFenceWithoutSync(fence);
}
