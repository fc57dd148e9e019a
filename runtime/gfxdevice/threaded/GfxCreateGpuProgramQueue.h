#pragma once
// GPU programs are made on the thread that owns the real device. A thread that needs one
// while the render thread owns the device queues a request here and blocks on the request's
// own semaphore until the render thread has made the program. The queue takes requests from
// any number of threads without a lock; the render thread alone takes them out. Every client
// of a worker (the main one and the graphics jobs') shares the worker's queue.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/threads/Semaphore.h"

#include <cstdint>

class AtomicQueue;
class GfxThreadableDevice;
class GpuProgram;
struct CreateGpuProgramOutput;

class GfxCreateGpuProgramQueue
{
public:
    // One request: a copy of the caller's program bytes, the caller's output record and
    // result slot, and the semaphore the caller waits on. Owned by its requester.
    struct Command
    {
        Command(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& bytes, CreateGpuProgramOutput& output,
                GpuProgram*& result);

        ShaderGpuProgramType programType;
        dynamic_array<std::uint8_t> source;
        CreateGpuProgramOutput* output;
        GpuProgram** result;
        Semaphore done;
    };

    GfxCreateGpuProgramQueue() = default;
    ~GfxCreateGpuProgramQueue() { Cleanup(); }
    GfxCreateGpuProgramQueue(const GfxCreateGpuProgramQueue&) = delete;
    GfxCreateGpuProgramQueue& operator=(const GfxCreateGpuProgramQueue&) = delete;

    void Init(int unused);
    void Cleanup();

    // A new request in the queue (any thread); free it with DestroyCommand once it is done.
    Command* Enqueue(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& bytes,
                     CreateGpuProgramOutput& output, GpuProgram*& result);
    static void DestroyCommand(Command* command);
    // Makes every queued program on device and wakes each requester (the real-device thread).
    void DequeueAll(GfxThreadableDevice& device);
    bool IsEmpty() const;

private:
    AtomicQueue* m_Queue = nullptr;
};
