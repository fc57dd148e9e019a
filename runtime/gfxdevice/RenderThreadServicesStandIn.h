#pragma once
// Stand-in for the render thread's vocabulary that the graphics device interface is written
// in: the records of asynchronous device commands, their shared argument and per-job
// scratch. The render thread above the device is its own
// (runtime/gfxdevice/threaded/RenderThreadStandIn.h), which device creation reaches through
// GfxRenderThreadHooks.h. Replaced when the render thread lands; the callers keep these names.

#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstdint>

class GfxDevice;

struct GfxDeviceAsyncCommand
{
    // The shared argument of one asynchronous command; reference-counted, freed under its own
    // label by the last release.
    struct Arg
    {
        std::atomic<std::int32_t> refCount{1};
        MemLabelId label = kMemGfxDevice;

        virtual ~Arg() = default;
    };

    // Per-job scratch of an asynchronous command: the device it records into while it runs.
    struct ArgScratch
    {
        GfxDevice* device = nullptr;

        virtual ~ArgScratch() = default;
        // Gives back what the work took from the device.
        virtual void ThreadedCleanup() {}
    };
};

typedef void GfxAsyncCommandFunc(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg* arg);
