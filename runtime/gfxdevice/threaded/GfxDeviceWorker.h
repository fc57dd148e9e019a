#pragma once
// The reading side of the render thread: on the thread "PlenxGfxDeviceWorker" it reads one
// command at a time from its client's queue and performs it on the real device, in the order
// written. It owns what the main thread waits on: the reply semaphore (one signal per
// command the client waits for), the present event, the CPU-fence event and the statistics
// captured at the last synchronisation.
//
// A command id outside the command range, or one no operation writes, is reported and
// skipped by four bytes: the loop goes on. In the non-threaded mode the worker has no thread
// and exists to own, and finally destroy, the real device.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceStats.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/threaded/GfxCreateGpuProgramQueue.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/PlatformThread.h"
#include "runtime/threads/Semaphore.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
class GfxDevice;
class GfxThreadableDevice;
class Thread;
class ThreadedBuffer;
class ThreadedStreamBuffer;
class VertexDeclaration;
struct SkinOnGPUArguments;

class GfxDeviceWorker
{
public:
    // Reads stream, the client's main queue (null in the non-threaded mode).
    explicit GfxDeviceWorker(ThreadedStreamBuffer* stream);
    // Joins the render thread, records the calling thread as the real device's and destroys
    // the real device.
    virtual ~GfxDeviceWorker();
    GfxDeviceWorker(const GfxDeviceWorker&) = delete;
    GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

    // The command loop: runs commands until one ends the stream.
    virtual void RunExt(ThreadedStreamBuffer& stream);
    // The path of ids without a case: reported, arguments left unread.
    virtual void RunCommandExt(int command, ThreadedStreamBuffer& stream);
    virtual int GetDeviceWorkerProcessor() const { return -1; }
    virtual ThreadPriority GetDeviceWorkerPriority() const { return kNormalThreadPriority; }

    // The render thread's entry; userData is the worker. Returns null.
    static void* RunGfxDeviceWorker(void* userData);
    // Runs exactly one command; true when it ends the stream that holds it.
    bool RunCommand(ThreadedStreamBuffer& stream);
    // Runs the commands of recorded bytes up to the command that ends them, on the calling
    // thread (the render thread, or the thread that holds the real device).
    void RunRecordedCommands(const void* bytes, std::uint32_t size);

    // What a command does on the real device with the client's records swapped for the back
    // end's objects; the render thread runs them for the commands, the client for its direct
    // path. On the thread that runs the real device.
    static void DrawBuffersOnRealDevice(GfxDevice& device, GfxBuffer* indexBuffer, int indexStride,
                                        const VertexStreamSource* streams, int streamCount,
                                        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                        ShaderChannelMask channels);
    static void DrawBuffersIndirectOnRealDevice(GfxDevice& device, GfxBuffer* indexBuffer,
                                                const VertexStreamSource* streams, int streamCount,
                                                VertexDeclaration* declaration, ShaderChannelMask channels,
                                                GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                                std::uint32_t argsOffset);
    // Maps the range of the record's buffer, copies count bytes in and unmaps; a range beyond
    // the buffer is refused with "Illegal offset/size in BeginBufferWrite()".
    static void WriteBufferOnRealDevice(GfxDevice& device, ThreadedBuffer& record, std::uint64_t offset,
                                        std::uint64_t count, const void* data);
    static void SkinOnGPUOnRealDevice(GfxDevice& device, const SkinOnGPUArguments& arguments);

    // Starts the render thread and hands it the real device (main thread).
    [[nodiscard]] bool Startup();
    bool IsThreaded() const { return m_Thread != nullptr; }
    const Thread* GetThread() const { return m_Thread; }

    void SetRealDevice(GfxThreadableDevice* device) { m_RealDevice = device; }
    GfxThreadableDevice* GetRealDevice() const { return m_RealDevice; }

    // The reply semaphore. A waiter spins on the reply count for as long as the command
    // stream's reader spins before it sleeps: most replies (an ownership hand-over, a
    // read-back) come sooner than a sleeping thread wakes.
    void Signal()
    {
        m_RepliesSignalled.fetch_add(1, std::memory_order_release);
        m_ReplySemaphore.Signal();
    }
    void WaitForSignal();
    void WaitForPresent() { m_PresentEvent.WaitForSignal(); }
    void WaitForCPUFenceEvent() { m_CpuFenceEvent.WaitForSignal(); }
    // The last CPU fence the render thread passed. Any thread.
    std::uint32_t GetCPUFenceCounter() const { return m_CpuFenceCounter.load(std::memory_order_acquire); }
    // The statistics captured at the last synchronisation. Any thread.
    void GetLastFrameStats(GfxDeviceStats& out);
    int GetLastCommand() const { return m_LastCommand; }
    // Where the clients of this worker queue their GPU-program requests. Any thread.
    GfxCreateGpuProgramQueue& GetProgramQueue() { return m_ProgramQueue; }
    // Presents that signalled the present event so far. Any thread.
    std::uint32_t GetPresentsSignalled() const { return m_PresentsSignalled.load(std::memory_order_acquire); }

private:
    bool RunFrameCommand(int command, ThreadedStreamBuffer& stream);
    bool RunStateCommand(int command, ThreadedStreamBuffer& stream);
    bool RunTransformCommand(int command, ThreadedStreamBuffer& stream);
    bool RunShaderCommand(int command, ThreadedStreamBuffer& stream);
    bool RunBufferCommand(int command, ThreadedStreamBuffer& stream);
    bool RunGeometryCommand(int command, ThreadedStreamBuffer& stream);
    bool RunDynamicVBOCommand(int command, ThreadedStreamBuffer& stream);
    bool RunDisplayListCommand(int command, ThreadedStreamBuffer& stream);
    bool RunComputeCommand(int command, ThreadedStreamBuffer& stream);
    bool RunTextureCommand(int command, ThreadedStreamBuffer& stream);
    bool RunSurfaceCommand(int command, ThreadedStreamBuffer& stream);
    bool RunRenderTargetCommand(int command, ThreadedStreamBuffer& stream);
    bool RunReadbackCommand(int command, ThreadedStreamBuffer& stream);
    bool RunPluginCommand(int command, ThreadedStreamBuffer& stream);

    dynamic_array<std::uint8_t> m_Scratch;
    GfxCreateGpuProgramQueue m_ProgramQueue;
    Semaphore m_PresentEvent;
    Semaphore m_CpuFenceEvent;
    Semaphore m_ReplySemaphore;
    Mutex m_StatsMutex;
    GfxDeviceStats m_LastFrameStats;
    int m_LastCommand = 0;
    GfxThreadableDevice* m_RealDevice = nullptr;
    Thread* m_Thread = nullptr;
    ThreadedStreamBuffer* m_Stream;
    std::atomic<std::uint32_t> m_CpuFenceCounter{0};
    std::atomic<std::uint32_t> m_PresentsSignalled{0};
    std::atomic<std::uint32_t> m_RepliesSignalled{0};
    std::uint32_t m_RepliesTaken = 0; // the waiting thread's own
};
