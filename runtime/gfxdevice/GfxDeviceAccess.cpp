/*
 * Keeps the process-wide graphics-device pointers and the threading mode behind plain getters and
 * setters. Each thread reads its own device from a thread-specific slot. The main device, the back
 * end, the back end's owning thread and the mode are single globals shared by every thread.
 * SetGfxDevice writes both the main global and only the caller's slot.
 */
#include "runtime/gfxdevice/GfxDeviceAccess.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadSpecificValue.h"

namespace
{
// Emptied for every thread by the ordered shut-down (the thread-specific value's own clean-up
// at order -1000000 runs after every other shut-down callback).
ThreadSpecificValue<GfxDevice*> g_ThreadedGfxDevice;
GfxDevice* g_MainGfxDevice = nullptr;
GfxDevice* g_RealGfxDevice = nullptr;
// Set during static initialisation to the thread running it, so IsRealGfxDeviceThread is true on
// that thread until SetRealGfxDeviceThreadID is called.
std::uint64_t g_RealGfxDeviceThreadId = Thread::GetCurrentThreadID();
GfxThreadingMode g_GfxThreadingMode = kGfxThreadingModeDirect;
} // namespace

GfxDevice& GetGfxDevice()
{
    return *g_ThreadedGfxDevice.Get();
}

GfxDevice* GetUncheckedGfxDevice()
{
    GfxDevice* device = g_ThreadedGfxDevice.Get();
    return device != nullptr ? device : g_MainGfxDevice;
}

void SetGfxDevice(GfxDevice* device)
{
    g_MainGfxDevice = device;
    g_ThreadedGfxDevice.Set(device);
}

void SetThreadedGfxDevice(GfxDevice* device)
{
    g_ThreadedGfxDevice.Set(device);
}

GfxDevice* GetThreadedGfxDevice()
{
    return g_ThreadedGfxDevice.Get();
}

bool IsGfxDevice()
{
    return g_MainGfxDevice != nullptr;
}

GfxDevice* GetMainGfxDevice()
{
    return g_MainGfxDevice;
}

bool IsMainGfxDeviceThread()
{
    // The null test keeps a thread with an empty slot from matching before start-up or after
    // shut-down, when the main device is also null.
    return g_MainGfxDevice != nullptr && g_ThreadedGfxDevice.Get() == g_MainGfxDevice;
}

GfxDevice& GetRealGfxDevice()
{
    return *g_RealGfxDevice;
}

GfxDevice* GetUncheckedRealGfxDevice()
{
    return g_RealGfxDevice;
}

void SetRealGfxDevice(GfxDevice* device)
{
    g_RealGfxDevice = device;
}

void SetRealGfxDeviceThreadID(std::uint64_t threadID)
{
    g_RealGfxDeviceThreadId = threadID;
    if (g_RealGfxDevice != nullptr)
        g_RealGfxDevice->UpdateDeviceThreadID(threadID);
}

std::uint64_t GetRealGfxDeviceThreadID()
{
    return g_RealGfxDeviceThreadId;
}

bool IsRealGfxDeviceThread()
{
    return Thread::EqualsCurrentThreadID(g_RealGfxDeviceThreadId);
}

GfxThreadingMode GetGfxThreadingMode()
{
    return g_GfxThreadingMode;
}

void SetGfxThreadingMode(GfxThreadingMode mode)
{
    g_GfxThreadingMode = mode;
}
