/*
 * Keeps the process-wide fence pool in a static pointer that Initialize fills once and Cleanup
 * deletes; the sweep only counts its calls.
 */
#include "runtime/gfxdevice/RendererComponentsStandIn.h"

#include "runtime/allocator/Allocation.h"

GPUFencePool* GPUFencePool::s_FencePool = nullptr;
int GPUFencePool::s_SweepCount = 0;

void GPUFencePool::Initialize()
{
    if (s_FencePool == nullptr)
        s_FencePool = PLX_NEW(GPUFencePool, kMemGfxDevice)();
}

void GPUFencePool::Cleanup()
{
    PLX_DELETE(s_FencePool, kMemGfxDevice);
}

void GPUFencePool::ClearCompletedFencesInternal()
{
    ++s_SweepCount;
}
