/*
 * Stands in for the real graphics device: each call either writes a command into the current
 * stream for the render thread (while m_Serialize is set) or calls the real device directly. A
 * main threaded client writes into a ring, a secondary client attached to another client's worker
 * writes into a block-allocating stream, and every client also has a growable recording stream;
 * m_CommandQueue points at whichever stream commands go to at the moment. Calls that need an
 * answer submit and then block in WaitForSignal until the worker signals, and secondary clients
 * refuse them. Taking thread ownership clears m_Serialize while the calling thread drives the real
 * device itself.
 */
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/threaded/ClientWorkerBlockAllocator.h"
#include "runtime/gfxdevice/threaded/GfxCommandQueue.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWaitProfiler.h"
#include "runtime/gfxdevice/threaded/GfxDeviceWorker.h"
#include "runtime/gfxdevice/threaded/ThreadedBuffer.h"
#include "runtime/gfxdevice/threaded/ThreadedDynamicVBO.h"
#include "runtime/gfxdevice/threaded/ThreadedVertexDeclarationCache.h"
#include "runtime/interfaces/IVRDevice.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadedBlockAllocatingBuffer.h"
#include "runtime/threads/ThreadedStreamBuffer.h"
#include "runtime/threads/TimeToNanoseconds.h"
#include "runtime/utilities/Format.h"

namespace
{
// All bits set marks a PresentFrame call made without channels; the direct path compares against
// it to choose the real device's overload.
constexpr ShaderChannelMask kNoPresentArgument = static_cast<ShaderChannelMask>(-1);

// Ticks go through nanoseconds to seconds; for example 2,500,000 ns gives 0.0025 s.
float WaitSeconds(std::uint64_t ticks)
{
    return static_cast<float>(static_cast<double>(TimeToNanoseconds(ticks)) * 1e-9);
}
} // namespace

// ---- Construction ---------------------------------------------------------------------

GfxDeviceClient::GfxDeviceClient(MemLabelId label, GfxCreateDeviceFlags flags, std::size_t queueSize)
    : GfxDevice(label)
{
    // m_Serialize starts equal to m_Threaded: a threaded client writes commands, while a
    // non-threaded one calls the real device directly.
    m_Threaded = GetGfxThreadingMode() != kGfxThreadingModeNonThreadedClient;
    m_Serialize = m_Threaded;
    // A secondary client builds no worker of its own and later receives one through SetWorker.
    m_Secondary = (flags & kGfxCreateDeviceAttachToWorker) != 0;
    SetStateDirty();
    AllocCommandQueue(queueSize);
    // Only the main client's ring reports writer waits; BeginFrameStats resets the accumulated
    // wait time and EndFrameStats subtracts it.
    if (m_Threaded && !m_Secondary)
        m_MainStream->SetWriterWaitCallback(GfxDeviceClientWaitProfiler::Callback);
    ResetTransforms();
    // A non-threaded worker is given no stream.
    if (!m_Secondary)
        m_Worker = PLX_NEW(GfxDeviceWorker, kMemGfxDevice)(m_Threaded ? m_MainStream : nullptr);
    ThreadedVertexDeclarationCache::Acquire();
    // The back-buffer records start with no inner surface, and SetRealDevice fills them in.
    m_BackBufferColorRecord = NewClientSurface(kMemGfxThread, true);
    m_BackBufferColorRecord->backBuffer = true;
    m_BackBufferDepthRecord = NewClientSurface(kMemGfxThread, false);
    m_BackBufferDepthRecord->backBuffer = true;
    SetBackBufferSurfaces(m_BackBufferColorRecord, m_BackBufferDepthRecord);
}

GfxDeviceClient::~GfxDeviceClient()
{
    // Wrappers of the real device's default buffers leave the slots first, so that the base's
    // clean-up does not delete buffers the real device owns; they, and the shared declaration
    // records, are freed only once the render thread has run every command that may name them.
    ThreadedBuffer* wrappers[kGfxDefaultVertexBufferCount] = {};
    if (m_DefaultVertexBuffersWrapped)
    {
        for (int type = 0; type < kGfxDefaultVertexBufferCount; ++type)
        {
            const GfxDefaultVertexBufferType slot = static_cast<GfxDefaultVertexBufferType>(type);
            wrappers[type] = static_cast<ThreadedBuffer*>(GetDefaultVertexBufferObject(slot));
            SetDefaultVertexBufferObject(slot, nullptr);
        }
        m_DefaultVertexBuffersWrapped = false;
    }
    // The shared buffers and the dynamic vertex buffer go while the real device can still
    // answer for them.
    OnDelete();
    CleanupSharedBuffers();
    // Quit is sent only while a render thread runs, and it must be submitted to become visible to
    // that thread before the client waits.
    if (m_Threaded && !m_Secondary && m_Worker != nullptr && m_Worker->IsThreaded())
    {
        WriteCommand(kGfxCmd_Quit);
        SubmitCommands();
        WaitForSignal();
    }
    for (ThreadedBuffer* wrapper : wrappers)
        plx_delete(wrapper, kMemGfxThread);
    ThreadedVertexDeclarationCache::Release();
    // The render thread is joined before the streams it read are freed.
    if (!m_Secondary)
        PLX_DELETE(m_Worker, kMemGfxDevice);
    m_Worker = nullptr;
    m_RealDevice = nullptr;
    // The client owns both streams, including a secondary client's block-allocating one, and
    // m_CommandQueue only aliased one of them.
    PLX_DELETE(m_MainStream, kMemGfxThread);
    PLX_DELETE(m_RecordingStream, kMemGfxThread);
    m_CommandQueue = nullptr;
    // The base lets go of the back-buffer records before they are freed.
    SetBackBufferSurfaces(nullptr, nullptr);
    FreeClientSurface(kMemGfxThread, m_BackBufferColorRecord);
    FreeClientSurface(kMemGfxThread, m_BackBufferDepthRecord);
}

void GfxDeviceClient::AllocCommandQueue(std::size_t queueSize)
{
    if (m_Threaded)
    {
        if (m_Secondary)
        {
            ThreadedBlockAllocatingBuffer* stream = PLX_NEW_ALIGNED(ThreadedBlockAllocatingBuffer, kMemGfxThread, 64)();
            const ClientWorkerBlockAllocator* allocator = GetClientWorkerBlockAllocator();
            // The block size comes from the shared client-worker allocator when there is one.
            stream->CreateBlockAllocating(allocator != nullptr ? allocator->GetBlockSize()
                                                               : ClientWorkerBlockAllocator::kDefaultBlockSize,
                                          BlockAlloc, BlockFree);
            m_MainStream = stream;
        }
        else
        {
            m_MainStream = PLX_NEW_ALIGNED(GfxCommandQueue, kMemGfxThread, 64)(static_cast<std::uint32_t>(queueSize),
                                                                                GetMemoryLabel());
        }
    }
    // The recording stream grows from size 0, and gfxstream takes bulk data inline in it because
    // it is growable.
    m_RecordingStream = PLX_NEW_ALIGNED(ThreadedStreamBuffer, kMemGfxThread, 64)(ThreadedStreamBuffer::kModeGrowable,
                                                                                  0u, GetMemoryLabel());
    // A non-threaded client has no command queue; its m_Serialize is false, so its calls reach the
    // real device directly.
    m_CommandQueue = m_Threaded ? m_MainStream : nullptr;
}

void GfxDeviceClient::ResetTransforms()
{
    ResetTransformsToIdentity();
}

void GfxDeviceClient::SetRealDevice(GfxThreadableDevice* device)
{
    m_RealDevice = device;
    // Without a real device the client reports the null renderer and one buffered frame, and its
    // back-buffer records stay empty.
    if (device == nullptr)
    {
        SetRenderer(kGfxRendererNull);
        // This is the base setter rather than this class's override, so no command is written.
        GfxDevice::SetMaxBufferedFrames(1);
        m_CurrentGPU = 0;
        m_BackBufferColorRecord->SetInner(nullptr);
        m_BackBufferDepthRecord->SetInner(nullptr);
        return;
    }
    SetRenderer(device->GetRenderer());
    GfxDevice::SetMaxBufferedFrames(device->GetMaxBufferedFrames());
    SetBackBufferDepthFormat(device->GetBackBufferDepthFormat());
    m_CurrentGPU = device->GetCurrentGPU();
    m_BackBufferColorRecord->SetInner(device->GetBackBufferColorSurface().object);
    m_BackBufferDepthRecord->SetInner(device->GetBackBufferDepthSurface().object);
}

void GfxDeviceClient::CreateDefaultVertexBuffersThreaded()
{
    // With fixed default buffers the client hands out wrappers of the real device's; without,
    // the base makes them on demand through this client's own buffer operations.
    if (!GetGraphicsCaps().hasDefaultVertexBuffer || m_RealDevice == nullptr)
        return;
    // Wrappers from an earlier call are deleted before new ones are made.
    DestroyDefaultVertexBuffersThreaded();
    for (int type = 0; type < kGfxDefaultVertexBufferCount; ++type)
    {
        const VertexStreamSource real = m_RealDevice->GetDefaultVertexBuffer(static_cast<GfxDefaultVertexBufferType>(type), 1);
        // Slots that the real device leaves empty stay empty; the flag is set once at least one
        // wrapper exists.
        if (real.buffer == nullptr)
            continue;
        ThreadedBuffer* wrapper = PLX_NEW_ALIGNED(ThreadedBuffer, kMemGfxThread, 16)(real.buffer->GetDesc());
        wrapper->inner = real.buffer;
        SetDefaultVertexBufferObject(static_cast<GfxDefaultVertexBufferType>(type), wrapper);
        m_DefaultVertexBuffersWrapped = true;
    }
}

void GfxDeviceClient::DestroyDefaultVertexBuffersThreaded()
{
    if (!m_DefaultVertexBuffersWrapped)
        return;
    for (int type = 0; type < kGfxDefaultVertexBufferCount; ++type)
    {
        const GfxDefaultVertexBufferType slot = static_cast<GfxDefaultVertexBufferType>(type);
        // Unlike the destructor, this deletes the wrappers at once.
        plx_delete(static_cast<ThreadedBuffer*>(GetDefaultVertexBufferObject(slot)), kMemGfxThread);
        SetDefaultVertexBufferObject(slot, nullptr);
    }
    m_DefaultVertexBuffersWrapped = false;
}

void GfxDeviceClient::SubmitCleanupToQueue(ThreadedStreamBuffer* stream)
{
    // The clean-up writes whatever commands it produces into stream; the previous target is
    // restored afterwards.
    ThreadedStreamBuffer* previous = m_CommandQueue;
    m_CommandQueue = stream;
    DestroyDefaultVertexBuffersThreaded();
    CleanupSharedBuffers();
    m_CommandQueue = previous;
}

// ---- Stream and replies -----------------------------------------------------------------

void GfxDeviceClient::SubmitCommands()
{
    gfxstream::Submit(*m_CommandQueue);
}

void GfxDeviceClient::WriteBufferData(const void* data, std::size_t size, bool byPointer)
{
    gfxstream::WriteBufferData(*m_CommandQueue, data, size, byPointer);
}

void GfxDeviceClient::WaitForSignal()
{
    // A secondary client never blocks on the worker's signal, since that signal answers the main
    // client.
    if (m_Worker != nullptr && !m_Secondary)
        m_Worker->WaitForSignal();
}

bool GfxDeviceClient::CanWaitForReply(const char* operation) const
{
    if (!m_Secondary)
        return true;
    ErrorString(Format("GfxDevice: %s needs a reply; refused on a secondary client", operation));
    return false;
}

// Returns true when the real device answers directly, that is when the client is not serializing
// or not threaded. A direct call made while recording cannot be replayed, so the recording is
// marked non-replayable.
bool GfxDeviceClient::RepliesDirectly()
{
    if (m_Serialize && m_Threaded)
        return false;
    if (m_CurrentContext == &m_RecordingContext)
        MarkNotReplayable();
    return true;
}

// While recording, a command that waits for a reply goes to the main stream instead of the
// recording, and the recording is marked non-replayable. The destructor puts back whichever stream
// was current.
GfxDeviceClient::ReplyScope::ReplyScope(GfxDeviceClient& owner) : client(owner), previous(owner.m_CommandQueue)
{
    if (client.m_CurrentContext == &client.m_RecordingContext)
    {
        client.MarkNotReplayable();
        client.m_CommandQueue = client.m_MainStream;
    }
}

GfxDeviceClient::ReplyScope::~ReplyScope()
{
    client.m_CommandQueue = previous;
}

// Ownership is taken only with a real device on a primary client, and the destructor releases it
// only if it was taken.
GfxDeviceClient::ForwardScope::ForwardScope(GfxDeviceClient& owner, const char* operation)
    : client(owner), allowed(owner.m_RealDevice != nullptr && owner.CanWaitForReply(operation))
{
    if (allowed)
        client.AcquireThreadOwnership();
}

GfxDeviceClient::ForwardScope::~ForwardScope()
{
    if (allowed)
        client.ReleaseThreadOwnership();
}

// ---- Frame control, presentation, fences, statistics, ownership ------------------------

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    ResetTransforms();
    if (m_Serialize)
        WriteCommand(kGfxCmd_InvalidateState);
    else
        m_RealDevice->InvalidateState();
}

// The base keeps its own count first, then the value is sent as a 32-bit argument or set directly.
void GfxDeviceClient::SetMaxBufferedFrames(int count)
{
    GfxDevice::SetMaxBufferedFrames(count);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetMaxBufferedFrames);
        WriteValue<std::int32_t>(count);
    }
    else
        m_RealDevice->SetMaxBufferedFrames(count);
}

PresentMode GfxDeviceClient::GetPresentMode()
{
    // A threaded client always reports present-after-draw without asking the real device.
    if (m_Threaded)
        return kPresentAfterDraw;
    return m_RealDevice->GetPresentMode();
}

void GfxDeviceClient::CommitVertexDecls()
{
    if (ThreadedVertexDeclarationCache* cache = ThreadedVertexDeclarationCache::Get())
        cache->Commit();
}

void GfxDeviceClient::BeginFrame()
{
    SetInsideFrame(true);
    SetStateDirty();
    if (m_Serialize)
    {
        const IVRDevice* vr = GetIVRDevice();
        const bool vsyncOff = vr != nullptr && vr->GetDisableVSync();
        // Unless VR has disabled vsync, a frame that follows a present asking for a signal waits
        // for that present, so the client stays at most one present ahead.
        if (!vsyncOff && m_PresentPending)
        {
            // Counts only waits that really block: for example, with 5 presents requested and 4
            // signalled the count grows.
            if (m_Worker->GetPresentsSignalled() != m_PresentsRequested)
                ++m_BlockedPresentWaits;
            m_Worker->WaitForPresent();
            m_PresentPending = false;
        }
        WriteCommand(kGfxCmd_BeginFrame);
    }
    else
        m_RealDevice->BeginFrame();
    // The current GPU is refreshed from the real device each frame, whichever path is used.
    if (m_RealDevice != nullptr)
        m_CurrentGPU = m_RealDevice->GetCurrentGPU();
}

void GfxDeviceClient::EndFrame()
{
    // Calling EndFrame outside a frame does nothing, so a repeated EndFrame writes only one
    // command.
    if (!IsInsideFrame())
        return;
    SetInsideFrame(false);
    SetStateDirty();
    if (m_Serialize)
        WriteCommand(kGfxCmd_EndFrame);
    else
        m_RealDevice->EndFrame();
    // Vertex declarations are committed once per frame, except in legacy jobs mode.
    if (GetGfxThreadingMode() != kGfxThreadingModeLegacyJobs)
        CommitVertexDecls();
}

void GfxDeviceClient::PresentFrame()
{
    PresentFrame(kNoPresentArgument);
}

void GfxDeviceClient::PresentFrame(ShaderChannelMask channels)
{
    if (m_Serialize)
    {
        // A job client never waits for the present: it asks for no signal, which would end a
        // wait of the main client's early.
        const bool signal = !m_PresentPending && !m_Secondary;
        // Only one present is tracked at a time: a second present while one is pending asks for no
        // signal and leaves the counters unchanged.
        if (signal)
        {
            m_PresentPending = true;
            ++m_PresentsRequested;
        }
        WriteCommand(kGfxCmd_PresentFrame);
        PresentArguments arguments = {};
        arguments.signalPresent = signal ? 1 : 0;
        arguments.presentArgument = static_cast<std::int32_t>(channels);
        WriteRecord(arguments);
        // Submitted at once so that the render thread receives the present without waiting for a
        // later submit.
        SubmitCommands();
        return;
    }
    if (channels == kNoPresentArgument)
        m_RealDevice->PresentFrame();
    else
        m_RealDevice->PresentFrame(channels);
}

bool GfxDeviceClient::IsValidState()
{
    return m_RealDevice == nullptr || m_RealDevice->IsValidState();
}

// Ends any open frame, takes ownership so the real device can recover on this thread, and restarts
// the frame only if recovery succeeded.
bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    EndGeometryJobFrame();
    const bool wasInsideFrame = IsInsideFrame();
    if (wasInsideFrame)
        EndFrame();
    AcquireThreadOwnership();
    const bool recovered = m_RealDevice->HandleInvalidState();
    ReleaseThreadOwnership();
    if (wasInsideFrame && recovered)
        BeginFrame();
    return recovered;
}

void GfxDeviceClient::Flush()
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_Flush);
        SubmitCommands();
    }
    else
        m_RealDevice->Flush();
}

void GfxDeviceClient::FinishRendering()
{
    if (RepliesDirectly())
    {
        m_RealDevice->FinishRendering();
        return;
    }
    // A secondary client cannot wait, so it skips finishing entirely.
    if (!CanWaitForReply("FinishRendering"))
        return;
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_FinishRendering);
    SubmitCommands();
    WaitForSignal();
}

std::uint32_t GfxDeviceClient::InsertCPUFence()
{
    // A non-threaded client has no fences and returns 0.
    if (!m_Threaded)
        return 0;
    WriteCommand(kGfxCmd_InsertCPUFence);
    SubmitCommands();
    // The returned fence is the counter after this insert; WaitOnCPUFence waits until the worker's
    // own counter reaches it.
    m_CpuFenceCounter = NextCPUFence(m_CpuFenceCounter);
    return m_CpuFenceCounter;
}

std::uint32_t GfxDeviceClient::GetNextCPUFence()
{
    // Previews the fence the next insert will return, without writing anything.
    return m_Threaded ? NextCPUFence(m_CpuFenceCounter) : 0;
}

void GfxDeviceClient::WaitOnCPUFence(std::uint32_t fence)
{
    if (!m_Threaded || m_Worker == nullptr)
        return;
    // The signed difference tolerates wrap-around: with the counter at 3, fence 0xFFFFFFFE gives
    // -5 and counts as older, while fence 5 gives 2 and is rejected as not yet inserted.
    if (static_cast<std::int32_t>(fence - m_CpuFenceCounter) > 0)
    {
        ErrorString("CPU fence is invalid or very old!");
        return;
    }
    // Loops because one fence event may belong to an earlier fence, and each pass compares the
    // fence against the worker's counter in the same wrap-around way.
    while (static_cast<std::int32_t>(fence - m_Worker->GetCPUFenceCounter()) > 0)
        m_Worker->WaitForCPUFenceEvent();
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    // Nested acquires only deepen the count; the handshake happens once, at the outermost call.
    if (m_ThreadOwnershipDepth > 0)
    {
        ++m_ThreadOwnershipDepth;
        return;
    }
    // The render thread's answer releases this thread: a job client has nobody to answer it.
    if (!CanWaitForReply("AcquireThreadOwnership"))
        return;
    // The depth is raised before the handshake, so a call made during it sees the ownership as
    // already taken.
    ++m_ThreadOwnershipDepth;
    {
        ReplyScope scope(*this);
        // The render thread is told to let go of the device, and the client waits for that before
        // taking the device on this thread and writing commands no longer.
        WriteCommand(kGfxCmd_ReleaseThreadOwnership);
        SubmitCommands();
        WaitForSignal();
    }
    m_RealDevice->AcquireThreadOwnership();
    SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
    m_Serialize = false;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (!CanWaitForReply("ReleaseThreadOwnership"))
        return;
    // An unbalanced release asserts and leaves the state unchanged.
    if (m_ThreadOwnershipDepth <= 0)
    {
        AssertString("GfxDevice: ReleaseThreadOwnership without AcquireThreadOwnership");
        return;
    }
    if (--m_ThreadOwnershipDepth > 0)
        return;
    // This is the reverse of Acquire: this thread lets go of the device, serializing resumes, and
    // the render thread is told to take the device back while the client waits.
    m_RealDevice->ReleaseThreadOwnership();
    m_Serialize = true;
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_AcquireThreadOwnership);
    SubmitCommands();
    WaitForSignal();
}

void GfxDeviceClient::SetActiveContext(void* context)
{
    if (RepliesDirectly())
    {
        // The direct path points the records at the new context's back-buffer surfaces here, on
        // the calling thread.
        m_RealDevice->SetActiveContext(context);
        m_BackBufferColorRecord->SetInner(m_RealDevice->GetBackBufferColorSurface().object);
        m_BackBufferDepthRecord->SetInner(m_RealDevice->GetBackBufferDepthSurface().object);
        return;
    }
    if (!CanWaitForReply("SetActiveContext"))
        return;
    // The new context has back-buffer surfaces of its own, which the records take.
    ReplyScope scope(*this);
    WriteCommand(kGfxCmd_SetActiveContext);
    WriteValue<void*>(context);
    WriteValue<ClientDeviceRenderSurface*>(m_BackBufferColorRecord);
    WriteValue<ClientDeviceRenderSurface*>(m_BackBufferDepthRecord);
    SubmitCommands();
    WaitForSignal();
}

void GfxDeviceClient::ResetFrameStats()
{
    GetFrameStats().ResetClientStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_ResetFrameStats);
    else
        m_RealDevice->ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    GetFrameStats().BeginFrameStats();
    if (m_Serialize)
    {
        // Time the client later spends waiting for ring room is collected from zero at the start
        // of each frame's statistics.
        GfxDeviceClientWaitProfiler::accumulatedTime = 0;
        WriteCommand(kGfxCmd_BeginFrameStats);
    }
    else
        m_RealDevice->BeginFrameStats();
}

void GfxDeviceClient::EndFrameStats()
{
    GetFrameStats().EndClientFrameStats();
    if (m_Serialize)
    {
        // Subtracting that wait time keeps client frame time from counting time spent blocked on
        // the render thread.
        GetFrameStats().SubtractClientFrameTime(WaitSeconds(GfxDeviceClientWaitProfiler::accumulatedTime));
        WriteCommand(kGfxCmd_EndFrameStats);
    }
    else
        m_RealDevice->EndFrameStats();
}

void GfxDeviceClient::SaveDrawStats()
{
    GfxDevice::SaveDrawStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_SaveDrawStats);
    else
        m_RealDevice->SaveDrawStats();
}

void GfxDeviceClient::RestoreDrawStats()
{
    GfxDevice::RestoreDrawStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_RestoreDrawStats);
    else
        m_RealDevice->RestoreDrawStats();
}

void GfxDeviceClient::SynchronizeStats()
{
    if (m_Threaded)
    {
        // The worker's last statistics are copied without waiting, then the render thread is asked
        // to synchronize.
        if (m_Worker != nullptr)
            m_Worker->GetLastFrameStats(GetFrameStats());
        WriteCommand(kGfxCmd_SynchronizeStats);
    }
    else
        GetFrameStats().CopyAllDrawStats(m_RealDevice->GetFrameStats());
}

int GfxDeviceClient::GetMultiGPUCount()
{
    // Without a real device, the fallbacks are one GPU, ARGB32 and ARGBHalf.
    return m_RealDevice != nullptr ? m_RealDevice->GetMultiGPUCount() : 1;
}

RenderTextureFormat GfxDeviceClient::GetDefaultRTFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultRTFormat() : kRTFormatARGB32;
}

RenderTextureFormat GfxDeviceClient::GetDefaultHDRRTFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultHDRRTFormat() : kRTFormatARGBHalf;
}

// ---- Internal hooks -------------------------------------------------------------------

DynamicVBO* GfxDeviceClient::CreateDynamicVBO()
{
    // The dynamic vertex buffer routes its work through this client.
    return PLX_NEW(ThreadedDynamicVBO, kMemGfxDevice)(*this);
}

// ---- Creation -------------------------------------------------------------------------

GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags)
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // Direct and native-jobs modes use the real device alone, with no client or render thread.
    if (mode == kGfxThreadingModeDirect || mode == kGfxThreadingModeNativeJobs)
    {
        GfxDevice* device = CreateRealGfxDevice(renderer);
        if (device == nullptr)
            return nullptr;
        SetRealGfxDevice(device);
        SetRealGfxDeviceThreadID(Thread::GetCurrentThreadID());
        return device;
    }

    // Any other mode gets a client, but only threaded and legacy-jobs modes start a render thread.
    const bool threaded = mode == kGfxThreadingModeThreaded || mode == kGfxThreadingModeLegacyJobs;
    printf_console("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
    GfxDeviceClient* client =
        PLX_NEW_ALIGNED(GfxDeviceClient, kMemGfxDevice, 32)(kMemGfxDevice, flags, GfxDeviceClient::kDefaultQueueSize);

    if ((flags & kGfxCreateDeviceAttachToWorker) != 0)
    {
        // An attached client shares the current device's worker and real device; if that device is
        // not a client, it ends up with no worker and the null renderer.
        GfxDeviceClient* owner = dynamic_cast<GfxDeviceClient*>(GetUncheckedGfxDevice());
        GfxDeviceWorker* worker = owner != nullptr ? owner->GetWorker() : nullptr;
        client->SetWorker(worker);
        client->SetRealDevice(worker != nullptr ? worker->GetRealDevice() : nullptr);
        return client;
    }

    GfxDevice* created = CreateRealGfxDevice(renderer);
    if (created == nullptr)
    {
        // Failure to create the device also frees the client it would have served.
        plx_delete(client, kMemGfxDevice);
        return nullptr;
    }
    // Every back end is threadable.
    GfxThreadableDevice* real = static_cast<GfxThreadableDevice*>(created);
    // The worker and the client both point at the real device before any render thread starts.
    client->GetWorker()->SetRealDevice(real);
    client->SetRealDevice(real);
    client->CreateDefaultVertexBuffersThreaded();
    SetRealGfxDevice(real);

    // If the render thread fails to start, the client is deleted and creation fails.
    if (threaded && !client->GetWorker()->Startup())
    {
        ErrorString("GfxDevice: the render thread could not be started");
        plx_delete(client, kMemGfxDevice);
        return nullptr;
    }
    // The back end finishes its creation on the main thread, then the render thread keeps it.
    client->AcquireThreadOwnership();
    real->OnDeviceCreated(false);
    client->ReleaseThreadOwnership();
    return client;
}
