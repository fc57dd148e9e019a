/*
 * Performs, on the real device, the commands a client thread writes to a ThreadedStreamBuffer.
 * RunGfxDeviceWorker takes device ownership on the new thread, then RunExt calls RunCommand in a
 * loop. RunCommand reads a 4-byte command id and hands it to the Run*Command method of its family,
 * which reads the arguments and calls m_RealDevice. Every family method returns false except for
 * Quit and EndOfRecordedStream, which end the loop. Results go back through the reply semaphore
 * (Signal), the present event, the CPU-fence counter and the stats copy. SetRealDevice must be
 * called before Startup, because Startup and the thread both dereference m_RealDevice.
 */
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"

#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"
#include "runtime/gfxdevice/threaded/ClientDeviceStates.h"
#include "runtime/gfxdevice/threaded/GfxCommand.h"
#include "runtime/gfxdevice/threaded/GfxCommandStream.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWaitProfiler.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadedStreamBuffer.h"
#include "runtime/threads/TimeToNanoseconds.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <immintrin.h>

namespace
{
// The render thread's temp allocator size, 256 KiB, applied in Startup before the thread runs.
constexpr std::size_t kRenderThreadTempAllocatorSize = 256 * 1024;
// RunExt publishes after every 64 commands. Commands that publish on their own do not reset this
// count.
constexpr int kCommandsPerPublication = 64;

// A linear search of kGfxUnwrittenCommands, done for every command. An id inside the command range
// that appears in the table is routed to RunCommandExt like an id outside the range.
bool IsUnwritten(int command)
{
    return std::find(std::begin(kGfxUnwrittenCommands), std::end(kGfxUnwrittenCommands), command) !=
           std::end(kGfxUnwrittenCommands);
}

template <class T>
T Read(ThreadedStreamBuffer& stream)
{
    return gfxstream::Read<T>(stream);
}
// Fills a default-constructed T from the stream, so T must be default-constructible.
template <class T>
T ReadRecord(ThreadedStreamBuffer& stream)
{
    T value;
    gfxstream::ReadRecord4(stream, value);
    return value;
}

} // namespace

// m_Stream may be null in the non-threaded mode. The stats are reset so that a GetLastFrameStats
// before the first SynchronizeStats copies reset values.
GfxDeviceWorker::GfxDeviceWorker(ThreadedStreamBuffer* stream) : m_Scratch(kMemDynamicArray), m_Stream(stream)
{
    m_ProgramQueue.Init(0);
    m_LastFrameStats.ResetFrame();
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    // The render thread is joined first, so no command can reach the device while it is destroyed
    // below.
    if (m_Thread != nullptr)
    {
        m_Thread->WaitForExit(true);
        PLX_DELETE(m_Thread, kMemGfxThread);
    }
    // The destroying thread becomes the device's recorded thread before destruction, whether or
    // not a render thread ever ran.
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    if (m_RealDevice != nullptr)
    {
        // The globally registered real device goes through DestroyRealGfxDevice. Any other device
        // is deleted directly through its GfxDevice base.
        if (GetUncheckedRealGfxDevice() == m_RealDevice)
            DestroyRealGfxDevice();
        else
            plx_delete(static_cast<GfxDevice*>(m_RealDevice), kMemGfxDevice);
        m_RealDevice = nullptr;
    }
}

// Must run on the thread that currently owns m_RealDevice. On success, ownership passes to the
// render thread, which acquires it in RunGfxDeviceWorker.
bool GfxDeviceWorker::Startup()
{
    m_Thread = PLX_NEW(Thread, kMemGfxThread)();
    m_Thread->SetName("PlenxGfxDeviceWorker");
    m_Thread->SetTempAllocatorSize(kRenderThreadTempAllocatorSize);
    // Ownership is released before Run starts the thread, so the new thread can acquire it as its
    // first step.
    m_RealDevice->ReleaseThreadOwnership();
    m_Thread->SetPriority(GetDeviceWorkerPriority());
    if (!m_Thread->Run(RunGfxDeviceWorker, this, 0, GetDeviceWorkerProcessor()))
    {
        // On failure, the thread object is deleted and this thread takes ownership back, so the
        // device stays usable in the non-threaded mode.
        PLX_DELETE(m_Thread, kMemGfxThread);
        m_RealDevice->AcquireThreadOwnership();
        return false;
    }
    return true;
}

// Acquires the device, records itself as the device thread and tells the device it was created on
// this thread, all before any command is read. It returns only once a command ends the stream.
void* GfxDeviceWorker::RunGfxDeviceWorker(void* userData)
{
    GfxDeviceWorker* worker = static_cast<GfxDeviceWorker*>(userData);
    worker->m_RealDevice->AcquireThreadOwnership();
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    worker->m_RealDevice->OnDeviceCreated(true);
    // The time collected in GfxDeviceWorkerWaitProfiler::accumulatedTime is zeroed at
    // BeginFrameStats and subtracted at EndFrameStats.
    worker->m_Stream->SetReaderWaitCallback(GfxDeviceWorkerWaitProfiler::Callback);
    worker->RunExt(*worker->m_Stream);
    return nullptr;
}

void GfxDeviceWorker::RunExt(ThreadedStreamBuffer& stream)
{
    // The system object run time's pool around each command is a plain call here.
    int sincePublication = 0;
    for (;;)
    {
        // The command that ends the stream is the last look at it: its writer may free it
        // as soon as it is answered.
        if (RunCommand(stream))
            return;
        // For example, commands 1 to 63 leave their consumed bytes held. At the 64th, the count
        // returns to 0 and everything read so far is handed back to the writer, unless a command
        // already published.
        if (++sincePublication == kCommandsPerPublication)
        {
            sincePublication = 0;
            gfxstream::Publish(stream);
        }
    }
}

// The bytes must end with a command whose handler returns true, normally EndOfRecordedStream;
// otherwise reading runs past size. No periodic publish happens here.
void GfxDeviceWorker::RunRecordedCommands(const void* bytes, std::uint32_t size)
{
    ThreadedStreamBuffer view(bytes, size);
    while (!RunCommand(view))
    {
    }
}

void GfxDeviceWorker::RunCommandExt(int command, ThreadedStreamBuffer&)
{
    // Reads no arguments. m_LastCommand names the last id that reached a family handler, which
    // helps locate where the stream went out of step.
    ErrorString(Format("Gfx command not handled: %d (Last command: %d)", command, m_LastCommand));
}

// For the single waiting thread only, since m_RepliesTaken is a plain counter. Each call consumes
// exactly one Signal, in order.
void GfxDeviceWorker::WaitForSignal()
{
    const std::uint32_t expected = ++m_RepliesTaken;
    for (std::uint32_t i = 0; i < ThreadedStreamBuffer::kSpinCount; ++i)
    {
        // The signed difference keeps the comparison correct across wrap-around. For example,
        // signalled 1 and expected 0xFFFFFFFF give 2, which is at least 0, so the reply has
        // arrived.
        if (static_cast<std::int32_t>(m_RepliesSignalled.load(std::memory_order_acquire) - expected) >= 0)
            break;
        _mm_pause();
    }
    // The semaphore is always taken, even when the spin saw the reply. This keeps its count
    // matched with m_RepliesTaken. The spin only makes it likely that this wait does not sleep.
    m_ReplySemaphore.WaitForSignal();
}

void GfxDeviceWorker::GetLastFrameStats(GfxDeviceStats& out)
{
    // The same mutex guards the copy made by SynchronizeStats, so a reader never sees a
    // half-written copy.
    Mutex::AutoLock lock(m_StatsMutex);
    out.CopyAllDrawStats(m_LastFrameStats);
}

bool GfxDeviceWorker::RunCommand(ThreadedStreamBuffer& stream)
{
    const int command = stream.ReadValueType<std::int32_t>(4);
    // The unsigned subtraction turns ids below kGfxCmdFirst into huge values, so one compare
    // rejects both sides. For example, kGfxCmdFirst - 1 gives 0xFFFFFFFF, which is at least
    // kGfxCommandCount.
    if (static_cast<unsigned>(command - kGfxCmdFirst) >= static_cast<unsigned>(kGfxCommandCount) ||
        IsUnwritten(command))
    {
        RunCommandExt(command, stream);
        return false;
    }
    bool ends = false;
    switch (command)
    {
    case kGfxCmd_InvalidateState:
    case kGfxCmd_SetMaxBufferedFrames:
    case kGfxCmd_BeginFrame:
    case kGfxCmd_EndFrame:
    case kGfxCmd_PresentFrame:
    case kGfxCmd_HandleInvalidState:
    case kGfxCmd_Flush:
    case kGfxCmd_FinishRendering:
    case kGfxCmd_InsertCPUFence:
    case kGfxCmd_SetActiveContext:
    case kGfxCmd_ResetFrameStats:
    case kGfxCmd_BeginFrameStats:
    case kGfxCmd_EndFrameStats:
    case kGfxCmd_SaveDrawStats:
    case kGfxCmd_RestoreDrawStats:
    case kGfxCmd_SynchronizeStats:
    case kGfxCmd_AcquireThreadOwnership:
    case kGfxCmd_ReleaseThreadOwnership:
    case kGfxCmd_Quit:
    case kGfxCmd_EndOfRecordedStream:
        ends = RunFrameCommand(command, stream);
        break;
    case kGfxCmd_Clear:
    case kGfxCmd_SetUserBackfaceMode:
    case kGfxCmd_SetForceCullMode:
    case kGfxCmd_SetInvertProjectionMatrix:
    case kGfxCmd_RenderTargetBarrier:
    case kGfxCmd_CreateBlendState:
    case kGfxCmd_CreateDepthState:
    case kGfxCmd_CreateStencilState:
    case kGfxCmd_CreateRasterState:
    case kGfxCmd_SetBlendState:
    case kGfxCmd_SetDepthState:
    case kGfxCmd_SetStencilState:
    case kGfxCmd_SetRasterState:
    case kGfxCmd_SetSRGBWrite:
    case kGfxCmd_SetBackfaceMode:
    case kGfxCmd_SetViewport:
    case kGfxCmd_SetScissorRect:
    case kGfxCmd_DisableScissor:
    case kGfxCmd_SetGlobalDepthBias:
    case kGfxCmd_SetWireframe:
        ends = RunStateCommand(command, stream);
        break;
    case kGfxCmd_SetWorldMatrix:
    case kGfxCmd_SetViewMatrix:
    case kGfxCmd_SetProjectionMatrix:
    case kGfxCmd_UpdateViewProjectionMatrix:
    case kGfxCmd_SetStereoMatrix:
    case kGfxCmd_UpdateStereoViewProjectionMatrix:
    case kGfxCmd_SetSinglePassStereoEyeMask:
    case kGfxCmd_SaveStereoConstants:
    case kGfxCmd_RestoreStereoConstants:
    case kGfxCmd_SetStereoViewport:
    case kGfxCmd_SetStereoScissorRects:
    case kGfxCmd_SetStereoConstantBuffers:
    case kGfxCmd_SetStereoTarget:
    case kGfxCmd_EndStereoEye:
    case kGfxCmd_SetSinglePassStereo:
    case kGfxCmd_SendVRDeviceEvent:
        ends = RunTransformCommand(command, stream);
        break;
    case kGfxCmd_SetTextures:
    case kGfxCmd_SetSamplers:
    case kGfxCmd_SetShaderPropertiesCopied:
    case kGfxCmd_SetShaderPropertiesShared:
    case kGfxCmd_SetShaders:
    case kGfxCmd_DestroySubProgram:
    case kGfxCmd_UpdateConstantBuffer:
    case kGfxCmd_AdjustInstancingConstantBufferBindings:
    case kGfxCmd_UnmapConstantBuffers:
    case kGfxCmd_DestroyGpuProgram:
    case kGfxCmd_CreateGpuProgram:
        ends = RunShaderCommand(command, stream);
        break;
    case kGfxCmd_CreateBuffer:
    case kGfxCmd_DeleteBuffer:
    case kGfxCmd_UpdateBuffer:
    case kGfxCmd_EndBufferWrite:
    case kGfxCmd_DrawBuffers:
    case kGfxCmd_DrawBuffersIndirect:
        ends = RunBufferCommand(command, stream);
        break;
    case kGfxCmd_EndGeometryJobFrame:
    case kGfxCmd_PutGeometryJobFence:
    case kGfxCmd_ScheduleGeometryJobs:
    case kGfxCmd_ScheduleDynamicVBOGeometryJobs:
    case kGfxCmd_BeginDynamicBatching:
    case kGfxCmd_DynamicBatchMesh:
    case kGfxCmd_EndDynamicBatching:
    case kGfxCmd_AddSetPassStat:
    case kGfxCmd_ReleaseSharedMeshData:
    case kGfxCmd_ReleaseSharedTextureData:
    case kGfxCmd_ReleaseAsyncCommandHeader:
    case kGfxCmd_CreateGPUSkinPoseBuffer:
    case kGfxCmd_DeleteGPUSkinPoseBuffer:
    case kGfxCmd_UpdateSkinPoseBuffer:
    case kGfxCmd_SkinOnGPU:
    case kGfxCmd_UpdateComputeSkinPoseBuffer:
    case kGfxCmd_SetScalableBufferFrameData:
        ends = RunGeometryCommand(command, stream);
        break;
    case kGfxCmd_DynamicVBOReleaseChunk:
    case kGfxCmd_DynamicVBODrawChunk:
    case kGfxCmd_SwapDynamicVBOBuffers:
        ends = RunDynamicVBOCommand(command, stream);
        break;
    case kGfxCmd_ImmediateVertex:
    case kGfxCmd_ImmediateNormal:
    case kGfxCmd_ImmediateColor:
    case kGfxCmd_ImmediateTexCoordAll:
    case kGfxCmd_ImmediateTexCoord:
    case kGfxCmd_ImmediateBegin:
    case kGfxCmd_ImmediateEnd:
    case kGfxCmd_CallDisplayList:
        ends = RunDisplayListCommand(command, stream);
        break;
    case kGfxCmd_SetComputeBufferData:
    case kGfxCmd_GetComputeBufferData:
    case kGfxCmd_SetComputeBufferCounterValue:
    case kGfxCmd_CopyComputeBufferCount:
    case kGfxCmd_SetRandomWriteTargetTexture:
    case kGfxCmd_SetRandomWriteTargetBuffer:
    case kGfxCmd_ClearRandomWriteTargets:
    case kGfxCmd_CreateComputeProgram:
    case kGfxCmd_DestroyComputeProgram:
    case kGfxCmd_ResolveComputeProgramResources:
    case kGfxCmd_CreateComputeConstantBuffers:
    case kGfxCmd_DestroyComputeConstantBuffers:
    case kGfxCmd_UpdateComputeConstantBuffers:
    case kGfxCmd_SetComputeProgram:
    case kGfxCmd_UpdateComputeResources:
    case kGfxCmd_DispatchComputeProgram:
    case kGfxCmd_DispatchComputeProgramIndirect:
    case kGfxCmd_DrawNullGeometry:
    case kGfxCmd_DrawNullGeometryIndirect:
    case kGfxCmd_DrawIndexedNullGeometry:
    case kGfxCmd_DrawIndexedNullGeometryIndirect:
    case kGfxCmd_SetTargetQueueType:
        ends = RunComputeCommand(command, stream);
        break;
    case kGfxCmd_SetTextureSamplingParams:
    case kGfxCmd_RegisterNativeTexture:
    case kGfxCmd_UnregisterNativeTexture:
    case kGfxCmd_UploadTexture2D:
    case kGfxCmd_UploadTextureSubData2D:
    case kGfxCmd_UploadTextureCube:
    case kGfxCmd_UploadTexture3D:
    case kGfxCmd_UploadTexture2DArray:
    case kGfxCmd_UploadTextureCubeArray:
    case kGfxCmd_DeleteTexture:
    case kGfxCmd_CreateSparseTexture:
    case kGfxCmd_UploadSparseTextureTile:
    case kGfxCmd_CopyTexture:
    case kGfxCmd_CopyTextureElement:
    case kGfxCmd_CopyTextureRegion:
        ends = RunTextureCommand(command, stream);
        break;
    case kGfxCmd_CreateColorRenderSurfacePlatform:
    case kGfxCmd_CreateDepthRenderSurfacePlatform:
    case kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform:
    case kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform:
    case kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform:
    case kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform:
    case kGfxCmd_ResizeRenderSurface:
    case kGfxCmd_AliasRenderSurfacePlatform:
    case kGfxCmd_DestroyRenderSurfacePlatform:
    case kGfxCmd_SetSurfaceFlags:
    case kGfxCmd_GenerateRenderSurfaceMips:
    case kGfxCmd_AllocRenderSurface:
    case kGfxCmd_CopyRenderSurfaceDesc:
    case kGfxCmd_DeallocRenderSurface:
        ends = RunSurfaceCommand(command, stream);
        break;
    case kGfxCmd_DiscardContents:
    case kGfxCmd_SetRenderTargets:
    case kGfxCmd_ResolveColorSurface:
    case kGfxCmd_ResolveDepthIntoTexture:
    case kGfxCmd_SetBackBufferColorDepthSurface:
    case kGfxCmd_BeginRenderPass:
    case kGfxCmd_NextSubPass:
    case kGfxCmd_EndRenderPass:
    case kGfxCmd_SetDisplayTarget:
        ends = RunRenderTargetCommand(command, stream);
        break;
    case kGfxCmd_CaptureScreenshot:
    case kGfxCmd_ReadbackImage:
    case kGfxCmd_GrabIntoRenderTexture:
        ends = RunReadbackCommand(command, stream);
        break;
    case kGfxCmd_InsertCustomMarker:
    case kGfxCmd_InsertPluginTextureUpdateCallback:
    case kGfxCmd_InsertCustomBlitCallbackAndData:
    case kGfxCmd_InsertCustomMarkerCallbackAndData:
    case kGfxCmd_InsertCustomMarkerCallback:
        ends = RunPluginCommand(command, stream);
        break;
    default:
        // The commands of the families still to come: no operation writes them yet.
        RunCommandExt(command, stream);
        return false;
    }
    // Only ids that reached a family handler are recorded. The unhandled paths return before this
    // line, so RunCommandExt's message reports the previous handled id.
    m_LastCommand = command;
    return ends;
}

bool GfxDeviceWorker::RunFrameCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_InvalidateState:
        device.InvalidateState();
        break;
    case kGfxCmd_SetMaxBufferedFrames:
        device.SetMaxBufferedFrames(Read<std::int32_t>(stream));
        break;
    case kGfxCmd_BeginFrame:
        device.BeginFrame();
        break;
    case kGfxCmd_EndFrame:
        device.EndFrame();
        break;
    case kGfxCmd_PresentFrame:
    {
        // A presentArgument of -1 selects the plain present; any other value is passed as a
        // channel mask. The consumed bytes are published after presenting.
        const PresentArguments arguments = ReadRecord<PresentArguments>(stream);
        if (arguments.presentArgument == -1)
            device.PresentFrame();
        else
            device.PresentFrame(static_cast<ShaderChannelMask>(arguments.presentArgument));
        if (arguments.signalPresent != 0)
        {
            // The count is raised before the event is signalled, so a thread woken by the event
            // sees a GetPresentsSignalled that includes this present.
            m_PresentsSignalled.fetch_add(1, std::memory_order_release);
            m_PresentEvent.Signal();
        }
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_HandleInvalidState:
    {
        // The client's bool must stay alive until the reply. It is written before Signal, so the
        // client reads it only after its WaitForSignal returns.
        bool* result = Read<bool*>(stream);
        *result = device.HandleInvalidState();
        Signal();
        break;
    }
    case kGfxCmd_Flush:
        device.Flush();
        gfxstream::Publish(stream);
        break;
    case kGfxCmd_FinishRendering:
        device.FinishRendering();
        // The publish comes before the reply, so the writer has the space back when the waiting
        // client resumes.
        gfxstream::Publish(stream);
        Signal();
        break;
    case kGfxCmd_InsertCPUFence:
    {
        // The increment skips 0 on wrap-around: 0xFFFFFFFF + 1 is stored as 1, so 0 only ever
        // means that no fence has been passed. The relaxed load is enough because this thread is
        // the only writer shown.
        const std::uint32_t next = m_CpuFenceCounter.load(std::memory_order_relaxed) + 1;
        m_CpuFenceCounter.store(next != 0 ? next : 1, std::memory_order_release);
        m_CpuFenceEvent.Signal();
        break;
    }
    // After the context switch, the client's back-buffer surface wrappers are pointed at the
    // device's new surfaces; a null wrapper is skipped. The reply comes last, so the client sees
    // the updated wrappers.
    case kGfxCmd_SetActiveContext:
    {
        void* context = Read<void*>(stream);
        ClientDeviceRenderSurface* color = Read<ClientDeviceRenderSurface*>(stream);
        ClientDeviceRenderSurface* depth = Read<ClientDeviceRenderSurface*>(stream);
        device.SetActiveContext(context);
        if (color != nullptr)
            color->SetInner(device.GetBackBufferColorSurface().object);
        if (depth != nullptr)
            depth->SetInner(device.GetBackBufferDepthSurface().object);
        Signal();
        break;
    }
    case kGfxCmd_ResetFrameStats:
        device.ResetFrameStats();
        break;
    case kGfxCmd_BeginFrameStats:
        device.BeginFrameStats();
        // Starts a new frame's count of the time the reader spent waiting for commands.
        GfxDeviceWorkerWaitProfiler::accumulatedTime = 0;
        break;
    case kGfxCmd_EndFrameStats:
    {
        GfxDeviceStats& stats = device.GetFrameStats();
        stats.EndRenderFrameStats();
        // Waiting time is removed from the frame time. For example, 2,500,000 ns of waiting
        // becomes 0.0025 s subtracted.
        stats.SubtractRenderFrameTime(
            static_cast<float>(static_cast<double>(TimeToNanoseconds(GfxDeviceWorkerWaitProfiler::accumulatedTime)) * 1e-9));
        break;
    }
    case kGfxCmd_SaveDrawStats:
        device.SaveDrawStats();
        break;
    case kGfxCmd_RestoreDrawStats:
        device.RestoreDrawStats();
        break;
    case kGfxCmd_SynchronizeStats:
    {
        Mutex::AutoLock lock(m_StatsMutex);
        // Copies the device's live stats under the lock used by GetLastFrameStats, the only place
        // other threads read them.
        m_LastFrameStats = device.GetFrameStats();
        break;
    }
    case kGfxCmd_AcquireThreadOwnership:
        device.AcquireThreadOwnership();
        // The device thread id is updated only on acquisition; ReleaseThreadOwnership leaves it
        // unchanged.
        SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
        Signal();
        break;
    case kGfxCmd_ReleaseThreadOwnership:
        device.ReleaseThreadOwnership();
        Signal();
        break;
    case kGfxCmd_Quit:
        // The device is destroyed on the thread that joins this one: its context goes there.
        if (m_Thread != nullptr)
            device.ReleaseThreadOwnership();
        Signal();
        // Returning true ends RunExt. In the non-threaded mode m_Thread is null and ownership
        // stays where it is. The reply follows the release, so the joining thread can take the
        // device.
        return true;
    case kGfxCmd_EndOfRecordedStream:
        // Ends RunRecordedCommands after handing its consumed bytes back.
        gfxstream::Publish(stream);
        return true;
    default:
        break;
    }
    return false;
}

bool GfxDeviceWorker::RunStateCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_Clear:
    {
        const ClearArguments arguments = ReadRecord<ClearArguments>(stream);
        device.Clear(static_cast<GfxClearFlags>(arguments.flags), arguments.color, arguments.depth, arguments.stencil);
        break;
    }
    case kGfxCmd_SetUserBackfaceMode:
        device.SetUserBackfaceMode(gfxstream::ReadBool(stream));
        break;
    case kGfxCmd_SetForceCullMode:
        device.SetForceCullMode(static_cast<CullMode>(Read<std::int32_t>(stream)));
        break;
    case kGfxCmd_SetInvertProjectionMatrix:
        device.SetInvertProjectionMatrix(gfxstream::ReadBool(stream));
        break;
    case kGfxCmd_RenderTargetBarrier:
        device.RenderTargetBarrier();
        break;
    case kGfxCmd_CreateBlendState:
    {
        ClientDeviceBlendState* record = Read<ClientDeviceBlendState*>(stream);
        // The client record stays with the client. Only inner is written here, and the later
        // Set*State commands read it from the same record, which works because commands run in
        // written order.
        record->inner = device.CreateBlendState(record->sourceState);
        break;
    }
    case kGfxCmd_CreateDepthState:
    {
        ClientDeviceDepthState* record = Read<ClientDeviceDepthState*>(stream);
        record->inner = device.CreateDepthState(record->sourceState);
        break;
    }
    case kGfxCmd_CreateStencilState:
    {
        ClientDeviceStencilState* record = Read<ClientDeviceStencilState*>(stream);
        record->inner = device.CreateStencilState(record->sourceState);
        break;
    }
    case kGfxCmd_CreateRasterState:
    {
        ClientDeviceRasterState* record = Read<ClientDeviceRasterState*>(stream);
        record->inner = device.CreateRasterState(record->sourceState);
        break;
    }
    case kGfxCmd_SetBlendState:
        device.SetBlendState(Read<const ClientDeviceBlendState*>(stream)->inner);
        break;
    case kGfxCmd_SetDepthState:
        device.SetDepthState(Read<const ClientDeviceDepthState*>(stream)->inner);
        break;
    case kGfxCmd_SetStencilState:
    {
        const ClientDeviceStencilState* record = Read<const ClientDeviceStencilState*>(stream);
        // The record pointer is read before the reference value, matching the order of the written
        // arguments.
        const std::int32_t stencilRef = Read<std::int32_t>(stream);
        device.SetStencilState(record->inner, stencilRef);
        break;
    }
    case kGfxCmd_SetRasterState:
        device.SetRasterState(Read<const ClientDeviceRasterState*>(stream)->inner);
        break;
    case kGfxCmd_SetSRGBWrite:
        device.SetSRGBWrite(gfxstream::ReadBool(stream));
        break;
    case kGfxCmd_SetBackfaceMode:
        // This flag is read with ReadBoolByte, unlike the ReadBool of the other flags, so its
        // writer must use the matching form.
        device.SetBackfaceMode(gfxstream::ReadBoolByte(stream));
        break;
    case kGfxCmd_SetViewport:
        device.SetViewport(ReadRecord<RectInt>(stream));
        break;
    case kGfxCmd_SetScissorRect:
        device.SetScissorRect(ReadRecord<RectInt>(stream));
        break;
    case kGfxCmd_DisableScissor:
        device.DisableScissor();
        break;
    case kGfxCmd_SetGlobalDepthBias:
    {
        // The depth bias is read before the slope bias, in the same order as the device call.
        const float bias = Read<float>(stream);
        const float slopeBias = Read<float>(stream);
        device.SetGlobalDepthBias(bias, slopeBias);
        break;
    }
    case kGfxCmd_SetWireframe:
        device.SetWireframe(gfxstream::ReadBool(stream));
        break;
    default:
        break;
    }
    return false;
}

bool GfxDeviceWorker::RunTransformCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_SetWorldMatrix:
        device.SetWorldMatrix(ReadRecord<Matrix4x4f>(stream));
        break;
    case kGfxCmd_SetViewMatrix:
        device.SetViewMatrix(ReadRecord<Matrix4x4f>(stream));
        break;
    case kGfxCmd_SetProjectionMatrix:
        device.SetProjectionMatrix(ReadRecord<Matrix4x4f>(stream));
        break;
    case kGfxCmd_UpdateViewProjectionMatrix:
        device.UpdateViewProjectionMatrix();
        break;
    case kGfxCmd_SetStereoMatrix:
    {
        // The eye, the matrix parameter and the matrix are read in this fixed order.
        const auto eye = static_cast<MonoOrStereoscopicEye>(Read<std::uint32_t>(stream));
        const auto param = static_cast<BuiltinShaderMatrixParam>(Read<std::uint32_t>(stream));
        device.SetStereoMatrix(eye, param, ReadRecord<Matrix4x4f>(stream));
        break;
    }
    case kGfxCmd_UpdateStereoViewProjectionMatrix:
        device.UpdateStereoViewProjectionMatrix(static_cast<MonoOrStereoscopicEye>(Read<std::uint32_t>(stream)));
        break;
    case kGfxCmd_SetSinglePassStereoEyeMask:
        device.SetSinglePassStereoEyeMask(static_cast<TargetEyeMask>(Read<std::uint32_t>(stream)));
        break;
    case kGfxCmd_SaveStereoConstants:
        device.SaveStereoConstants();
        break;
    case kGfxCmd_RestoreStereoConstants:
        device.RestoreStereoConstants();
        break;
    case kGfxCmd_SetStereoViewport:
    {
        const auto eye = static_cast<StereoscopicEye>(Read<std::uint32_t>(stream));
        device.SetStereoViewport(eye, ReadRecord<RectInt>(stream));
        break;
    }
    case kGfxCmd_SetStereoScissorRects:
    {
        // Both eyes' rectangles are read as one record.
        RectInt rects[2];
        gfxstream::ReadRecord4(stream, rects);
        device.SetStereoScissorRects(rects);
        break;
    }
    case kGfxCmd_SetStereoConstantBuffers:
    {
        // A 24-byte block: the three names sit at offsets 0, 4 and 8, bytes 12 to 15 are unused,
        // and the 64-bit size is at 16. Copying with memcpy avoids reading typed values through a
        // byte pointer.
        const std::uint8_t* record = static_cast<const std::uint8_t*>(stream.GetReadDataPointer(24, 8));
        std::int32_t names[3];
        std::uint64_t size;
        std::memcpy(names, record, sizeof(names));
        std::memcpy(&size, record + 16, sizeof(size));
        device.SetStereoConstantBuffers(names[0], names[1], names[2], static_cast<std::size_t>(size));
        break;
    }
    case kGfxCmd_SetStereoTarget:
        device.SetStereoTarget(static_cast<StereoscopicEye>(Read<std::int32_t>(stream)));
        break;
    case kGfxCmd_EndStereoEye:
        device.EndStereoEye(static_cast<StereoscopicEye>(Read<std::int32_t>(stream)));
        break;
    case kGfxCmd_SetSinglePassStereo:
        device.SetSinglePassStereo(static_cast<SinglePassStereo>(Read<std::int32_t>(stream)));
        break;
    case kGfxCmd_SendVRDeviceEvent:
    {
        const std::uint32_t eventID = Read<std::uint32_t>(stream);
        const std::uint32_t data = Read<std::uint32_t>(stream);
        device.SendVRDeviceEvent(eventID, data);
        break;
    }
    default:
        break;
    }
    return false;
}

bool GfxDeviceWorker::RunShaderCommand(int command, ThreadedStreamBuffer& stream)
{
    GfxThreadableDevice& device = *m_RealDevice;
    switch (command)
    {
    case kGfxCmd_SetTextures:
    case kGfxCmd_SetSamplers:
    {
        const auto stage = static_cast<ShaderType>(Read<std::uint32_t>(stream));
        // Both commands share one layout: a stage, a count, then count records of the matching
        // size. For example, 3 textures read 3 * sizeof(GfxTextureParam) bytes. A count of 0 or
        // less reads nothing and passes null.
        const std::int32_t count = Read<std::int32_t>(stream);
        const std::uint32_t recordSize =
            command == kGfxCmd_SetTextures ? sizeof(GfxTextureParam) : sizeof(GfxSamplerParam);
        const void* records =
            count > 0 ? stream.GetReadDataPointer(static_cast<std::uint32_t>(count) * recordSize, 4) : nullptr;
        if (command == kGfxCmd_SetTextures)
            device.SetTextures(stage, count, static_cast<const GfxTextureParam*>(records));
        else
            device.SetSamplers(stage, count, static_cast<const GfxSamplerParam*>(records));
        break;
    }
    case kGfxCmd_SetShaderPropertiesCopied:
    {
        // A 64-bit size followed by that many bytes, rebuilt into a temp-allocated sheet. If
        // rebuilding fails, the command is dropped without a message.
        const std::uint64_t size = Read<std::uint64_t>(stream);
        std::uint8_t* bytes = static_cast<std::uint8_t*>(
            const_cast<void*>(stream.GetReadDataPointer(static_cast<std::uint32_t>(size), 4)));
        ShaderPropertySheet sheet(kMemTempAlloc);
        if (sheet.SerializeFromExternal(bytes, static_cast<std::size_t>(size)))
            device.SetShaderPropertiesCopied(sheet);
        break;
    }
    case kGfxCmd_SetShaderPropertiesShared:
    {
        ShaderPropertySheet* sheet = const_cast<ShaderPropertySheet*>(Read<const ShaderPropertySheet*>(stream));
        device.SetShaderPropertiesShared(*sheet);
        // The client's reference: the last one frees the sheet here.
        sheet->Release();
        break;
    }
    case kGfxCmd_SetShaders:
    {
        GpuProgram* programs[kShaderTypeCount];
        const GpuProgramParameters* parameters[kShaderTypeCount];
        // A fixed block of kShaderTypeCount program pointers, then as many parameter pointers.
        // After it comes a 32-bit size and that many value bytes for each non-null program, in
        // stage order. Stages without a program get null values.
        const std::uint8_t* block =
            static_cast<const std::uint8_t*>(stream.GetReadDataPointer(sizeof(programs) + sizeof(parameters), 8));
        std::memcpy(programs, block, sizeof(programs));
        std::memcpy(parameters, block + sizeof(programs), sizeof(parameters));
        const std::uint8_t* values[kShaderTypeCount] = {};
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
        {
            if (programs[stage] == nullptr)
                continue;
            const std::uint32_t size = Read<std::uint32_t>(stream);
            values[stage] = static_cast<const std::uint8_t*>(stream.GetReadDataPointer(size, 4));
        }
        device.SetShadersThreadable(programs, parameters, values);
        // Once the shaders are applied, the built-in parameter values are cleared of their changed
        // state.
        device.GetBuiltinParamValues().ClearChanged();
        break;
    }
    case kGfxCmd_DestroySubProgram:
        device.DestroySubProgram(Read<Quellform::SubProgram*>(stream));
        break;
    case kGfxCmd_UpdateConstantBuffer:
    {
        // A 16-byte header, with the key copied from offset 0 and the 64-bit size from offset 8. A
        // size of 0 reads no data and passes null.
        const std::uint8_t* header = static_cast<const std::uint8_t*>(stream.GetReadDataPointer(16, 8));
        CbKey key;
        std::uint64_t size;
        std::memcpy(&key, header, sizeof(key));
        std::memcpy(&size, header + 8, sizeof(size));
        const void* data = size != 0 ? stream.GetReadDataPointer(static_cast<std::uint32_t>(size), 4) : nullptr;
        device.UpdateConstantBuffer(key, data, static_cast<std::size_t>(size));
        // The uploaded bytes are free for the writer before the next command is read.
        gfxstream::Publish(stream);
        break;
    }
    case kGfxCmd_AdjustInstancingConstantBufferBindings:
    {
        // A 64-bit count, then count keys, then count replacement keys, then the instance count. A
        // count of 0 reads neither array and passes two nulls.
        const std::uint64_t count = Read<std::uint64_t>(stream);
        const CbKey* keys = nullptr;
        const CbKey* replacements = nullptr;
        if (count != 0)
        {
            const std::uint32_t bytes = static_cast<std::uint32_t>(count * sizeof(CbKey));
            keys = static_cast<const CbKey*>(stream.GetReadDataPointer(bytes, 8));
            replacements = static_cast<const CbKey*>(stream.GetReadDataPointer(bytes, 8));
        }
        const std::uint32_t instanceCount = Read<std::uint32_t>(stream);
        device.AdjustInstancingConstantBufferBindings(keys, replacements, static_cast<std::size_t>(count), instanceCount);
        break;
    }
    case kGfxCmd_UnmapConstantBuffers:
    {
        // A 24-byte header holds the fence group at 0, the tag at 8 and the block count at 16. A
        // non-empty fence is completed before any block is read.
        const std::uint8_t* header = static_cast<const std::uint8_t*>(stream.GetReadDataPointer(24, 8));
        JobFence fence;
        std::memcpy(&fence.group, header, sizeof(fence.group));
        std::memcpy(&fence.tag, header + 8, sizeof(fence.tag));
        std::uint64_t count;
        std::memcpy(&count, header + 16, sizeof(count));
        if (!fence.IsEmpty())
            CompleteFenceInternal(fence);
        if (count == 0)
            break;
        // Three parallel arrays of count 8-byte entries follow: block pointers, keys and sizes.
        // For example, a count of 2 reads 16 bytes three times.
        const std::uint32_t bytes = static_cast<std::uint32_t>(count * 8);
        void* const* blocks = static_cast<void* const*>(stream.GetReadDataPointer(bytes, 8));
        const CbKey* keys = static_cast<const CbKey*>(stream.GetReadDataPointer(bytes, 8));
        const std::uint64_t* sizes = static_cast<const std::uint64_t*>(stream.GetReadDataPointer(bytes, 8));
        for (std::uint64_t i = 0; i < count; ++i)
        {
            device.UpdateConstantBuffer(keys[i], blocks[i], static_cast<std::size_t>(sizes[i]));
            // Each block is owned by this thread once uploaded and is freed to kMemTempJobAlloc.
            PLX_FREE(kMemTempJobAlloc, blocks[i]);
        }
        break;
    }
    case kGfxCmd_DestroyGpuProgram:
        device.DestroyGpuProgram(Read<const GpuProgram*>(stream));
        break;
    case kGfxCmd_CreateGpuProgram:
        // The command carries no arguments: it drains every request queued through
        // GetProgramQueue, so one command may create several programs.
        m_ProgramQueue.DequeueAll(device);
        break;
    default:
        break;
    }
    return false;
}
